// The views bound to their models, driven as an operator drives them: real
// widgets offscreen, real tables in a temporary directory.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QMessageBox>
#include <QAccessible>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "app/rights.h"
#include "app/shell.h"
#include "store/layouts.h"
#include "store/table_store.h"
#include "support/qt_app.h"
#include "support/recording_sounds.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/browse.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/picture_edit.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_sound.h"
#include "ui/users_views.h"
#include "users/users.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

using namespace korvan;
using namespace korvan::ui;

namespace {

// Fixture for the view tests. It points CDRV1 at a fresh temporary directory with a trailing
// slash, turns system sounds off, and sets the subcontract and heading texts in CP874. The dialogs
// and sounds record what a view asks for instead of showing or playing it.
class Views : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    dir = tmp.path().string() + "/";
    s.CDRV1 = dir;
    s.CSYSSOUND = "N";
    s.CSUBNAME = cp874::fromUtf8("สถานที่ส่ง");
    // CHLINE is the company line that the main window appends to its title, which is checked in
    // MenuTextsSeparatorsAndMessages.
    s.CHLINE = cp874::fromUtf8("บริษัท ทดสอบ จำกัด");
  }
  test::TempDir tmp;
  std::string dir;
  Settings s;
  Runtime rt;
  test::ScriptedDialogs dialogs;
  test::RecordingSounds sounds;
};

