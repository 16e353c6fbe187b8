// The code-table screen and its edit dialogs on real tables: pick mode as a
// caller uses it, rights levels, filter, search, the deletion mark, the
// duplicate-code check (also between two processes adding at once), and the
// waits for a record held elsewhere.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "store/code_tables.h"
#include "store/layouts.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_wait.h"
#include "support/temp_dir.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

using namespace korvan;
using namespace korvan::store;
using Mode = CodeScreen::Mode;

namespace {

// Turns a UTF-8 literal into CP874 bytes, so Thai expectations compare equal to the texts the
// dialogs record and the tables hold.
std::string th(const char* utf8) { return cp874::fromUtf8(utf8); }

using test::ScriptedWait;

// Each test gets a fresh temporary directory with a full installation in it. The store reports
// through the scripted dialogs and the scripted wait, so its messages and wait windows are
// recorded and answered by the test rather than shown.
struct Fixture : ::testing::Test {
  test::TempDir tmp;
  // Ends in "/" because every path below is built as dir + name.
  std::string dir = tmp.path().string() + "/";
  Settings s;
  Runtime rt;
  test::ScriptedDialogs dialogs;
  ScriptedWait wait;
  // Declared after dialogs because its initializer takes dialogs; member order decides
  // construction order.
  std::unique_ptr<TableStore> store = std::make_unique<TableStore>(dialogs);

  void SetUp() override {
    // Set before any table is touched, so every record or table wait goes through the scripted
    // window.
    store->setLockWait(&wait);
    // The table and exe directories are the same here, so every layout's table lands in dir.
    createInstallation(dir, dir);
    s.CDRV1 = dir;
    // The configured name that the third code table's titles carry, as the employee test checks.
    s.CSUBNAME = th("หน่วยงาน");
    // Starts every test at level 6 for all functions; tests that need less call rights again.
    rights(6);
  }
  CodeEnv env() { return {*store, s, rt, dialogs}; }
  // Every function at `level`.
  void rights(int level) { rt.CTRUSTEE = std::string(20, char('0' + level)); }

