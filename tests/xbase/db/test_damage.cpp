// The table engine under damage: writers killed or failing at every write of
// an index change, a damaged free-page list, wrong header lengths, records cut
// short, files that are not regular files, a final save that fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>

#include "db_test_util.h"
#include "xbase/db/dbf.h"
#include "xbase/db/errors.h"
#include "xbase/db/ntx.h"
#include "xbase/db/os_file.h"
#include "xbase/db/workarea.h"

using namespace korvan::xbase;
using dbtest::TempDir;

namespace {

bool isIndex(const std::string& path) { return path.size() > 4 && path.substr(path.size() - 4) == ".NTX"; }

// Clears the write hook however a test ends.
struct HookGuard {
  ~HookGuard() { setWriteHook(nullptr); }
};

// A 60-byte key gives 12 keys per page: 300 records make three levels, and
// a few dozen changes split leaves, branches and the root.
std::string keyOf(long v) {
  char b[16];
  std::snprintf(b, sizeof b, "K%06ld", v);
  std::string k = b;
  k.resize(60, '.');
  return k;
}

void makeIndexedTable(const std::string& dbf, const std::string& ntx, int records) {
  Table::create(dbf, {{"CODE", 'C', 60, 0}});
  auto a = WorkArea::open(dbf, "T", true);
  for (int i = 0; i < records; ++i) {
    a->append(false);
    a->table().setText(0, keyOf((i * 7919L) % 100000));
    a->commit();
  }
  a->createIndex(ntx, "CODE");
}

// One change of the workload: an append with a new key, or a new key for an
// existing record (a removal and an insert).
struct Op {
  uint32_t recno;  // 0 = append
  std::string key;
};

std::vector<Op> workload(int base, int count) {
  std::vector<Op> ops;
  for (int i = 0; i < count; ++i) {
    if (i % 4 == 3) ops.push_back({static_cast<uint32_t>((i * 37) % base) + 1, keyOf(200000 + i * 13)});
    else ops.push_back({0, keyOf((i * 104729L) % 100000 + 1)});
  }
  return ops;
}

void apply(WorkArea& a, const Op& op) {
  if (op.recno == 0) {
    while (a.append(false) == 0) lockPause();
  } else {
    a.goTo(op.recno);
    while (!a.lockRecord()) lockPause();
  }
  a.table().setText(0, op.key);
  a.unlockAll();
}

using Entries = std::multiset<std::pair<std::string, uint32_t>>;

Entries entriesOf(Ntx& n) {
  Entries e;
  n.walk([&](const Ntx::Entry& x) { e.insert({x.key, x.recno}); });
  return e;
}

}  // namespace