// Texts of a menu's entries, separators as "-".
QStringList entries(QMenu* m) {
  // Writes each separator as "-" so that a menu's layout can be compared as one flat list of
  // strings.
  QStringList out;
  for (QAction* a : m->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

// Matches top-level menus by their exact text and returns nullptr when no entry has that text.
QMenu* topMenu(MainWindow& w, const QString& text) {
  for (QAction* a : w.menuBar()->actions())
    if (a->text() == text) return a->menu();
  return nullptr;
}

TEST_F(Views, MenuTextsSeparatorsAndMessages) {
  MainWindow w(s, rt, dialogs, sounds);
  QStringList top;
  for (QAction* a : w.menuBar()->actions()) top << a->text();
  // The bar keeps the seven top menus in this order, with the exit item last.
  EXPECT_EQ(top, (QStringList{T("บันทึกการทำงาน"), T("รายงาน"), T("ควบคุมการทำงาน"), T("ตารางรหัส"),
                              T("จัดการแฟ้มข้อมูล"), T("กำหนดค่าระบบ"), T("ออกจากโปรแกรม")}));
  EXPECT_EQ(entries(topMenu(w, T("ตารางรหัส"))),
            (QStringList{T("รหัสบริษัท"), "-", T("รหัสสูตรการผสม"), "-", T("รหัสสถานที่ส่ง"), "-", T("รหัสทะเบียนรถ"), "-",
                         T("รหัสพนักงาน"), "-", T("รหัสรายงาน")}));
  QMenu* files = topMenu(w, T("จัดการแฟ้มข้อมูล"));
  EXPECT_EQ(entries(files), (QStringList{T("บำรุงรักษาแฟ้มข้อมูล"), "-", T("ทำสำเนาข้อมูล"), T("ลบข้อมูลออก"),
                                         T("อ่านข้อมูลกลับ")}));
  // Index 2 and index 4 count the separator at index 1, so they are the backup and restore
  // entries, and each of these opens a submenu of its own.
  EXPECT_EQ(entries(files->actions()[2]->menu()), (QStringList{T("สำเนาบันทึกการทำงาน"), "-", T("สำเนาข้อมูลตารางรหัส")}));
  EXPECT_EQ(entries(files->actions()[4]->menu()), (QStringList{T("อ่านบันทึกการทำงาน"), "-", T("อ่านข้อมูลตารางรหัส")}));
  EXPECT_EQ(entries(topMenu(w, T("กำหนดค่าระบบ"))),
            (QStringList{T("วันที่/เวลา"), "-", T("กำหนดค่าระบบ"), "-", T("เครื่องพิมพ์"), "-", T("อักษรรายงาน 1"),
                         T("อักษรรายงาน 2"), T("อักษรรายงาน 3"), "-", T("อักษรเอกสาร 1"), T("อักษรเอกสาร 2"),
                         T("อักษรเอกสาร 3"), "-", "NotePad"}));
  EXPECT_EQ(w.windowTitle(), T("  โปรแกรมควบการผสมคอนกรีตสำเร็จ สำหรับ บริษัท ทดสอบ จำกัด"));

  // Under the pointer, an item's message is in the message bar.
  w.show();
  // The window must be shown before hover() can raise the status tip that the message bar
  // displays.
  QAction* backup = w.menuAction(Command::FgBackup1);
  ASSERT_TRUE(backup);
  backup->hover();
  EXPECT_EQ(w.statusBar()->currentMessage(), T("ทำสำเนาแฟ้มข้อมูลบันทึกการทำงานต่างๆ"));
  w.toolAction(Command::Calc)->hover();
  EXPECT_EQ(w.statusBar()->currentMessage(), T("เรียกใช้เครื่องคิดเลข"));
  EXPECT_FALSE(w.dateLabel()->text().isEmpty());
  // Eight characters, as a hh:mm:ss clock reads.
  EXPECT_EQ(w.clockLabel()->text().size(), 8);
  // From the keyboard: F10 opens the menu bar at its first menu.
  QApplication::setActiveWindow(&w);
  // The window must be active for F10 to reach it and open the bar at its first menu. Escape then
  // closes the menu again so that no popup outlives the test.
  QTest::keyClick(&w, Qt::Key_F10);
  ASSERT_TRUE(w.menuBar()->activeAction());
  EXPECT_EQ(w.menuBar()->activeAction()->text(), T("บันทึกการทำงาน"));
  QTest::keyClick(w.menuBar(), Qt::Key_Escape);
}

// The same Process command is reached three ways: from the menu, from the toolbar and by a click
// on the picture. All three must go through one rights check before the registered screen opens.
TEST_F(Views, MenuAndToolbarActionsPassTheRightsCheck) {
  MainWindow w(s, rt, dialogs, sounds);
  int opened = 0;
  w.model().setScreen(Command::Process, [&] { ++opened; });
  // With 0 in the first position of the rights string, each of the three attempts is refused and
  // shows the refusal text once, which gives three messages.
  rt.CTRUSTEE = "0111";
  w.menuAction(Command::Process)->trigger();
  w.toolAction(Command::Process)->trigger();
  QTest::mouseClick(w.picture(), Qt::LeftButton, {}, w.picture()->pictureRect().topLeft() + QPoint(130, 260));
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(dialogs.shown.size(), 3u);
  for (const auto& m : dialogs.shown) EXPECT_EQ(m.text, users::refusalText());
  rt.CTRUSTEE = "1111";
  w.menuAction(Command::Process)->trigger();
  w.toolAction(Command::Process)->trigger();
  QTest::mouseClick(w.picture(), Qt::LeftButton, {}, w.picture()->pictureRect().topLeft() + QPoint(130, 260));
  // Four attempts open only three screens. The first three are the same gestures that passed the
  // rights check above, so the click at x 129 lands just outside the picture's spot for Process,
  // and x 130 lands just inside it.
  QTest::mouseClick(w.picture(), Qt::LeftButton, {}, w.picture()->pictureRect().topLeft() + QPoint(129, 260));
  EXPECT_EQ(opened, 3);
  // A screen of a later release says so.
  w.menuAction(Command::SemiProc)->trigger();
  // SemiProc opens no screen and only shows the text for a screen that is not yet available.
  EXPECT_EQ(dialogs.shown.back().text, notAvailableText());
}

TEST_F(Views, ToolbarTooltipsNamesAndGroups) {
  MainWindow w(s, rt, dialogs, sounds);
  // A separator in the toolbar becomes "|", so the grouping and the order of the tooltips are
  // compared in a single list.
  QStringList seen;  // tooltips with "|" where a group starts
  for (QAction* a : w.toolbar()->actions()) {
    if (a->isSeparator()) {
      seen << "|";
      continue;
    }
    seen << a->toolTip();
    auto* b = qobject_cast<QToolButton*>(w.toolbar()->widgetForAction(a));
    ASSERT_TRUE(b);
    // Each tool button carries its tooltip as its accessible name, so a screen reader announces
    // the same words.
    EXPECT_EQ(b->accessibleName(), a->toolTip());
  }
  EXPECT_EQ(seen, (QStringList{T("บันทึกการทำงาน"), "|", T("รายงาน"), "|", T("ควบคุม"), "|", T("ทดสอบ I/O"), "|",
                               T("บำรุงรักษา"), T("ตั้งวันและเวลา"), T("ตั้งค่าตัวแปร"), "|", T("เครื่องคิดเลข"),
                               T("ตั้งค่าเครื่องพิมพ์"), "Notepad", "|", T("ออกจากโปรแกรม")}));
}

// A scripted exit prompt. It counts how often it is asked, runs the shown callback the way a real
// prompt does once it is visible, and always gives the fixed answer it was built with.
class Answer : public ExitPrompt {
 public:
  explicit Answer(bool a) : a_(a) {}
  bool confirm(const std::function<void()>& shown) override {
    ++asked;
    shown();
    return a_;
  }
  bool a_;
  int asked = 0;
};

// Both the toolbar Exit and the menu Exit ask the prompt first, and a "no" leaves the window
// visible. Closing the window directly also goes through the prompt, which now answers yes.
TEST_F(Views, ClosingAsksFirst) {
  MainWindow w(s, rt, dialogs, sounds);
  Answer no(false), yes(true);
  w.show();
  w.setExitPrompt(&no);
  w.toolAction(Command::Exit)->trigger();
  EXPECT_TRUE(w.isVisible());
  w.menuAction(Command::Exit)->trigger();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(no.asked, 2);
  w.setExitPrompt(&yes);
  w.close();
  EXPECT_FALSE(w.isVisible());
}

TEST_F(Views, ExitDialogCancelAndOk) {
  QtExitPrompt prompt(s, nullptr);
  int shown = 0;
  // The timer has to be queued before confirm() runs, because confirm blocks in the dialog's modal
  // loop. The timer then fires inside that loop, finds the visible prompt by its title and clicks
  // the button whose text matches, including the & mnemonic marker.
  auto press = [](const QString& text) {
    QTimer::singleShot(50, [text] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == T("  ออกจากโปรแกรม"))
          for (auto* b : w->findChildren<QAbstractButton*>())
            if (b->text() == text) b->click();
    });
  };
  press(T("&ยกเลิก"));
  EXPECT_FALSE(prompt.confirm([&] { ++shown; }));
  press(T("&ตกลง"));
  EXPECT_TRUE(prompt.confirm([&] { ++shown; }));
  // Both answers ran the shown callback once each.
  EXPECT_EQ(shown, 2);
  // A stray Enter keeps the program running: "ยกเลิก" is the default.
  QTimer::singleShot(50, [] {
    // Inside the modal loop, the test checks that only the cancel button is the default. Return
    // then activates that default, so confirm() returns false and the shown callback reaches its
    // third call.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == T("  ออกจากโปรแกรม")) {
        for (auto* b : w->findChildren<QPushButton*>())
          EXPECT_EQ(b->isDefault(), b->text() == T("&ยกเลิก")) << b->text().toStdString();
        QTest::keyClick(w, Qt::Key_Return);
      }
  });
  EXPECT_FALSE(prompt.confirm([&] { ++shown; }));
  EXPECT_EQ(shown, 3);
}

