// File maintenance killed (SIGKILL) part way: deleting a date range and
// re-indexing (both pack), and reading a copy back. Each kill leaves every
// table as it was or as it would be after the job (a read-back: each record
// as before or as after, the records added a prefix of the job's), no order
// or batch twice, and `korvan-admin check` saying what an independent walk of
// the files says. Running the job again then finishes it. A full disk at a
// write does the same, without the kill.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin/maintenance.h"
#include "app/config.h"
#include "store/layouts.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "tools/admin/commands.h"
#include "xbase/db/errors.h"
#include "xbase/db/os_file.h"
#include "xbase/db/workarea.h"

namespace korvan::admin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// ---- An independent reading of the files (no engine code) ----

uint32_t u16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | u16(s, at + 2) << 16; }

struct DbfFile {
  std::map<std::string, std::pair<size_t, size_t>> fields;  // name -> offset, width
  std::vector<std::string> records;
  size_t stray = 0;
  std::string field(size_t r, const std::string& name) const {
    auto [off, w] = fields.at(name);
    return records[r].substr(off, w);
  }
};

DbfFile readDbf(const std::string& path) {
  const std::string s = test::readBytes(path);
  DbfFile f;
  const size_t h = u16(s, 8), len = u16(s, 10);
  size_t off = 1;
  for (size_t at = 32; at < h && s[at] != '\x0D'; at += 32) {
    std::string name = s.substr(at, 11);
    name.resize(name.find('\0') == std::string::npos ? 11 : name.find('\0'));
    size_t w = static_cast<unsigned char>(s[at + 16]);
    if (s[at + 11] == 'C') w += 256 * static_cast<unsigned char>(s[at + 17]);
    f.fields[name] = {off, w};
    off += w;
  }
  size_t at = h;
  for (; at + len <= s.size(); at += len) f.records.push_back(s.substr(at, len));
  f.stray = s.size() - at;
  if (f.stray == 1 && s.back() == '\x1A') f.stray = 0;
  return f;
}

// Every (key, record) of an NTX file in index order; false when the tree
// does not walk (a page outside the file, a loop).
bool readNtx(const std::string& path, std::vector<std::pair<std::string, uint32_t>>& out) {
  const std::string s = test::readBytes(path);
  if (s.size() < 1024) return false;
  const size_t ks = u16(s, 14);
  std::set<uint32_t> seen;
  std::function<bool(uint32_t)> walk = [&](uint32_t page) {
    if (page == 0) return true;
    if (page % 1024 || page + 1024 > s.size() || !seen.insert(page).second) return false;
    const uint32_t n = u16(s, page);
    for (uint32_t i = 0; i <= n; ++i) {
      const size_t item = page + u16(s, page + 2 + 2 * i);
      if (item + 8 + ks > page + 1024) return false;
      if (!walk(u32(s, item))) return false;
      if (i < n) out.emplace_back(s.substr(item + 8, ks), u32(s, item + 4));
    }
    return true;
  };
  return walk(u32(s, 4));
}

struct Verdict {
  std::vector<std::string> problems;  // empty: sound
  bool indexMissing = false;
};

// A table and its index as a careful reader finds them: the file whole,
// every deletion mark ' ' or '*', no unique key on two live records, the
// index holding exactly each record's key once.
Verdict walkTable(const std::string& dbf, const std::string& ntx, const std::vector<std::string>& keyFields,
                  const std::vector<std::string>& uniqueFields) {
  Verdict v;
  const DbfFile f = readDbf(dbf);
  if (f.stray) v.problems.push_back("torn tail of " + std::to_string(f.stray) + " bytes");
  std::map<std::string, size_t> unique;
  std::multiset<std::pair<std::string, uint32_t>> want;
  for (size_t r = 0; r < f.records.size(); ++r) {
    const char mark = f.records[r][0];
    if (mark != ' ' && mark != '*') v.problems.push_back("damaged mark at " + std::to_string(r + 1));
    std::string key, u;
    for (const std::string& k : keyFields) key += f.field(r, k);
    for (const std::string& k : uniqueFields) u += f.field(r, k);
    want.insert({key, static_cast<uint32_t>(r + 1)});
    if (mark == ' ' && !unique.emplace(u, r).second) v.problems.push_back("unique key twice: " + u);
  }
  if (!fs::exists(ntx)) {
    v.indexMissing = true;
    v.problems.push_back("index missing");
    return v;
  }
  std::vector<std::pair<std::string, uint32_t>> entries;
  if (!readNtx(ntx, entries)) {
    v.problems.push_back("index does not walk");
    return v;
  }
  if (!std::is_sorted(entries.begin(), entries.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; }))
    v.problems.push_back("index out of order");
  if (std::multiset<std::pair<std::string, uint32_t>>(entries.begin(), entries.end()) != want)
    v.problems.push_back("index does not match the records");
  return v;
}

