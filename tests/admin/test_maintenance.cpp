// File maintenance on real installations: the demo installation laid out by
// korvan-admin, copies and read-backs, deleting by date range, and tables
// held by another process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "admin/consec_counter.h"
#include "admin/maintenance.h"
#include "app/varset.h"
#include "app/config.h"
#include "store/layouts.h"
#include "support/fake_env.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_wait.h"
#include "support/temp_dir.h"
#include "xbase/db/errors.h"
#include "xbase/db/os_file.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"

namespace korvan::admin {
namespace {

namespace fs = std::filesystem;
using test::ScriptedDialogs;
using test::TempDir;
using namespace std::chrono;

const std::string kAdmin = KORVAN_BUILD_DIR "/korvan-admin";

// Runs a shell command; its output (when asked for) goes to `out`.
int run(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = popen(cmd.c_str(), "r");
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int st = pclose(p);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct Recorded : MaintenanceFeedback {
  void sound(int n) override { sounds.push_back(n); }
  void beep() override { ++beeps; }
  void wait(const std::string& text, const std::string&) override { waits.push_back(text); }
  std::vector<int> sounds;
  std::vector<std::string> waits;
  int beeps = 0;
};

std::string str(const xbase::Table& t, const char* f) { return t.text(t.fieldIndex(f)); }

Date today() { return year_month_day{floor<days>(system_clock::now())}; }
// Dates of orders the tests add: days long past, so that they never meet
// the demo's own orders of today.
constexpr Date kDay1{year{2023}, month{1}, day{10}};
constexpr Date kDay2{year{2023}, month{1}, day{11}};
constexpr Date kDay3{year{2023}, month{1}, day{12}};

class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run(kAdmin + " demo " + (tmp / "inst").string() + " --password demo >/dev/null"), 0);
    ini = (tmp / "inst" / "korvan.ini").string();
    ASSERT_TRUE(readSettings(ini, s));
    dir = (tmp / "inst").string() + "/";
  }

  Maintenance maintenance() { return Maintenance{store, dialogs, s, feedback, 1}; }

  std::unique_ptr<xbase::WorkArea> open(const char* table, bool exclusive = true) {
    return xbase::WorkArea::open(xbase::findFileNoCase(dir + table + ".DBF"), table, exclusive);
  }

  // An order of `date` with key date `keyDate` and `batches` detail records.
  void addOrder(const std::string& docNo, Date date, Date keyDate, int batches, bool deleted = false) {
    auto d = open("Data");
    d->addIndex(xbase::findFileNoCase(dir + "data.ntx"));
    d->append(false);
    xbase::Table& t = d->table();
    const std::string indent = dtos(keyDate) + "36000" + docNo.substr(docNo.size() - 2);
    t.setText(t.fieldIndex("DOC_NO"), docNo);
    t.setDate(t.fieldIndex("DOC_DATE"), dtos(date));
    t.setText(t.fieldIndex("DOC_TIME"), "10:00:00");
    t.setText(t.fieldIndex("INDENT"), indent);
    t.setNumber(t.fieldIndex("QTY"), 2);
    t.setDeleted(deleted);
    d->commit();
    d.reset();
    auto b = open("Detail");
    b->addIndex(xbase::findFileNoCase(dir + "detail.ntx"));
    for (int i = 1; i <= batches; ++i) {
      b->append(false);
      b->table().setText(b->table().fieldIndex("INDENT"), indent);
      b->table().setText(b->table().fieldIndex("BATCH"), std::to_string(i));
      b->commit();
    }
  }

  // DOC_NO of every record in physical order, "*" before a deleted one.
  std::vector<std::string> docNos() {
    auto d = open("Data", false);
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= d->recCount(); ++r) {
      d->goTo(r);
      std::string no = str(d->table(), "DOC_NO");
      no.erase(no.find_last_not_of(' ') + 1);
      out.push_back((d->deleted() ? "*" : "") + no);
    }
    return out;
  }
  std::vector<std::string> detailKeys() {
    auto d = open("Detail", false);
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= d->recCount(); ++r) {
      d->goTo(r);
      out.push_back(str(d->table(), "INDENT") + str(d->table(), "BATCH"));
    }
    return out;
  }

  bool checkSound() { return run(kAdmin + " check " + ini + " >/dev/null") == 0; }

  TempDir tmp;
  std::string ini, dir;
  Settings s;
  ScriptedDialogs dialogs;
  Recorded feedback;
  store::TableStore store{dialogs};
};