// Adds an installation's tables to the temporary directory and one user, ADMIN, with the password
// "secret" and a rights string of twenty 6s, so the login, rights and password dialogs have a real
// record to work on.
class LoginView : public Views {
 protected:
  void SetUp() override {
    Views::SetUp();
    store::createInstallation(dir, dir);
    users::addUser(dir, "ADMIN", "Admin", "secret", std::string(20, '6'));
  }
  store::TableStore store{dialogs};
};

TEST_F(LoginView, LabelsAreBuddiesAndOkLogsIn) {
  users::LoginModel model(store, s, rt, dialogs, sounds);
  LoginDialog dlg(model, s);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), T("  ส่วนการระบุชื่อผู้ใช้โปรแกรม"));
  EXPECT_EQ(dlg.user->accessibleName(), T("ผู้ใช้โปรแกรม"));
  EXPECT_EQ(dlg.password->accessibleName(), T("รหัสผ่าน"));
  EXPECT_EQ(dlg.password->echoMode(), QLineEdit::Password);
  // The limits are 10 characters for the user and 6 for the password. "secret" is exactly 6
  // characters long.
  EXPECT_EQ(dlg.user->maxLength(), 10);
  EXPECT_EQ(dlg.password->maxLength(), 6);
  bool buddied = false;
  for (QLabel* l : dlg.findChildren<QLabel*>()) buddied |= l->buddy() == dlg.user;
  EXPECT_TRUE(buddied);
  EXPECT_TRUE(dlg.ok->isDefault());

  // Keyboard only: type, Tab, type, Enter.
  dlg.user->setFocus();
  QTest::keyClicks(dlg.user, "admin");
  // The field turns lowercase keys into uppercase as they are typed.
  EXPECT_EQ(dlg.user->text(), "ADMIN");  // upper case as typed
  QTest::keyClicks(dlg.password, "wrong");
  dlg.ok->click();
  EXPECT_TRUE(dlg.isVisible());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(cp874::toUtf8(dialogs.shown[0].text), "ชื่อและรหัสผ่านไม่ถูกต้อง");
  // The second attempt depends on the refusal having emptied the password field. With a limit of
  // 6, "wrong" followed by "secret" would otherwise stay as "wrongs" and fail again.
  QTest::keyClicks(dlg.password, "secret");
  dlg.ok->click();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(rt.CUSER, "ADMIN");
  // Once the dialog is accepted and CUSER is set, the model's finish step must also succeed.
  EXPECT_TRUE(model.finish());
}