// A writer killed before each write of an index change, at every write of a
// workload of appends (page splits up to the root) and key changes (removals
// that merge pages). Killed in an append, every entry it did not add is still
// in the index, or verify() reports damage; killed anywhere, what is lost is
// reported by the check against the table. Never silently short.
TEST(Crash, WriterKilledAtEveryIndexWriteLeavesTheIndexWholeOrReportedDamaged) {
  TempDir d;
  const std::string pristineDbf = d.file("P.DBF"), pristineNtx = d.file("P.NTX");
  const int kBase = 300;
  makeIndexedTable(pristineDbf, pristineNtx, kBase);
  const std::vector<Op> ops = workload(kBase, 30);

  // The model after each change, and the index writes each change makes.
  std::vector<std::map<uint32_t, std::string>> states;
  std::vector<int> writesAfter;
  {
    std::map<uint32_t, std::string> m;
    {
      auto t = Table::open(pristineDbf, Table::Mode::ReadOnly);
      for (uint32_t r = 1; r <= t->recCount(); ++r) {
        t->load(r);
        m[r] = t->text(0);
      }
    }
    states.push_back(m);
    std::filesystem::copy_file(pristineDbf, d.file("R.DBF"));
    std::filesystem::copy_file(pristineNtx, d.file("R.NTX"));
    int writes = 0;
    HookGuard guard;
    setWriteHook([&](const std::string& p, uint64_t, size_t) { writes += isIndex(p); });
    auto a = WorkArea::open(d.file("R.DBF"), "T", false);
    a->addIndex(d.file("R.NTX"));
    uint32_t next = kBase + 1;
    for (const Op& op : ops) {
      apply(*a, op);
      m[op.recno ? op.recno : next++] = op.key;
      states.push_back(m);
      writesAfter.push_back(writes);
    }
  }
  const int total = writesAfter.back();
  ASSERT_GT(total, 2 * static_cast<int>(ops.size()));

  int damaged = 0, whole = 0;
  for (int kill = 1; kill <= total; ++kill) {
    SCOPED_TRACE("killed before index write " + std::to_string(kill));
    const std::string dbf = d.file("K.DBF"), ntx = d.file("K.NTX");
    std::filesystem::copy_file(pristineDbf, dbf, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(pristineNtx, ntx, std::filesystem::copy_options::overwrite_existing);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int writes = 0;
      setWriteHook([&](const std::string& p, uint64_t, size_t) {
        if (isIndex(p) && ++writes == kill) _exit(0);
      });
      try {
        auto a = WorkArea::open(dbf, "T", false);
        a->addIndex(ntx);
        for (const Op& op : ops) apply(*a, op);
      } catch (...) {
        _exit(2);
      }
      _exit(1);  // never killed: the count of writes changed
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not die at its write";

    // The change in flight and the entries it may touch.
    size_t inFlight = 0;
    while (writesAfter[inFlight] < kill) ++inFlight;
    const auto& before = states[inFlight];
    const auto& after = states[inFlight + 1];
    auto ix = Ntx::open(ntx, false, true);
    ASSERT_TRUE(ix);
    std::vector<std::string> problems = ix->verify();
    Entries got;
    if (problems.empty()) got = entriesOf(*ix);
    ix.reset();
    size_t lost = 0;
    for (const auto& [r, k] : before)
      if (!(after.count(r) && after.at(r) != k) && got.count({k, r}) != 1) ++lost;
    if (ops[inFlight].recno == 0) {
      // An append: its splits leave the old tree whole, or verify() objects.
      if (!problems.empty()) {
        ++damaged;
        continue;
      }
      EXPECT_EQ(lost, 0u) << "entries lost by a split without a reported damage";
      for (const auto& e : got) {
        bool known = (before.count(e.second) && before.at(e.second) == e.first) ||
                     (after.count(e.second) && after.at(e.second) == e.first);
        EXPECT_TRUE(known) << "an entry no state had: record " << e.second;
      }
    }
    // The next writer goes on with the index as it is; check then finds it
    // sound apart from the record in flight, or reports the damage.
    auto a = WorkArea::open(dbf, "T", false);
    a->addIndex(ntx);
    if (!problems.empty()) {
      ++damaged;
      EXPECT_FALSE(a->checkIndex(1).empty());
      continue;
    }
    for (int i = 0; i < 8; ++i) apply(*a, {0, keyOf(300000 + i * 7)});
    std::vector<std::string> found = a->checkIndex(1);
    uint32_t flying = ops[inFlight].recno ? ops[inFlight].recno : after.rbegin()->first;
    size_t other = 0;
    for (const std::string& p : found)
      if (p != "record " + std::to_string(flying) + " is missing from the index" &&
          p != "record " + std::to_string(flying) + " has a stale key")
        ++other;
    if (lost == 0 && other == 0) ++whole;
    else ++damaged;
    EXPECT_TRUE(lost == 0 || other > 0) << "entries lost and check says nothing";
  }
  EXPECT_GT(whole, 0);
  std::printf("%d kill points: %d whole, %d reported damaged\n", total, whole, damaged);
}

// An index write failing (a full disk) at each write of a change; the commit
// is then tried again. Each record's key ends up in the index exactly once.
TEST(Crash, CommitRetriedAfterAFailedIndexWriteAddsTheKeyOnce) {
  TempDir d;
  const std::string pristineDbf = d.file("P.DBF"), pristineNtx = d.file("P.NTX");
  makeIndexedTable(pristineDbf, pristineNtx, 300);
  const std::vector<Op> ops = workload(300, 8);
  HookGuard guard;
  int writes = 0, total = 0;
  setWriteHook([&](const std::string& p, uint64_t, size_t) { total += isIndex(p); });
  {
    std::filesystem::copy_file(pristineDbf, d.file("R.DBF"));
    std::filesystem::copy_file(pristineNtx, d.file("R.NTX"));
    auto a = WorkArea::open(d.file("R.DBF"), "T", false);
    a->addIndex(d.file("R.NTX"));
    for (const Op& op : ops) apply(*a, op);
  }
  for (int fail = 1; fail <= total; ++fail) {
    SCOPED_TRACE("index write " + std::to_string(fail) + " fails");
    std::filesystem::copy_file(pristineDbf, d.file("F.DBF"), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(pristineNtx, d.file("F.NTX"), std::filesystem::copy_options::overwrite_existing);
    writes = 0;
    setWriteHook([&](const std::string& p, uint64_t, size_t) {
      if (isIndex(p) && ++writes == fail) throwDb(kEgWrite, 1011, "Write error", p, ENOSPC);
    });
    auto a = WorkArea::open(d.file("F.DBF"), "T", false);
    a->addIndex(d.file("F.NTX"));
    int failures = 0;
    for (const Op& op : ops) {
      try {
        apply(*a, op);
      } catch (const korvan::Error& e) {
        ++failures;
        EXPECT_EQ(e.record().osCode, ENOSPC);
        a->unlockAll();  // the handler's Retry: commit again, then unlock
      }
    }
    EXPECT_EQ(failures, 1);
    std::vector<std::string> problems = a->checkIndex(1);
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Another station sees the retried change too.
    auto other = Ntx::open(d.file("F.NTX"), false, true);
    EXPECT_EQ(entriesOf(*other).size(), a->recCount());
  }
}

// Free-page lists that name a live page or loop: verify() says so, and no
// allocation hands a live page out again (nothing is written).
TEST(FreeList, DamageIsReportedAndNoLivePageIsHandedOut) {
  TempDir d;
  const std::string p = d.file("F.NTX");
  NtxHeader h;
  h.keyExpr = "K";
  h.keySize = 60;
  std::vector<Ntx::Entry> e;
  for (uint32_t i = 0; i < 300; ++i) e.push_back({keyOf(i * 2), i + 1});
  Ntx::build(p, h, e);
  {
    // Removals that merge pages: a free list of several pages.
    auto n = Ntx::open(p, false, false);
    for (uint32_t i = 0; i < 120; ++i) ASSERT_TRUE(n->remove(keyOf(i * 2), i + 1));
    ASSERT_NE(n->header().freePage, 0u);
    ASSERT_TRUE(n->verify().empty());
  }
  const std::string base = dbtest::readAll(p);
  auto get32 = [](const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
  };
  auto set32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  auto linkAt = [&](const std::string& s, uint32_t page) {
    size_t e0 = static_cast<unsigned char>(s[page + 2]) | static_cast<unsigned char>(s[page + 3]) << 8;
    return page + e0;
  };
  const uint32_t root = get32(base, 4), first = get32(base, 8);
  const uint32_t second = get32(base, linkAt(base, first));
  ASSERT_NE(second, 0u) << "the test needs two free pages";
  uint32_t leaf = root;
  while (uint32_t c = get32(base, linkAt(base, leaf))) leaf = c;  // left-most leaf
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"list head names the root", [&](std::string& s) { set32(s, 8, root); }},
      {"list head names a leaf", [&](std::string& s) { set32(s, 8, leaf); }},
      {"second free page names the first again", [&](std::string& s) { set32(s, linkAt(s, second), first); }},
      {"first free page names the root", [&](std::string& s) { set32(s, linkAt(s, first), root); }},
      {"list head outside the file", [&](std::string& s) { set32(s, 8, 1u << 28); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = base;
    c.damage(bad);
    dbtest::writeAll(p, bad);
    try {
      auto n = Ntx::open(p, false, false);
      EXPECT_FALSE(n->verify().empty());
      // Inserts that split pages until the list runs into the live page.
      Entries want = entriesOf(*n);
      try {
        for (uint32_t i = 0; i < 200; ++i) {
          n->insert(keyOf(100001 + i), 1000 + i);
          want.insert({keyOf(100001 + i), 1000 + i});
        }
        ADD_FAILURE() << "a live page was handed out as free";
      } catch (const korvan::Error& err) {
        EXPECT_EQ(err.record().genCode, kEgCorruption) << err.what();
      }
      // What was written before the refusal is all there.
      auto again = Ntx::open(p, false, true);
      EXPECT_EQ(entriesOf(*again), want);
    } catch (const korvan::Error& err) {
      // Refused on opening (an offset outside the file): nothing written.
      EXPECT_EQ(err.record().genCode, kEgCorruption) << err.what();
      EXPECT_EQ(dbtest::readAll(p), bad);
    }
  }
}

// Only the header lengths the format allows: 32 + 32n + 1 or + 2, and of
// those the one where the records start (a NUL pad after the end mark, or
// record 1's deletion mark). Any other is refused with the file, the length
// found and the length expected, and a pack never cuts bytes it could not
// read as whole records.
TEST(Table, HeaderLengthMustFitTheFieldsAndPackCutsNothingUnread) {
  TempDir d;
  const std::string p = d.file("H.DBF");
  Table::create(p, {{"CODE", 'C', 6, 0}, {"QTY", 'N', 8, 2}});  // header 32 + 64 + 2 = 98
  {
    auto t = Table::open(p, Table::Mode::Exclusive);
    for (int i = 0; i < 3; ++i) {
      t->appendBlank(false);
      t->setText(0, "R" + std::to_string(i));
      if (i == 1) t->setDeleted(true);
      t->commit();
    }
  }
  const std::string base = dbtest::readAll(p);
  // The same table as another writer lays it out: no pad, header 97.
  std::string unpadded = base.substr(0, 97) + base.substr(98);
  unpadded[8] = 97;
  auto withLength = [](std::string s, int len) {
    s[8] = static_cast<char>(len & 0xFF);
    s[9] = static_cast<char>(len >> 8);
    return s;
  };
  struct Case {
    const char* what;
    std::string file;
    bool opens;
    std::string says;
  } cases[] = {
      {"as written", base, true, ""},
      {"written without the pad", unpadded, true, ""},
      {"one short: records read one byte early", withLength(base, 97), false, "Header length 97 does not fit the records"},
      {"one long: records read one byte late", withLength(unpadded, 98), false, "expected length 97"},
      {"one too long for the fields", withLength(base, 99), false, "expected 97 or 98"},
      {"two short", withLength(base, 96), false, "expected 97 or 98"},
      {"far off", withLength(base, 130), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dbtest::writeAll(p, c.file);
    try {
      auto t = Table::open(p, Table::Mode::Exclusive);
      EXPECT_TRUE(c.opens);
      t->load(1);
      EXPECT_EQ(t->text(0), "R0    ");
      t->load(3);
      EXPECT_EQ(t->text(0), "R2    ");
    } catch (const korvan::Error& e) {
      EXPECT_FALSE(c.opens);
      EXPECT_EQ(e.record().genCode, kEgCorruption);
      EXPECT_EQ(e.record().fileName, p);
      EXPECT_NE(e.record().description.find(c.says), std::string::npos) << e.what();
    }
  }
  dbtest::writeAll(p, base);
  // A record cut short at the end: pack refuses and changes nothing.
  for (size_t cut : {size_t{1}, size_t{5}}) {
    std::string s = base.substr(0, base.size() - 1 - cut);  // end mark and part of the last record
    dbtest::writeAll(p, s);
    auto t = Table::open(p, Table::Mode::Exclusive);
    EXPECT_EQ(t->strayBytes(), 15 - cut);
    EXPECT_THROW(t->pack(), korvan::Error);
    t.reset();
    EXPECT_EQ(dbtest::readAll(p), s);
  }
  // With or without its end mark a whole table packs.
  for (const std::string& s : {base, base.substr(0, base.size() - 1)}) {
    dbtest::writeAll(p, s);
    auto t = Table::open(p, Table::Mode::Exclusive);
    EXPECT_EQ(t->strayBytes(), 0u);
    t->pack();
    EXPECT_EQ(t->recCount(), 2u);
  }
}

// The records of a table file in physical order, read by hand.
std::vector<std::string> recordImages(const std::string& path) {
  const std::string s = dbtest::readAll(path);
  auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8); };
  const size_t h = u16(8), len = u16(10);
  std::vector<std::string> out;
  for (size_t at = h; at + len <= s.size(); at += len) out.push_back(s.substr(at, len));
  return out;
}

// A pack (with its index) killed, or failing on a full disk, at each of its
// writes, renames and removals. Killed, the table reads as it was or as
// packed, never in between, and its index is the right one or missing (the
// next opening builds it); a pack run again ends packed. A full disk changes
// nothing and leaves no file behind.
TEST(Crash, PackStoppedAtEveryStepLeavesTheTableAsItWasOrPacked) {
  TempDir d;
  const std::string dbf = d.file("P.DBF"), ntx = d.file("P.NTX");
  makeIndexedTable(dbf, ntx, 300);
  {
    auto a = WorkArea::open(dbf, "T", true);
    for (uint32_t r = 1; r <= 300; r += 3) {
      a->goTo(r);
      a->deleteRecord();
    }
    a->commit();
  }
  const std::vector<std::string> before = recordImages(dbf);
  std::vector<std::string> after;
  for (const std::string& r : before)
    if (r[0] != '*') after.push_back(r);
  const std::string pristineDbf = dbtest::readAll(dbf), pristineNtx = dbtest::readAll(ntx);
  auto pack = [&] {
    auto a = WorkArea::open(dbf, "T", true);
    a->packAndIndex(ntx, "CODE");
  };
  auto indexSound = [&] {
    auto a = WorkArea::open(dbf, "T", false);
    a->addIndex(ntx);
    return a->checkIndex(1).empty();
  };
  int steps = 0, writes = 0;
  {
    HookGuard guard;
    setWriteHook([&](const std::string&, uint64_t, size_t len) {
      ++steps;
      writes += len > 0;
    });
    pack();
  }
  ASSERT_EQ(recordImages(dbf), after);
  ASSERT_GE(steps, 5);
  std::set<std::string> seen;
  for (int kill = 1; kill <= steps; ++kill) {
    SCOPED_TRACE("killed at step " + std::to_string(kill));
    dbtest::writeAll(dbf, pristineDbf);
    dbtest::writeAll(ntx, pristineNtx);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int n = 0;
      setWriteHook([&](const std::string&, uint64_t, size_t) {
        if (++n == kill) raise(SIGKILL);
      });
      try {
        pack();
      } catch (...) {
        _exit(2);
      }
      _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the pack did not die at its step";
    const std::vector<std::string> now = recordImages(dbf);
    ASSERT_TRUE(now == before || now == after) << now.size() << " records";
    seen.insert(now == after ? "packed" : "as it was");
    if (std::filesystem::exists(ntx)) EXPECT_TRUE(indexSound());
    else seen.insert("index missing");
    pack();
    EXPECT_EQ(recordImages(dbf), after);
    EXPECT_TRUE(indexSound());
  }
  EXPECT_EQ(seen, (std::set<std::string>{"as it was", "packed", "index missing"}));
  for (int fail = 1; fail <= writes; ++fail) {
    SCOPED_TRACE("write " + std::to_string(fail) + " fails");
    dbtest::writeAll(dbf, pristineDbf);
    dbtest::writeAll(ntx, pristineNtx);
    HookGuard guard;
    int n = 0;
    setWriteHook([&](const std::string& p, uint64_t, size_t len) {
      if (len > 0 && ++n == fail) throwDb(kEgWrite, 1011, "Write error", p, ENOSPC);
    });
    EXPECT_THROW(pack(), korvan::Error);
    setWriteHook(nullptr);
    EXPECT_EQ(dbtest::readAll(dbf), pristineDbf);
    EXPECT_EQ(dbtest::readAll(ntx), pristineNtx);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path), {}), 2);
  }
}

