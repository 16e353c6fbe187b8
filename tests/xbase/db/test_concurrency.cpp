// Several real processes on one table and its index: appends, a counter taken
// under its record lock, and a writer killed in the middle of its work.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "db_test_util.h"
#include "xbase/db/workarea.h"
#include "xbase/error.h"

using namespace korvan::xbase;

namespace {

void makeTable(const std::string& dbf, const std::string& ntx) {
  Table::create(dbf, {{"CODE", 'C', 8, 0}, {"NUM", 'N', 8, 0}});
  auto a = WorkArea::open(dbf, "T", true);
  a->append(false);
  a->table().setText(0, "COUNTER");
  a->table().setNumber(1, 0);
  a->commit();
  a->createIndex(ntx, "CODE");
}

// One worker: take the next number under the counter's lock, append a record
// carrying it, and now and then change the key of one of its own records.
int worker(const std::string& dbf, const std::string& ntx, int id, int rounds) {
  try {
    auto a = WorkArea::open(dbf, "T", false);
    if (!a) return 3;
    a->addIndex(ntx);
    a->setOrder(0);
    for (int i = 0; i < rounds; ++i) {
      a->goTo(1);
      while (!a->lockRecord()) lockPause();
      double n = a->table().number(1) + 1;
      a->table().setNumber(1, n);
      a->unlockAll();
      while (a->append(false) == 0) lockPause();
      char code[32];
      std::snprintf(code, sizeof code, "W%d%05d", id % 10, i % 100000);
      a->table().setText(0, code);
      a->table().setNumber(1, n);
      a->unlockAll();
      if (i % 5 == 4) {
        uint32_t mine = a->recno();
        a->goTo(mine);
        while (!a->lockRecord()) lockPause();
        std::snprintf(code, sizeof code, "X%d%05d", id % 10, i % 100000);
        a->table().setText(0, code);
        a->unlockAll();
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "worker %d: %s\n", id, e.what());
    return 1;
  }
}

std::vector<Ntx::Entry> allEntries(Ntx& n) {
  std::vector<Ntx::Entry> v;
  n.walk([&](const Ntx::Entry& e) { v.push_back(e); });
  return v;
}

}  // namespace

TEST(Concurrency, FourProcessesAppendAndCountWithoutLoss) {
  dbtest::TempDir d;
  std::string dbf = d.file("C.DBF"), ntx = d.file("C.NTX");
  makeTable(dbf, ntx);
  const int kWorkers = 4, kRounds = 40;
  std::vector<pid_t> pids;
  for (int id = 0; id < kWorkers; ++id) {
    pid_t p = fork();
    ASSERT_GE(p, 0);
    if (p == 0) _exit(worker(dbf, ntx, id, kRounds));
    pids.push_back(p);
  }
  for (pid_t p : pids) {
    int status = 0;
    waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto a = WorkArea::open(dbf, "T", false);
  a->addIndex(ntx);
  Table& t = a->table();
  ASSERT_EQ(t.recCount(), 1u + kWorkers * kRounds);
  t.load(1);
  EXPECT_EQ(t.number(1), kWorkers * kRounds);
  std::set<int> numbers;
  for (uint32_t r = 2; r <= t.recCount(); ++r) {
    t.load(r);
    EXPECT_TRUE(numbers.insert(static_cast<int>(t.number(1))).second) << "number handed out twice";
  }
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kWorkers * kRounds));
  // Every record in the index exactly once, with its current key, in order.
  EXPECT_EQ(a->checkIndex(1), std::vector<std::string>{});
  Ntx& n = *a->index(1).ntx;
  EXPECT_TRUE(n.verify().empty());
  std::vector<Ntx::Entry> e = allEntries(n);
  ASSERT_EQ(e.size(), t.recCount());
  std::set<uint32_t> seen;
  for (const Ntx::Entry& x : e) {
    EXPECT_TRUE(seen.insert(x.recno).second);
    t.load(x.recno);
    EXPECT_EQ(x.key, t.text(0));
  }
}