// An invalid rights digit is refused when the field is left. The test expects the help message and
// the focus staying on that field, and a valid digit lets Tab move on.
TEST_F(LoginView, RightsDialogKeepsTheFocusOnABadDigit) {
  ASSERT_TRUE(users::openEmployee(store, s));
  users::TrusteeModel model(store, rt, dialogs, s);
  TrusteeDialog dlg(model);
  dlg.show();
  QApplication::setActiveWindow(&dlg);
  EXPECT_EQ(dlg.digits[7]->accessibleName(), T("ส่วนกำหนดตารางรหัสพนักงาน"));
  dlg.digits[0]->setFocus();
  dlg.digits[0]->setText("7");
  QTest::keyClick(dlg.digits[0], Qt::Key_Tab);
  EXPECT_TRUE(dlg.digits[0]->hasFocus());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].caption, users::TrusteeModel::helpCaption());
  // Only the first digit is edited, so after OK the second digit still holds the 6 from ADMIN's
  // stored rights, which gives "36".
  dlg.digits[0]->setText("3");
  QTest::keyClick(dlg.digits[0], Qt::Key_Tab);
  EXPECT_TRUE(dlg.digits[1]->hasFocus());
  dlg.ok->click();
  EXPECT_EQ(model.rights().substr(0, 2), "36");
}