// Copy to the backup directory, lose records three ways, read back: the
// deleted order is revived, the changed one keeps its change, the packed one
// returns once; a second read-back adds nothing.
TEST_F(Installation, BackupAndReadBackRoundTrip) {
  addOrder("000004", kDay1, kDay1, 2);
  addOrder("000005", kDay2, kDay2, 3);
  auto m = maintenance();
  BackupModel backup(m, kDay1);
  backup.to = today();
  backup.name = "jan24  ";
  ASSERT_TRUE(backup.ok());
  ASSERT_TRUE(fs::exists(dir + "BACKUP/JAN241.dbf"));
  ASSERT_TRUE(fs::exists(dir + "BACKUP/JAN242.dbf"));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, TH("เสร็จสิ้นการทำงาน"));
  const std::vector<std::string> orders = docNos(), details = detailKeys();
  ASSERT_EQ(orders.size(), 5u);

  {
    auto d = open("Data");
    d->goTo(2);
    d->table().setNumber(d->table().fieldIndex("QTY"), 9);  // never overwritten
    d->goTo(4);
    d->deleteRecord();  // packed away below, appended by the read-back
    d->commit();
  }
  {
    auto b = open("Detail");
    b->goTo(1);
    b->deleteRecord();
    b->commit();
  }
  IndexModel index(m);
  index.ticked[0] = true;
  for (int i = 1; i < IndexModel::kBoxes; ++i) index.ticked[i] = false;
  EXPECT_EQ(index.start(), (std::vector<std::string>{"DATA", "DETAIL"}));
  EXPECT_EQ(feedback.beeps, 2);
  ASSERT_EQ(docNos().size(), 4u);
  ASSERT_EQ(detailKeys().size(), details.size() - 1);
  {
    auto d = open("Data");
    d->goTo(1);
    d->deleteRecord();  // revived by the read-back
    d->commit();
  }

  RestoreModel restore(m);
  restore.name = "JAN24";
  EXPECT_EQ(restore.ok(), 3);  // one order revived, one order and one detail appended
  std::vector<std::string> after = docNos();
  std::sort(after.begin(), after.end());
  std::vector<std::string> want = orders;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(after, want);
  std::vector<std::string> afterDetails = detailKeys(), wantDetails = details;
  std::sort(afterDetails.begin(), afterDetails.end());
  std::sort(wantDetails.begin(), wantDetails.end());
  EXPECT_EQ(afterDetails, wantDetails);
  {
    auto d = open("Data", false);
    for (uint32_t r = 1; r <= d->recCount(); ++r) {
      d->goTo(r);
      if (str(d->table(), "DOC_NO").rfind("000002", 0) == 0) {
        EXPECT_EQ(d->table().number(d->table().fieldIndex("QTY")), 9);
      }
    }
  }
  EXPECT_TRUE(checkSound());

  // Read back again: nothing to add. A record deleted meanwhile is revived.
  {
    auto d = open("Data");
    d->goTo(1);
    d->deleteRecord();
    d->commit();
  }
  EXPECT_EQ(restore.ok(), 1);
  EXPECT_EQ(restore.ok(), 0);
  EXPECT_EQ(docNos().size(), orders.size());
  EXPECT_TRUE(checkSound());
}

// Deleting a range: orders by their document date, details by the date of
// their order key, records marked earlier outside the range packed away too;
// the confirmation says so; the installation stays sound.
TEST_F(Installation, DeleteByRangeLeavesTheInstallationSound) {
  addOrder("000011", kDay1, kDay1, 2);
  addOrder("000012", kDay2, kDay3, 2);  // document date moved back after the key was made
  addOrder("000013", kDay3, kDay3, 1);
  addOrder("000014", kDay3, kDay3, 1, /*deleted=*/true);
  auto m = maintenance();
  DeleteModel del(m, today());
  dialogs.yesNoAnswers = {true, true, true};
  ASSERT_TRUE(del.confirm());
  del.from = kDay1;
  del.to = kDay2;
  del.ok();
  ASSERT_EQ(dialogs.questions.size(), 3u);
  EXPECT_EQ(dialogs.questions[0].text, TH("คุณต้องการลบข้อมูล !"));
  EXPECT_NE(dialogs.questions[1].text.find(TH("นอกช่วงวันที่")), std::string::npos);
  EXPECT_EQ(dialogs.questions[1].caption, TH("  คุณยืนยันการสั่งลบข้อมูล !"));
  EXPECT_EQ(feedback.sounds, std::vector<int>{8});

  std::vector<std::string> left = docNos();
  EXPECT_EQ(left, (std::vector<std::string>{"000001", "000002", "000003", "000013"}));
  // Details of 000011 went (key date day 1); those of 000012 stay with their
  // key's day 3, as do 000013's and the deleted order's.
  std::vector<std::string> keys = detailKeys();
  EXPECT_EQ(keys.size(), 4u);
  for (const std::string& k : keys) EXPECT_EQ(k.substr(0, 8), "20230112");
  EXPECT_TRUE(checkSound());

  // A start after the end deletes nothing, and still packs.
  dialogs.yesNoAnswers = {true, true};
  del.from = kDay3;
  del.to = kDay1;
  del.ok();
  EXPECT_EQ(docNos(), left);
  EXPECT_TRUE(checkSound());
}

