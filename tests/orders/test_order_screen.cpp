/*
 * Tests the order screen and the helpers it saves with: targets from a formula corrected for
 * moisture, and amounts with discount and VAT. The Screen fixture builds an OrderScreen over a
 * test installation and drives it as the form does. PROCEDIT opens an edit, fields are set and
 * checked with leaveField, PROCSAVE writes, PRODISP refreshes the shown values and buttons, and
 * PROCMOVE moves. Further tests cover batch rows, deletion and recall, search, and records held by
 * another station. They also cover what a second reader sees while the screen writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/amounts.h"
#include "order_fixture.h"
#include "orders/order_screen.h"
#include "support/fake_env.h"
#include "support/scripted_wait.h"
#include "xbase/expr/expr.h"

namespace korvan::orders {
namespace {

using testing::Installation;
using testing::TestClock;

TEST(Targets, MoistureModes) {
  // Per-unit targets of 800 for agg 1, 300 for cement and 180 for water, taken for a quantity of
  // 2.
  Materials f{};
  f[0] = 800;
  f[4] = 300;
  f[8] = 180;
  struct Case {
    const char* mode;
    const char* remark4;
    double agg1, water;
  } cases[] = {
      {"1", "5,0,0,0", 1680, 280},  // the moisture added to the aggregate is taken from the water
      {"2", "10", 1600, 324},
      {"1", "", 1600, 360},
      {"1", "50", 2400, 0},  // never below 0
      {"2", "150", 1600, 0},
      {"0", "5", 1600, 360},
  };
  // Mode 1 takes the first number in remark4 as a percentage added to agg 1 and taken from the
  // water: 5% of 1600 is 80, giving 1680 and 360 − 80 = 280. Mode 2 takes the percentage from the
  // water alone: 360 − 10% = 324. Mode 0 changes nothing.
  for (const Case& c : cases) {
    const Materials t = orderTargets(f, 2, c.mode, c.remark4);
    EXPECT_DOUBLE_EQ(t[0], c.agg1) << c.mode << " " << c.remark4;
    EXPECT_DOUBLE_EQ(t[8], c.water) << c.mode << " " << c.remark4;
    EXPECT_DOUBLE_EQ(t[4], 600);  // cement is never corrected
  }
}

TEST(Amounts, DiscountAndVatRoundedAsTheTicketPrints) {
  struct Case {
    double qty, price;
    const char* disc;
    double vat, amount, amvat, total;
  } cases[] = {
      {10, 1000, "10%", 7, 10000, 630, 9630},
      {1.333, 3, "", 7, 4.0, 0.28, 4.28},      // 3.999 shows as 4.00, VAT on 4.00
      {2.5, 1234.5, "5%+3", 7, 3086.25, 205.03, 3133.97},
      {1, 0.05, "", 7, 0.05, 0.0, 0.05},  // 0.0035 rounds to 0.00
  };
  // For "5%+3" the discount is 5% of 3086.25 plus 3, about 157.31. VAT of 7% on the rest rounds to
  // 205.03, and the total is 3133.97.
  for (const Case& c : cases) {
    const Amounts a = orderAmounts(c.qty, c.price, c.disc, c.vat);
    EXPECT_DOUBLE_EQ(a.CAMOUNT, c.amount);
    EXPECT_DOUBLE_EQ(a.CAMVAT, c.amvat);
    EXPECT_DOUBLE_EQ(a.CTOTAL, c.total);
    // The total must equal the rounded sum of the parts, so the printed lines never disagree by a
    // cent.
    EXPECT_DOUBLE_EQ(a.CTOTAL, XROUND(a.CAMOUNT - a.CDISCOUNT + a.CAMVAT, 2));
  }
}

// Each test gets a fresh installation, dialogs that record what they show and a store over them.
// The screen is built only in open, so a test can change settings or the counter first.
class Screen : public ::testing::Test {
 protected:
  Installation inst;
  test::ScriptedDialogs dialogs;
  store::TableStore store{dialogs};
  xbase::Memvars vars;
  TestClock clock;
  std::unique_ptr<OrderScreen> screen;

  void open(int level) {
    screen = std::make_unique<OrderScreen>(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
    ASSERT_TRUE(screen->open(level));
  }
  // A new order through the form, saved.
  void enter(double qty = 2, const std::string& remark4 = "") {
    // Each entered order is a minute later, so each gets its own key from the clock.
    clock.t += std::chrono::seconds(60);
    // Each field is left through leaveField as the form does, so lookups and upper-casing run
    // before the save.
    screen->PROCEDIT(true);
    screen->CTRUCK = "T1";
    ASSERT_TRUE(screen->leaveField(FormField::Truck));
    screen->CCOMPANY = "c1";
    ASSERT_TRUE(screen->leaveField(FormField::Company));
    screen->CPRODUCT = "F1";
    ASSERT_TRUE(screen->leaveField(FormField::Product));
    screen->CREMARK4 = remark4;
    screen->CQTY = qty;
    ASSERT_TRUE(screen->leaveField(FormField::Qty));
    ASSERT_TRUE(screen->PROCSAVE());
  }
  // The data table's current record is the one the store is on after the last move or save.
  xbase::Table& order() { return store.workspace().find("data")->table(); }
  double field(const char* name) { return order().number(order().fieldIndex(name)); }
  std::string text(const char* name) { return order().text(order().fieldIndex(name)); }
};

TEST_F(Screen, EmptyTableOffersOnlyNewMovingAndSearch) {
  open(3);
  EXPECT_EQ(screen->CRECP, "Rec.:0/0");
  EXPECT_EQ(screen->CSTAT, TH("ยังไม่ผสม"));
  EXPECT_EQ(screen->CDOC_NO, "");
  const ButtonEnables& b = screen->buttons;
  EXPECT_TRUE(b.add && b.prev && b.next && b.first && b.last && b.search);
  EXPECT_FALSE(b.view || b.run || b.edit || b.del || b.print || b.save || b.cancel);
  // Bound for expression texts while the screen is open.
  EXPECT_EQ(vars.get("CSTEP").num(), 0);
  EXPECT_EQ(vars.get("SAGG").num(), 21);
  // The counter and the order key by name, on the screen's tables.
  xbase::Context ctx;
  ctx.memvars = &vars;
  // CDOC_NO is empty before any edit, so the sum is just the counter's text, 000001 in a fresh
  // installation.
  EXPECT_EQ(xbase::evaluate("CONSEC('R') + CDOC_NO", ctx).str(), "000001");
  EXPECT_EQ(xbase::evaluate("INDENT()", ctx).str(), orderKeyAt(clock.t));
  screen->close();
  // close removes the screen's memvars and its functions, so the same expression now throws.
  EXPECT_FALSE(vars.has("CSTEP"));
  EXPECT_THROW(xbase::evaluate("CONSEC('R')", ctx), Error);
}

TEST_F(Screen, TrustLevelDecidesTheButtons) {
  open(6);
  enter();
  struct Case {
    int level;
    bool view, run, add, edit, del, print;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}, {2, 1, 1, 0, 0, 0, 1},
      {3, 1, 1, 1, 0, 0, 1}, {4, 1, 1, 1, 1, 0, 1}, {5, 1, 1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    // The level is set directly, and PRODISP recomputes the buttons from it and from the order
    // shown.
    screen->CTRUSLEVEL = c.level;
    screen->PRODISP();
    const ButtonEnables& b = screen->buttons;
    EXPECT_EQ((std::array{b.view, b.run, b.add, b.edit, b.del, b.print}),
              (std::array<bool, 6>{c.view, c.run, c.add, c.edit, c.del, c.print}))
        << "level " << c.level;
    // Moving and search stay on at every level.
    EXPECT_TRUE(b.prev && b.next && b.first && b.last && b.search);
  }
}

TEST_F(Screen, NewOrderIsSavedWithNumberKeyTargetsAndAmounts) {
  inst.setCounter(41);
  inst.settings.CVATRATE = "7";
  inst.settings.CMOIST = "1";
  open(6);
  screen->PROCEDIT(true);
  // A new order is step 1. The counter's number is shown but not taken, and the number field
  // cannot be edited.
  EXPECT_EQ(screen->CSTEP, 1);
  EXPECT_EQ(screen->CDOC_NO, "000041");
  EXPECT_EQ(screen->CDOC_TIME, "08:00:00");
  EXPECT_EQ(screen->CVAT_R, 7);
  EXPECT_EQ(screen->CSTAFF, "ADMIN");
  EXPECT_FALSE(screen->fields.docNo);
  EXPECT_TRUE(screen->fields.truck && screen->fields.product && screen->fields.qty);
  EXPECT_TRUE(screen->buttons.save && screen->buttons.cancel);
  // While an edit is open the screen refuses to close, and moving and adding are off.
  EXPECT_FALSE(screen->buttons.next || screen->buttons.add || screen->canClose());
  // Checks when leaving the fields.
  screen->CCOMPANY = "NOPE";
  EXPECT_FALSE(screen->leaveField(FormField::Company));
  EXPECT_EQ(screen->CCOMPANY, "NOPE");  // keeps what was typed
  screen->CCOMPANY = "C1";
  EXPECT_TRUE(screen->leaveField(FormField::Company));
  EXPECT_EQ(screen->CCOMNAME, "Customer one");
  screen->CQTY = 0;
  // A zero quantity is refused.
  EXPECT_FALSE(screen->leaveField(FormField::Qty));
  // Incomplete: nothing written.
  EXPECT_FALSE(screen->PROCSAVE());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, TH("การระบุข้อมูลยังไม่ครบถ้วน"));
  EXPECT_EQ(dialogs.shown[0].caption, TH("  ส่วนบันทึกข้อมูล"));
  EXPECT_EQ(store.workspace().find("data")->recCount(), 0u);
  screen->CTRUCK = "t1";
  EXPECT_TRUE(screen->leaveField(FormField::Truck));
  EXPECT_EQ(screen->CTRUCK, "T1");
  screen->CPRODUCT = "F1";
  EXPECT_TRUE(screen->leaveField(FormField::Product));
  EXPECT_EQ(screen->CPRICE, 1000);  // the formula's price
  EXPECT_EQ(screen->CPRONAME, "Mix 240");
  screen->CREMARK4 = "5,0,0,0";
  screen->CQTY = 2;
  screen->CDISC = "10%";
  EXPECT_TRUE(screen->leaveField(FormField::Disc));
  // 2 × 1000 = 2000. Less 10% this is 1800, and 7% VAT on it is 126, for a total of 1926.
  EXPECT_DOUBLE_EQ(screen->CAMVAT, 126);
  EXPECT_DOUBLE_EQ(screen->CTOTAL, 1926);
  // Another station takes the shown number meanwhile: this order gets the next.
  inst.setCounter(42);
  ASSERT_TRUE(screen->PROCSAVE());
  EXPECT_EQ(screen->CSTEP, 0);
  // The number is taken at the save: the counter at 42 gives the order 000042 and moves on to 43.
  // DOC_NO is padded to ten characters.
  EXPECT_EQ(inst.counter(), 43);
  EXPECT_EQ(text("DOC_NO"), "000042    ");
  EXPECT_EQ(text("INDENT"), orderKeyAt(clock.t));
  // Two units with moisture mode 1 and 5 in remark4 give 1680 and 280, as in the Targets test;
  // cement is 2 × 300.
  EXPECT_EQ(field("AGG_1F"), 1680);
  EXPECT_EQ(field("WAT_1F"), 280);
  EXPECT_EQ(field("CEM_1F"), 600);
  EXPECT_EQ(field("ADD_1F"), 4);
  EXPECT_EQ(field("QTY"), 2);
  EXPECT_EQ(text("STAFF"), "ADMIN     ");
  // After the save the screen shows the saved order, the first of one, as not mixed.
  EXPECT_EQ(screen->CRECP, "Rec.:1/1");
  EXPECT_EQ(screen->CSTAT, TH("ยังไม่ผสม"));
  EXPECT_DOUBLE_EQ(screen->CTOTAL, 1926);
}

TEST_F(Screen, WrappedCounterDoesNotSaveASecondOrderWithTheSameNumber) {
  open(6);
  inst.setCounter(5);
  enter();
  // enter took 5 from the counter.
  EXPECT_EQ(screen->CDOC_NO, "000005");
  inst.setCounter(1000005);  // come round to a number an order carries
  screen->PROCEDIT(true);
  screen->CTRUCK = "T1";
  screen->CCOMPANY = "C1";
  screen->CPRODUCT = "F1";
  screen->CQTY = 1;
  // The counter gives 000005 again, which the first order holds. The save is refused with a
  // message naming the number, and the screen stays at step 1.
  EXPECT_FALSE(screen->PROCSAVE());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_NE(dialogs.shown[0].text.find("000005"), std::string::npos);
  EXPECT_EQ(screen->CSTEP, 1);
  EXPECT_EQ(store.workspace().find("data")->recCount(), 1u);
  // The refused number was used up, so saving again takes 000006.
  ASSERT_TRUE(screen->PROCSAVE());  // the next number is free
  EXPECT_EQ(screen->CDOC_NO, "000006");
  EXPECT_EQ(store.workspace().find("data")->recCount(), 2u);
}

TEST_F(Screen, EditingKeepsTheTargetsOfAMixedOrderOnly) {
  open(6);
  enter(2);
  screen->PROCEDIT(false);
  // Editing a saved order is step 2, where the number and the product can be changed.
  EXPECT_EQ(screen->CSTEP, 2);
  EXPECT_TRUE(screen->fields.docNo && screen->fields.product);
  screen->CF[0] = 1;  // changed in the mix-detail dialog
  ASSERT_TRUE(screen->saveMixDetail());
  screen->CQTY = 3;
  ASSERT_TRUE(screen->PROCSAVE());
  // The CF change made in the mix detail is not kept: the targets are worked out again from the
  // formula, 800 × 3.
  EXPECT_EQ(field("AGG_1F"), 2400);  // recomputed: not mixed
  // Mixed: the targets stay.
  store.select("data");
  // MIXED is set straight in the table under a record lock, outside the screen.
  ASSERT_TRUE(store.REC_LOCK(0));
  order().setNumber(order().fieldIndex("MIXED"), 1);
  store.current()->commit();
  store.unlockAll();
  screen->PRODISP();
  EXPECT_EQ(screen->CSTAT, TH("ผสมแล้ว"));
  screen->PROCEDIT(false);
  // For a mixed order, product, quantity and remark 4 are locked. Truck and price stay open, and a
  // new price is saved without touching the targets.
  EXPECT_FALSE(screen->fields.product || screen->fields.qty || screen->fields.remark4);
  EXPECT_TRUE(screen->fields.truck && screen->fields.price);
  screen->CPRICE = 900;
  ASSERT_TRUE(screen->PROCSAVE());
  EXPECT_EQ(field("AGG_1F"), 2400);
  EXPECT_EQ(field("PRICE"), 900);
}

TEST_F(Screen, CancelReturnsToTheOrderShown) {
  open(6);
  enter(1);
  enter(2);
  // After moving to the first order and starting a new one, PCANCEL shows the first order again
  // and appends nothing.
  screen->PROCMOVE(OrderScreen::Move::First);
  screen->PRODISP();
  EXPECT_EQ(screen->CQTY, 1);
  screen->PROCEDIT(true);
  EXPECT_FALSE(screen->canClose());
  screen->PCANCEL();
  EXPECT_TRUE(screen->canClose());
  EXPECT_EQ(screen->CQTY, 1);
  EXPECT_EQ(screen->CRECP, "Rec.:1/2");
  EXPECT_EQ(store.workspace().find("data")->recCount(), 2u);
}

TEST_F(Screen, MovingStaysInsideTheOrdersAndCountsPositions) {
  open(6);
  for (int i = 1; i <= 4; ++i) enter(i);
  screen->close();
  open(6);  // opens on the latest order
  EXPECT_EQ(screen->CQTY, 4);
  EXPECT_EQ(screen->CRECP, "Rec.:4/4");
  // Next on the last order stays there, as Previous on the first does.
  screen->PROCMOVE(OrderScreen::Move::Next);
  screen->PRODISP();
  EXPECT_EQ(screen->CQTY, 4);
  EXPECT_EQ(screen->CRECP, "Rec.:4/4");
  screen->PROCMOVE(OrderScreen::Move::Previous);
  screen->PRODISP();
  EXPECT_EQ(screen->CRECP, "Rec.:3/4");
  screen->PROCMOVE(OrderScreen::Move::First);
  screen->PROCMOVE(OrderScreen::Move::Previous);
  screen->PRODISP();
  EXPECT_EQ(screen->CQTY, 1);
  EXPECT_EQ(screen->CRECP, "Rec.:1/4");
  screen->PROCMOVE(OrderScreen::Move::Next);
  screen->PRODISP();
  EXPECT_EQ(screen->CRECP, "Rec.:2/4");
  // position() counts from 1, like the Rec. text.
  EXPECT_EQ(screen->position(), 2);
}

TEST_F(Screen, SearchRunsForwardOnly) {
  open(6);
  for (int i = 1; i <= 3; ++i) enter(i);
  screen->PROCMOVE(OrderScreen::Move::First);
  // The search text begins with DOC_NO padded to ten.
  EXPECT_EQ(screen->searchText().substr(0, 10), "000001    ");
  // searchNext looks only at the orders after the highlighted one, so from the first it finds the
  // third, whose quantity reads "  3.00".
  EXPECT_TRUE(screen->searchNext("  3.00 "));
  screen->PRODISP();
  EXPECT_EQ(screen->CQTY, 3);
  EXPECT_EQ(screen->CRECP, "Rec.:3/3");
  EXPECT_FALSE(screen->searchNext("000001"));  // only before the highlighted order
  // A failed search shows one message and keeps the highlighted order.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, TH("ไม่พบข้อความที่ระบุ"));
  EXPECT_EQ(dialogs.shown[0].caption, TH("  ส่วนค้นหาข้อมูล"));
  screen->PRODISP();
  EXPECT_EQ(screen->CQTY, 3);
  screen->PROCMOVE(OrderScreen::Move::First);
  EXPECT_FALSE(screen->searchNext("NOWHERE"));  // stays where the search started
  screen->PRODISP();
  EXPECT_EQ(screen->CQTY, 1);
  EXPECT_EQ(screen->CRECP, "Rec.:1/3");
  EXPECT_TRUE(screen->searchNext(""));  // an empty text moves one on
  screen->PRODISP();
  EXPECT_EQ(screen->CQTY, 2);
  EXPECT_TRUE(screen->searchNext("c1"));  // case ignored
  screen->PRODISP();
  EXPECT_EQ(screen->CQTY, 3);
}

TEST_F(Screen, LargeQuantityIsAsterisksInTheSearchText) {
  open(6);
  enter(1000);
  // 1000.00 needs seven characters, more than the six the quantity gets in the search text, so it
  // shows as six asterisks.
  EXPECT_EQ(screen->searchText().substr(screen->searchText().size() - 6), "******");
}

TEST_F(Screen, MacroTextsFillTheRemarksFromTheTruck) {
  // SVAR1 and SVAR2 are expressions evaluated when the truck field is left, with the results going
  // to remarks 2 and 3. SVAR2 reads CQTY, so the quantity is set before the truck.
  inst.settings.SVAR1 = "TruckDt->DRIVER";
  inst.settings.SVAR2 = "'Q ' + LTRIM(STR(CQTY, 6, 2))";
  open(6);
  screen->PROCEDIT(true);
  screen->CQTY = 3;
  screen->CTRUCK = "T1";
  ASSERT_TRUE(screen->leaveField(FormField::Truck));
  EXPECT_EQ(screen->CREMARK2, "Somchai");
  EXPECT_EQ(screen->CREMARK3, "Q 3.00");
  screen->CTRUCK = "T9";
  ASSERT_TRUE(screen->leaveField(FormField::Truck));
  EXPECT_EQ(screen->CREMARK2, "");  // no such truck
}

TEST_F(Screen, BatchEditsCarryIntoTheOrderTotals) {
  open(6);
  enter();
  Materials w{};
  w[0] = 1000;
  w[8] = 100;
  // A record number of 0 adds a new batch; each of these adds 1000 to agg 1.
  ASSERT_TRUE(screen->DETEDIT(0, "4", "08:10:00", 1, w));
  ASSERT_TRUE(screen->DETEDIT(0, "6", "08:20:00", 1, w));
  ASSERT_TRUE(screen->DETEDIT(0, "5", "08:15:00", 1, w));
  auto rows = screen->batchRows();
  ASSERT_EQ(rows.size(), 3u);
  // Rows come back ordered by batch number, with the number padded to two digits.
  EXPECT_EQ(rows[1].BATCH, "05");  // between 04 and 06
  // The stored AGG_1A and the shown CA are kept as the sum of the batches: 3 × 1000.
  EXPECT_EQ(field("AGG_1A"), 3000);
  EXPECT_EQ(screen->CA[0], 3000);
  w[0] = 900;
  // Editing a batch moves the total by the difference: 1000 to 900 gives 2900.
  ASSERT_TRUE(screen->DETEDIT(rows[0].recno, "4", "08:10:00", 1, w));
  EXPECT_EQ(screen->CA[0], 2900);
  // DETDELE toggles the delete mark. The first call takes the batch out of the total, giving 1900,
  // and a second call puts it back, giving 2900.
  ASSERT_TRUE(screen->DETDELE(rows[1].recno));
  EXPECT_EQ(screen->CA[0], 1900);
  EXPECT_TRUE(screen->batchRows()[1].deleted);
  ASSERT_TRUE(screen->DETDELE(rows[1].recno));
  EXPECT_EQ(screen->CA[0], 2900);
  EXPECT_FALSE(screen->batchRows()[1].deleted);
  // Without a batch number nothing is written.
  EXPECT_FALSE(screen->DETEDIT(0, " ", "08:30:00", 1, w));
  EXPECT_EQ(dialogs.shown.back().text, TH("ไม่ได้ระบุ Batch Number") + "\n" + TH("ไม่ทำการบันทึก"));
  EXPECT_EQ(screen->batchRows().size(), 3u);
  // Level 4 adds and edits but does not delete.
  screen->CTRUSLEVEL = 4;
  EXPECT_TRUE(screen->DETEDIT(rows[0].recno, "4", "08:10:00", 1, w));
  EXPECT_FALSE(screen->DETDELE(rows[0].recno));
  EXPECT_EQ(dialogs.shown.back().text, TH("คุณไม่มีอำนาจใช้คำสั่งนี้!"));
  EXPECT_EQ(dialogs.shown.back().caption, TH("  ส่วนควบคุมอำนาจ"));
  screen->CTRUSLEVEL = 3;
  // Level 3 may not add a batch, so the call is refused and nothing is written.
  EXPECT_FALSE(screen->DETEDIT(0, "7", "08:10:00", 1, w));
  EXPECT_EQ(screen->batchRows().size(), 3u);
}

TEST_F(Screen, DisplayRetotalsFromBatchesNotMarkedDeleted) {
  inst.settings.CMACHINE = "0";
  open(6);
  enter();
  const std::string key = text("INDENT");
  screen->close();
  // While the screen is closed, two batches are written straight to Detail with the order's key.
  // The second is then marked deleted, and the order's LINK is set.
  inst.addRecord("Detail", {{"INDENT", key}, {"BATCH", "01"}}, {{"AGG_1A", 500}, {"WAT_1A", 50}});
  inst.addRecord("Detail", {{"INDENT", key}, {"BATCH", "02"}}, {{"AGG_1A", 700}});
  {
    auto d = xbase::WorkArea::open(inst.d + "Detail.DBF", "detail", true);
    d->goTo(2);
    d->deleteRecord();
    d->commit();
    auto o = xbase::WorkArea::open(inst.d + "Data.DBF", "data", true);
    o->goTo(1);
    o->table().setText(o->table().fieldIndex("LINK"), "X");
    o->commit();
  }
  open(6);
  // Opening shows the order totalled from the one batch not marked deleted. The new total is
  // written to AGG_1A, and LINK is blanked across its 20 characters.
  EXPECT_EQ(screen->CA[0], 500);
  EXPECT_EQ(screen->CA[8], 50);
  EXPECT_EQ(field("AGG_1A"), 500);
  EXPECT_EQ(text("LINK"), std::string(20, ' '));
}

TEST_F(Screen, DeletionMarksAndRecallRestoresEveryBatch) {
  open(6);
  enter();
  Materials w{};
  w[0] = 10;
  ASSERT_TRUE(screen->DETEDIT(0, "1", "08:10:00", 1, w));
  ASSERT_TRUE(screen->DETEDIT(0, "2", "08:20:00", 1, w));
  const auto rows = screen->batchRows();
  ASSERT_TRUE(screen->DETDELE(rows[0].recno));  // marked on its own first
  dialogs.yesNoAnswers = {false};
  screen->PDELETE();
  // Answering no leaves the order unmarked.
  EXPECT_FALSE(screen->deleted);
  dialogs.yesNoAnswers = {true};
  screen->PDELETE();
  EXPECT_EQ(dialogs.questions.back().text, TH("สั่งทำเครื่องหมายลบข้อมูลนี้"));
  EXPECT_EQ(dialogs.questions.back().caption, TH("  กรุณายืนยันการทำงาน"));
  // Marking the order marks every batch too, and turns off every button but delete and moving.
  EXPECT_TRUE(screen->deleted);
  EXPECT_EQ(screen->CSTAT, TH("สั่งลบ"));
  for (const auto& r : screen->batchRows()) EXPECT_TRUE(r.deleted);
  EXPECT_FALSE(screen->buttons.edit || screen->buttons.view || screen->buttons.run || screen->buttons.print);
  EXPECT_TRUE(screen->buttons.del);
  screen->PROCEDIT(false);
  EXPECT_EQ(dialogs.shown.back().text, TH("ข้อมูลนี้ถูกสั่งลบ"));
  // A marked order cannot be edited: the screen shows a message and stays at step 0.
  EXPECT_EQ(screen->CSTEP, 0);
  dialogs.yesNoAnswers = {true};
  screen->PDELETE();
  EXPECT_EQ(dialogs.questions.back().text, TH("ยกเลิกการสั่งลบข้อมูลนี้"));
  EXPECT_FALSE(screen->deleted);
  for (const auto& r : screen->batchRows()) EXPECT_FALSE(r.deleted);
  EXPECT_EQ(screen->CA[0], 20);  // the display re-totals from all the recalled batches
}

// Another station holds a record the screen writes: every write waits in the
// wait window, and an operator who gives up gets a message and finds the
// record as it was.
TEST_F(Screen, WritesGivenUpOnAHeldRecordLeaveItAsItWas) {
  test::FakeEnv env;
  // The scripted wait gives up, so every write that meets a record held elsewhere fails instead of
  // waiting.
  store.setEnv(env);
  test::ScriptedWait wait;
  wait.patience = 1;
  store.setLockWait(&wait);
  open(6);
  enter();
  Materials w{};
  w[0] = 10;
  ASSERT_TRUE(screen->DETEDIT(0, "1", "08:10:00", 1, w));
  const std::uint32_t orderRec = store.workspace().find("data")->recno();
  const std::uint32_t batchRec = screen->batchRows()[0].recno;
  // Opens the table as another station would and locks one record. The lock lasts while the
  // returned table lives, so each block below lets go at its end.
  auto held = [&](const char* table, std::uint32_t r) {
    auto t = xbase::Table::open(inst.d + table + ".DBF", xbase::Table::Mode::Shared);
    EXPECT_TRUE(t->lockRecord(r));
    return t;
  };
  const std::string notSaved = TH("ยังไม่ได้บันทึก เพราะเครื่องอื่นกำลังใช้ข้อมูลนี้อยู่ กรุณาบันทึกอีกครั้ง");
  {
    auto other = held("Data", orderRec);
    screen->PROCEDIT(false);
    screen->CTRUCK = "T9";
    EXPECT_FALSE(screen->PROCSAVE());
    EXPECT_EQ(screen->CSTEP, 2) << "still editing: saving again may succeed";
    EXPECT_EQ(dialogs.shown.back().text, notSaved);
    // The wait text names the table alias and the record waited for.
    EXPECT_EQ(wait.texts.back(), TH("กำลังรอแฟ้ม data ระเบียนที่ ") + std::to_string(orderRec) +
                                     TH(" ซึ่งเครื่องอื่นกำลังใช้อยู่"));
    screen->PCANCEL();
    // Cancelling puts back the truck that was saved.
    EXPECT_EQ(screen->CTRUCK, "T1");
    const std::size_t messages = dialogs.shown.size();
    screen->CF[0] = 1;
    // Saving the mix detail of the held order fails with one more message.
    EXPECT_FALSE(screen->saveMixDetail());
    EXPECT_EQ(dialogs.shown.size(), messages + 1);
    // Batches with the order: a batch change is stored, the order's totals
    // given up are put right by the next display.
    w[0] = 30;
    // The batch record is free, so the batch change is stored. Writing the order's totals is given
    // up with a message, leaving AGG_1A at 10.
    EXPECT_TRUE(screen->DETEDIT(batchRec, "1", "08:10:00", 1, w));
    EXPECT_EQ(dialogs.shown.size(), messages + 2);
    EXPECT_EQ(field("AGG_1A"), 10);
  }
  // With the lock gone, PRODISP re-totals from the batch to 30 and leaves the targets alone.
  screen->PRODISP();
  EXPECT_EQ(field("AGG_1F"), 1600) << "the targets as they were";
  EXPECT_EQ(field("AGG_1A"), 30) << "re-totalled from the batch";
  {
    auto other = held("Detail", batchRec);
    w[0] = 99;
    // With the batch held, the edit, the delete mark and the order's deletion all fail, and the
    // batch keeps 30, unmarked.
    EXPECT_FALSE(screen->DETEDIT(batchRec, "1", "08:10:00", 1, w));
    EXPECT_FALSE(screen->DETDELE(batchRec));
    dialogs.yesNoAnswers = {true};
    screen->PDELETE();
    EXPECT_FALSE(screen->deleted);
    EXPECT_EQ(dialogs.shown.back().text, notSaved);
    EXPECT_EQ(screen->batchRows()[0].actual[0], 30);
    EXPECT_FALSE(screen->batchRows()[0].deleted);
  }
  // A new order whose append is given up: no order, and the counter's
  // number is not lost.
  const double counter = inst.counter();
  {
    auto other = xbase::Table::open(inst.d + "Data.DBF", xbase::Table::Mode::Shared);
    // The whole data file is locked, so a new order cannot be appended.
    ASSERT_TRUE(other->lockFile());
    screen->PROCEDIT(true);
    screen->CTRUCK = "T1", screen->CCOMPANY = "C1", screen->CPRODUCT = "F1", screen->CQTY = 1;
    EXPECT_FALSE(screen->PROCSAVE());
    EXPECT_EQ(screen->CSTEP, 1);
    EXPECT_EQ(dialogs.shown.back().text, notSaved);
  }
  // The failed save did not move the counter, so the order gets that same number when saved again.
  EXPECT_EQ(inst.counter(), counter);
  EXPECT_EQ(store.workspace().find("data")->recCount(), 1u);
  // Released: the same save goes through with that number.
  EXPECT_TRUE(screen->PROCSAVE());
  EXPECT_EQ(inst.counter(), counter + 1);
}

// Reads a whole file as raw bytes, for before-and-after comparisons.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Another station reads the orders while this one enters and edits them:
// every order it finds is whole, with its key and the targets of its
// quantity, never a blank record or an order whose targets are still to come.
TEST_F(Screen, AnotherStationNeverSeesAnOrderWithoutItsTargets) {
  inst.settings.CMACHINE = "0";
  open(6);
  enter(2);
  std::atomic<bool> done{false};
  std::atomic<int> partial{0}, reads{0};
  std::string firstPartial;
  std::thread reader([&] {
    auto t = xbase::Table::open(inst.d + "Data.DBF", xbase::Table::Mode::Shared);
    const int key = t->fieldIndex("INDENT"), qty = t->fieldIndex("QTY"), agg = t->fieldIndex("AGG_1F"),
              water = t->fieldIndex("WAT_1F");
    while (!done) {
      // The newest order, read as a station reads a record it means to rely
      // on: under its lock, taken the moment the other station lets go.
      const std::uint32_t r = t->recCount();
      // On an empty table or a refused lock the reader loops again, until the screen lets go.
      if (r == 0 || !t->lockRecord(r)) continue;
      t->load(r);
      t->unlockRecord(r);
      ++reads;
      // An order is whole when its key is not blank and its agg 1 and water targets are 800 and
      // 180 per unit of its quantity. The buffer of the first partial order is kept for the
      // failure message.
      const bool whole = t->text(key).find_first_not_of(' ') != std::string::npos &&
                         t->number(agg) == 800 * t->number(qty) && t->number(water) == 180 * t->number(qty);
      if (!whole && partial++ == 0) firstPartial = t->buffer();
    }
  });
  // Ten new orders, each edited twenty times with quantities 2, 3 and 4 in turn, so the targets
  // change on every save.
  for (int i = 0; i < 10; ++i) {
    enter(2);
    for (int n = 0; n < 20; ++n) {
      screen->PROCEDIT(false);
      screen->CQTY = 2 + n % 3;
      ASSERT_TRUE(screen->PROCSAVE());
    }
  }
  done = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(partial.load(), 0) << firstPartial;
  // One order from the start plus ten new ones: edits never append.
  EXPECT_EQ(store.workspace().find("data")->recCount(), 11u);
}

// Showing an order, moving over the orders and cancelling an edit read the
// tables and write nothing, also when the batches' weights have decimals
// (0.1 + 0.2 is not 0.3 in binary) and the order carries another program's
// mark in LINK.
TEST_F(Screen, DisplayingAnOrderLeavesDataAsItIs) {
  inst.settings.CMACHINE = "0";
  open(6);
  enter();
  enter();
  Materials w{};
  int batch = 0;
  for (double add : {0.1, 0.2}) {
    // The additives 0.1 and 0.2 add up in binary to slightly more than 0.3, and two batches of
    // 333.33 make 666.66. A comparison with the stored two-decimal totals must still find them
    // equal.
    w[9] = add;
    w[0] = 333.33;
    ASSERT_TRUE(screen->DETEDIT(0, std::to_string(++batch), "08:10:00", 1, w));
  }
  {
    // Another work area sets LINK on both orders under record locks, so any rewrite of an order
    // would show as a byte difference.
    auto other = xbase::WorkArea::open(inst.d + "Data.DBF", "data", false);
    for (std::uint32_t r : {1u, 2u}) {
      other->goTo(r);
      ASSERT_TRUE(other->lockRecord());
      other->table().setText(other->table().fieldIndex("LINK"), "SENT 1");
      other->commit();
      other->unlockAll();
    }
  }
  // The files are captured after the batches and marks. Displaying, moving both ways and
  // cancelling an edit must then leave them the same byte for byte.
  const std::string data = fileBytes(inst.d + "Data.DBF");
  const std::string detail = fileBytes(inst.d + "Detail.DBF");
  screen->PRODISP();
  EXPECT_NEAR(screen->CA[9], 0.3, 1e-9);
  EXPECT_NEAR(screen->CA[0], 666.66, 1e-9);
  screen->PROCMOVE(OrderScreen::Move::Previous);
  screen->PRODISP();
  screen->PROCMOVE(OrderScreen::Move::Next);
  screen->PRODISP();
  screen->PROCEDIT(false);
  screen->PCANCEL();
  EXPECT_NEAR(screen->CA[9], 0.3, 1e-9);
  EXPECT_EQ(fileBytes(inst.d + "Data.DBF"), data);
  EXPECT_EQ(fileBytes(inst.d + "Detail.DBF"), detail);
}

}  // namespace
}  // namespace korvan::orders