TEST_F(LoginView, PasswordDialogFieldsAreRequiredAndMasked) {
  ASSERT_TRUE(users::openEmployee(store, s));
  users::PassUserModel model(store, dialogs, sounds);
  PassUserDialog dlg(model);
  dlg.show();
  QApplication::setActiveWindow(&dlg);
  EXPECT_EQ(dlg.windowTitle(), "  ADMIN - Admin");
  EXPECT_EQ(dlg.oldPass->accessibleName(), T("รหัสเดิม"));
  EXPECT_EQ(dlg.again->accessibleName(), T("ทวนรหัสใหม่"));
  for (PictureEdit* e : {dlg.oldPass, dlg.newPass, dlg.again}) EXPECT_EQ(e->echoMode(), QLineEdit::Password);
  dlg.oldPass->setFocus();
  // A blank old password holds the focus and shows no message. The single message counted later is
  // the success notice.
  QTest::keyClick(dlg.oldPass, Qt::Key_Tab);
  EXPECT_TRUE(dlg.oldPass->hasFocus()) << "a blank old password keeps the focus";
  QTest::keyClicks(dlg.oldPass, "secret");
  QTest::keyClick(dlg.oldPass, Qt::Key_Tab);
  EXPECT_TRUE(dlg.newPass->hasFocus());
  QTest::keyClicks(dlg.newPass, "abc");
  QTest::keyClick(dlg.newPass, Qt::Key_Tab);
  QTest::keyClicks(dlg.again, "abc");
  dlg.ok->click();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(cp874::toUtf8(dialogs.shown[0].text), "การเปลี่ยนรหัสใหม่เรียบร้อย");
  store.closeAll();
  // All tables are closed first, so USERCHK opens them again and reads the stored password. The
  // password typed as "abc" is matched by "ABC", and the user name in lowercase still finds ADMIN.
  EXPECT_TRUE(users::USERCHK(store, s, rt, "admin", "ABC"));
}

