// The settings dialog, the file maintenance dialogs, the font choice, the
// calendar and the text editor driven offscreen through their widgets.
#include <sys/wait.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/config.h"
#include "platform/ini_file.h"
#include "store/layouts.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/admin/maintenance_views.h"
#include "ui/admin/settings_views.h"
#include "ui/admin/tool_views.h"
#include "ui/qt_dialogs.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

namespace korvan::ui {
namespace {

using test::ScriptedDialogs;
using test::TempDir;

// Made once on the first call; every test calls it before building a widget, because Qt widgets
// need an application object to exist. The argument count and array are static because the
// application keeps referring to them for as long as it lives.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test_admin_views";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own objects must not outlive it at exit.
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Typed and left with Enter (Thai text is set: the test library types ASCII only).
void type(QLineEdit* e, const QString& text) {
  // Selecting first makes the typed text replace what the field holds instead of adding to it.
  e->selectAll();
  bool ascii = true;
  // One character at or above 128 is enough to set the whole text directly rather than type it.
  for (QChar c : text) ascii = ascii && c.unicode() < 128;
  if (ascii)
    QTest::keyClicks(e, text);
  else
    e->setText(text);
  // Return is what commits the field, so the setting changes only after this key.
  QTest::keyClick(e, Qt::Key_Return);
}

TEST(SettingsDialogView, TabsLabelsAndFieldsBindToTheSettingsAndTheFile) {
  app();
  TempDir tmp;
  // The file sits in a fresh temporary directory, so the loaded settings are whatever loadSettings
  // gives for this path; the tolerance check below relies on them.
  const std::string config = (tmp / "korvan.ini").string();
  ScriptedDialogs dialogs;
  Settings s;
  loadSettings(config, s, dialogs);
  SettingsDialogModel model(s, config, dialogs, nullptr);
  SettingsDialogView view(model);
  view.show();
  ASSERT_EQ(view.tabs()->count(), 3);
  EXPECT_EQ(view.tabs()->tabText(0), "&Path");
  EXPECT_EQ(view.tabs()->tabText(2), "&Setting");
  EXPECT_EQ(view.windowTitle(), QString::fromUtf8("  ส่วนการกำหนดค่าตัวแปรต่างๆ"));
  // Every field is reachable by its Thai label.
  for (QLabel* l : view.findChildren<QLabel*>())
    if (l->buddy()) {
      EXPECT_FALSE(l->buddy()->accessibleName().isEmpty());
    }
  // Fields are looked up by the name of the setting they bind, here the backup path.
  QLineEdit* backup = view.edit("CDRV3");
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->accessibleName(), QString::fromUtf8("สำเนา"));
  type(backup, ".\\backup\\");
  // Lowercase input comes back uppercase, both in the setting and in the field.
  EXPECT_EQ(s.CDRV3, ".\\BACKUP\\");
  EXPECT_EQ(backup->text().trimmed(), ".\\BACKUP\\");
  type(backup, ".\\nowhere");
  // The refused path leaves the earlier value in place, and the field carries a refused property
  // instead.
  EXPECT_EQ(s.CDRV3, ".\\BACKUP\\");  // refused
  EXPECT_TRUE(backup->property("refused").toBool());
  view.tabs()->setCurrentIndex(2);
  type(view.edit("VDLYCMT"), "25");
  EXPECT_EQ(s.VDLYCMT, 25);
  EXPECT_EQ(view.edit("VTOLCMT")->text(), "1") << "the tolerances show their defaults";
  type(view.edit("VTOLADD"), "2.5");
  EXPECT_EQ(s.VTOLADD, 2.5);
  type(view.edit("CSUBNAME"), QString::fromUtf8("หน้างาน"));
  EXPECT_TRUE(view.isVisible());  // Enter leaves a field, it does not close the dialog
  QTest::mouseClick(view.okButton(), Qt::LeftButton);
  EXPECT_FALSE(view.isVisible());
  // OK writes the settings to the file, each under its own section; the Thai site name is stored
  // as code page 874 bytes, not UTF-8.
  EXPECT_EQ(ini::readKey(config, "Set", "DlyCmt"), "25");
  EXPECT_EQ(ini::readKey(config, "Set", "TolAdd"), "2.5");
  EXPECT_EQ(ini::readKey(config, "Var", "Subcon"), cp874::fromUtf8("หน้างาน"));
  EXPECT_EQ(ini::readKey(config, "Path", "BackUp"), ".\\BACKUP\\");
}

TEST(IndexDialogView, BoxesBindAndStartPacksTheTickedTables) {
  app();
  TempDir tmp;
  const std::string dir = tmp.path().string() + "/";
  store::createInstallation(dir, dir);
  {
    auto c = xbase::WorkArea::open(xbase::findFileNoCase(dir + "Company.DBF"), "C", true);
    c->append(false);
    c->table().setText(0, "GONE");
    c->deleteRecord();
    c->commit();
  }
  Settings s;
  // Both data paths point at the temporary installation made above.
  s.CDRV1 = s.CDRV2 = dir;
  s.CSUBNAME = cp874::fromUtf8("หน้างาน");
  ScriptedDialogs dialogs;
  admin::MaintenanceFeedback quiet;
  store::TableStore store(dialogs);
  admin::Maintenance m{store, dialogs, s, quiet, 1};
  admin::IndexModel model(m);
  IndexDialogView view(model);
  view.show();
  EXPECT_EQ(view.box(3)->text(), QString::fromUtf8("ข้อมูลตารางรหัสหน้างาน"));
  EXPECT_EQ(view.status()->text(), QString::fromUtf8("ส่วนบำรุงรักษาแฟ้ม"));
  for (int i = 0; i < admin::IndexModel::kBoxes; ++i) EXPECT_TRUE(view.box(i)->isChecked());
  // Clicking every box except box 1 unticks them, so only box 1 stays ticked; the status text and
  // the record count below tie that box to Company.DBF.
  for (int i = 0; i < admin::IndexModel::kBoxes; ++i)
    if (i != 1) view.box(i)->click();
  EXPECT_FALSE(model.ticked[0]);
  EXPECT_TRUE(model.ticked[1]);
  QTest::mouseClick(view.startButton(), Qt::LeftButton);
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(view.status()->text(), QString::fromUtf8("แฟ้ม COMPANY.DBF"));
  auto c = xbase::WorkArea::open(xbase::findFileNoCase(dir + "Company.DBF"), "C", false);
  EXPECT_EQ(c->recCount(), 0u);
  // The job shows no message, not even on success.
  EXPECT_TRUE(dialogs.shown.empty());
}

// A demo installation laid out by korvan-admin: three orders of today.
class DemoInstallation : public ::testing::Test {
 protected:
  // Builds the demo with the admin tool through the shell, fails the test unless the tool exits
  // with status 0, then reads the settings from the installation's ini.
  void SetUp() override {
    app();
    const std::string cmd = KORVAN_BUILD_DIR "/korvan-admin demo " + (tmp / "inst").string() + " --password demo >/dev/null";
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    dir = (tmp / "inst").string() + "/";
    ASSERT_TRUE(readSettings(dir + "korvan.ini", s));
  }
  // A file that cannot be opened counts as zero records, so a count of zero does not show whether
  // the file exists.
  uint32_t records(const std::string& file) {
    auto a = xbase::WorkArea::open(xbase::findFileNoCase(file), "T", false);
    return a ? a->recCount() : 0;
  }
  TempDir tmp;
  std::string dir;
  Settings s;
  ScriptedDialogs dialogs;
  // Declared after dialogs, so dialogs is constructed before the store that takes it, because
  // members are built in declaration order.
  store::TableStore store{dialogs};
};

TEST_F(DemoInstallation, BackupDialogRefusesABadNameAndCopiesTheRangeUnderTheWaitWindow) {
  QtMaintenanceFeedback feedback(s, nullptr, nullptr);
  std::vector<QString> waits;
  // Records the title and the accessible name of each wait window, joined by a bar.
  feedback.onWait = [&](QWidget* w) { waits.push_back(w->windowTitle() + "|" + w->accessibleName()); };
  admin::Maintenance m{store, dialogs, s, feedback, 1};
  admin::BackupModel model(m, fromQDate(QDate::currentDate()));
  BackupDialogView view(model);
  view.show();
  EXPECT_EQ(view.windowTitle(), QString::fromUtf8("  ทำสำเนาข้อมูลการทำงาน"));
  EXPECT_EQ(view.fromEdit()->text(), QDate::currentDate().toString("dd/MM/yyyy"));
  EXPECT_EQ(view.nameEdit()->accessibleName(), QString::fromUtf8("ชื่อแฟ้ม"));
  // A name with a point is refused: the dialog stays, nothing is written.
  view.nameEdit()->setFocus();
  QTest::keyClicks(view.nameEdit(), "a.b");
  EXPECT_EQ(view.nameEdit()->text(), "A.B");
  QTest::mouseClick(view.okButton(), Qt::LeftButton);
  EXPECT_TRUE(view.isVisible());
  // The name with a point keeps the dialog open and writes no backup file under that name.
  EXPECT_FALSE(std::filesystem::exists(dir + "BACKUP/A.B1.dbf"));
  // An empty start date is refused too.
  view.fromEdit()->clear();
  QTest::mouseClick(view.okButton(), Qt::LeftButton);
  EXPECT_TRUE(view.isVisible());
  EXPECT_TRUE(dialogs.shown.empty());

  // The range from yesterday to today covers the demo's three orders, which are all dated today.
  view.fromEdit()->setText(QDate::currentDate().addDays(-1).toString("dd/MM/yyyy"));
  view.nameEdit()->selectAll();
  QTest::keyClicks(view.nameEdit(), "dec26");
  QTest::keyClick(view.nameEdit(), Qt::Key_Return);  // Enter is "&ตกลง"
  EXPECT_FALSE(view.isVisible());
  // The first backup file holds the three orders and the second holds none; two wait windows are
  // opened in all.
  EXPECT_EQ(records(dir + "BACKUP/DEC261.dbf"), 3u);
  EXPECT_EQ(records(dir + "BACKUP/DEC262.dbf"), 0u);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0], QString::fromUtf8("  ส่วนทำสำเนาข้อมูลการทำงาน|ข้อมูลการทำงาน"));
  EXPECT_FALSE(feedback.waitWindow());  // closed when the job ended
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, TH("เสร็จสิ้นการทำงาน"));
}

