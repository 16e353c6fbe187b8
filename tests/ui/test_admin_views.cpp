// The settings dialog and the pack-and-re-index dialog driven offscreen
// through their widgets.
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app/config.h"
#include "platform/ini_file.h"
#include "store/layouts.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/admin/settings_views.h"
#include "ui/qt_dialogs.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

namespace korvan::ui {
namespace {

using test::ScriptedDialogs;
using test::TempDir;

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
  e->selectAll();
  bool ascii = true;
  for (QChar c : text) ascii = ascii && c.unicode() < 128;
  if (ascii)
    QTest::keyClicks(e, text);
  else
    e->setText(text);
  QTest::keyClick(e, Qt::Key_Return);
}

TEST(SettingsDialogView, TabsLabelsAndFieldsBindToTheSettingsAndTheFile) {
  app();
  TempDir tmp;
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
  QLineEdit* backup = view.edit("CDRV3");
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->accessibleName(), QString::fromUtf8("สำเนา"));
  type(backup, ".\\backup\\");
  EXPECT_EQ(s.CDRV3, ".\\BACKUP\\");
  EXPECT_EQ(backup->text().trimmed(), ".\\BACKUP\\");
  type(backup, ".\\nowhere");
  EXPECT_EQ(s.CDRV3, ".\\BACKUP\\");  // refused
  EXPECT_TRUE(backup->property("refused").toBool());
  view.tabs()->setCurrentIndex(2);
  type(view.edit("VDLYCMT"), "25");
  EXPECT_EQ(s.VDLYCMT, 25);
  type(view.edit("CSUBNAME"), QString::fromUtf8("หน้างาน"));
  EXPECT_TRUE(view.isVisible());  // Enter leaves a field, it does not close the dialog
  QTest::mouseClick(view.okButton(), Qt::LeftButton);
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(ini::readKey(config, "Set", "DlyCmt"), "25");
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
  for (int i = 0; i < admin::IndexModel::kBoxes; ++i)
    if (i != 1) view.box(i)->click();
  EXPECT_FALSE(model.ticked[0]);
  EXPECT_TRUE(model.ticked[1]);
  QTest::mouseClick(view.startButton(), Qt::LeftButton);
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(view.status()->text(), QString::fromUtf8("แฟ้ม COMPANY.DBF"));
  auto c = xbase::WorkArea::open(xbase::findFileNoCase(dir + "Company.DBF"), "C", false);
  EXPECT_EQ(c->recCount(), 0u);
  EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
}  // namespace korvan::ui