// What `korvan-admin check CONFIG` prints, run in a child process (it
// enters the configuration's directory).
std::string checkOutput(const std::string& config) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    dup2(fd[1], STDOUT_FILENO);
    int rc = cmdCheck({config});
    std::fflush(stdout);
    _exit(rc);
  }
  close(fd[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

constexpr Date kDays[] = {Date{year{2023}, month{1}, day{10}}, Date{year{2023}, month{1}, day{11}},
                          Date{year{2023}, month{1}, day{12}}, Date{year{2023}, month{1}, day{13}}};

class Crash : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path().string() + "/";
    for (const char* d : {"TABLE", "EXE", "BACKUP"}) fs::create_directories(root + d);
    store::createInstallation(root + "TABLE/", root + "EXE/");
    ini = root + "korvan.ini";
    test::writeBytes(ini, "[Path]\r\nTable=" + root + "TABLE/\r\nExe=" + root + "EXE/\r\nBackUp=" + root +
                              "BACKUP/\r\nWork=" + root + "\r\n");
    ASSERT_TRUE(readSettings(ini, s));
    fill();
  }

  // 40 orders over four days with three batches each; some orders and
  // batches marked deleted.
  void fill() {
    auto d = xbase::WorkArea::open(root + "EXE/Data.DBF", "Data", false);
    d->addIndex(root + "EXE/data.NTX");
    auto b = xbase::WorkArea::open(root + "EXE/Detail.DBF", "Detail", false);
    b->addIndex(root + "EXE/detail.NTX");
    for (int i = 0; i < 40; ++i) {
      char no[16], tm[16], indent[32];
      std::snprintf(no, sizeof no, "%06d", i + 1);
      std::snprintf(tm, sizeof tm, "10:%02d:00", i);
      std::snprintf(indent, sizeof indent, "%s%05d00", dtos(kDays[i % 4]).c_str(), 36000 + i);
      d->append(false);
      xbase::Table& t = d->table();
      t.setText(t.fieldIndex("DOC_NO"), no);
      t.setDate(t.fieldIndex("DOC_DATE"), dtos(kDays[i % 4]));
      t.setText(t.fieldIndex("DOC_TIME"), tm);
      t.setText(t.fieldIndex("INDENT"), indent);
      t.setNumber(t.fieldIndex("QTY"), 1.5 + i);
      if (i % 7 == 3) d->deleteRecord();
      d->unlockAll();
      for (int k = 1; k <= 3; ++k) {
        b->append(false);
        xbase::Table& u = b->table();
        u.setText(u.fieldIndex("INDENT"), indent);
        u.setText(u.fieldIndex("BATCH"), "0" + std::to_string(k));
        u.setNumber(u.fieldIndex("QTY"), 0.5);
        u.setNumber(u.fieldIndex("AGG_1A"), 100 * k + i);
        if (i % 5 == 1 && k == 2) b->deleteRecord();
        b->unlockAll();
      }
    }
  }

  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const char* dir : {"EXE", "BACKUP"})
      for (const auto& e : fs::directory_iterator(root + dir)) out.push_back(e.path().string());
    return out;
  }
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> m;
    for (const std::string& f : files()) m[f] = test::readBytes(f);
    return m;
  }
  void restoreSnapshot(const std::map<std::string, std::string>& m) {
    for (const std::string& f : files())
      if (!m.count(f)) fs::remove(f);
    for (const auto& [f, bytes] : m) test::writeBytes(f, bytes);
  }

  // The jobs, each as the program runs it with every question answered Yes.
  void job(const std::string& which) {
    test::ScriptedDialogs dialogs;
    dialogs.yesNoAnswers = {true, true, true, true};
    MaintenanceFeedback quiet;
    store::TableStore store(dialogs);
    Maintenance m{store, dialogs, s, quiet, 1};
    if (which == "delete") {
      DeleteModel del(m, kDays[0]);
      del.to = kDays[1];
      del.ok();
    } else if (which == "reindex") {
      IndexModel index(m);
      for (int i = 1; i < IndexModel::kBoxes; ++i) index.ticked[i] = false;
      index.start();
    } else if (which == "backup") {
      BackupModel backup(m, kDays[0]);
      backup.to = kDays[3];
      backup.name = "B";
      backup.ok();
    } else {
      RestoreModel restore(m);
      restore.name = "B";
      restore.ok();
    }
  }

  struct Tables {
    std::vector<std::string> data, detail;
  };
  Tables tables() const {
    return {readDbf(root + "EXE/Data.DBF").records, readDbf(root + "EXE/Detail.DBF").records};
  }
  std::map<std::string, Verdict> walk() const {
    return {{"Data", walkTable(root + "EXE/Data.DBF", root + "EXE/data.NTX", {"DOC_DATE", "DOC_TIME", "INDENT"},
                               {"INDENT"})},
            {"Detail", walkTable(root + "EXE/Detail.DBF", root + "EXE/detail.NTX", {"INDENT", "BATCH"},
                                 {"INDENT", "BATCH"})}};
  }

  // Hook calls (writes, renames, removals) and writes of one uninterrupted run.
  std::pair<int, int> steps(const std::string& which) {
    int n = 0, w = 0;
    xbase::setWriteHook([&](const std::string&, uint64_t, size_t len) {
      ++n;
      w += len > 0;
    });
    job(which);
    xbase::setWriteHook(nullptr);
    return {n, w};
  }

  void killAt(const std::string& which, int step) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int n = 0;
      xbase::setWriteHook([&](const std::string&, uint64_t, size_t) {
        if (++n == step) raise(SIGKILL);
      });
      try {
        job(which);
      } catch (...) {
        _exit(2);
      }
      _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << which << " did not die at step " << step;
  }

  // `check` and the walk agree on each table: sound, or which fault.
  void expectCheckAgrees() {
    const std::string out = checkOutput(ini);
    for (const auto& [name, v] : walk()) {
      const bool checkSound = soundLine(out, name);
      EXPECT_EQ(checkSound, v.problems.empty()) << name << "\ncheck:\n" << out << "walk: "
                                                 << (v.problems.empty() ? "sound" : v.problems.front());
      if (v.indexMissing) {
        EXPECT_NE(out.find(name + ": index missing"), std::string::npos) << out;
      }
      for (const std::string& p : v.problems) {
        if (p.rfind("unique key twice", 0) == 0) {
          EXPECT_NE(out.find(name + ": records "), std::string::npos) << out;
        }
      }
    }
  }
  static bool soundLine(const std::string& out, const std::string& name) {
    size_t at = 0;
    while ((at = out.find(name + ": ", at)) != std::string::npos) {
      if (at == 0 || out[at - 1] == '\n') {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        if (line.size() > 12 && line.substr(line.size() - 12) == " index sound") return true;
      }
      at += name.size();
    }
    return false;
  }

  // Kills `which` at about `points` steps spread over its run, then fills
  // the disk at a few of its writes. Each time the tables are checked
  // against `before` and `after` by `accept`, check must agree with the
  // walk, and running the job again must end at `after`.
  void campaign(const std::string& which, int points,
                const std::function<bool(const std::vector<std::string>&, const std::vector<std::string>&,
                                         const std::vector<std::string>&)>& accept) {
    const auto pristine = snapshot();
    const Tables before = tables();
    const std::pair<int, int> counted = steps(which);
    const int total = counted.first, writes = counted.second;
    const Tables after = tables();
    ASSERT_NE(after.data, before.data) << which << " changed nothing";
    for (const auto& [name, v] : walk()) ASSERT_TRUE(v.problems.empty()) << name << ": " << v.problems.front();
    ASSERT_GT(total, 4);
    auto judge = [&] {
      const Tables now = tables();
      EXPECT_TRUE(accept(now.data, before.data, after.data)) << "orders: " << now.data.size() << " records";
      EXPECT_TRUE(accept(now.detail, before.detail, after.detail)) << "batches: " << now.detail.size() << " records";
      for (const auto& [name, v] : walk())
        for (const std::string& p : v.problems) EXPECT_EQ(p.find("unique key twice"), std::string::npos) << name;
      expectCheckAgrees();
      job(which);
      const Tables again = tables();
      EXPECT_EQ(again.data, after.data);
      EXPECT_EQ(again.detail, after.detail);
      for (const auto& [name, v] : walk()) EXPECT_TRUE(v.problems.empty()) << name << ": " << v.problems.front();
    };
    std::set<int> at;
    for (int i = 0; i < points; ++i) at.insert(1 + static_cast<int>(static_cast<long>(total - 1) * i / (points - 1)));
    for (int step : at) {
      SCOPED_TRACE(which + " killed at step " + std::to_string(step) + " of " + std::to_string(total));
      restoreSnapshot(pristine);
      killAt(which, step);
      judge();
    }
    // A full disk: the write fails (nothing of it lands) and the job stops
    // with its message, or its error for the handler.
    std::set<int> full;
    for (int i = 0; i < 5; ++i) full.insert(1 + (writes - 1) * i / 4);
    for (int fail : full) {
      SCOPED_TRACE(which + ": disk full at write " + std::to_string(fail) + " of " + std::to_string(writes));
      restoreSnapshot(pristine);
      int n = 0;
      xbase::setWriteHook([&](const std::string& p, uint64_t, size_t len) {
        if (len > 0 && ++n == fail) xbase::throwDb(xbase::kEgWrite, 1011, "Write error", p, ENOSPC);
      });
      try {
        job(which);
      } catch (const Error& e) {
        EXPECT_EQ(e.record().osCode, ENOSPC);
      }
      xbase::setWriteHook(nullptr);
      if (which != "restore") {
        // A pack fails before it removes or renames anything.
        for (const auto& [name, v] : walk()) EXPECT_TRUE(v.problems.empty()) << name << ": " << v.problems.front();
      }
      judge();
    }
    restoreSnapshot(pristine);
  }

  test::TempDir tmp;
  std::string root, ini;
  Settings s;
};