// Each case checks fits() on a picture and a text. Each 9 allows one digit, and commas and the
// decimal point are placed by the picture. For example, "99,999" refuses "123456" because six
// digits exceed five. "99.99" refuses "1.234" because it has three decimals, and "999.99" refuses
// "1000" because it has four integer digits. Times are limited to 23:59:59, dates check leap years
// and month lengths, an empty or blank date fits, and ! allows one character per position.
TEST_F(Views, PicturesOnLeaving) {
  struct Case {
    const char* picture;
    const char* text;
    bool ok;
  } cases[] = {
      {"9", "5", true},           {"9", "x", false},           {"9999", "0123", true},     {"9999", "12a", false},
      {"99,999", "12,345", true}, {"99,999", "123456", false}, {"99,999", "", true},       {"999,999.99", "1,234.5", true},
      {"999.99", "999.99", true}, {"999.99", "1000", false},   {"99.99", "1.234", false},  {"999.9", "12.3", true},
      {"999.999", "1.234", true}, {"99:99:99", "23:59:59", true}, {"99:99:99", "24:00:00", false},
      {"99:99:99", "12:60:00", false}, {"dd/mm/yyyy", "29/02/2024", true}, {"dd/mm/yyyy", "29/02/2023", false},
      {"dd/mm/yyyy", "31/04/2024", false}, {"dd/mm/yyyy", "  /  /    ", true},
      {"!!!!!!", "ABCDEF", true}, {"!!!!!!", "ABCDEFG", false}, {"!", "A", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PictureEdit::fits(QString::fromUtf8(c.picture), QString::fromUtf8(c.text)), c.ok)
        << c.picture << " " << c.text;

  // Tab follows the order of creation, so leaving number moves the focus to next. The move() calls
  // only lay the widgets out apart.
  QWidget form;
  auto* number = new PictureEdit(QStringLiteral("99,999"), &form);
  auto* next = new QLineEdit(&form);
  auto* upper = new PictureEdit(QStringLiteral("@!"), &form);
  upper->move(0, 60);
  next->move(0, 30);
  form.show();
  QApplication::setActiveWindow(&form);
  number->setFocus();
  QTest::keyClicks(number, "12345");
  QTest::keyClick(number, Qt::Key_Tab);
  // Leaving the field inserts the grouping comma, while number() returns the plain value.
  EXPECT_EQ(number->text(), "12,345");  // formatted on leaving
  EXPECT_DOUBLE_EQ(number->number(), 12345);
  number->setFocus();
  // Six digits do not fit "99,999", so Tab is refused, the focus stays on the field, and the
  // refusal is counted.
  number->setText("123456");
  QTest::keyClick(number, Qt::Key_Tab);
  EXPECT_TRUE(number->hasFocus()) << "an invalid field keeps the focus";
  EXPECT_EQ(number->refusals(), 1);
  QTest::keyClicks(upper, "abc");
  EXPECT_EQ(upper->text(), "ABC");
}

class BrowseView : public Views {
 protected:
  void SetUp() override {
    Views::SetUp();
    // 300 records are stored in scrambled order, then indexed on CODE, and order 1 makes that
    // index the one the browse follows.
    xbase::Table::create(dir + "ITEMS.DBF", {{"CODE", 'C', 6, 0}, {"QTY", 'N', 6, 0}});
    auto a = xbase::WorkArea::open(dir + "ITEMS.DBF", "i", true);
    for (int i = 0; i < 300; ++i) {
      a->append(false);
      char code[8];
      // 7919 shares no factor with 300, so i*7919 mod 300 visits each of 0 to 299 exactly once.
      // For example, i=1 gives K00119 and i=2 gives K00238, so each code from K00000 to K00299
      // appears once.
      std::snprintf(code, sizeof code, "K%05d", (i * 7919) % 300);  // stored out of key order
      a->table().setText(0, code);
      a->table().setNumber(1, i);
      // The record written when i is 5 is the sixth record, recno 6, and it is marked deleted but
      // stays in the index.
      if (i == 5) a->table().setDeleted(true);
      a->commit();
    }
    a.reset();
    area = ws.open(dir + "ITEMS.DBF", "Items", false);
    area->createIndex(dir + "ITEMS.NTX", "code");
    area->setOrder(1);
  }
  xbase::Workspace ws;
  xbase::WorkArea* area = nullptr;
};

TEST_F(BrowseView, IndexOrderColoursAndActions) {
  BrowseModel model(*area, {fieldColumn(*area, T("รหัส"), "CODE"), fieldColumn(*area, T("จำนวน"), "QTY")});
  EXPECT_EQ(model.rowCount(), 300);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), T("รหัส"));
  // In index order, row n shows code K followed by n padded to five digits. Rows 150 and 151 check
  // that the lookup stays in order across the middle of the list.
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "K00000");
  EXPECT_EQ(model.data(model.index(299, 0), Qt::DisplayRole).toString(), "K00299");
  EXPECT_EQ(model.data(model.index(150, 0), Qt::DisplayRole).toString(), "K00150");
  EXPECT_EQ(model.data(model.index(151, 0), Qt::DisplayRole).toString(), "K00151");
  // The numeric column is aligned to the right.
  EXPECT_TRUE(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
  // Record 5 is marked deleted: its row is red (SELCOLOR, in a shade that
  // reads on the grey and the green of the lists), the others black.
  const QString deletedCode = QStringLiteral("K%1").arg((4 * 7919) % 300 + 0, 5, 10, QLatin1Char('0'));
  int red = 0;
  for (int r = 0; r < 300; ++r) {
    QColor c = model.data(model.index(r, 0), Qt::ForegroundRole).value<QColor>();
    if (c == rowTextColour(true)) {
      ++red;
      // The deleted record is the only red row, and the row that shows it maps back to recno 6.
      EXPECT_EQ(model.recnoAt(r), 6u);
    } else {
      EXPECT_EQ(c, QColor(0, 0, 0));
    }
  }
  EXPECT_EQ(red, 1);
  (void)deletedCode;

  Browse view;
  view.setBrowseModel(&model);
  view.resize(400, 300);
  view.show();
  std::vector<std::string> activated;
  // The callback reads field 0 (CODE) from wherever the area stands, so it shows which record
  // activation moved the area to.
  view.setOnActivated([&](int) { activated.push_back(area->table().text(0)); });
  view.setFocus();
  // Two Down presses from row 0 land on row 2, and Return activates it.
  QTest::keyClick(&view, Qt::Key_Down);
  QTest::keyClick(&view, Qt::Key_Down);
  QTest::keyClick(&view, Qt::Key_Return);
  ASSERT_EQ(activated.size(), 1u);
  EXPECT_EQ(activated[0], "K00002");  // the area stands on the row's record
  // Ctrl+End goes to the last row, 299. Then a single click selects row 298 and a double click
  // activates it.
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_Enter);
  EXPECT_EQ(activated.back(), "K00299");
  const QRect cell = view.visualRect(model.index(view.currentIndex().row() - 1, 0));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(activated.back(), "K00298");
}