  // Records straight into the table: code, name, marked.
  void put(int nTable, std::vector<std::pair<std::string, std::string>> rows, std::vector<std::string> marked = {}) {
    // Opened non-exclusively and with its index attached, so appended codes enter the NTX and the
    // screen's seeks find them.
    auto a = xbase::WorkArea::open(dir + codeTable(nTable, s).table + ".DBF", "T", false);
    a->addIndex(dir + codeTable(nTable, s).table + ".NTX");
    for (auto& [c, n] : rows) {
      a->append(true);
      a->table().setText(a->table().fieldIndex("CODE"), c);
      a->table().setText(a->table().fieldIndex("NAME"), n);
      // A row whose code is listed in marked gets the deletion mark before its commit.
      for (auto& m : marked)
        if (m == c) a->deleteRecord();
      // Commits and releases each record in turn, so the screen can lock any of them later.
      a->commit();
      a->unlockAll();
    }
  }
  // Gives "<eof>" past the end; otherwise the trimmed first field, which is the code.
  std::string code(CodeScreen& sc) { return sc.area().eof() ? "<eof>" : rtrimmed(sc.area().table().text(0)); }
};

using CodeTables = Fixture;

// The order form's side of pick mode: a field, its variable and its redraw.
struct CallerField {
  // The caller's variable, which pick mode writes the chosen code into.
  std::string text;
  // Counts redraw callbacks; every case expects exactly one, whether or not a code was chosen.
  int redraws = 0;
};

TEST_F(CodeTables, PickModeAsTheOrderFormCallsIt) {
  put(1, {{"ABC1", "first"}, {"ABD2", "second"}, {"X9", "other"}});
  // Selected before the pick, so the test can check that pick mode selects the caller's area again
  // afterwards.
  store->workspace().open(dir + "Data.DBF", "Data", false);  // the caller's work area

  struct Case {
    const char* typed;
    bool showsScreen;
    const char* filter;      // CGET1 trimmed when the screen shows
    const char* openedOn;    // record the screen opened on
    bool closeBox;           // leave by the close box (else "&ตกลง")
    bool result;
    const char* fieldAfter;  // the caller's variable
  } cases[] = {
      {"ABD2", false, "", "", false, true, "ABD2"},         // exact: back at once
      {"abd2", false, "", "", false, true, "ABD2"},         // upper-cased first
      {"AB", true, "AB", "ABC1", false, true, "ABC1"},      // a prefix: filtered screen
      {"ZZ", true, "", "ABC1", true, false, "ZZ"},          // nothing begins with it
      {"AB", true, "AB", "ABC1", true, false, "AB"},        // close box: old text back
  };
  // Worked case: "AB" matches no code exactly, but ABC1 and ABD2 begin with it. The screen shows
  // filtered on "AB" and opens on ABC1, the first in key order. Accepting writes ABC1; the close
  // box restores "AB".
  for (const Case& c : cases) {
    CallerField field{c.typed};
    // Takes the variable by reference, the redraw callback, and the alias to select on return.
    PickCaller caller{field.text, [&] { ++field.redraws; }, "Data"};
    bool shown = false;
    // The callback runs only when the screen is shown. An exact code returns at once without
    // calling it.
    bool r = POPCODE(env(), Mode::Pick, 1, c.typed, &caller, [&](CodeScreen& sc) {
      shown = true;
      sc.CFILTER();  // runs once as the dialog opens
      EXPECT_EQ(rtrimmed(sc.CGET1), c.filter) << c.typed;
      // CGET1 is held padded to 20 characters even when the filter is blank.
      EXPECT_EQ(sc.CGET1.size(), 20u);
      EXPECT_EQ(code(sc), c.openedOn) << c.typed;
      // Returning without accept leaves the screen by the close box.
      if (!c.closeBox) sc.accept();
    });
    EXPECT_EQ(shown, c.showsScreen) << c.typed;
    EXPECT_EQ(r, c.result) << c.typed;
    EXPECT_EQ(rtrimmed(field.text), c.fieldAfter) << c.typed;
    EXPECT_EQ(field.redraws, 1) << c.typed;
    ASSERT_NE(store->current(), nullptr);
    EXPECT_EQ(store->current()->alias(), "Data") << "the caller's area is selected again";
    EXPECT_NE(store->workspace().find("Company"), nullptr) << "pick mode leaves the code table open";
  }
}

TEST_F(CodeTables, PickModeEnterAcceptsOnlyWithRightsAndAnUnmarkedRecord) {
  // B1 carries the deletion mark, so Enter on it must be refused.
  put(1, {{"A1", "a"}, {"B1", "b"}}, {"B1"});
  struct Case {
    int level;
    const char* on;
    CodeScreen::Selected sel;
  } cases[] = {
      {2, "A1", CodeScreen::Selected::Nothing},
      {3, "A1", CodeScreen::Selected::Accept},
      {6, "B1", CodeScreen::Selected::Refused},
  };
  for (const Case& c : cases) {
    rights(c.level);
    dialogs.shown.clear();
    std::string var = "Q";
    PickCaller caller{var, nullptr, ""};
    POPCODE(env(), Mode::Pick, 1, "Q", &caller, [&](CodeScreen& sc) {
      // A full code as the filter makes CFILTER land on that record.
      sc.CGET1 = c.on;
      sc.CFILTER();
      EXPECT_EQ(sc.CSELECT(), c.sel) << c.level;
    });
    // Only an accepted Enter writes the code back; Nothing and Refused leave "Q".
    bool accepted = c.sel == CodeScreen::Selected::Accept;
    EXPECT_EQ(rtrimmed(var), accepted ? c.on : "Q");
    if (c.sel == CodeScreen::Selected::Refused) {
      ASSERT_EQ(dialogs.shown.size(), 1u);
      EXPECT_EQ(dialogs.shown[0].text, markedText());
    }
  }
  // Level 2: "&ตกลง" still accepts, marked or not.
  rights(2);
  std::string var = "Q";
  PickCaller caller{var, nullptr, ""};
  EXPECT_TRUE(POPCODE(env(), Mode::Pick, 1, "Q", &caller, [&](CodeScreen& sc) {
    // The filter "B" lands on B1, the only code beginning with B, even though B1 is marked.
    sc.CGET1 = "B";
    sc.CFILTER();
    sc.accept();
  }));
  EXPECT_EQ(rtrimmed(var), "B1");
}

TEST_F(CodeTables, ButtonsByRightsLevelAndTheSelectRule) {
  put(1, {{"A1", "a"}});
  struct Case {
    int level;
    bool add, edit, del;
    CodeScreen::Selected enter;
  } cases[] = {
      {0, false, false, false, CodeScreen::Selected::Nothing}, {2, false, false, false, CodeScreen::Selected::Nothing},
      {3, true, false, false, CodeScreen::Selected::Edit},     {4, true, true, false, CodeScreen::Selected::Edit},
      {5, true, true, true, CodeScreen::Selected::Edit},       {6, true, true, true, CodeScreen::Selected::Edit},
  };
  for (const Case& c : cases) {
    rt.CTRUSTEE = std::string(20, '0');
    // Only position 3 gets the level and all others are 0. This shows that the company table reads
    // its rights from that position alone.
    rt.CTRUSTEE[3] = char('0' + c.level);  // company: function 4
    CodeScreen sc(env(), Mode::Maintain, 1);
    ASSERT_EQ(sc.open(""), CodeScreen::Opening::Show);
    EXPECT_EQ(sc.CTRUSL, c.level);
    {
      // The scope makes CTRUSL and CGET1 readable as memory variables only while it lives; it ends
      // at the closing brace.
      xbase::Memvars vars;
      xbase::Memvars::Scope scope(vars);
      sc.bindState(scope);
      xbase::Value v;
      ASSERT_TRUE(vars.read("CTRUSL", v));
      EXPECT_EQ(v.num(), c.level);
      ASSERT_TRUE(vars.read("CGET1", v));
    }
    EXPECT_EQ(sc.addEnabled(), c.add) << c.level;
    EXPECT_EQ(sc.editEnabled(), c.edit) << c.level;
    EXPECT_EQ(sc.deleteEnabled(), c.del) << c.level;
    // Level 3 gets Selected::Edit from Enter although editEnabled is false, so the Enter rule and
    // the buttons are separate checks.
    EXPECT_EQ(sc.CSELECT(), c.enter) << c.level;  // level 3: Enter edits though the button is off
    std::string unused;
    // Maintenance mode's close takes a string that this test ignores.
    sc.close(unused);
    EXPECT_EQ(store->workspace().find("Company"), nullptr) << "maintenance closes every table";
  }
}

TEST_F(CodeTables, FilterAndSearch) {
  put(1, {{"AA1", th("บริษัท หนึ่ง")}, {"AB1", "alpha"}, {"AB2", "beta"}, {"AB3", "alphabet"}, {"B1", "alpha"}});
  CodeScreen sc(env(), Mode::Maintain, 1);
  ASSERT_EQ(sc.open(""), CodeScreen::Opening::Show);

  // The lower-case filter is upper-cased in CGET1 and lands on AB1, the first AB code.
  sc.CGET1 = "ab";
  sc.CFILTER();
  EXPECT_EQ(rtrimmed(sc.CGET1), "AB");
  EXPECT_EQ(code(sc), "AB1");
  // No code begins with Q: the record stays on AB1 and one not-found message is shown.
  sc.CGET1 = "Q";
  sc.CFILTER();
  EXPECT_EQ(code(sc), "AB1") << "not found: stays";
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, notFoundCodeText());
  EXPECT_EQ(dialogs.shown[0].caption, th("ตารางรหัส"));

