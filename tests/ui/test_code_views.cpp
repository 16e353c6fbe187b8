// The code-table screen and an edit dialog driven offscreen: labels and their
// fields, tab order, buttons by rights level, Enter and Esc, and what reaches
// the table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <filesystem>
#include <QTest>
#include <QTimer>

#include "store/code_tables.h"
#include "store/layouts.h"
#include "support/qt_app.h"
#include "support/recording_sounds.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/code_views.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"
#include "users/users.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

using namespace korvan;
using namespace korvan::ui;
using Mode = store::CodeScreen::Mode;

namespace {

// Scans every label in the dialog and returns the first whose buddy is `field`. It returns nullptr
// when no label names the field, so callers assert on that before reading the text.
QLabel* labelOf(QWidget* dlg, QWidget* field) {
  for (QLabel* l : dlg->findChildren<QLabel*>())
    if (l->buddy() == field) return l;
  return nullptr;
}

// The widgets Tab visits from `first`, in order, until it comes back.
std::vector<QWidget*> tabChain(QWidget* first, int n) {
  // The chain starts with `first` itself and then follows nextInFocusChain. Only widgets that take
  // Tab focus are counted, so labels and frames in the chain are skipped.
  std::vector<QWidget*> chain{first};
  QWidget* w = first;
  // The walk stops after `n` widgets or when the chain wraps back to `first`. A chain shorter than
  // `n` therefore comes back short, and the comparison with the expected order fails instead of
  // looping forever.
  while (int(chain.size()) < n && (w = w->nextInFocusChain()) != first)
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
  return chain;
}

// Each test gets a fresh temporary installation. Members are built in declaration order: `dir`
// needs `tmp`, `store` needs `dialogs`, and `venv` needs `store`, so they must stay in this order.
// Messages from the store and the views are recorded in `dialogs.shown`.
struct CodeViews : ::testing::Test {
  test::TempDir tmp;
  std::string dir = tmp.path().string() + "/";
  Settings s;
  Runtime rt;
  test::ScriptedDialogs dialogs;
  test::RecordingSounds sounds;
  store::TableStore store{dialogs};
  CodeViewEnv venv{{store, s, rt, dialogs}, sounds};