// A child process that holds a table open (shared) until told to let go.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(release[1]);  // so that the parent's close is the end of the pipe
      auto a = xbase::WorkArea::open(path, "HELD", false);
      char c = a ? '1' : '0';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = '0';
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    held = c == '1';
  }
  ~Holder() {
    ::close(release_);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  bool held = false;

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST_F(Installation, MaintenanceRefusedWhileAnotherProcessHoldsTheTable) {
  auto m = maintenance();
  const std::string companyBefore = test::readBytes(xbase::findFileNoCase(dir + "Company.DBF"));
  backupCodeTables(m);
  ASSERT_TRUE(fs::exists(dir + "BACKUP/company.dbf"));
  {
    Holder data(xbase::findFileNoCase(dir + "Data.DBF"));
    Holder company(xbase::findFileNoCase(dir + "Company.DBF"));
    ASSERT_TRUE(data.held && company.held);
    dialogs.shown.clear();

    IndexModel index(m);
    EXPECT_FALSE(index.maintain(maintainedTables(s)[0]));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.shown[0].text, "DATA" + TH("ถูกใช้งานอยู่"));
    EXPECT_EQ(dialogs.shown[0].caption, TH("ส่วนบำรุงรักษาแฟ้มข้อมูล"));
    EXPECT_EQ(feedback.beeps, 1);

    dialogs.shown.clear();
    dialogs.yesNoAnswers = {true};
    EXPECT_FALSE(DELLOOP(m, maintainedTables(s)[0], kDay1, today()));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, TH("ไม่สามารถเปิดแฟ้ม ") + s.CDRV2 + "DATA.DBF" + TH(" ได้"));

    // Reading the code tables back: the held one is left alone with the
    // in-use message, the others are read back and re-indexed.
    dialogs.shown.clear();
    dialogs.yesNoAnswers = {true, true, true, true, true, true};
    restoreCodeTables(m);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, "COMPANY" + TH("ถูกใช้งานอยู่"));
    EXPECT_EQ(dialogs.shown[1].text, TH("เสร็จสิ้นการทำงาน"));
    EXPECT_EQ(docNos().size(), 3u);
  }
  EXPECT_EQ(test::readBytes(xbase::findFileNoCase(dir + "Company.DBF")), companyBefore);
  EXPECT_TRUE(checkSound());
}

// A code table read back gets an index that matches the copy, even when the
// live table had other records.
TEST_F(Installation, CodeTableReadBackRebuildsItsIndex) {
  auto m = maintenance();
  backupCodeTables(m);
  {
    auto f = open("Formula");
    f->addIndex(xbase::findFileNoCase(dir + "formula.ntx"));
    f->append(false);
    f->table().setText(f->table().fieldIndex("CODE"), "C400");
    f->commit();
  }
  dialogs.yesNoAnswers = {true, true, true, true, true, true};
  restoreCodeTables(m);
  ASSERT_EQ(dialogs.questions.size(), 6u);
  EXPECT_EQ(dialogs.questions[1].text, TH("เขียนทับแฟ้ม ") + s.CDRV1 + "FORMULA.DBF ?");
  auto f = open("Formula", false);
  EXPECT_EQ(f->recCount(), 3u);
  EXPECT_TRUE(checkSound());
}

TEST_F(Installation, PackRemovesMarkedCodeRecordsAndClearedBoxesDoNothing) {
  {
    auto c = open("Company");
    c->goTo(2);
    c->deleteRecord();
    c->commit();
  }
  auto m = maintenance();
  IndexModel index(m);
  for (bool& b : index.ticked) b = false;
  EXPECT_TRUE(index.start().empty());
  EXPECT_EQ(feedback.beeps, 0);
  EXPECT_EQ(open("Company", false)->recCount(), 3u);
  for (bool& b : index.ticked) b = true;
  EXPECT_EQ(index.start().size(), 8u);
  EXPECT_EQ(open("Company", false)->recCount(), 2u);
  EXPECT_EQ(index.boxLabels()[3], TH("ข้อมูลตารางรหัส") + s.CSUBNAME);
  EXPECT_TRUE(checkSound());
}

TEST_F(Installation, CopyingTwiceAsksBeforeEachFileAndNoMeansNoCopy) {
  auto m = maintenance();
  BackupModel backup(m, today());
  backup.name = "X";
  ASSERT_TRUE(backup.ok());
  const std::string first = test::readBytes(dir + "BACKUP/X1.dbf");
  addOrder("000009", today(), today(), 1);
  dialogs.questions.clear();
  dialogs.yesNoAnswers = {false, true};
  ASSERT_TRUE(backup.ok());
  ASSERT_EQ(dialogs.questions.size(), 2u);
  EXPECT_EQ(dialogs.questions[0].text, TH("เขียนทับแฟ้ม ") + s.CDRV3 + "X1.dbf ?");
  EXPECT_EQ(feedback.sounds, (std::vector<int>{8, 8}));
  EXPECT_EQ(test::readBytes(dir + "BACKUP/X1.dbf"), first);  // answered No
  auto d = xbase::WorkArea::open(dir + "BACKUP/X2.dbf", "X2", false);
  EXPECT_EQ(d->recCount(), 1u);  // the new order's one batch
}