  // The search looks after the current record, within the filter's codes.
  sc.CGET1 = "AB";
  sc.CFILTER();
  sc.CGET2 = "alpha";
  // The search starts at the next record, so AB1 ("alpha") is skipped. AB2 ("beta") does not
  // match, and AB3 ("alphabet") does.
  sc.CSEARCH();
  EXPECT_EQ(code(sc), "AB3") << "AB1 itself is not looked at";
  // From AB3 the next "alpha" would be B1, outside the AB filter, so the record stays put and a
  // not-found message is shown.
  sc.CSEARCH();
  EXPECT_EQ(code(sc), "AB3") << "B1 lies outside the filter";
  EXPECT_EQ(dialogs.shown.back().text, notFoundSearchText());
  EXPECT_EQ(dialogs.shown.back().caption, th("  ส่วนทำการค้นหา"));
  // The code counts as text too; an empty filter covers the rest of the table.
  sc.CGET1 = "";
  sc.CFILTER();
  EXPECT_EQ(code(sc), "AA1");
  // A lower-case "ab2" still finds the record whose code is AB2, so the code is part of the
  // searched text.
  sc.CGET2 = "ab2";
  sc.CSEARCH();
  EXPECT_EQ(code(sc), "AB2");
  // Thai text is searched as its bytes.
  sc.CGET1 = "";
  sc.CFILTER();
  sc.CGET2 = th("หนึ่ง");
  auto before = dialogs.shown.size();
  sc.CSEARCH();
  // Only AA1 contains the text and it is current, so the search fails and adds one message.
  EXPECT_EQ(code(sc), "AA1") << "the current record is never matched";
  EXPECT_EQ(dialogs.shown.size(), before + 1);
  // A blank search does nothing.
  sc.CGET2 = "   ";
  // Spaces alone count as blank, so no search runs and no message is added.
  sc.CSEARCH();
  EXPECT_EQ(dialogs.shown.size(), before + 1);
  // false goes to the bottom (B1) and true to the top (AA1).
  sc.CGOTOP(false);
  EXPECT_EQ(code(sc), "B1");
  sc.CGOTOP(true);
  EXPECT_EQ(code(sc), "AA1");
}