// A FIFO (or a directory) named like a table or an index is refused at once,
// never waited on.
TEST(Files, NonRegularFilesAreRefusedWithoutBlocking) {
  TempDir d;
  ASSERT_EQ(mkfifo(d.file("F.DBF").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(d.file("F.NTX").c_str(), 0600), 0);
  std::filesystem::create_directory(d.file("D.DBF"));
  for (const char* name : {"F.DBF", "D.DBF"}) {
    SCOPED_TRACE(name);
    for (Table::Mode m : {Table::Mode::ReadOnly, Table::Mode::Shared, Table::Mode::Exclusive}) {
      try {
        Table::open(d.file(name), m);
        ADD_FAILURE() << "opened";
      } catch (const korvan::Error& e) {
        EXPECT_EQ(e.record().genCode, kEgOpen);
        EXPECT_EQ(e.record().description, "Not a regular file");
      }
    }
  }
  EXPECT_THROW(Ntx::open(d.file("F.NTX"), false, true), korvan::Error);
  EXPECT_THROW(Table::create(d.file("F.DBF"), {{"A", 'C', 1, 0}}), korvan::Error);
  struct stat st;
  ASSERT_EQ(stat(d.file("F.DBF").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The final save of closeAll() failing is reported, every area closed all the same.
TEST(Workspace, CloseAllReportsAFailedFinalSave) {
  TempDir d;
  Table::create(d.file("A.DBF"), {{"CODE", 'C', 6, 0}});
  Table::create(d.file("B.DBF"), {{"CODE", 'C', 6, 0}});
  Workspace ws;
  WorkArea* a = ws.open(d.file("A.DBF"), "A", false);
  WorkArea* b = ws.open(d.file("B.DBF"), "B", false);
  a->append(false);
  a->table().setText(0, "AAA");
  b->append(false);
  b->table().setText(0, "BBB");
  HookGuard guard;
  setWriteHook([&](const std::string& p, uint64_t, size_t) {
    if (p == d.file("A.DBF")) throwDb(kEgWrite, 1011, "Write error", p, ENOSPC);
  });
  std::vector<korvan::ErrorRecord> failed = ws.closeAll();
  setWriteHook(nullptr);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].fileName, d.file("A.DBF"));
  EXPECT_EQ(failed[0].osCode, ENOSPC);
  EXPECT_EQ(ws.find("A"), nullptr);
  EXPECT_EQ(ws.find("B"), nullptr);
  auto t = Table::open(d.file("B.DBF"), Table::Mode::ReadOnly);
  t->load(1);
  EXPECT_EQ(t->text(0), "BBB   ");
  EXPECT_TRUE(ws.closeAll().empty());
}