// Reading back waits for a record another station holds; an operator who
// gives up stops that table's merge there, and reading the copy back again
// completes it.
TEST_F(Installation, ReadBackGivenUpOnAHeldRecordCompletesTheNextTime) {
  auto m = maintenance();
  BackupModel backup(m, kDay1);
  backup.to = today();
  backup.name = "HELD";
  ASSERT_TRUE(backup.ok());
  {
    auto d = open("Data");
    d->goTo(1);
    d->deleteRecord();
    d->commit();
  }
  test::FakeEnv env;
  store.setEnv(env);
  test::ScriptedWait wait;
  wait.patience = 1;
  store.setLockWait(&wait);
  {
    auto other = xbase::Table::open(xbase::findFileNoCase(dir + "Data.DBF"), xbase::Table::Mode::Shared);
    ASSERT_TRUE(other->lockRecord(1));
    RestoreModel restore(m);
    restore.name = "HELD";
    EXPECT_EQ(restore.ok(), 0);
    ASSERT_EQ(wait.texts.size(), 1u);
    EXPECT_EQ(docNos()[0].substr(0, 1), "*") << "still marked";
  }
  RestoreModel again(m);
  again.name = "HELD";
  EXPECT_EQ(again.ok(), 1);
  EXPECT_NE(docNos()[0].substr(0, 1), "*");
}

TEST(BackupName, Checks) {
  const std::pair<const char*, const char*> cases[] = {
      {"jan24", "JAN24"}, {"JAN24  ", "JAN24"}, {"ABCDEFG", "ABCDEFG"}, {"ABCDEFGH", ""},
      {"JAN.24", ""},     {"", ""},             {"   ", ""},
  };
  for (auto [typed, want] : cases) EXPECT_EQ(checkBackupName(typed), want) << typed;
}

// The defaults' floppy drive and a network share cannot be reached here:
// said in Thai with the path, and nothing is written.
TEST(BackupDirectory, UnreachableIsReportedWithThePath) {
  TempDir tmp;
  Settings s;
  s.CDRV2 = tmp.path().string() + "/";
  store::createInstallation(s.CDRV2, s.CDRV2);
  ScriptedDialogs dialogs;
  MaintenanceFeedback quiet;
  store::TableStore store(dialogs);
  Maintenance m{store, dialogs, s, quiet, 1};
  for (const char* dir : {"A:\\", "\\\\server\\copies\\", "/no/such/dir/"}) {
    s.CDRV3 = dir;
    dialogs.shown.clear();
    BackupModel backup(m, Date{year{2024}, month{1}, day{1}});
    backup.name = "JAN24";
    EXPECT_FALSE(backup.ok()) << dir;
    ASSERT_EQ(dialogs.shown.size(), 1u) << dir;
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Stop);
    EXPECT_NE(dialogs.shown[0].text.find(dir), std::string::npos);
  }
  EXPECT_EQ(dialogs.shown.size(), 1u);
  s.CDRV3 = "A:\\";
  dialogs.shown.clear();
  RestoreModel restore(m);
  restore.name = "JAN24";
  EXPECT_EQ(restore.ok(), -1);
  EXPECT_EQ(dialogs.shown[0].text, TH("ไม่มีไดรฟ์ A: ในเครื่องนี้ ไม่สามารถใช้ไดเรกทอรีสำเนา A:\\"));
}

}  // namespace
}  // namespace korvan::admin

namespace korvan::admin {
namespace {

// The same work from the command line: copy, delete (refused without a
// terminal unless --yes), read back; the installation ends as it began.
TEST_F(Installation, CommandsBackupDeleteRestore) {
  char t[16];
  const Date d = today();
  std::snprintf(t, sizeof t, "%02u/%02u/%04d", unsigned(d.day()), unsigned(d.month()), int(d.year()));
  const std::string range = std::string(" --from 01/01/2020 --to ") + t;
  const std::string quiet = " >/dev/null 2>&1";
  EXPECT_EQ(run(kAdmin + " backup " + ini + range + " --name jan24" + quiet), 0);
  EXPECT_TRUE(fs::exists(dir + "BACKUP/JAN241.dbf"));
  EXPECT_EQ(run(kAdmin + " backup " + ini + range + " --name a.b" + quiet), 2);
  EXPECT_EQ(run(kAdmin + " delete " + ini + range + " </dev/null" + quiet), 1);
  EXPECT_EQ(docNos().size(), 3u);
  EXPECT_EQ(run(kAdmin + " delete " + ini + range + " --yes" + quiet), 0);
  EXPECT_TRUE(docNos().empty());
  EXPECT_TRUE(checkSound());
  EXPECT_EQ(run(kAdmin + " restore " + ini + " --name JAN24" + quiet), 0);
  EXPECT_EQ(docNos(), (std::vector<std::string>{"000001", "000002", "000003"}));
  EXPECT_EQ(run(kAdmin + " restore " + ini + " --name NONE" + quiet), 1);
  EXPECT_TRUE(checkSound());
}

}  // namespace
}  // namespace korvan::admin