TEST_F(CodeTables, DeleteMarkTogglesAndTheCountKeepsMarkedRecords) {
  put(1, {{"A1", "a"}, {"B1", "b"}});
  CodeScreen sc(env(), Mode::Maintain, 1);
  ASSERT_EQ(sc.open("B1"), CodeScreen::Opening::Show);
  EXPECT_EQ(code(sc), "B1");
  // Answers in order: refuse the first mark, confirm the second, confirm the unmark.
  dialogs.yesNoAnswers = {false, true, true};
  EXPECT_FALSE(sc.CDELETE());
  EXPECT_FALSE(sc.area().deleted());
  EXPECT_TRUE(sc.CDELETE());
  EXPECT_TRUE(sc.area().deleted());
  // Still 2 after marking: the count includes marked records.
  EXPECT_EQ(sc.recordLabel(), "Record = 2");
  // A marked record refuses editing and shows cannotEditText.
  EXPECT_FALSE(sc.mayEdit(false));
  EXPECT_EQ(dialogs.shown.back().text, cannotEditText());
  EXPECT_TRUE(sc.CDELETE());
  EXPECT_FALSE(sc.area().deleted());
  ASSERT_EQ(dialogs.questions.size(), 3u);
  EXPECT_EQ(dialogs.questions[0].text, th("สั่งทำเครื่องหมายลบ"));
  EXPECT_EQ(dialogs.questions[2].text, th("ยกเลิกเครื่องหมายลบ"));
  EXPECT_EQ(dialogs.questions[2].caption, th("กรุณายืนยันการทำงาน"));
  EXPECT_EQ(recordCountText(1234567), "Record = 1,234,567");
  EXPECT_EQ(recordCountText(999), "Record = 999");
}

