// korvan-admin check / reindex: every table of an installation against its index.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/layouts.h"
#include "tools/admin/commands.h"
#include "tools/admin/installation.h"
#include "xbase/db/key.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"
#include "xbase/error.h"

using namespace korvan;
using namespace korvan::xbase;

namespace {

struct Target {
  std::string name, dbf, ntx, keyExpr;
  std::string unreachable;  // the configured directory when it cannot be reached from here
};

std::vector<Target> targets(const std::string& config) {
  std::optional<std::string> file = admin::enterConfigDirectory(config);
  if (!file) throw std::runtime_error("cannot enter the directory of " + config);
  admin::InstallDirs dirs = admin::readInstallDirs(*file);
  std::vector<Target> out;
  for (const store::TableLayout& l : store::tableLayouts()) {
    bool exe = l.dir == store::Dir::Exe;
    std::string dir = exe ? dirs.exe : dirs.table;
    if (dir.empty()) {
      out.push_back({l.name, {}, {}, l.keyExpr, exe ? dirs.exeConfigured : dirs.tableConfigured});
      continue;
    }
    out.push_back({l.name, findFileNoCase(dir + l.name + ".DBF"), findFileNoCase(dir + l.index + ".NTX"), l.keyExpr, {}});
  }
  return out;
}

// A table that is not there is reported as missing, saying why.
bool reportMissing(const Target& t) {
  if (!t.unreachable.empty()) {
    std::printf("%s: table missing (directory %s cannot be reached from this system)\n", t.name.c_str(),
                t.unreachable.c_str());
    return true;
  }
  if (!fileExistsNoCase(t.dbf)) {
    std::printf("%s: table missing (%s)\n", t.name.c_str(), t.dbf.c_str());
    return true;
  }
  return false;
}

}  // namespace

namespace {

// Keys that name one record each: an order by its key, a batch by its
// order's key and number. Two live records with one of them are a record
// twice (a pack or a read-back that went wrong), whatever the index says.
const char* uniqueKeyOf(const std::string& table) {
  if (table == "Data") return "INDENT";
  if (table == "Detail") return "INDENT+BATCH";
  return nullptr;
}

// What the table file itself shows, without its index: a last record cut
// short, deletion marks that are neither ' ' nor '*', and live records that
// share a unique key.
std::vector<std::string> tableProblems(const Target& t, Table& table) {
  std::vector<std::string> out;
  if (uint64_t stray = table.strayBytes())
    out.push_back(t.dbf + " ends with " + std::to_string(stray) +
                  " bytes that are not a whole record (a write cut short, by a full disk for one; delete, reindex "
                  "and restore leave the table alone while it has them)");
  std::vector<int> keyFields;
  if (const char* key = uniqueKeyOf(t.name)) {
    std::string k = key;
    for (size_t at = 0; at <= k.size();) {
      size_t plus = k.find('+', at);
      if (plus == std::string::npos) plus = k.size();
      int f = table.fieldIndex(k.substr(at, plus - at));
      if (f >= 0) keyFields.push_back(f);
      at = plus + 1;
    }
  }
  std::unordered_map<std::string, uint32_t> first;
  size_t bad = 0, dup = 0;
  table.scan([&](uint32_t r) {
    const char mark = table.buffer()[0];
    if (mark != ' ' && mark != '*') {
      if (++bad <= 10) out.push_back("record " + std::to_string(r) + " has a damaged deletion mark");
      return;
    }
    if (mark == '*' || keyFields.empty()) return;
    std::string k;
    for (int f : keyFields) k += table.raw(f);
    if (k.find_first_not_of(' ') == std::string::npos) return;  // a record being written has no key yet
    auto [it, fresh] = first.emplace(k, r);
    if (!fresh && ++dup <= 10)
      out.push_back("records " + std::to_string(it->second) + " and " + std::to_string(r) + " have the same " +
                    uniqueKeyOf(t.name) + " " + k);
  });
  if (bad > 10) out.push_back(std::to_string(bad - 10) + " more damaged deletion marks");
  if (dup > 10) out.push_back(std::to_string(dup - 10) + " more records with a key used twice");
  return out;
}

}  // namespace