  // Builds the installation and points CDRV1 at it. It grants level 6 on all 20 rights digits,
  // then adds three trucks through the index: AB1, AB2 (marked deleted) and C1. Browse rows 0 to 2
  // and records 1 to 3 follow that order.
  void SetUp() override {
    test::qtApp();
    store::createInstallation(dir, dir);
    s.CDRV1 = dir;
    rt.CTRUSTEE = std::string(20, '6');
    auto a = xbase::WorkArea::open(dir + "TruckDt.DBF", "T", false);
    a->addIndex(dir + "TruckDt.NTX");
    // append(true) takes the new record locked. unlockAll after each commit releases it, so the
    // screens under test can lock records later.
    for (auto [c, n, del] : {std::tuple{"AB1", "first", false}, {"AB2", "second", true}, {"C1", "third", false}}) {
      a->append(true);
      a->table().setText(0, c);
      a->table().setText(1, n);
      if (del) a->deleteRecord();
      a->commit();
      a->unlockAll();
    }
  }
  // Only this one digit changes. For example, level(3) turns "666666666…" into "666666366…".
  void level(int n) { rt.CTRUSTEE[6] = char('0' + n); }  // trucks: function 7
  // Reports "<eof>" rather than reading a field when the area stands past its last record, so a
  // failed move shows up readably.
  std::string current(store::CodeScreen& m) { return m.area().eof() ? "<eof>" : rtrimmed(m.area().table().text(0)); }
};

TEST_F(CodeViews, ScreenBindsFieldsButtonsAndKeys) {
  level(3);
  // Opens table 4 in Maintain mode. open("") with no filter must answer Show before a dialog may
  // be built on the model.
  store::CodeScreen model(venv.env, Mode::Maintain, 4);
  ASSERT_EQ(model.open(""), store::CodeScreen::Opening::Show);
  CodeScreenDialog dlg(model, venv);
  dlg.show();
  // Offscreen, nothing activates the window by itself. Without this call, key clicks and focus
  // would not reach the dialog.
  QApplication::setActiveWindow(&dlg);

  EXPECT_EQ(dlg.windowTitle(), T("  ส่วนจัดการตารางรหัสทะเบียนรถ"));
  ASSERT_NE(labelOf(&dlg, dlg.filter), nullptr);
  EXPECT_EQ(labelOf(&dlg, dlg.filter)->text(), T(" รหัส"));
  EXPECT_EQ(labelOf(&dlg, dlg.search)->text(), T("ระบุ"));
  EXPECT_EQ(dlg.filter->accessibleName(), T("รหัส"));
  EXPECT_EQ(dlg.browse->model()->headerData(0, Qt::Horizontal).toString(), T("  รหัสทะเบียนรถ"));
  EXPECT_EQ(dlg.browse->model()->headerData(1, Qt::Horizontal).toString(), T("  ชื่อทะเบียนรถ"));
  // The count is 3, so it includes AB2, which is marked deleted.
  EXPECT_EQ(dlg.count->text(), "Record = 3");
  std::vector<QWidget*> order{dlg.filter, dlg.search, dlg.find, dlg.browse, dlg.ok,
                              dlg.add,    dlg.edit,   dlg.remove, dlg.top, dlg.bottom};
  EXPECT_EQ(tabChain(dlg.filter, int(order.size())), order);
  // Level 3: add only, yet Enter opens the edit dialog.
  EXPECT_TRUE(dlg.add->isEnabled());
  EXPECT_FALSE(dlg.edit->isEnabled());
  EXPECT_FALSE(dlg.remove->isEnabled());
  // If any of these buttons were autoDefault, Return would click it instead of reaching the
  // screen's own handling.
  for (QPushButton* b : {dlg.ok, dlg.add, dlg.find}) EXPECT_FALSE(b->autoDefault()) << "Enter belongs to the screen";

  // Typing a filter and leaving the field moves the browse.
  dlg.filter->setFocus();
  QTest::keyClicks(dlg.filter, "c");
  QTest::keyClick(dlg.filter, Qt::Key_Tab);
  // A lowercase "c" is shown as "C". Tab then leaves the field, which moves the browse to row 2
  // (C1) without any message.
  EXPECT_EQ(dlg.filter->text(), "C");
  EXPECT_EQ(dlg.browse->currentIndex().row(), 2);
  EXPECT_TRUE(dialogs.shown.empty());

  // Enter on a row opens its edit dialog; Esc there leaves it unchanged.
  QString editTitle;
  // keyClick(Return) below blocks inside the edit dialog's modal loop, so this zero-delay timer is
  // what runs inside it. The lambda changes a field and then presses Esc, so the change must not
  // reach the table.
  QTimer::singleShot(0, [&] {
    if (auto* d = dynamic_cast<CodeEditDialog*>(QApplication::activeModalWidget())) {
      editTitle = d->windowTitle();
      EXPECT_EQ(d->edits[0]->text(), "C1");
      d->edits[1]->setText("changed");
      QTest::keyClick(d, Qt::Key_Escape);
    }
  });
  dlg.browse->setFocus();
  QTest::keyClick(dlg.browse, Qt::Key_Return);
  EXPECT_EQ(editTitle, T("  แก้ไขข้อมูลรหัสทะเบียนรถเดิม"));
  // toArea puts the model's area on the browse's current row before `current` reads it.
  dlg.toArea();
  EXPECT_EQ(current(model), "C1");
  EXPECT_EQ(rtrimmed(model.area().table().text(1)), "third");

  // Enter on the marked record is refused with its message.
  dlg.top->click();
  // Top then Down lands on row 1, which is AB2, the record marked deleted.
  QTest::keyClick(dlg.browse, Qt::Key_Down);
  bool edited = false;
  QTimer::singleShot(0, [&] {
    if (auto* d = dynamic_cast<CodeEditDialog*>(QApplication::activeModalWidget())) {
      edited = true;
      d->reject();
    }
  });
  QTest::keyClick(dlg.browse, Qt::Key_Return);
  // Exactly one message is shown, the marked-record text, and `edited` stays false: no edit dialog
  // opened.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, store::markedText());
  EXPECT_FALSE(edited);

  // "ล่าง&สุด" and "&บนสุด".
  dlg.bottom->click();
  // Bottom is row 2 of the three rows, and top is row 0.
  EXPECT_EQ(dlg.browse->currentIndex().row(), 2);
  dlg.top->click();
  EXPECT_EQ(dlg.browse->currentIndex().row(), 0);
}

TEST_F(CodeViews, EditDialogBindsItsFieldsAndSaves) {
  // The screen is opened first so the truck table is open for the edit model. Passing true to
  // CodeEdit gives the add title checked below.
  store::CodeScreen screen(venv.env, Mode::Maintain, 4);
  ASSERT_EQ(screen.open(""), store::CodeScreen::Opening::Show);
  store::CodeEdit model(venv.env, 4, true);
  CodeEditDialog dlg(model, venv);
  dlg.show();
  QApplication::setActiveWindow(&dlg);

  EXPECT_EQ(dlg.windowTitle(), T("  เพิ่มข้อมูลรหัสทะเบียนรถ"));
  const char* labels[] = {"&รหัสทะเบียนรถ", "&ชื่อทะเบียนรถ", "&คนขับรถ", "&น้ำหนักรถ", "&หมายเหตุ"};
  ASSERT_EQ(dlg.edits.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_NE(labelOf(&dlg, dlg.edits[i]), nullptr) << i;
    EXPECT_EQ(labelOf(&dlg, dlg.edits[i])->text(), T(labels[i]));
  }
  // The weight field's picture "99,999" holds the five digits typed later, 12345.
  EXPECT_EQ(dlg.edits[3]->picture(), "99,999");
  EXPECT_EQ(dlg.password, nullptr);
  std::vector<QWidget*> order(dlg.edits.begin(), dlg.edits.end());
  order.push_back(dlg.save);
  order.push_back(dlg.cancel);
  EXPECT_EQ(tabChain(dlg.edits[0], int(order.size())), order);

  // A code that exists keeps the focus; Enter moves from field to field.
  dlg.edits[0]->setFocus();
  // "ab1" becomes AB1, which already exists. Return is refused: the focus stays and the duplicate
  // message is shown once.
  QTest::keyClicks(dlg.edits[0], "ab1");
  QTest::keyClick(dlg.edits[0], Qt::Key_Return);
  EXPECT_TRUE(dlg.edits[0]->hasFocus());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, store::duplicateText());
  // The field is cleared first because keyClicks appends to the text already there.
  dlg.edits[0]->setText("");
  QTest::keyClicks(dlg.edits[0], "t9");
  QTest::keyClick(dlg.edits[0], Qt::Key_Return);
  EXPECT_TRUE(dlg.edits[1]->hasFocus());
  dlg.edits[1]->setText(QString::fromUtf8("รถใหม่"));
  QTest::keyClick(dlg.edits[1], Qt::Key_Return);
  QTest::keyClick(dlg.edits[2], Qt::Key_Return);
  QTest::keyClicks(dlg.edits[3], "12345");
  dlg.save->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);

  // The new record is read back through the screen's area. The seek goes through the index, the
  // Thai name is stored in code page 874, and recCount is 4 because it counts the deleted AB2.
  xbase::WorkArea& a = screen.area();
  ASSERT_TRUE(a.seek("T9"));
  EXPECT_EQ(rtrimmed(a.table().text(1)), cp874::fromUtf8("รถใหม่"));
  EXPECT_EQ(a.table().number(a.table().fieldIndex("WEIGHT")), 12345);
  EXPECT_EQ(a.recCount(), 4u);
}