namespace korvan::admin {
namespace {

// The settings dialog's counter on the demo's Consec table: read, and
// written only when changed.
TEST_F(Installation, SettingsDialogCounterOnTheConsecTable) {
  ConsecCounter counter(store, s);
  EXPECT_EQ(counter.read(), 4);
  {
    SettingsDialogModel m(s, ini, dialogs, &counter);
    EXPECT_EQ(m.text("CSNO"), "4");
    // Another computer takes a number meanwhile: closing leaves it.
    ASSERT_TRUE(counter.write(5));
    ASSERT_TRUE(m.close());
  }
  EXPECT_EQ(counter.read(), 5);
  SettingsDialogModel m(s, ini, dialogs, &counter);
  ASSERT_TRUE(m.leave("CSNO", "100"));
  ASSERT_TRUE(m.close());
  EXPECT_EQ(counter.read(), 100);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(checkSound());
}

}  // namespace
}  // namespace korvan::admin

namespace korvan::admin {
namespace {

// A read-back that stopped after writing an order and a batch but before
// their keys: reading the copy back again adds neither a second time.
TEST_F(Installation, ReadingBackAgainAfterAnInterruptionAddsNoRecordTwice) {
  addOrder("000004", kDay1, kDay1, 2);
  auto m = maintenance();
  BackupModel backup(m, kDay1);
  backup.to = kDay1;
  backup.name = "R";
  ASSERT_TRUE(backup.ok());
  dialogs.yesNoAnswers = {true, true};
  DeleteModel del(m, kDay1);
  del.to = kDay1;
  del.ok();
  ASSERT_EQ(docNos().size(), 3u);
  // The order and its first batch as the interrupted read-back left them:
  // in the tables, not in their indexes.
  for (const char* pair : {"Data:R1", "Detail:R2"}) {
    const std::string table(pair, std::strchr(pair, ':')), copy = std::strchr(pair, ':') + 1;
    auto from = xbase::Table::open(dir + "BACKUP/" + copy + ".dbf", xbase::Table::Mode::ReadOnly);
    auto to = xbase::Table::open(xbase::findFileNoCase(dir + table + ".DBF"), xbase::Table::Mode::Shared);
    from->load(1);
    to->appendBlank(true);
    for (int f = 0; f < to->fieldCount(); ++f) to->setRaw(f, from->raw(from->fieldIndex(to->field(f).name)));
    to->unlockAll();
  }
  ASSERT_FALSE(checkSound());
  RestoreModel restore(m);
  restore.name = "R";
  EXPECT_EQ(restore.ok(), 1);  // the second batch only
  std::vector<std::string> orders = docNos(), details = detailKeys();
  EXPECT_EQ(std::count(orders.begin(), orders.end(), "000004"), 1);
  std::sort(details.begin(), details.end());
  EXPECT_EQ(std::adjacent_find(details.begin(), details.end()), details.end());
  EXPECT_EQ(details.size(), 2u);
  EXPECT_TRUE(checkSound());
}

// The table files and indexes of an installation, to see that nothing changed.
std::map<std::string, std::string> tableFiles(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& d : {dir, dir + "BACKUP/"})
    for (const auto& e : fs::directory_iterator(d)) {
      const std::string ext = upperCase(e.path().extension().string());
      if (ext == ".DBF" || ext == ".NTX") out[e.path().string()] = test::readBytes(e.path());
    }
  return out;
}

// A table ending with part of a record (a write cut short by a full disk):
// check reports it, and every maintenance command stops before it changes
// anything, whichever of the two tables has it.
TEST_F(Installation, ATornLastRecordStopsMaintenanceBeforeAnythingChanges) {
  addOrder("000004", kDay1, kDay1, 2);
  char t[16];
  const Date d = today();
  std::snprintf(t, sizeof t, "%02u/%02u/%04d", unsigned(d.day()), unsigned(d.month()), int(d.year()));
  const std::string range = std::string(" --from 01/01/2020 --to ") + t;
  ASSERT_EQ(run(kAdmin + " backup " + ini + range + " --name T >/dev/null 2>&1"), 0);
  {
    auto o = open("Data");
    o->goTo(1);
    o->deleteRecord();  // something for a pack to do
    o->commit();
  }
  for (const char* table : {"Data", "Detail"}) {
    SCOPED_TRACE(table);
    const std::string file = xbase::findFileNoCase(dir + table + ".DBF");
    const std::string whole = test::readBytes(file);
    const auto h = static_cast<size_t>(static_cast<unsigned char>(whole[8]) | static_cast<unsigned char>(whole[9]) << 8);
    std::string torn = whole;
    if (torn.back() == '\x1A') torn.pop_back();
    test::writeBytes(file, torn + whole.substr(h, 66));  // part of a record after the last
    const auto before = tableFiles(dir);
    std::string out;
    EXPECT_EQ(run(kAdmin + " check " + ini + " 2>&1", &out), 1);
    EXPECT_NE(out.find(std::string(table) + ": " + file + " ends with 66 bytes that are not a whole record"),
              std::string::npos)
        << out;
    for (const std::string& cmd : {"delete " + ini + range + " --yes", "reindex " + ini, "restore " + ini + " --name T"}) {
      SCOPED_TRACE(cmd);
      EXPECT_EQ(run(kAdmin + " " + cmd + " 2>&1", &out), 1);
      EXPECT_TRUE(out.find("66") != std::string::npos) << out;
      EXPECT_TRUE(tableFiles(dir) == before) << out;
    }
    // The program's own screens stop the same way.
    auto m = maintenance();
    dialogs.shown.clear();
    dialogs.yesNoAnswers = {true, true, true};
    DeleteModel del(m, kDay1);
    del.to = today();
    del.ok();
    IndexModel index(m);
    index.start();
    RestoreModel restore(m);
    restore.name = "T";
    EXPECT_EQ(restore.ok(), -1);
    int stops = 0;
    for (const auto& s : dialogs.shown)
      if (s.kind == MessageKind::Stop) {
        ++stops;
        EXPECT_NE(s.text.find(TH("มีระเบียนสุดท้ายไม่ครบ (เกินมา 66 ไบต์")), std::string::npos) << cp874::toUtf8(s.text);
        EXPECT_NE(s.text.find(TH("ยังไม่ได้เปลี่ยนแปลงข้อมูลใด")), std::string::npos);
      }
    EXPECT_EQ(stops, 3);
    EXPECT_TRUE(tableFiles(dir) == before);
    test::writeBytes(file, whole);
  }
  EXPECT_TRUE(checkSound());
}

}  // namespace
}  // namespace korvan::admin