int korvan::admin::cmdCheck(const Args& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: korvan-admin check CONFIG\n");
    return 2;
  }
  int bad = 0;
  try {
    for (const Target& t : targets(args[0])) {
      try {
        if (reportMissing(t)) {
          ++bad;
          continue;
        }
        auto a = WorkArea::open(t.dbf, t.name, false, true);
        if (!a) {
          std::printf("%s: held exclusively by another program\n", t.name.c_str());
          ++bad;
          continue;
        }
        std::vector<std::string> problems = tableProblems(t, a->table());
        if (!fileExistsNoCase(t.ntx)) {
          problems.push_back("index missing (" + t.ntx + ")");
        } else {
          a->addIndex(t.ntx);
          std::vector<std::string> more = a->checkIndex(1);
          problems.insert(problems.end(), more.begin(), more.end());
        }
        for (const std::string& p : problems) std::printf("%s: %s\n", t.name.c_str(), p.c_str());
        if (problems.empty())
          std::printf("%s: %u records, index sound\n", t.name.c_str(), a->recCount());
        else
          ++bad;
      } catch (const Error& e) {
        std::printf("%s: %s\n", t.name.c_str(), e.what());
        ++bad;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "check: %s\n", e.what());
    return 2;
  }
  return bad ? 1 : 0;
}

int korvan::admin::cmdReindex(const Args& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: korvan-admin reindex CONFIG\n");
    return 2;
  }
  int bad = 0;
  try {
    const std::vector<Target> all = targets(args[0]);
    // Every table is looked at before any changes: a table that does not
    // read, or ends with a record cut short, stops the whole command.
    int damaged = 0;
    for (const Target& t : all) {
      if (!t.unreachable.empty() || !fileExistsNoCase(t.dbf)) continue;
      try {
        auto table = Table::open(t.dbf, Table::Mode::ReadOnly);
        if (table && table->strayBytes()) {
          std::printf("%s: %s ends with %llu bytes that are not a whole record\n", t.name.c_str(), t.dbf.c_str(),
                      static_cast<unsigned long long>(table->strayBytes()));
          ++damaged;
        }
      } catch (const Error& e) {
        std::printf("%s: %s\n", t.name.c_str(), e.what());
        ++damaged;
      }
    }
    if (damaged) {
      std::printf("nothing packed, no index rebuilt\n");
      return 1;
    }
    for (const Target& t : all) {
      try {
        if (reportMissing(t)) {
          ++bad;
          continue;
        }
        auto a = WorkArea::open(t.dbf, t.name, true);
        if (!a) {
          std::printf("%s: in use by another program, not rebuilt\n", t.name.c_str());
          ++bad;
          continue;
        }
        uint32_t before = a->recCount();
        // What can be known to fail is tried before any file changes; the
        // pack itself changes nothing until it is complete, and computes the
        // key of the table's layout (never the one a damaged index states)
        // on every record first.
        std::error_code ec;
        auto st = std::filesystem::status(t.ntx, ec);
        if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
          std::printf("%s: %s is not a regular file; not packed, index not rebuilt\n", t.name.c_str(), t.ntx.c_str());
          ++bad;
          continue;
        }
        std::string dir = std::filesystem::path(t.dbf).parent_path().string();
        if (::access(dir.empty() ? "." : dir.c_str(), W_OK) != 0) {
          std::printf("%s: %s cannot be written; not packed, index not rebuilt\n", t.name.c_str(), dir.c_str());
          ++bad;
          continue;
        }
        a->packAndIndex(t.ntx, t.keyExpr);
        std::printf("%s: packed %u -> %u records, index rebuilt\n", t.name.c_str(), before, a->recCount());
      } catch (const Error& e) {
        std::printf("%s: %s\n", t.name.c_str(), e.what());
        ++bad;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reindex: %s\n", e.what());
    return 2;
  }
  return bad ? 1 : 0;
}