TEST_F(CodeViews, MenuEntriesOpenTheirScreens) {
  // The department name is set here so that the third title is built from it.
  s.CSUBNAME = cp874::fromUtf8("หน่วยงาน");
  MainWindow w(s, rt, dialogs, sounds);
  installCodeScreens(w.model(), venv, &w);
  const std::pair<Command, const char*> entries[] = {
      {Command::PopCode1, "  ส่วนจัดการตารางรหัสบริษัท"},    {Command::PopCode2, "  ส่วนจัดการตารางรหัสสูตรการผสม"},
      {Command::PopCode3, "  ส่วนจัดการตารางรหัสหน่วยงาน"}, {Command::PopCode4, "  ส่วนจัดการตารางรหัสทะเบียนรถ"},
      {Command::PopCode5, "  ส่วนจัดการตารางรหัสพนักงาน"},   {Command::PopCode6, "  ส่วนจัดการตารางรหัสรายงาน"}};
  for (auto [command, title] : entries) {
    QString seen;
    // Each trigger blocks in its screen's modal loop. This timer reads the title and closes the
    // screen with Esc.
    QTimer::singleShot(0, [&] {
      if (auto* d = dynamic_cast<CodeScreenDialog*>(QApplication::activeModalWidget())) {
        seen = d->windowTitle();
        QTest::keyClick(d, Qt::Key_Escape);
      }
    });
    ASSERT_NE(w.menuAction(command), nullptr);
    w.menuAction(command)->trigger();
    EXPECT_EQ(seen, T(title));
    // After each screen closes, no "Company" area is left open in the workspace.
    EXPECT_TRUE(store.workspace().find("Company") == nullptr);
  }
  EXPECT_TRUE(dialogs.shown.empty()) << "no \"not available\" message";
}

