// An order entered on the order screen of a demo installation, as an operator
// enters it, is what the administrator's tools find and what the plant runs:
// korvan-admin dump shows it, korvan-admin run batches it against
// korvan-plantsim on a pseudo-terminal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "app/config.h"
#include "orders/order_screen.h"
#include "platform/ini_file.h"
#include "support/qt_app.h"
#include "support/scripted_dialogs.h"
#include "support/quick_demo.h"
#include "support/simulator_process.h"
#include "support/temp_dir.h"
#include "ui/orders_views.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

namespace korvan {
namespace {

using orders::FormField;


// Replaces the whole text without key events. setFocus comes first, so the field the focus leaves
// runs its checks, for example the customer being checked when the product is typed. The
// static_cast assumes the widget is a QLineEdit.
void type(QWidget* w, const QString& text) {
  auto* e = static_cast<QLineEdit*>(w);
  e->setFocus();
  e->selectAll();
  e->insert(text);
}

double number(xbase::WorkArea& a, const char* field) { return a.table().number(a.table().fieldIndex(field)); }
// Returns the field's raw text with its padding, which is why callers take substr before
// comparing.
std::string text(xbase::WorkArea& a, const char* field) { return a.table().text(a.table().fieldIndex(field)); }


TEST(OrderOnTheDemoInstallation, EnteredOnTheScreenDumpedAndRunToItsEnd) {
  test::qtApp();
  test::TempDir tmp;
  const std::string dir = test::quickDemo(tmp.path());
  ASSERT_FALSE(dir.empty());
  const std::string ini = dir + "/korvan.ini";
  Settings s;
  ASSERT_TRUE(readSettings(cp874::fromUtf8(ini), s));
  // With moisture on, the "3,5" in the fourth remark corrects the aggregates and the water.
  ASSERT_EQ(s.CMOIST, "1");
  Runtime rt;
  rt.CUSER = "ADMIN";
  rt.CTRUSTEE = std::string(20, '6');

  // The operator's side: new, truck, customer, formula, moisture, one m³, save.
  std::string docNo, key;
  {
    test::ScriptedDialogs dialogs;
    store::TableStore store{dialogs};
    xbase::Memvars vars;
    orders::OrderScreen model(store, dialogs, s, rt, vars);
    ASSERT_TRUE(model.open(6));
    // The demo holds three orders, so the new one becomes number 000004.
    EXPECT_EQ(model.CRECP, "Rec.:3/3");
    ui::OrderScreenView view(model, dialogs);
    view.show();
    QApplication::setActiveWindow(&view);
    QTest::mouseClick(view.button(ui::OrderButton::New), Qt::LeftButton);
    docNo = view.field(FormField::DocNo)->text().toStdString();
    EXPECT_EQ(docNo, "000004");
    type(view.field(FormField::Truck), "trk-02");
    type(view.field(FormField::Company), "CUS003");
    type(view.field(FormField::Product), "C240");
    type(view.field(FormField::Subcon), "SITE01");
    type(view.field(FormField::Remark4), "3,5");
    type(view.field(FormField::Qty), "1");
    // Moving the focus to Price leaves Qty; after that the formula's name and price are filled in.
    view.field(FormField::Price)->setFocus();
    EXPECT_EQ(view.nameLabel(1)->text(), QString::fromUtf8("คอนกรีต 240 กก./ตร.ซม."));
    EXPECT_EQ(view.field(FormField::Price)->text().remove(','), "1950.00");
    QTest::mouseClick(view.button(ui::OrderButton::Save), Qt::LeftButton);
    // CSTEP 0 means the save went through. Otherwise the last message shown is printed.
    EXPECT_EQ(model.CSTEP, 0) << (dialogs.shown.empty() ? "" : dialogs.shown.back().text);
    // The demo's orders are stamped minutes apart from now on: the new one
    // sorts among them by its time.
    EXPECT_TRUE(view.counter()->text().endsWith("/4")) << view.counter()->text().toStdString();
    EXPECT_EQ(view.status()->text(), QString::fromUtf8("ยังไม่ผสม"));
    model.close();
  }

  // Stored with its number, its own key and the targets of the formula with
  // 3 % and 5 % of moisture on the aggregates taken off the water.
  {
    auto data = xbase::WorkArea::open(dir + "/Data.DBF", "Data", false, true);
    data->addIndex(dir + "/data.NTX");
    data->goTo(4);
    ASSERT_EQ(text(*data, "DOC_NO").substr(0, 6), docNo);
    key = text(*data, "INDENT");
    // The key has no spaces and belongs to no other record.
    EXPECT_EQ(key.find(' '), std::string::npos) << key;
    for (data->goTop(); !data->eof(); data->skip(1))
      if (data->recno() != 4) {
        EXPECT_NE(text(*data, "INDENT"), key);
      }
    data->goTo(4);
    EXPECT_EQ(text(*data, "TRUCK").substr(0, 6), "TRK-02");
    EXPECT_EQ(text(*data, "STAFF").substr(0, 5), "ADMIN");
    // The aggregates rise by their moisture and the water loses that amount. Worked: 780 × 1.03 =
    // 803.40, 1020 × 1.05 = 1071.00, and 185 − 23.4 − 51 = 110.60; these are the strings looked
    // for in the dump.
    EXPECT_NEAR(number(*data, "AGG_1F"), 780 * 1.03, 1e-6);
    EXPECT_NEAR(number(*data, "AGG_2F"), 1020 * 1.05, 1e-6);
    EXPECT_NEAR(number(*data, "WAT_1F"), 185 - 780 * 0.03 - 1020 * 0.05, 1e-6);
    EXPECT_NEAR(number(*data, "CEM_1F"), 320, 1e-6);
    EXPECT_NEAR(number(*data, "ADD_1F"), 3, 1e-6);
    EXPECT_EQ(number(*data, "MIXED"), 0);
  }
  const test::ShellResult dump =
      test::runShell(test::kAdminProgram + " dump " + dir + "/Data.DBF --index " + dir + "/data.NTX 2>&1");
  ASSERT_EQ(dump.status, 0) << dump.out;
  // The new row is found by its record number 4 followed by the document number.
  const std::size_t row = dump.out.find("\n4,," + docNo + ",");
  ASSERT_NE(row, std::string::npos) << dump.out;
  const std::string line = dump.out.substr(row + 1, dump.out.find('\n', row + 1) - row - 1);
  for (const std::string& want : {std::string("TRK-02"), std::string("CUS003"), std::string("C240"),
                                  std::string("803.40"), std::string("1071.00"), std::string("110.60"), key})
    EXPECT_NE(line.find(want), std::string::npos) << want << " in " << line;

  // The plant runs it: one batch of one m³.
  test::SimulatorProcess sim(ini, dir + "/plant-link", test::kQuickPlant);
  ASSERT_TRUE(sim.ready());
  // timeout sends SIGTERM after 200 s and SIGKILL 10 s later. Stdin comes from /dev/null so the
  // run cannot wait for input.
  const test::ShellResult run = test::runShell("timeout -k 10 200 " + test::kAdminProgram + " run " + ini + " " + docNo +
                                               " < /dev/null 2>&1");
  sim.stop();
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("run completed"), std::string::npos) << run.out;

  auto data = xbase::WorkArea::open(dir + "/Data.DBF", "Data", false, true);
  data->goTo(4);
  EXPECT_EQ(number(*data, "MIXED"), 1);
  // The actual cement may differ from 320 by 3 kg plus 2 %, which gives a band of ±9.4 kg.
  EXPECT_NEAR(number(*data, "CEM_1A"), 320, 3 + 320 * 0.02);
  auto detail = xbase::WorkArea::open(dir + "/Detail.DBF", "Detail", false, true);
  detail->addIndex(dir + "/detail.NTX");
  int batches = 0;
  double cement = 0;
  // Walks the detail index from the order's key while INDENT still matches. It counts the batches
  // and sums their cement, which must equal the order's total within 0.02.
  for (detail->seek(key); !detail->eof() && text(*detail, "INDENT") == key; detail->skip(1)) {
    ++batches;
    cement += number(*detail, "CEM_1A");
  }
  EXPECT_EQ(batches, 1);
  EXPECT_NEAR(cement, number(*data, "CEM_1A"), 0.02);
}

}  // namespace
}  // namespace korvan