namespace korvan::admin {
namespace {

// A table file with `fields` holding `rows` (field name -> raw value; absent
// fields blank), every record live.
void writeCopy(const std::string& path, const std::vector<xbase::FieldDef>& fields,
               const std::vector<std::map<std::string, std::string>>& rows) {
  xbase::Table::create(path, fields);
  auto t = xbase::Table::open(path, xbase::Table::Mode::Exclusive);
  for (const auto& row : rows) {
    t->appendBlank(true);
    for (const auto& [name, value] : row) t->setRaw(t->fieldIndex(name), value);
    t->commit();
  }
}

// The rows of a table file, every field by name.
std::vector<std::map<std::string, std::string>> rowsOf(const std::string& path) {
  auto t = xbase::Table::open(path, xbase::Table::Mode::ReadOnly);
  std::vector<std::map<std::string, std::string>> out;
  for (uint32_t r = 1; r <= t->recCount(); ++r) {
    t->load(r);
    auto& row = out.emplace_back();
    for (int f = 0; f < t->fieldCount(); ++f) row[t->field(f).name] = t->text(f);
  }
  return out;
}

std::vector<xbase::FieldDef> withField(std::vector<xbase::FieldDef> fields, const xbase::FieldDef& changed) {
  for (auto& f : fields)
    if (f.name == changed.name) f = changed;
  return fields;
}

// Copies that are partial or foreign: each is refused with what is wrong,
// and the installation is left exactly as it was (the other copy of the
// pair is not read back either).
TEST_F(Installation, PartialOrForeignCopiesAreRefusedAndChangeNothing) {
  addOrder("000004", kDay1, kDay1, 2);
  addOrder("000005", kDay2, kDay2, 1);
  auto m = maintenance();
  BackupModel backup(m, kDay1);
  backup.to = kDay2;
  backup.name = "GOOD";
  ASSERT_TRUE(backup.ok());
  dialogs.yesNoAnswers = {true, true};
  DeleteModel del(m, kDay1);
  del.to = kDay2;
  del.ok();  // the copy has something to add
  const std::string good1 = dir + "BACKUP/GOOD1.dbf", good2 = dir + "BACKUP/GOOD2.dbf";
  const std::string bytes1 = test::readBytes(good1), bytes2 = test::readBytes(good2);
  const auto orders = rowsOf(good1);
  const std::vector<xbase::FieldDef> dataLayout = store::findLayout("Data")->fields;
  auto set = [&](std::string file, size_t at, const std::string& bytes) { return file.replace(at, bytes.size(), bytes); };
  const size_t h1 = static_cast<unsigned char>(bytes1[8]) | static_cast<unsigned char>(bytes1[9]) << 8;
  const size_t len1 = static_cast<unsigned char>(bytes1[10]) | static_cast<unsigned char>(bytes1[11]) << 8;
  auto orderWith = [&](const char* field, const std::string& raw) {
    auto rows = orders;
    rows[1][field] = raw;
    return rows;
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& x1, const std::string& x2)> make;
    std::string says;  // UTF-8
  } cases[] = {
      {"cut at a record: the header counts more",
       [&](auto& x1, auto& x2) {
         test::writeBytes(x1, bytes1.substr(0, h1 + len1));
         test::writeBytes(x2, bytes2);
       },
       "แฟ้มไม่ครบ: หัวแฟ้มระบุ 2 ระเบียน แต่มีเพียง 1"},
      {"cut inside a record",
       [&](auto& x1, auto& x2) {
         test::writeBytes(x1, bytes1.substr(0, h1 + len1 + 40));
         test::writeBytes(x2, bytes2);
       },
       "แฟ้มถูกตัดกลางระเบียน (เกินมา 40 ไบต์)"},
      {"details cut short: the orders are not read back either",
       [&](auto& x1, auto& x2) {
         test::writeBytes(x1, bytes1);
         test::writeBytes(x2, bytes2.substr(0, bytes2.size() - 30));
       },
       "ไม่อ่านแฟ้มสำเนา X2.DBF กลับ:"},
      {"an impossible date",
       [&](auto& x1, auto& x2) {
         writeCopy(x1, dataLayout, orderWith("DOC_DATE", "20230231"));
         test::writeBytes(x2, bytes2);
       },
       "ระเบียน 2: เขตข้อมูล DOC_DATE วันที่ \"20230231\" ไม่มีอยู่จริง"},
      {"a date field of another type holding bytes",
       [&](auto& x1, auto& x2) {
         writeCopy(x1, withField(dataLayout, {"DOC_DATE", 'C', 8, 0}), orderWith("DOC_DATE", std::string("ABCD\xff\0EF", 8)));
         test::writeBytes(x2, bytes2);
       },
       "เขตข้อมูล DOC_DATE เป็นชนิด C แต่ในแฟ้มข้อมูลเป็นชนิด D"},
      {"a number too wide for the live field",
       [&](auto& x1, auto& x2) {
         writeCopy(x1, withField(dataLayout, {"QTY", 'N', 14, 2}), orderWith("QTY", "  123456789.00"));
         test::writeBytes(x2, bytes2);
       },
       "เขตข้อมูล QTY ค่า 123456789.00 เกินความกว้าง 9,2"},
      {"a number field holding stars",
       [&](auto& x1, auto& x2) {
         writeCopy(x1, dataLayout, orderWith("QTY", "*********"));
         test::writeBytes(x2, bytes2);
       },
       "เขตข้อมูล QTY \"*********\" ไม่ใช่ตัวเลข"},
      {"more decimals than the live field",
       [&](auto& x1, auto& x2) {
         writeCopy(x1, withField(dataLayout, {"QTY", 'N', 9, 3}), orderWith("QTY", "    2.125"));
         test::writeBytes(x2, bytes2);
       },
       "เขตข้อมูล QTY ค่า 2.125 มีทศนิยมเกิน 2 ตำแหน่ง"},
      {"text longer than the live field",
       [&](auto& x1, auto& x2) {
         writeCopy(x1, withField(dataLayout, {"DOC_TIME", 'C', 12, 0}), orderWith("DOC_TIME", "10:00:00.125"));
         test::writeBytes(x2, bytes2);
       },
       "เขตข้อมูล DOC_TIME ข้อความยาวเกิน 8 ตัวอักษร"},
      {"control bytes in text",
       [&](auto& x1, auto& x2) {
         writeCopy(x1, dataLayout, orderWith("DOC_TIME", std::string("10:\0\x01\x02:0", 8)));
         test::writeBytes(x2, bytes2);
       },
       "เขตข้อมูล DOC_TIME มีอักขระควบคุม \"10:\\x00\\x01\\x02:0\""},
      {"a damaged deletion mark",
       [&](auto& x1, auto& x2) {
         test::writeBytes(x1, set(bytes1, h1 + len1, "\x07"));
         test::writeBytes(x2, bytes2);
       },
       "ระเบียน 2: เครื่องหมายลบไม่ถูกต้อง"},
      {"another table under the copy's name",
       [&](auto& x1, auto& x2) {
         fs::copy_file(xbase::findFileNoCase(dir + "Company.DBF"), x1, fs::copy_options::overwrite_existing);
         test::writeBytes(x2, bytes2);
       },
       "ไม่มีเขตข้อมูล DOC_DATE"},
      {"not a table at all",
       [&](auto& x1, auto& x2) {
         test::writeBytes(x1, "DOC_NO;DOC_DATE\r\n000004;10/01/2023\r\n");
         test::writeBytes(x2, bytes2);
       },
       "อ่านแฟ้มไม่ได้: Not a dBase III table"},
      {"an empty file",
       [&](auto& x1, auto& x2) {
         test::writeBytes(x1, "");
         test::writeBytes(x2, bytes2);
       },
       "อ่านแฟ้มไม่ได้: Table header is truncated"},
      {"a header length one byte short",
       [&](auto& x1, auto& x2) {
         std::string s = bytes1;
         s[8] = static_cast<char>((h1 - 1) & 0xFF);
         s[9] = static_cast<char>((h1 - 1) >> 8);
         test::writeBytes(x1, s);
         test::writeBytes(x2, bytes2);
       },
       "(expected length " + std::to_string(h1) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string x1 = dir + "BACKUP/X1.dbf", x2 = dir + "BACKUP/X2.dbf";
    c.make(x1, x2);
    const auto installation = tableFiles(dir);
    dialogs.shown.clear();
    RestoreModel restore(m);
    restore.name = "X";
    EXPECT_EQ(restore.ok(), -1);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Stop);
    const std::string text = cp874::toUtf8(dialogs.shown[0].text);
    EXPECT_NE(text.find("ไม่อ่านแฟ้มสำเนา X"), std::string::npos) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("ยังไม่ได้เปลี่ยนแปลงข้อมูลใด"), std::string::npos) << text;
    EXPECT_EQ(dialogs.shown[1].text, TH("เสร็จสิ้นการทำงาน"));
    EXPECT_TRUE(tableFiles(dir) == installation);
  }
  EXPECT_TRUE(checkSound());
  // The good copy still reads back.
  RestoreModel restore(m);
  restore.name = "GOOD";
  EXPECT_EQ(restore.ok(), 5);  // two orders, three batches
  EXPECT_TRUE(checkSound());
}

