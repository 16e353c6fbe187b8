// The order screen's view driven as an operator drives it, offscreen, over
// real tables in a temporary directory.
#include <gtest/gtest.h>

#include <QTest>

#include "orders/order_fixture.h"
#include "support/qt_app.h"
#include "ui/orders_views.h"
#include "ui/qt_dialogs.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace korvan::orders {
namespace {

using testing::Installation;
using testing::TestClock;

QString T(const char* utf8) { return QString::fromUtf8(utf8); }

class OrderViews : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
  Installation inst;
  test::ScriptedDialogs dialogs;
  store::TableStore store{dialogs};
  xbase::Memvars vars;
  TestClock clock;

  void type(QWidget* w, const QString& text) {
    auto* e = static_cast<QLineEdit*>(w);
    e->setFocus();
    e->selectAll();
    e->insert(text);
  }
};

TEST_F(OrderViews, NewOrderEnteredAndSavedThroughTheScreen) {
  inst.settings.CSUBNAME = cp874::fromUtf8("หน่วยงาน");
  inst.setCounter(12);
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(6));
  ui::OrderScreenView view(model, dialogs);
  view.show();
  QApplication::setActiveWindow(&view);
  EXPECT_EQ(view.windowTitle(), T("  ส่วนบันทึกข้อมูลการทำงาน"));
  EXPECT_EQ(view.counter()->text(), "Rec.:0/0");
  EXPECT_EQ(view.status()->text(), T("ยังไม่ผสม"));
  EXPECT_EQ(view.field(FormField::Subcon)->accessibleName(), T("หน่วยงาน"));
  EXPECT_EQ(view.button(4)->accessibleName(), T("เพิ่มข้อมูล"));
  EXPECT_FALSE(view.button(8)->isEnabled());
  EXPECT_FALSE(view.field(FormField::Truck)->isEnabled());

  QTest::mouseClick(view.button(4), Qt::LeftButton);  // new
  EXPECT_EQ(view.field(FormField::DocNo)->text(), "000012");
  EXPECT_TRUE(view.field(FormField::Truck)->isEnabled());
  EXPECT_FALSE(view.field(FormField::DocNo)->isEnabled());
  EXPECT_TRUE(view.button(8)->isEnabled());
  EXPECT_FALSE(view.button(11)->isEnabled());
  view.reject();  // the screen cannot be closed while entering
  EXPECT_TRUE(view.isVisible());

  type(view.field(FormField::Truck), "t1");
  type(view.field(FormField::Company), "C1");
  type(view.field(FormField::Product), "F1");  // leaving the customer checks it
  type(view.field(FormField::Qty), "2");       // leaving the formula sets the price
  EXPECT_EQ(view.nameLabel(0)->text(), "Customer one");
  EXPECT_EQ(view.nameLabel(1)->text(), "Mix 240");
  type(view.field(FormField::Disc), "10%");
  view.field(FormField::VatRate)->setFocus();
  QTest::mouseClick(view.button(8), Qt::LeftButton);  // save
  EXPECT_EQ(model.CSTEP, 0);
  EXPECT_EQ(view.counter()->text(), "Rec.:1/1");
  EXPECT_EQ(view.field(FormField::DocNo)->text(), "000012");
  EXPECT_EQ(view.totalLabel()->text(), "1800.00");
  EXPECT_FALSE(view.field(FormField::Truck)->isEnabled());
  EXPECT_TRUE(view.button(11)->isEnabled());

  auto a = xbase::WorkArea::open(inst.d + "Data.DBF", "d", false, true);
  a->goTop();
  EXPECT_EQ(a->table().text(a->table().fieldIndex("TRUCK")).substr(0, 3), "T1 ");
  EXPECT_EQ(a->table().number(a->table().fieldIndex("AGG_1F")), 1600);
  EXPECT_EQ(a->table().number(a->table().fieldIndex("PRICE")), 1000);
  EXPECT_EQ(a->table().text(a->table().fieldIndex("INDENT")), orderKeyAt(clock.t));
}

TEST_F(OrderViews, LowTrustLevelOnlyMovesAndSearches) {
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(1));
  ui::OrderScreenView view(model, dialogs);
  for (int n : {0, 1, 2, 3, 7, 11}) EXPECT_TRUE(view.button(n)->isEnabled()) << n;
  for (int n : {4, 5, 6, 8, 9, 10}) EXPECT_FALSE(view.button(n)->isEnabled()) << n;
  EXPECT_FALSE(view.viewButton()->isEnabled());
  EXPECT_FALSE(view.runButton()->isEnabled());
}

TEST_F(OrderViews, MixDetailSavesChangedTargets) {
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(6));
  model.PROCEDIT(true);
  model.CTRUCK = "T1", model.CCOMPANY = "C1", model.CPRODUCT = "F1", model.CQTY = 1;
  ASSERT_TRUE(model.PROCSAVE());
  ui::MixDetailView dlg(model);
  EXPECT_EQ(dlg.target(0)->text().remove(','), "800");
  EXPECT_TRUE(dlg.target(0)->isEnabled());
  dlg.target(0)->setText("750");
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  model.PRODISP();
  EXPECT_EQ(model.CF[0], 750);
}

}  // namespace
}  // namespace korvan::orders