TEST_F(CodeViews, WaitWindowNamesTheRecordAndGivesUp) {
  // A real Qt wait window is used here, so saving blocks until a button in that window is clicked.
  QtLockWait qtWait;
  store.setLockWait(&qtWait);
  store::CodeEnv env{store, s, rt, dialogs};
  store::CodeScreen screen(env, Mode::Maintain, 4);
  ASSERT_EQ(screen.open("C1"), store::CodeScreen::Opening::Show);
  // A second area locks C1's record, so the save must wait for it.
  auto other = xbase::WorkArea::open(dir + "TruckDt.DBF", "Other", false);
  other->goTo(screen.area().recno());
  ASSERT_TRUE(other->lockRecord());
  store::CodeEdit edit(env, 4, false);
  edit.values[1] = "changed";
  QString text;
  std::function<void()> poll;
  // `poll` is declared before it is assigned so the lambda can re-arm itself by reference every
  // 100 ms until the window is visible. It then reads the window's first label and clicks every
  // button in it.
  poll = [&] {
    QDialog* win = qtWait.window();
    if (!win || !win->isVisible()) {
      QTimer::singleShot(100, poll);
      return;
    }
    text = win->findChild<QLabel*>()->text();
    for (QPushButton* b : win->findChildren<QPushButton*>()) b->click();
  };
  QTimer::singleShot(100, poll);
  // Giving up ends the save with GaveUp. Record 3, C1, still reads "third" afterwards.
  EXPECT_EQ(edit.save(), store::CodeEdit::Saved::GaveUp);
  EXPECT_TRUE(text.contains(T("ทะเบียนรถ"))) << text.toStdString();
  EXPECT_TRUE(text.contains(T("ระเบียนที่ 3"))) << text.toStdString();
  EXPECT_FALSE(qtWait.window()->isVisible());
  screen.area().goTo(3);
  EXPECT_EQ(rtrimmed(screen.area().table().text(1)), "third");
}