TEST_F(DemoInstallation, DeleteDialogAsksSaysWhatPackingRemovesAndDeletesTheRange) {
  QtMaintenanceFeedback feedback(s, nullptr, nullptr);
  admin::Maintenance m{store, dialogs, s, feedback, 1};
  admin::DeleteModel model(m, fromQDate(QDate::currentDate()));
  // The two yes answers are given in turn, first to confirm() and then to the questions asked
  // after OK; three questions are recorded in all.
  dialogs.yesNoAnswers = {true, true};
  ASSERT_TRUE(model.confirm());
  DeleteDialogView view(model);
  view.show();
  EXPECT_EQ(view.windowTitle(), QString::fromUtf8("  ส่วนการลบข้อมูล"));
  // The delete dialog has no file name field.
  EXPECT_FALSE(view.nameEdit());
  QTest::mouseClick(view.okButton(), Qt::LeftButton);
  EXPECT_FALSE(view.isVisible());
  ASSERT_EQ(dialogs.questions.size(), 3u);
  // The confirmation says that records marked deleted outside the range go too.
  EXPECT_NE(qt(dialogs.questions[1].text).indexOf(QString::fromUtf8("นอกช่วงวันที่")), -1);
  EXPECT_EQ(records(dir + "Data.DBF"), 0u);
}