// Painting a list never moves the work area the screen acts on: the rows
// are read through a handle of the list's own, and a table the program holds
// alone is read through the area, which is put back. Only position() (an
// action on a row) moves it.
TEST_F(BrowseView, PaintingLeavesTheScreensAreaWhereItStands) {
  // The test runs twice. The first pass uses a shared open, where the model reads through its own
  // handle. The second reopens the table exclusively, where the model reads through the screen's
  // area and must return it to its place afterwards.
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    // The exclusive reopen attaches the NTX file created in SetUp rather than building the index
    // again. The K99999 record appended in the first pass is still present.
    if (exclusive) {
      ws.close("Items");
      area = ws.open(dir + "ITEMS.DBF", "Items", true);
      ASSERT_TRUE(area);
      area->addIndex(dir + "ITEMS.NTX");
    }
    // The test places the area on K00123 and keeps its recno. Each repaint below, at the far ends
    // and in the middle of the list, must leave that recno unchanged.
    ASSERT_TRUE(area->seek("K00123"));
    const std::uint32_t rec = area->recno();
    BrowseModel model(*area, {fieldColumn(*area, T("รหัส"), "CODE")});
    EXPECT_EQ(model.ownHandle(), !exclusive);
    Browse view;
    view.setBrowseModel(&model);
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (int r : {299, 0, 200, 150}) {
      view.scrollTo(model.index(r, 0));
      view.viewport()->repaint();
      EXPECT_EQ(model.data(model.index(r, 0), Qt::DisplayRole).toString(), QStringLiteral("K%1").arg(r, 5, 10, QLatin1Char('0')));
      ASSERT_EQ(area->recno(), rec) << "row " << r;
    }
    EXPECT_EQ(area->table().text(0), "K00123");
    // The model reports the area's own record as its current row, which is 123 in index order.
    EXPECT_EQ(model.currentRow(), 123);
    EXPECT_EQ(area->recno(), rec);
    // What the screen writes through its area shows once the list is read again.
    ASSERT_NE(area->append(false), 0u);
    area->table().setText(0, "K99999");
    area->commit();
    area->unlockAll();
    const std::uint32_t added = area->recno();
    const int rows = model.rowCount();
    model.refresh();
    ASSERT_EQ(model.rowCount(), rows + 1);
    view.scrollToBottom();
    view.viewport()->repaint();
    EXPECT_EQ(model.data(model.index(rows, 0), Qt::DisplayRole).toString(), "K99999");
    EXPECT_EQ(area->recno(), added);
    // The one move: an action on a row.
    ASSERT_TRUE(model.position(10));
    EXPECT_EQ(area->table().text(0), "K00010");
    view.setBrowseModel(nullptr);
  }
}

// A PCM file of the given length.
void writeWav(const std::filesystem::path& p, int ms) {
  // The file is 8000 Hz, mono and 8-bit, so it uses one byte per sample. A 300 ms sound is
  // therefore 8000*300/1000 = 2400 data bytes.
  const std::uint32_t rate = 8000, bytes = rate * std::uint32_t(ms) / 1000;
  std::string h = "RIFF";
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) h.push_back(char((v >> (8 * i)) & 0xFF));
  };
  // The RIFF size counts everything after itself: the 36 header bytes that follow plus the data.
  le(36 + bytes, 4);
  h += "WAVEfmt ";
  // The fmt chunk holds 16 bytes in this order: PCM format 1, 1 channel, the sample rate, a byte
  // rate equal to the rate, a block align of 1 and 8 bits per sample.
  le(16, 4);
  le(1, 2);
  le(1, 2);
  le(rate, 4);
  le(rate, 4);
  le(1, 2);
  le(8, 2);
  h += "data";
  le(bytes, 4);
  // For unsigned 8-bit PCM, 0x80 is the midpoint, so the data is silence of the given length.
  h += std::string(bytes, char(0x80));
  test::writeBytes(p, h);
}

