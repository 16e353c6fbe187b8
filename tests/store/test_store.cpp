// The table store's open, lock, append and seek rules with their messages, and
// the tables of a new installation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../xbase/db/db_test_util.h"
#include "store/layouts.h"
#include "store/table_store.h"
#include "support/fake_env.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_wait.h"
#include "xbase/text/cp874.h"

using namespace korvan;
using namespace korvan::store;
using dbtest::TempDir;

namespace {

using Recorder = test::ScriptedDialogs;

std::string utf8(const std::string& s) { return cp874::toUtf8(s); }

// A message box as one line: "stop:text|caption" (UTF-8).
std::string utf8(const Recorder::Shown& m) {
  const char* kind = m.kind == MessageKind::Info ? "info:" : m.kind == MessageKind::Warning ? "warning:" : "stop:";
  return kind + utf8(m.text) + "|" + utf8(m.caption);
}

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = d.path.string() + "/";
    xbase::Table::create(dir + "CODES.DBF", {{"CODE", 'C', 4, 0}, {"NAME", 'C', 6, 0}, {"LINK", 'C', 20, 0}});
    auto a = xbase::WorkArea::open(dir + "CODES.DBF", "c", true);
    for (const char* k : {"AB1", "AA1", "AC1", "AB2"}) {
      a->append(false);
      a->table().setText(0, k);
      a->table().setText(2, "linked");
      a->commit();
    }
  }
  TempDir d;
  std::string dir;
  Recorder dialogs;
  TableStore store{dialogs};
};

}  // namespace

TEST_F(Store, OpenBuildsAMissingIndexOnceAndReplacesTheAlias) {
  ASSERT_TRUE(store.OPEN(dir, "codes", "code", false, "Codes", "Codes", "Cd"));
  EXPECT_TRUE(std::filesystem::exists(dir + "Codes.NTX"));
  auto stamp = std::filesystem::last_write_time(dir + "Codes.NTX");
  EXPECT_EQ(store.current()->alias(), "Cd");
  EXPECT_EQ(store.current()->recno(), 2u);  // AA1 first in key order
  // Again under the same alias (other case): the old area closes, the index is reused.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(store.OPEN(dir, "CODES", "code", false, "Codes", "CODES", "cd"));
  EXPECT_EQ(std::filesystem::last_write_time(dir + "Codes.NTX"), stamp);
  int open = 0;
  for (int i = 1; i <= 5; ++i) {
    store.workspace().selectArea(i);
    if (store.current()) ++open;
  }
  EXPECT_EQ(open, 1);
  store.closeAll();
  // Exclusive: rebuilt even though it exists.
  ASSERT_TRUE(store.OPEN(dir, "CODES", "code", true, "Codes", "Codes"));
  EXPECT_EQ(store.current()->index(1).ntx->header().version, 2);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Store, MissingAndHeldTablesGiveTheirMessages) {
  EXPECT_FALSE(store.OPEN(dir, "NONE", "code", false, "Nothing", "NONE"));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(utf8(dialogs.shown[0]), "stop:ไม่พบแฟ้ม Nothing|ส่วนการเปิดแฟ้ม");
  auto held = xbase::Table::open(dir + "CODES.DBF", xbase::Table::Mode::Exclusive);
  store.setOpenWaitSeconds(1);
  EXPECT_FALSE(store.OPEN(dir, "CODES", "code", false, "Codes", "CODES"));
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(utf8(dialogs.shown[1]), "stop:ไม่สามารถเปิดแฟ้ม Codes|ส่วนการเปิดแฟ้ม");
  // NET_USE with 0 seconds gets the table as soon as the holder closes it.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    held.reset();
  });
  EXPECT_TRUE(store.NET_USE(dir + "codes", false, 0));
  releaser.join();
  EXPECT_EQ(store.current()->alias(), "codes");
}

TEST_F(Store, RecLockWaitsForTheOtherHolderAndAddRecLocksTheNewRecord) {
  ASSERT_TRUE(store.OPEN(dir, "CODES", "code", false, "Codes", "CODES"));
  xbase::WorkArea* a = store.current();
  auto other = xbase::Table::open(dir + "CODES.DBF", xbase::Table::Mode::Shared);
  ASSERT_TRUE(other->lockRecord(a->recno()));
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other->unlockAll();
  });
  EXPECT_TRUE(store.REC_LOCK(0));
  releaser.join();
  EXPECT_TRUE(a->table().recordLocked(a->recno()));
  uint32_t first = a->recno();
  a->skip();
  EXPECT_TRUE(store.REC_LOCK(0));  // the earlier lock on this table is released
  EXPECT_FALSE(a->table().recordLocked(first));
  ASSERT_TRUE(store.ADD_REC(0));
  EXPECT_EQ(a->recno(), 5u);
  EXPECT_TRUE(a->table().recordLocked(5));
  a->table().setText(0, "AB3");
  store.unlockAll();
  EXPECT_FALSE(a->table().recordLocked(5));
  EXPECT_TRUE(a->seek("AB3"));
  EXPECT_TRUE(other->lockFile());
  EXPECT_FALSE(store.FIL_LOCK(1));
}