// A full disk while copying: nothing partial is left under a copy's name,
// an older copy of that name stays whole, and the failure is said.
TEST_F(Installation, CopyOnAFullDiskLeavesNoPartialFile) {
  addOrder("000004", kDay1, kDay1, 2);
  auto m = maintenance();
  struct HookOff {
    ~HookOff() { xbase::setWriteHook(nullptr); }
  } off;
  for (int fail : {1, 2, 4}) {
    SCOPED_TRACE(fail);
    int n = 0;
    xbase::setWriteHook([&](const std::string& p, uint64_t, size_t len) {
      if (p.find("/BACKUP/") != std::string::npos && len > 0 && ++n == fail)
        xbase::throwDb(xbase::kEgWrite, 1011, "Write error", p, ENOSPC);
    });
    dialogs.shown.clear();
    BackupModel backup(m, kDay1);
    backup.to = today();
    backup.name = "FULL";
    ASSERT_TRUE(backup.ok());
    xbase::setWriteHook(nullptr);
    EXPECT_FALSE(fs::exists(dir + "BACKUP/FULL1.dbf"));
    ASSERT_GE(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Stop);
    EXPECT_NE(dialogs.shown[0].text.find(TH("ไม่มีแฟ้มสำเนาที่เขียนไม่ครบเหลืออยู่")), std::string::npos);
    for (const auto& e : fs::directory_iterator(dir + "BACKUP"))
      EXPECT_EQ(e.path().filename().string().find("FULL1"), std::string::npos) << e.path();
    fs::remove(dir + "BACKUP/FULL2.dbf");
  }
  // An older copy under the name stays as it was.
  BackupModel backup(m, kDay1);
  backup.to = kDay1;
  backup.name = "OLD";
  ASSERT_TRUE(backup.ok());
  const std::string old1 = test::readBytes(dir + "BACKUP/OLD1.dbf");
  int n = 0;
  xbase::setWriteHook([&](const std::string& p, uint64_t, size_t len) {
    if (p.find("/BACKUP/") != std::string::npos && len > 0 && ++n == 3)
      xbase::throwDb(xbase::kEgWrite, 1011, "Write error", p, ENOSPC);
  });
  dialogs.yesNoAnswers = {true, true};
  backup.to = today();
  ASSERT_TRUE(backup.ok());
  xbase::setWriteHook(nullptr);
  EXPECT_EQ(test::readBytes(dir + "BACKUP/OLD1.dbf"), old1);
  // The code tables' copies the same way.
  n = 0;
  xbase::setWriteHook([&](const std::string& p, uint64_t, size_t len) {
    if (p.find("/BACKUP/") != std::string::npos && len > 0 && ++n == 1)
      xbase::throwDb(xbase::kEgWrite, 1011, "Write error", p, ENOSPC);
  });
  backupCodeTables(m);
  xbase::setWriteHook(nullptr);
  EXPECT_FALSE(fs::exists(dir + "BACKUP/company.dbf"));
  EXPECT_TRUE(fs::exists(dir + "BACKUP/formula.dbf"));
}