// wavDurationMs derives the length from the header (2400 bytes at 8000 bytes a second gives 300
// ms) and returns -1 for a file that is not a WAV.
TEST_F(Views, AWaitedSoundEndsWithinItsLength) {
  writeWav(dir + "a.wav", 300);
  EXPECT_EQ(wavDurationMs(dir + "a.wav"), 300);
  test::writeBytes(dir + "bad.wav", "not a sound");
  EXPECT_EQ(wavDurationMs(dir + "bad.wav"), -1);
  QtSoundPlayer player;
  player.play(dir + "a.wav", true);
  // With or without an audio device: no longer than the sound and its grace.
  EXPECT_LE(player.lastWaitMs(), 300 + 150 + 250);
  // A waited play of an unreadable file returns without waiting, and a play that is not waited for
  // returns at once.
  player.play(dir + "bad.wav", true);  // nothing to play: returns at once
  player.play(dir + "a.wav", false);
}

// QtDialogs builds real message boxes. Each timer queued before a call answers from inside that
// call's modal loop.
TEST_F(Views, DialogsAnswerWithNoAsTheDefault) {
  QtDialogs d;
  // No is the default button, so Return answers it and yesNo returns false.
  QTimer::singleShot(50, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        EXPECT_EQ(box->windowTitle(), "Select an option");
        QTest::keyClick(box, Qt::Key_Return);
      }
  });
  EXPECT_FALSE(d.yesNo("?"));
  // The list starts on index 0, so one Down press and Return pick index 1, which is "B".
  QTimer::singleShot(50, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == T("เลือก")) {
        auto* list = w->findChild<QListWidget*>();
        ASSERT_TRUE(list);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
      }
  });
  EXPECT_EQ(d.pickList(cp874::fromUtf8("เลือก"), {"A", "B", "C"}, 0), std::optional<std::size_t>(1));
}

}  // namespace

namespace {

TEST(Fonts, LogicalHeightsAndTheScreenFloor) {
  korvan::test::qtApp();
  // A negative height is taken as the character height itself.
  EXPECT_EQ(logicalFont("Loma", 0, -20).pixelSize(), 20);  // character height
  // A positive height is a cell height that includes the leading. Both 30 to 24 here and 80 to 64
  // below keep four fifths of it.
  EXPECT_EQ(logicalFont("Loma", 0, 30).pixelSize(), 24);   // cell height holds the leading
  // A nonzero width sets a stretch that narrows the face. A width of 0 leaves the stretch to the
  // face.
  EXPECT_EQ(logicalFont("Loma", 8, 30).stretch(), 53);     // narrower than the face
  EXPECT_EQ(logicalFont("Loma", 0, -20).stretch(), QFont::AnyStretch);  // the face chooses
  Settings s;
  s.CFONT = {"MS Sans Serif", "EucrosiaUPC", "EucrosiaUPC", "EucrosiaUPC", "EucrosiaUPC", "EucrosiaUPC", "EucrosiaUPC"};
  s.CWIDTH = {"0", "0", "0", "0", "8", "16", "24"};
  s.CHEIGHT = {"-10", "-10", "-10", "-10", "30", "50", "80"};
  // OFONT[0] is the screen font. It is raised from the configured -10 to 13 pixels, while the
  // print fonts at indices 1 and up keep their configured sizes.
  Fonts f = makeFonts(s);
  EXPECT_EQ(f.OFONT[0].pixelSize(), 13);  // legible Thai on the screen
  EXPECT_EQ(f.OFONT[1].pixelSize(), 10);  // print fonts as configured
  EXPECT_EQ(f.OFONT[6].pixelSize(), 64);
  EXPECT_EQ(f.OFONT[4].family(), "EucrosiaUPC");
}

}  // namespace