TEST_F(CodeViews, EmployeeDialogOpensPasswordAndRightsOnItsRecord) {
  // ADMIN gets full rights; CLERK has an empty password and empty rights.
  ASSERT_TRUE(users::addUser(dir, "ADMIN", "boss", "secret", std::string(20, '6')));
  ASSERT_TRUE(users::addUser(dir, "CLERK", "clerk", "", ""));
  store::CodeScreen screen(venv.env, Mode::Maintain, 5);
  ASSERT_EQ(screen.open("CLERK"), store::CodeScreen::Opening::Show);
  store::CodeEdit model(venv.env, 5, false);
  // The area is put back on top after the screen's browse moved it, before the edit dialog is
  // built.
  screen.area().goTop();  // the browse moved the area meanwhile
  CodeEditDialog dlg(model, venv);
  ASSERT_NE(dlg.password, nullptr);
  ASSERT_NE(dlg.rights, nullptr);
  EXPECT_EQ(dlg.password->text(), T("ร&หัสผ่าน"));
  QString title;
  QTimer::singleShot(0, [&] {
    if (QWidget* d = QApplication::activeModalWidget()) {
      title = d->windowTitle();
      QTest::keyClick(d, Qt::Key_Escape);
    }
  });
  // The rights button opens a modal titled with the user's code and name, which is closed with
  // Esc.
  dlg.rights->click();
  EXPECT_EQ(title, "  CLERK : clerk");
  // With the eighth rights digit lowered to 5, the edit dialog is built without a password label.
  rt.CTRUSTEE[7] = '5';
  store::CodeEdit lower(venv.env, 5, false);
  CodeEditDialog plain(lower, venv);
  EXPECT_EQ(plain.password, nullptr);
}

TEST_F(CodeViews, ShowImageStretchesThePictureAndClosesOnAClick) {
  std::filesystem::create_directories(tmp / "IMAGE");
  std::filesystem::create_directories(tmp / "library");
  // Neither picture is 150×100. The red 30×20 one is scaled five times and the blue 10×10 one is
  // stretched, so the geometry check proves stretching for both.
  QPixmap red(30, 20), blue(10, 10);
  red.fill(Qt::red);
  blue.fill(Qt::blue);
  ASSERT_TRUE(red.save(QString::fromStdString((tmp / "IMAGE" / "truck.bmp").string()), "BMP"));
  ASSERT_TRUE(blue.save(QString::fromStdString((tmp / "library" / "noimage.bmp").string()), "BMP"));
  // " truck.bmp " has spaces around it and must still be found under IMAGE. "missing.bmp" falls
  // back to library/noimage.bmp, which is why blue is expected.
  for (auto [file, colour] : {std::pair{" truck.bmp ", QColor(Qt::red)}, {"missing.bmp", QColor(Qt::blue)}}) {
    bool seen = false;
    // The init-capture copies `colour` out of the structured binding into the lambda.
    SHOWIMAGE(s, file, "Truck", nullptr, [&, colour = colour](QDialog& d) {
      seen = true;
      EXPECT_EQ(d.windowTitle(), "  Truck");
      auto* pic = d.findChild<QLabel*>();
      ASSERT_NE(pic, nullptr);
      EXPECT_EQ(pic->geometry(), QRect(0, 0, 150, 100));
      EXPECT_EQ(pic->pixmap().toImage().pixelColor(0, 0), colour);
      QTest::mouseClick(pic, Qt::LeftButton);
      EXPECT_FALSE(d.isVisible());
    });
    EXPECT_TRUE(seen) << file;
  }
}

TEST_F(CodeViews, PickModeCloseBoxGivesTheOldTextBack) {
  std::string var = "A";
  int redraws = 0;
  // `var` is the caller's variable, and the lambda counts redraw requests.
  store::PickCaller caller{var, [&] { ++redraws; }, ""};
  QTimer::singleShot(0, [&] {
    if (auto* d = dynamic_cast<CodeScreenDialog*>(QApplication::activeModalWidget())) {
      EXPECT_EQ(d->filter->text(), "A");
      EXPECT_EQ(d->browse->currentIndex().row(), 0);
      d->close();
    }
  });
  // Closing with the close box returns false and leaves `var` as "A". It still asks for one
  // redraw.
  EXPECT_FALSE(POPCODE(venv, Mode::Pick, 4, "A", &caller));
  EXPECT_EQ(var, "A");
  EXPECT_EQ(redraws, 1);

  QTimer::singleShot(0, [&] {
    if (auto* d = dynamic_cast<CodeScreenDialog*>(QApplication::activeModalWidget())) {
      d->bottom->click();
      // Bottom is C1. The picked code may come back padded, so it is trimmed before the
      // comparison.
      QTest::keyClick(d->browse, Qt::Key_Return);  // Enter picks
    }
  });
  EXPECT_TRUE(POPCODE(venv, Mode::Pick, 4, "A", &caller));
  EXPECT_EQ(rtrimmed(var), "C1");
}

}  // namespace