bool asBeforeOrAfter(const std::vector<std::string>& now, const std::vector<std::string>& before,
                     const std::vector<std::string>& after) {
  return now == before || now == after;
}

// A read-back adds records one by one: each record as it was or as after the
// job, the records added those the whole job adds, in its order, up to a point.
bool readBackSoFar(const std::vector<std::string>& now, const std::vector<std::string>& before,
                   const std::vector<std::string>& after) {
  if (now.size() < before.size() || now.size() > after.size()) return false;
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i] != after[i] && (i >= before.size() || now[i] != before[i])) return false;
  return true;
}

TEST_F(Crash, DeleteAndReindexKilledWhilePackingLeaveEachTableAsItWasOrPacked) {
  campaign("delete", 12, asBeforeOrAfter);
  campaign("reindex", 10, asBeforeOrAfter);
}

TEST_F(Crash, ReadBackKilledPartWayNeverAddsARecordTwice) {
  job("backup");
  job("delete");
  {
    // Two orders and a batch of the copy marked deleted since: revived.
    auto d = xbase::WorkArea::open(root + "EXE/Data.DBF", "Data", true);
    for (uint32_t r : {1u, 5u}) {
      d->goTo(r);
      d->deleteRecord();
    }
    d->commit();
    auto b = xbase::WorkArea::open(root + "EXE/Detail.DBF", "Detail", true);
    b->goTo(2);
    b->deleteRecord();
    b->commit();
  }
  campaign("restore", 12, readBackSoFar);
}

}  // namespace
}  // namespace korvan::admin