TEST(FontSelectView, ListsThaiFacesSaysWhichStandsInAndWritesTheChoice) {
  app();
  TempDir tmp;
  const std::string config = (tmp / "korvan.ini").string();
  ScriptedDialogs dialogs;
  Settings s;
  loadSettings(config, s, dialogs);
  const std::vector<std::string> thai = installedThaiFaces();
  ASSERT_FALSE(thai.empty()) << "no Thai font installed";
  EXPECT_EQ(thai.front(), "Loma");  // the first face printing falls back on
  // The stored height is the shown point size times 1.5, made negative: 14 pt gives -21, and 12 pt
  // gives -18.
  ASSERT_EQ(s.NFONTRATIO, 1.5);  // stored height = shown height x 1.5, negative
  // Slot 4 decides both the ini keys (Font4, Height4) and the settings entry CFONT[4].
  FontSelectModel model(s, config, 4, thai);
  {
    FontSelectView view(model, 4);
    view.show();
    EXPECT_EQ(view.windowTitle(), QString::fromUtf8("อักษรเอกสาร 1"));
    // The configured face is not installed here: the dialog says which one is used.
    EXPECT_TRUE(view.note()->isVisible());
    EXPECT_NE(view.note()->text().indexOf("EucrosiaUPC"), -1);
    EXPECT_NE(view.note()->text().indexOf("Loma"), -1);
    EXPECT_EQ(view.currentFont().family(), "Loma");
    // Every face the dialog lists draws Thai.
    const QStringList thaiFamilies = QFontDatabase::families(QFontDatabase::Thai);
    bool sawFamilyList = false;
    // The family list is told apart from the other item views because one of its rows reads Loma;
    // each row of it must be a family that Qt lists for Thai.
    for (QAbstractItemView* list : view.findChildren<QAbstractItemView*>()) {
      const int rows = list->model()->rowCount();
      bool families = false;
      for (int r = 0; r < rows; ++r) families = families || list->model()->index(r, 0).data().toString() == "Loma";
      if (!families) continue;
      sawFamilyList = true;
      for (int r = 0; r < rows; ++r)
        EXPECT_TRUE(thaiFamilies.contains(list->model()->index(r, 0).data().toString()))
            << list->model()->index(r, 0).data().toString().toStdString();
    }
    EXPECT_TRUE(sawFamilyList);
    QFont bigger("Loma");
    bigger.setPointSize(14);
    view.setCurrentFont(bigger);
    auto* box = view.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(box);
    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
  }
  // The stand-in face confirmed: new size, the configured name kept.
  EXPECT_EQ(ini::readKey(config, "Font", "Font4"), "EucrosiaUPC");
  EXPECT_EQ(ini::readKey(config, "Font", "Height4"), "-21");
  {
    // The second view confirms Garuda through accept(), so both the settings and the file take the
    // new name.
    FontSelectView view(model, 4);
    view.show();
    QFont garuda("Garuda");
    garuda.setPointSize(12);
    view.setCurrentFont(garuda);
    view.accept();
  }
  EXPECT_EQ(s.CFONT[4], "Garuda");
  EXPECT_EQ(ini::readKey(config, "Font", "Font4"), "Garuda");
  {
    FontSelectView view(model, 4);
    view.show();
    // The note stays hidden here, because Garuda, now the configured face, is expected to be
    // installed.
    EXPECT_FALSE(view.note()->isVisible());
    QFont other("Norasi");
    other.setPointSize(20);
    view.setCurrentFont(other);
    QTest::keyClick(&view, Qt::Key_Escape);  // cancelled: nothing changes
  }
  EXPECT_EQ(ini::readKey(config, "Font", "Font4"), "Garuda");
  // Escape leaves the height from Garuda at 12 pt, which is 12 x 1.5 = 18, stored as -18; Norasi
  // at 20 is not written.
  EXPECT_EQ(ini::readKey(config, "Font", "Height4"), "-18");
}