TEST_F(Store, ESeekStopsAfterEveryKeyWithThePrefix) {
  struct Case {
    std::vector<const char*> keys;
    const char* prefix;
    const char* landsOn;  // nullptr = past the end
  } cases[] = {
      {{"AA1", "AB1", "AB2", "AC1"}, "AB", "AC1"},
      {{"AA1", "AB1"}, "AB", nullptr},
      {{"AA1", "AB1"}, "", nullptr},
      {{"AA1", "AB1", "AC1"}, "A", nullptr},
      {{"AA1", "AB1", "AC1"}, "AA", "AB1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "E" + std::to_string(++n);
    xbase::Table::create(dir + name + ".DBF", {{"CODE", 'C', 4, 0}});
    {
      auto a = xbase::WorkArea::open(dir + name + ".DBF", "e", true);
      for (const char* k : c.keys) {
        a->append(false);
        a->table().setText(0, k);
        a->commit();
      }
    }
    ASSERT_TRUE(store.OPEN(dir, name, "code", false, name, name));
    EXPECT_TRUE(store.E_SEEK(c.prefix));
    xbase::WorkArea* a = store.current();
    if (c.landsOn) {
      ASSERT_FALSE(a->eof()) << c.prefix;
      EXPECT_EQ(a->table().text(0), std::string(c.landsOn) + " ");
    } else {
      EXPECT_TRUE(a->eof()) << c.prefix;
    }
  }
}

TEST_F(Store, LinkMarkIsBlankedUnderALockOnlyOnMachineZero) {
  EXPECT_TRUE(linkMarkApplies("0"));
  EXPECT_TRUE(linkMarkApplies("01"));
  EXPECT_FALSE(linkMarkApplies("1"));
  EXPECT_FALSE(linkMarkApplies(""));
  ASSERT_TRUE(store.OPEN(dir, "CODES", "code", false, "Codes", "CODES"));
  ASSERT_TRUE(blankLinkMark(store));
  xbase::WorkArea* a = store.current();
  EXPECT_EQ(a->table().text(2), std::string(20, ' '));
  EXPECT_TRUE(a->table().lockedRecords().empty());
  auto fresh = xbase::Table::open(dir + "CODES.DBF", xbase::Table::Mode::ReadOnly);
  fresh->load(a->recno());
  EXPECT_EQ(fresh->text(2), std::string(20, ' '));
}

// The operator's side of the error handler: counts what it is asked and
// answers Default.
struct CountingErrorDialog : ErrorDialog {
  std::vector<ErrorRecord> asked;
  ErrorAction ask(const ErrorDialogRequest& r) override {
    asked.push_back({});
    asked.back().description = r.message;
    return ErrorAction::Default;
  }
  void fallbackStop(const std::string&) override {}
};

class StoreWithHandler : public Store {
 protected:
  CountingErrorDialog errorDialog;
  ErrorHandler handler{errorDialog, d.path / "Error.log"};
};

TEST_F(StoreWithHandler, HeldTablesAndAppendLocksAreRetriedSilently) {
  store.setErrorHandler(&handler);
  store.setOpenWaitSeconds(1);
  auto held = xbase::Table::open(dir + "CODES.DBF", xbase::Table::Mode::Exclusive);
  EXPECT_FALSE(store.OPEN(dir, "CODES", "code", false, "Codes", "CODES"));
  EXPECT_TRUE(errorDialog.asked.empty());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(utf8(dialogs.shown[0]), "stop:ไม่สามารถเปิดแฟ้ม Codes|ส่วนการเปิดแฟ้ม");
  EXPECT_FALSE(std::filesystem::exists(d.path / "Error.log"));
  held.reset();
  ASSERT_TRUE(store.OPEN(dir, "CODES", "code", false, "Codes", "CODES"));
  // An append while another program holds the table lock: waits without a dialog.
  auto other = xbase::Table::open(dir + "CODES.DBF", xbase::Table::Mode::Shared);
  ASSERT_TRUE(other->lockFile());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other->unlockAll();
  });
  EXPECT_TRUE(store.ADD_REC(0));
  releaser.join();
  EXPECT_EQ(store.current()->recno(), 5u);
  store.unlockAll();
  EXPECT_TRUE(errorDialog.asked.empty());
}

