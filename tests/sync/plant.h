#pragma once
// A plant installation in a temporary directory for the sync tests: the
// tables of a new installation and a configuration naming the plant, with
// orders and batches written as the plant program writes them (shared
// tables, the record locked for each change), and what the plant holds read
// back the way the group's database should mirror it.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "store/layouts.h"
#include "support/temp_dir.h"
#include "sync/mirror.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

namespace korvan::test {

// The order key of order n: a date, then seven digits.
inline std::string indentOf(int n, const std::string& date = "20240115") {
  char b[16];
  std::snprintf(b, sizeof b, "%07d", n);
  return date + b;
}

inline std::string two(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n % 100);
  return b;
}

class Plant {
 public:
  // `fields` replace the standard layout of Data when given.
  explicit Plant(const std::string& name, const std::vector<xbase::FieldDef>& dataFields = {}) {
    root_ = (tmp_.path() / name).string();
    std::filesystem::create_directories(root_ + "/BACKUP");
    dir_ = root_ + "/";
    if (!dataFields.empty()) {
      xbase::Table::create(dir_ + "Data.DBF", dataFields);
      xbase::WorkArea::open(dir_ + "Data.DBF", "Data", true)
          ->createIndex(dir_ + "data.NTX", "dtos(doc_date)+doc_time+indent");
    }
    store::createInstallation(dir_, dir_);
    writeBytes(root_ + "/korvan.ini", "[Path]\r\nTable=" + dir_ + "\r\nExe=" + dir_ + "\r\nBackUp=" + dir_ +
                                          "BACKUP/\r\nWork=" + dir_ + "\r\n");
  }

  const std::string& root() const { return root_; }
  const std::string& dir() const { return dir_; }
  std::string ini() const { return root_ + "/korvan.ini"; }

  // The table shared with its index, as a station of the plant has it.
  std::unique_ptr<xbase::WorkArea> open(const std::string& table) const {
    auto a = xbase::WorkArea::open(xbase::findFileNoCase(dir_ + table + ".DBF"), table, false);
    const char* index = table == "Data" ? "data.NTX" : "detail.NTX";
    a->addIndex(xbase::findFileNoCase(dir_ + index));
    return a;
  }

  // Appends a record under the append lock, fills it, commits, unlocks.
  template <class Fill>
  void append(xbase::WorkArea& a, Fill fill) const {
    a.append(true);
    fill(a.table());
    a.commit();
    a.unlockAll();
  }

  // Changes record r under its lock.
  template <class Change>
  void change(xbase::WorkArea& a, uint32_t r, Change fn) const {
    a.goTo(r);
    while (!a.lockRecord()) xbase::lockPause();
    fn(a.table());
    a.commit();
    a.unlockAll();
  }

  // Order n with `batches` batch records of 1 m3 (weights from n).
  void addOrder(xbase::WorkArea& data, xbase::WorkArea& detail, int n, int batches,
                const std::string& date = "20240115") const {
    append(data, [&](xbase::Table& t) {
      set(t, "DOC_NO", std::to_string(100000 + n));
      t.setDate(t.fieldIndex("DOC_DATE"), date);
      set(t, "DOC_TIME", "08:00:00");
      set(t, "COMPANY", "CUS" + std::to_string(n % 7));
      set(t, "REMARK2", cp874::fromUtf8("ส่งหน้างาน ") + std::to_string(n));
      t.setNumber(t.fieldIndex("QTY"), batches);
      t.setNumber(t.fieldIndex("PRICE"), 1950.5);
      t.setNumber(t.fieldIndex("AGG_1A"), 800.0 * batches);
      set(t, "INDENT", indentOf(n, date));
    });
    for (int b = 1; b <= batches; ++b)
      append(detail, [&](xbase::Table& t) {
        set(t, "INDENT", indentOf(n, date));
        set(t, "BATCH", two(b));
        set(t, "TIME", "08:1" + std::to_string(b % 10) + ":00");
        t.setNumber(t.fieldIndex("QTY"), 1);
        t.setNumber(t.fieldIndex("AGG_1A"), 790 + n % 20 + b);
        t.setNumber(t.fieldIndex("CEM_1A"), 320.25);
      });
  }

  static void set(xbase::Table& t, const char* field, const std::string& value) {
    t.setText(t.fieldIndex(field), value);
  }

 private:
  TempDir tmp_;
  std::string root_, dir_;
};

// Every file under `dir` with its bytes: a sync writes none of them.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = readBytes(e.path());
  return files;
}

// What the group's database must hold for one plant table: per key, the
// record it was copied from (the one not marked deleted, else the first).
struct Expected {
  struct Row {
    uint64_t hash;
    bool deleted;
    double qty;
  };
  std::map<std::string, Row> rows;
  long live = 0;
  double liveQty = 0;
};

inline Expected expected(const std::string& dbf, const std::string& mirrorName,
                         const std::vector<std::string>& keys) {
  auto t = xbase::Table::open(xbase::findFileNoCase(dbf), xbase::Table::Mode::ReadOnly);
  sync::Mirror m = sync::mirrorOf(*t, mirrorName, keys);
  Expected e;
  const int qty = t->fieldIndex("QTY");
  t->scan([&](uint32_t) {
    std::string key = sync::recordKey(m, t->buffer());
    if (key.empty()) return;
    Expected::Row row{sync::recordHash(m, t->buffer()), t->deleted(), t->number(qty)};
    auto [it, added] = e.rows.emplace(key, row);
    if (!added && it->second.deleted && !row.deleted) it->second = row;
  });
  for (const auto& [k, r] : e.rows)
    if (!r.deleted) ++e.live, e.liveQty += r.qty;
  return e;
}

}  // namespace korvan::test