// A code table's copy that is cut short or of another table is not read
// back over the live table.
TEST_F(Installation, CodeTableCopiesThatAreCutOrForeignAreRefused) {
  auto m = maintenance();
  backupCodeTables(m);
  const std::string copy = dir + "BACKUP/formula.dbf";
  const std::string whole = test::readBytes(copy);
  const std::string cases[] = {whole.substr(0, whole.size() - 20), test::readBytes(dir + "BACKUP/company.dbf")};
  const auto before = tableFiles(dir);
  for (const std::string& bad : cases) {
    test::writeBytes(copy, bad);
    dialogs.shown.clear();
    dialogs.yesNoAnswers = {true, true, true, true, true, true};
    restoreCodeTables(m);
    int refused = 0;
    for (const auto& s : dialogs.shown)
      if (s.kind == MessageKind::Stop && s.text.find(TH("ไม่อ่านแฟ้มสำเนา ")) == 0) {
        ++refused;
        EXPECT_NE(s.text.find("formula.dbf"), std::string::npos);
      }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(test::readBytes(xbase::findFileNoCase(dir + "Formula.DBF")),
              before.at(xbase::findFileNoCase(dir + "Formula.DBF")));
  }
  EXPECT_TRUE(checkSound());
}

}  // namespace
}  // namespace korvan::admin