TEST(DateSetView, PickedDayGoesToTheSystemAndARefusalIsShownInThai) {
  app();
  ScriptedDialogs dialogs;
  std::vector<Date> asked;
  DateSetModel model(dialogs, platform::defaultEnv(), [&](Date d) {
    asked.push_back(d);
    return platform::DateChange{false, "Operation not permitted"};
  });
  {
    DateSetView view(model);
    view.show();
    EXPECT_EQ(view.calendar()->selectedDate(), QDate::currentDate());
    // With today's date selected, Return closes the view without calling the setter.
    QTest::keyClick(view.calendar(), Qt::Key_Return);  // today: nothing to set
    EXPECT_FALSE(view.isVisible());
  }
  EXPECT_TRUE(asked.empty());
  {
    DateSetView view(model);
    view.show();
    view.calendar()->setSelectedDate(QDate::currentDate().addDays(1));
    QTest::mouseClick(view.okButton(), Qt::LeftButton);
    // The system refused the date, so the view reports no change, and the refusal appears as a
    // Stop message that quotes the system's text.
    EXPECT_FALSE(view.changed());
  }
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(toQDate(asked[0]), QDate::currentDate().addDays(1));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Stop);
  EXPECT_NE(dialogs.shown[0].text.find("Operation not permitted"), std::string::npos);
}

// Reads the whole file unchanged; if the file cannot be opened the result is empty.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(TextEditView, SavesCodePage874AndKeepsTheDialogOpenOnACharacterItCannotHold) {
  app();
  TempDir tmp;
  const std::string path = (tmp / "Ticket.txt").string();
  {
    std::ofstream out(path, std::ios::binary);
    // The file is written in code page 874, with CRLF line ends and a trailing 0x1A end byte; the
    // editor shows it with LF line ends and no 0x1A.
    out << TH("หัวเอกสาร") << "\r\nline 2\r\n\x1A";
  }
  ScriptedDialogs dialogs;
  Settings s;
  TextEditModel model(dialogs, s);
  model.openPath(path);
  TextEditView view(model);
  view.show();
  EXPECT_EQ(view.windowTitle(), QString::fromStdString(path));
  EXPECT_EQ(view.editor()->toPlainText(), QString::fromUtf8("หัวเอกสาร\nline 2\n"));
  const std::string before = fileBytes(path);
  view.editor()->moveCursor(QTextCursor::End);
  // This character has no code page 874 byte, so saving is refused: the file keeps its bytes, the
  // view stays open, and the message names the code point.
  view.editor()->insertPlainText(QString::fromUtf8("中"));
  QTest::mouseClick(view.saveButton(), Qt::LeftButton);
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(fileBytes(path), before);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_NE(dialogs.shown[0].text.find("U+4E2D"), std::string::npos);
  view.editor()->textCursor().deletePreviousChar();
  view.editor()->setFocus();
  QTest::keyClicks(view.editor(), "line 3");
  QTest::mouseClick(view.saveButton(), Qt::LeftButton);
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(fileBytes(path), TH("หัวเอกสาร") + "\r\nline 2\r\nline 3\x1A");
}

}  // namespace
}  // namespace korvan::ui