TEST(Concurrency, WriterKilledMidAppendLosesAtMostTheRecordInFlight) {
  dbtest::TempDir d;
  std::string dbf = d.file("K.DBF"), ntx = d.file("K.NTX");
  makeTable(dbf, ntx);
  pid_t p = fork();
  ASSERT_GE(p, 0);
  if (p == 0) _exit(worker(dbf, ntx, 1, 1000000));
  // Let it write a while, then kill it wherever it is.
  for (int i = 0; i < 2000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto t = Table::open(dbf, Table::Mode::ReadOnly);
    if (t && t->recCount() > 30) break;
  }
  kill(p, SIGKILL);
  int status = 0;
  waitpid(p, &status, 0);
  auto a = WorkArea::open(dbf, "T", false);
  ASSERT_TRUE(a);
  a->addIndex(ntx);
  Table& t = a->table();
  uint32_t count = t.recCount();
  ASSERT_GT(count, 10u);
  for (uint32_t r = 2; r < count; ++r) {
    t.load(r);
    EXPECT_FALSE(t.isBlank(0)) << "record " << r;
  }
  // The check finds the index sound apart from the record in flight, or it
  // reports the damage (a write torn by the kill); a rebuild repairs it.
  std::vector<std::string> problems = a->checkIndex(1);
  std::string inFlight = "record " + std::to_string(count);
  std::erase_if(problems, [&](const std::string& p) { return p.rfind(inFlight + " ", 0) == 0; });
  if (!problems.empty()) std::printf("check after the kill: %s\n", problems.front().c_str());
  a.reset();
  auto ex = WorkArea::open(dbf, "T", true);
  ex->addIndex(ntx);
  ex->reindex();
  EXPECT_TRUE(ex->index(1).ntx->verify().empty());
  EXPECT_EQ(allEntries(*ex->index(1).ntx).size(), count);
  EXPECT_TRUE(ex->checkIndex(1).empty());
}

// Changes keys of the first records over and over, appending now and then,
// until the time is up.
int churn(const std::string& dbf, const std::string& ntx, int id, int millis) {
  try {
    auto a = WorkArea::open(dbf, "T", false);
    if (!a) return 3;
    a->addIndex(ntx);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
      char code[32];
      std::snprintf(code, sizeof code, "C%d%06d", id, i);
      if (i % 3 == 0) {
        while (a->append(false) == 0) lockPause();
      } else {
        a->goTo(static_cast<uint32_t>(2 + (i * 7 + id) % 40));
        if (!a->lockRecord()) continue;
      }
      a->table().setText(0, code);
      a->unlockAll();
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "churn %d: %s\n", id, e.what());
    return 1;
  }
}

// A check of the index while other processes change keys and append tells
// the truth: the index is sound, and the check says so every time.
TEST(Concurrency, CheckWhileOthersWriteFindsNoDamageThatIsNotThere) {
  dbtest::TempDir d;
  std::string dbf = d.file("B.DBF"), ntx = d.file("B.NTX");
  makeTable(dbf, ntx);
  {
    auto a = WorkArea::open(dbf, "T", false);
    a->addIndex(ntx);
    for (int i = 0; i < 60; ++i) {
      a->append(false);
      a->table().setText(0, "S" + std::to_string(i));
      a->unlockAll();
    }
  }
  std::vector<pid_t> pids;
  for (int id = 0; id < 3; ++id) {
    pid_t p = fork();
    ASSERT_GE(p, 0);
    if (p == 0) _exit(churn(dbf, ntx, id, 2500));
    pids.push_back(p);
  }
  auto running = [&] {
    for (pid_t p : pids)
      if (waitpid(p, nullptr, WNOHANG) == 0) return true;
    return false;
  };
  int checks = 0, findings = 0;
  while (running() || checks < 3) {
    auto a = WorkArea::open(dbf, "T", false, true);  // as korvan-admin check opens it
    ASSERT_TRUE(a);
    a->addIndex(ntx);
    std::vector<std::string> problems = a->checkIndex(1);
    if (!problems.empty()) {
      ++findings;
      ADD_FAILURE() << "check " << checks << ": " << problems.front();
    }
    ++checks;
  }
  for (pid_t p : pids) waitpid(p, nullptr, 0);
  std::printf("%d checks during writes, %d with findings\n", checks, findings);
  EXPECT_GE(checks, 3);
  auto a = WorkArea::open(dbf, "T", true);
  a->addIndex(ntx);
  EXPECT_TRUE(a->checkIndex(1).empty());
}