TEST_F(CodeTables, EditDialogsCheckTheCodeAndSaveEveryField) {
  put(2, {{"F1", "one"}, {"F2", "two"}});
  CodeScreen sc(env(), Mode::Maintain, 2);
  ASSERT_EQ(sc.open("F2"), CodeScreen::Opening::Show);
  {
    CodeEdit e(env(), 2, false);
    EXPECT_EQ(e.title(), th("  แก้ไขข้อมูลรหัสสูตรผสม"));
    // A lower-case "f1" is refused as F1, another record's code, with the duplicate warning.
    EXPECT_FALSE(e.fieldValid(0, "f1"));  // another record's code
    EXPECT_EQ(dialogs.shown.back().text, duplicateText());
    EXPECT_EQ(dialogs.shown.back().caption, th("คำเตือน"));
    auto n = dialogs.shown.size();
    EXPECT_TRUE(e.fieldValid(0, "F2")) << "its own code passes";
    // A prefix of other codes passes; only an exact match is a duplicate.
    EXPECT_TRUE(e.fieldValid(0, "F"));
    // Blank code and empty name are refused silently, unlike the duplicate case.
    EXPECT_FALSE(e.fieldValid(0, "  ")) << "empty: refused";
    EXPECT_FALSE(e.fieldValid(1, ""));
    EXPECT_EQ(dialogs.shown.size(), n) << "without a message";
    e.values[0] = "f3";
    e.values[1] = th("สูตร สาม");
    // Value slots follow field order: 2 is AGG1 and 17 is REMARKS.
    e.values[2] = "1250";  // AGG1
    e.values[17] = "x";    // REMARKS
    EXPECT_EQ(e.save(), CodeEdit::Saved::Saved);
  }
  xbase::WorkArea& a = sc.area();
  ASSERT_TRUE(a.seek("F3"));
  EXPECT_EQ(rtrimmed(a.table().text(a.table().fieldIndex("NAME"))), th("สูตร สาม"));
  EXPECT_EQ(a.table().number(a.table().fieldIndex("AGG1")), 1250);
  // Editing rewrote F2's own key, so F2 is gone and F3 replaces it.
  EXPECT_FALSE(a.seek("F2 ")) << "the code itself was rewritten";

  // Adding: fields start blank or zero; a blank code writes nothing.
  a.goTop();
  {
    CodeEdit e(env(), 2, true);
    EXPECT_EQ(e.values[0], "");
    EXPECT_EQ(e.values[2], "0");
    // A blank code writes nothing and moves the table back to the record it was on when the dialog
    // opened.
    EXPECT_EQ(e.save(), CodeEdit::Saved::Cancelled);
  }
  EXPECT_EQ(code(sc), "F1") << "back on the record of the opening";
  EXPECT_EQ(a.recCount(), 2u);
  {
    CodeEdit e(env(), 2, true);
    e.values[0] = "F1";
    e.values[1] = "dup";
    // The add path checks for a duplicate again at save, without fieldValid being called first.
    EXPECT_EQ(e.save(), CodeEdit::Saved::Duplicate) << "checked again at the save";
    e.values[0] = "F0";
    EXPECT_EQ(e.save(), CodeEdit::Saved::Saved);
  }
  EXPECT_EQ(a.recCount(), 3u);
  EXPECT_EQ(code(sc), "F0") << "the new record is current";
  // Key order is F0, F1, F3. On F0 the row is 1; on F3 it is 3, capped at 2 when only 2 rows are
  // shown.
  EXPECT_EQ(BROWADJ(a, "", 10), 1);
  a.goBottom();
  EXPECT_EQ(BROWADJ(a, "", 10), 3);
  EXPECT_EQ(BROWADJ(a, "", 2), 2) << "at most the rows shown";
  EXPECT_EQ(code(sc), "F3") << "left on the record";
  // The save leaves no record lock behind.
  EXPECT_TRUE(a.table().recordLocked(a.recno()) == false);
}

TEST_F(CodeTables, SactionSearchesForwardAndStaysAtTheEnd) {
  put(6, {{"R1", "daily"}, {"R2", "monthly"}, {"R3", "daily sum"}});
  CodeScreen sc(env(), Mode::Maintain, 6);
  ASSERT_EQ(sc.open(""), CodeScreen::Opening::Show);
  xbase::WorkArea& a = sc.area();
  // The searched text is the code field followed by the name field.
  auto text = [](xbase::WorkArea& w) { return w.table().text(0) + w.table().text(1); };
  // Starting on R1, the search skips R1 itself and R2 ("monthly"), and stops on R3.
  EXPECT_TRUE(SACTION(a, dialogs, 3, " daily ", text));
  EXPECT_EQ(code(sc), "R3") << "after the current record";
  // From R3 no later record matches. The record stays on R3 with a not-found message rather than
  // wrapping to R1.
  EXPECT_TRUE(SACTION(a, dialogs, 3, "daily", text));
  EXPECT_EQ(code(sc), "R3") << "no wrap to the top";
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, th("ไม่พบข้อความที่ระบุ"));
  EXPECT_EQ(dialogs.shown[0].caption, th("  ส่วนค้นหาข้อมูล"));
  // Action 1 goes to the top and action 2 to the bottom; action 3 searches.
  SACTION(a, dialogs, 1);
  EXPECT_EQ(code(sc), "R1");
  EXPECT_TRUE(SACTION(a, dialogs, 3, "", text));
  EXPECT_EQ(code(sc), "R2") << "an empty text moves one record";
  SACTION(a, dialogs, 2);
  EXPECT_EQ(code(sc), "R3");
}

