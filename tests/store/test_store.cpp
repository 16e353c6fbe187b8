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
#include "xbase/text/cp874.h"

using namespace korvan;
using namespace korvan::store;
using dbtest::TempDir;

namespace {

struct Recorder : StoreDialogs {
  std::vector<std::string> shown;
  void info(const std::string& t, const std::string& c) override { shown.push_back("info:" + t + "|" + c); }
  void warning(const std::string& t, const std::string& c) override { shown.push_back("warning:" + t + "|" + c); }
  void stop(const std::string& t, const std::string& c) override { shown.push_back("stop:" + t + "|" + c); }
  bool ask(const std::string& t, const std::string& c) override {
    shown.push_back("ask:" + t + "|" + c);
    return false;
  }
};

std::string utf8(const std::string& s) { return cp874::toUtf8(s); }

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
  blankLinkMark(store);
  xbase::WorkArea* a = store.current();
  EXPECT_EQ(a->table().text(2), std::string(20, ' '));
  EXPECT_TRUE(a->table().lockedRecords().empty());
  auto fresh = xbase::Table::open(dir + "CODES.DBF", xbase::Table::Mode::ReadOnly);
  fresh->load(a->recno());
  EXPECT_EQ(fresh->text(2), std::string(20, ' '));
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