// A shared walk served from its cached pages still sees another station's
// change at the next skip: a key added just after the cursor, one removed.
TEST(Concurrency, SharedWalkSeesAnotherStationsChangeAtTheNextSkip) {
  dbtest::TempDir d;
  std::string dbf = d.file("W.DBF"), ntx = d.file("W.NTX");
  Table::create(dbf, {{"CODE", 'C', 8, 0}, {"NUM", 'N', 8, 0}});
  {
    auto a = WorkArea::open(dbf, "T", true);
    for (int i = 0; i < 200; ++i) {
      a->append(false);
      char code[16];
      std::snprintf(code, sizeof code, "A%03d", i);
      a->table().setText(0, code);
      a->commit();
    }
    a->createIndex(ntx, "CODE");
  }
  auto reader = WorkArea::open(dbf, "R", false);
  reader->addIndex(ntx);
  auto writer = WorkArea::open(dbf, "W", false);  // its own open: another station to the locks
  writer->addIndex(ntx);
  reader->goTop();
  for (int i = 0; i < 50; ++i) reader->skip();
  ASSERT_EQ(reader->table().text(0), "A050    ");
  // Read once more from cache alone: nothing changed.
  reader->skip();
  reader->skip(-1);
  ASSERT_EQ(reader->table().text(0), "A050    ");
  writer->append(false);
  writer->table().setText(0, "A0505");
  writer->unlockAll();
  writer->goTo(52);  // A051
  ASSERT_TRUE(writer->lockRecord());
  writer->table().setText(0, "Z051");
  writer->unlockAll();
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    reader->skip();
    seen.push_back(reader->table().text(0));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A0505   ", "A052    ", "A053    "}));
  bool found = reader->seek("Z051");
  EXPECT_TRUE(found);
  EXPECT_EQ(reader->recno(), 52u);
}

// A station that waits to open the table while a pack replaces it ends up on
// the packed file under the table's name, never on the old one (whose
// writes nobody would read again).
TEST(Concurrency, StationWaitingDuringAPackOpensThePackedTable) {
  dbtest::TempDir d;
  const std::string dbf = d.file("T.DBF"), ntx = d.file("T.NTX");
  makeTable(dbf, ntx);
  {
    auto a = WorkArea::open(dbf, "T", true);
    for (int i = 0; i < 200; ++i) {
      a->append(false);
      a->table().setText(0, "R" + std::to_string(i));
      if (i % 2) a->deleteRecord();
    }
    a->commit();
  }
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char c;
    (void)!read(go[0], &c, 1);
    try {
      std::unique_ptr<WorkArea> a;
      while (!(a = WorkArea::open(dbf, "T", false))) lockPause();
      a->append(true);
      a->table().setText(0, "STATION");
      a->unlockAll();
      _exit(0);
    } catch (...) {
      _exit(2);
    }
  }
  auto packer = WorkArea::open(dbf, "T", true);
  (void)!write(go[1], "x", 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the station is knocking
  packer->packAndIndex(ntx, "CODE");
  packer.reset();
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto t = Table::open(dbf, Table::Mode::ReadOnly);
  ASSERT_EQ(t->recCount(), 102u);  // the counter, 100 kept, the station's
  t->load(102);
  EXPECT_EQ(t->text(0), "STATION ");
}