TEST_F(CodeTables, EmployeeDialogButtonsAndTitles) {
  put(5, {{"ADMIN", "boss"}});
  CodeScreen sc(env(), Mode::Maintain, 5);
  ASSERT_EQ(sc.open("ADMIN"), CodeScreen::Opening::Show);
  rights(6);
  // Password buttons appear only when editing an existing employee at level 6.
  EXPECT_TRUE(CodeEdit(env(), 5, false).passwordButtons());
  EXPECT_EQ(CodeEdit(env(), 5, true).title(), th("  เพิ่มข้อมูลรหัสพนักงานใหม่"));
  EXPECT_EQ(CodeEdit(env(), 5, false).title(), th("  แก้ไขข้อมูลรหัสพนักงานเดิม"));
  EXPECT_FALSE(CodeEdit(env(), 5, true).passwordButtons()) << "not when adding";
  rights(5);
  EXPECT_FALSE(CodeEdit(env(), 5, false).passwordButtons());
  // A new user has a blank password and no rights.
  CodeEdit e(env(), 5, true);
  // Only code and name are given. The code is stored upper-cased, and the password and rights
  // fields are left blank.
  e.values = {"clerk", "c"};
  ASSERT_EQ(e.save(), CodeEdit::Saved::Saved);
  xbase::WorkArea& a = sc.area();
  EXPECT_EQ(rtrimmed(a.table().text(a.table().fieldIndex("CODE"))), "CLERK");
  EXPECT_EQ(rtrimmed(a.table().text(a.table().fieldIndex("PASS_W"))), "");
  EXPECT_EQ(rtrimmed(a.table().text(a.table().fieldIndex("TRUSTEE"))), "");
  // The third table's texts carry its configured name.
  EXPECT_EQ(editTitle(3, false, s), th("  แก้ไขข้อมูลรหัสหน่วยงานเดิม"));
  EXPECT_EQ(codeTable(3, s).title, th("  ส่วนจัดการตารางรหัสหน่วยงาน"));
}

TEST_F(CodeTables, AWaitForAHeldRecordShowsItsWindowAndMayBeGivenUp) {
  put(4, {{"T1", "truck"}});
  CodeScreen sc(env(), Mode::Maintain, 4);
  ASSERT_EQ(sc.open("T1"), CodeScreen::Opening::Show);
  // Another station (another open file description) holds the record.
  auto other = xbase::WorkArea::open(dir + "TruckDt.DBF", "Other", false);
  other->goTo(1);
  ASSERT_TRUE(other->lockRecord());

  CodeEdit e(env(), 4, false);
  e.values[1] = "changed";
  // With patience set, the scripted window gives up and save reports GaveUp.
  wait.patience = 3;
  EXPECT_EQ(e.save(), CodeEdit::Saved::GaveUp);
  ASSERT_EQ(wait.texts.size(), 1u);
  // The wait text names the table's display name and the held record's number.
  EXPECT_NE(wait.texts[0].find(th("ทะเบียนรถ")), std::string::npos);
  EXPECT_NE(wait.texts[0].find(th("ระเบียนที่ 1")), std::string::npos);
  EXPECT_EQ(wait.ends, 1);
  sc.area().goTo(1);
  EXPECT_EQ(rtrimmed(sc.area().table().text(1)), "truck") << "given up: unchanged";

  // The holder lets go while the window shows: the save goes through.
  wait = ScriptedWait{};
  // Releasing the lock during a poll lets the waiting save succeed while the window is up.
  wait.onPoll = [&] { other->unlockAll(); };
  EXPECT_EQ(e.save(), CodeEdit::Saved::Saved);
  EXPECT_EQ(wait.texts.size(), 1u);
  sc.area().goTo(1);
  EXPECT_EQ(rtrimmed(sc.area().table().text(1)), "changed");

  // An add waits for the table lock the same way.
  ASSERT_TRUE(other->lockRecord());
  wait = ScriptedWait{};
  wait.patience = 1;
  CodeEdit add(env(), 4, true);
  add.values = {"T2", "n", "", "0", ""};
  EXPECT_EQ(add.save(), CodeEdit::Saved::GaveUp);
  // Giving up on the add appends nothing.
  EXPECT_EQ(sc.area().recCount(), 1u);
  other->unlockAll();
}