namespace {

// Runs `cmd` through the shell and reads all of its output in 4096-byte chunks. If popen fails it
// returns an empty string and leaves `*status` untouched. Otherwise `*status` is pclose's raw wait
// status, where 0 means exit code 0.
std::string runCapture(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  if (status) *status = st;
  return out;
}

// A customer added through the screen of the demo installation is what the
// administrator's tools find: the dump by its index, the check sound, the
// Thai name in code page 874 on disk.
TEST(DemoInstallation, CustomerAddedThroughTheScreenIsFoundByTheTools) {
  test::qtApp();
  test::TempDir tmp;
  const std::string dir = (tmp / "demo").string();
  // KORVAN_BUILD_DIR is a string literal, so plain concatenation builds the program's path.
  const std::string admin = KORVAN_BUILD_DIR "/korvan-admin";
  int st = -1;
  // The demo installation is created with the admin tool before any screen is opened on it.
  runCapture(admin + " demo " + dir + " --password secret 2>&1", &st);
  ASSERT_EQ(st, 0);

  Settings s;
  s.CDRV1 = dir + "/";
  Runtime rt;
  rt.CTRUSTEE = std::string(20, '6');
  test::ScriptedDialogs dialogs;
  test::RecordingSounds sounds;
  store::TableStore store{dialogs};
  CodeViewEnv venv{{store, s, rt, dialogs}, sounds};
  const QString name = QString::fromUtf8("บริษัท คอนกรีตไทย จำกัด");

  bool added = false;
  // add->click blocks in the edit dialog, so the inner timer is queued first. It fills and saves
  // the new customer, then closes the screen so that POPCODE returns.
  QTimer::singleShot(0, [&] {
    auto* screen = dynamic_cast<CodeScreenDialog*>(QApplication::activeModalWidget());
    if (!screen) return;
    QTimer::singleShot(0, [&, screen] {
      if (auto* d = dynamic_cast<CodeEditDialog*>(QApplication::activeModalWidget())) {
        d->edits[0]->setText("TH001");
        d->edits[1]->setText(name);
        d->edits[2]->setText(QString::fromUtf8("99 ถนนพระราม 4"));
        d->save->click();
        added = d->result() == QDialog::Accepted;
      }
      screen->close();
    });
    screen->add->click();
  });
  // Table 1 is opened in Maintain mode; its files are the Company.DBF and Company.NTX checked
  // below.
  POPCODE(venv, Mode::Maintain, 1, "", nullptr);
  ASSERT_TRUE(added);
  EXPECT_EQ(store.workspace().find("Company"), nullptr) << "maintenance closed its tables";

  // The dump seeks TH001 through the index. Its output must contain the name in UTF-8, while the
  // raw DBF bytes must hold it in code page 874.
  const std::string dump = runCapture(admin + " dump " + dir + "/Company.DBF --index " + dir +
                                      "/Company.NTX --seek TH001 2>&1", &st);
  EXPECT_EQ(st, 0) << dump;
  EXPECT_NE(dump.find("TH001"), std::string::npos) << dump;
  EXPECT_NE(dump.find(name.toStdString()), std::string::npos) << dump;
  // The check runs from inside the installation so that the relative korvan.ini resolves.
  runCapture("cd " + dir + " && " + admin + " check korvan.ini 2>&1", &st);
  EXPECT_EQ(st, 0);
  EXPECT_NE(test::readBytes(dir + "/Company.DBF").find(cp874::fromUtf8("บริษัท คอนกรีตไทย จำกัด")), std::string::npos);
}

}  // namespace