TEST_F(StoreWithHandler, OtherOpenFaultsReachTheDialog) {
  store.setErrorHandler(&handler);
  int quitCode = -1;
  setQuitFunction([&](int code) { quitCode = code; });
  // A table that is not there: the dialog, answered Default, ends even an
  // endless wait at once.
  EXPECT_FALSE(store.NET_USE(dir + "NONE", false, 0));
  ASSERT_EQ(errorDialog.asked.size(), 1u);
  EXPECT_NE(errorDialog.asked[0].description.find("NONE.DBF"), std::string::npos) << errorDialog.asked[0].description;
  EXPECT_TRUE(std::filesystem::exists(d.path / "Error.log"));
  // A damaged table: its error can only end the program.
  dbtest::writeAll(dir + "BAD.DBF", std::string(10, 'x'));
  EXPECT_FALSE(store.OPEN(dir, "BAD", "code", false, "Bad", "BAD"));
  ASSERT_EQ(errorDialog.asked.size(), 2u);
  EXPECT_NE(errorDialog.asked[1].description.find("BAD.DBF"), std::string::npos) << errorDialog.asked[1].description;
  EXPECT_EQ(quitCode, 1);
  setQuitFunction([](int code) { std::exit(code); });
  // Without a handler the fault is thrown to the caller.
  store.setErrorHandler(nullptr);
  EXPECT_THROW((void)store.NET_USE(dir + "BAD", false, 0), Error);
}

TEST_F(Store, ConfiguredDirectoriesAreMappedAndUnreachableDrivesAreMissing) {
  std::filesystem::create_directories(d.path / "Work");
  xbase::Table::create(dir + "Work/Codes.dbf", {{"CODE", 'C', 4, 0}});
  std::string windowsDir = dir + "WORK\\";  // a configured directory in its Windows form
  ASSERT_TRUE(store.OPEN(windowsDir, "CODES", "code", false, "Codes", "CODES", "W"));
  EXPECT_EQ(store.current()->table().path(), dir + "Work/Codes.dbf");
  EXPECT_TRUE(dialogs.shown.empty());
  for (const char* unreachable : {"D:\\KORVAN\\", "\\\\server\\share\\"}) {
    EXPECT_FALSE(store.OPEN(unreachable, "CODES", "code", false, "Codes", "CODES"));
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(utf8(dialogs.shown.back()), "stop:ไม่พบแฟ้ม Codes|ส่วนการเปิดแฟ้ม") << unreachable;
  }
}

TEST(Layouts, NewInstallationTablesOpenWithTheirIndexesAndReadElsewhere) {
  TempDir d;
  std::string tdir = d.path.string() + "/table/", edir = d.path.string() + "/exe/";
  std::filesystem::create_directories(tdir);
  std::filesystem::create_directories(edir);
  auto made = createInstallation(tdir, edir);
  EXPECT_EQ(made.size(), 2 * tableLayouts().size());
  EXPECT_TRUE(createInstallation(tdir, edir).empty());  // existing tables are kept
  Recorder dialogs;
  TableStore store(dialogs);
  for (const TableLayout& l : tableLayouts()) {
    SCOPED_TRACE(l.name);
    std::string dir = l.dir == Dir::Exe ? edir : tdir;
    ASSERT_TRUE(store.OPEN(dir, l.name, l.keyExpr, false, l.name, l.index));
    xbase::WorkArea* a = store.current();
    EXPECT_EQ(a->table().fieldCount(), static_cast<int>(l.fields.size()));
    EXPECT_TRUE(a->checkIndex(1).empty());
  }
  ASSERT_TRUE(store.select("Data"));
  EXPECT_EQ(store.current()->index(1).ntx->header().keySize, 8 + 8 + kIndentWidth);
  ASSERT_TRUE(store.select("Detail"));
  EXPECT_EQ(store.current()->index(1).ntx->header().keySize, kIndentWidth + 2);
  store.select("Consec");
  EXPECT_EQ(store.current()->recCount(), 1u);
  EXPECT_EQ(store.current()->table().number(1), 1);
  store.closeAll();
  // An independent reader sees the same tables.
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) GTEST_SKIP() << "python3-dbfread missing";
  std::string script = "/usr/bin/python3 -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1]); "
                       "print(len(t.fields), len(list(t)), t.encoding)\" " + tdir + "Consec.DBF > " +
                       d.file("out.txt");
  ASSERT_EQ(std::system(script.c_str()), 0);
  EXPECT_EQ(dbtest::readAll(d.file("out.txt")), "2 1 cp874\n");
}