// Two processes add one code at the same moment: exactly one record.
TEST_F(CodeTables, TwoStationsAddingOneCodeLeaveOneRecord) {
  put(1, {{"A0", "seed"}});
  for (int round = 0; round < 5; ++round) {
    // A fresh code each round, so earlier rounds' records cannot satisfy the count.
    const std::string newCode = "SAME" + std::to_string(round);
    // Each child writes to ready once it has passed the field check. The parent closes go to
    // release both children together.
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    std::vector<pid_t> kids;
    for (int k = 0; k < 2; ++k) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Each child must close its copy of go's write end, or the read on go would never see end
        // of file.
        close(go[1]);
        close(ready[0]);
        test::ScriptedDialogs d;
        // Each child opens the tables through its own store, so the two processes lock against
        // each other as separate stations.
        TableStore st(d);
        Runtime r;
        r.CTRUSTEE = std::string(20, '6');
        CodeEnv e{st, s, r, d};
        CodeScreen sc(e, Mode::Maintain, 1);
        // Exit codes: 0 saved, 1 duplicate, 2 other save result, 3 screen did not open, 4
        // unexpected byte on go, 5 field check failed, 6 ready not written.
        if (sc.open("") != CodeScreen::Opening::Show) _exit(3);
        CodeEdit ed(e, 1, true);
        ed.values[0] = newCode;
        ed.values[1] = "station " + std::to_string(k);
        // Both pass the check on leaving the field before either saves.
        if (!ed.fieldValid(0, newCode)) _exit(5);
        char c = 'r';
        if (write(ready[1], &c, 1) != 1) _exit(6);
        // read returns 0 only once every write end of go is closed, which happens at the parent's
        // close.
        if (read(go[0], &c, 1) != 0) _exit(4);  // wait for the start
        CodeEdit::Saved r2 = ed.save();
        // _exit ends the child without running atexit handlers or flushing inherited stdio.
        _exit(r2 == CodeEdit::Saved::Saved ? 0 : r2 == CodeEdit::Saved::Duplicate ? 1 : 2);
      }
      kids.push_back(pid);
    }
    close(go[0]);
    close(ready[1]);
    char c;
    // Waits until both children have passed their field checks.
    for (int k = 0; k < 2; ++k) ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    // The last write end closes here, so both children's reads return at once.
    close(go[1]);  // both start
    int saved = 0, dup = 0;
    for (pid_t p : kids) {
      int st = 0;
      waitpid(p, &st, 0);
      ASSERT_TRUE(WIFEXITED(st));
      if (WEXITSTATUS(st) == 0) ++saved;
      if (WEXITSTATUS(st) == 1) ++dup;
    }
    EXPECT_EQ(saved, 1) << newCode;
    EXPECT_EQ(dup, 1) << newCode;
    // A separate open of the table, so the count is read from disk rather than from either child.
    auto a = xbase::WorkArea::open(dir + "Company.DBF", "C", false);
    a->addIndex(dir + "Company.NTX");
    int n = 0;
    for (a->seek(newCode); !a->eof() && rtrimmed(a->table().text(0)) == newCode; a->skip()) ++n;
    EXPECT_EQ(n, 1) << newCode;
    // An empty result from checkIndex means the index agrees with the table after the concurrent
    // adds.
    EXPECT_TRUE(a->checkIndex(1).empty());
  }
}

}  // namespace