// The wait for a table held elsewhere is timed on the monotonic clock of the
// store's Env, in small pauses: ten seconds pass without ten seconds of test.
TEST_F(Store, TheOpenWaitIsTimedOnTheMonotonicClock) {
  test::FakeEnv env;
  env.wall = std::chrono::system_clock::now();
  store.setEnv(env);
  auto held = xbase::Table::open(dir + "CODES.DBF", xbase::Table::Mode::Exclusive);
  const auto start = env.monotonic;
  EXPECT_FALSE(store.NET_USE(dir + "codes", false, 10));
  EXPECT_EQ(env.monotonic - start, std::chrono::seconds(10));
  ASSERT_FALSE(env.slept.empty());
  for (auto pause : env.slept) EXPECT_EQ(pause, TableStore::kRetryPause);
}

// A wait without limit shows the wait window after a second with the table's
// display name and the record, and ends with false when the operator gives
// up; the record is left as it was. The other lock waits and the append go
// the same way.
TEST_F(Store, AWaitWithoutLimitShowsItsWindowAndMayBeGivenUp) {
  test::FakeEnv env;
  store.setEnv(env);
  test::ScriptedWait wait;
  store.setLockWait(&wait);
  ASSERT_TRUE(store.OPEN(dir, "CODES", "code", false, TH("รหัสทดสอบ"), "CODES"));
  xbase::WorkArea* a = store.current();
  auto other = xbase::Table::open(dir + "CODES.DBF", xbase::Table::Mode::Shared);
  ASSERT_TRUE(other->lockRecord(a->recno()));
  wait.patience = 2;
  const auto start = env.monotonic;
  EXPECT_FALSE(store.REC_LOCK(0));
  EXPECT_GE(env.monotonic - start, kWaitWindowAfter);
  ASSERT_EQ(wait.texts.size(), 1u);
  EXPECT_EQ(utf8(wait.texts[0]), "กำลังรอแฟ้ม รหัสทดสอบ ระเบียนที่ " + std::to_string(a->recno()) +
                                     " ซึ่งเครื่องอื่นกำลังใช้อยู่");
  EXPECT_EQ(wait.ends, 1);
  EXPECT_FALSE(a->table().recordLocked(a->recno()));

  // The holder lets go while the window shows: the lock is granted.
  wait = test::ScriptedWait{};
  wait.onPoll = [&] { other->unlockAll(); };
  EXPECT_TRUE(store.REC_LOCK(0));
  EXPECT_EQ(wait.ends, 1);
  store.unlockAll();

  // A table lock and an append held elsewhere: given up alike, nothing added.
  ASSERT_TRUE(other->lockFile());
  for (auto attempt : {+[](TableStore& s) { return s.FIL_LOCK(0); }, +[](TableStore& s) { return s.ADD_REC(0); }}) {
    wait = test::ScriptedWait{};
    wait.patience = 1;
    EXPECT_FALSE(attempt(store));
    EXPECT_EQ(wait.texts.size(), 1u);
  }
  EXPECT_EQ(a->recCount(), 4u);
  // One attempt and no wait at all: what the batch run's tick uses.
  wait = test::ScriptedWait{};
  EXPECT_FALSE(store.tryRecLock());
  EXPECT_FALSE(store.tryAddRec());
  EXPECT_TRUE(wait.texts.empty());
  other->unlockAll();
  EXPECT_TRUE(store.tryRecLock());
}

// An append under this program's own table lock keeps the table lock: a
// check and the new record belong together.
TEST_F(Store, AnAppendUnderTheTableLockKeepsIt) {
  ASSERT_TRUE(store.OPEN(dir, "CODES", "code", false, "Codes", "CODES"));
  ASSERT_TRUE(store.FIL_LOCK(0));
  ASSERT_TRUE(store.ADD_REC(0));
  EXPECT_TRUE(store.current()->table().fileLocked());
  auto other = xbase::Table::open(dir + "CODES.DBF", xbase::Table::Mode::Shared);
  EXPECT_FALSE(other->lockRecord(1));
  store.unlockAll();
  EXPECT_TRUE(other->lockRecord(1));
}
