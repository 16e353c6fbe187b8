// The order screen's view driven as an operator drives it, offscreen, over
// real tables in a temporary directory.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <QTimer>

#include "orders/order_fixture.h"
#include "store/lock_wait.h"
#include "support/fake_env.h"
#include "support/qt_app.h"
#include "support/scripted_wait.h"
#include "support/recording_sounds.h"
#include "ui/orders_views.h"
#include "ui/fonts.h"
#include "ui/lock_wait_window.h"
#include "ui/qt_dialogs.h"
#include "xbase/text/cp874.h"

namespace korvan::orders {
namespace {

using testing::Installation;
using testing::TestClock;

using ui::T;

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

  // Saves an order of `qty` m³ for `truck` through the model.
  void saveOrder(OrderScreen& model, const std::string& truck, double qty = 1) {
    model.PROCEDIT(true);
    model.CTRUCK = truck, model.CCOMPANY = "C1", model.CPRODUCT = "F1", model.CQTY = qty;
    ASSERT_TRUE(model.PROCSAVE());
    clock.t += std::chrono::minutes(1);
  }

  // Runs `inside` once the modal dialog of type D is up (it must close it).
  template <class D>
  static void whenOpen(std::function<void(D&)> inside) {
    QTimer::singleShot(0, [inside] {
      auto* d = dynamic_cast<D*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      inside(*d);
    });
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
  EXPECT_EQ(view.field(FormField::Remark3)->accessibleName(), T("หมายเหตุ 3")) << "a blank configured label";
  EXPECT_EQ(view.button(ui::OrderButton::New)->accessibleName(), T("เพิ่มข้อมูล"));
  EXPECT_FALSE(view.button(ui::OrderButton::Save)->isEnabled());
  EXPECT_FALSE(view.field(FormField::Truck)->isEnabled());
  const QPalette colours = view.field(FormField::Truck)->palette();
  EXPECT_EQ(colours.color(QPalette::Disabled, QPalette::Text), colours.color(QPalette::Active, QPalette::Text))
      << "fields shown but not editable keep their normal colours";

  QTest::mouseClick(view.button(ui::OrderButton::New), Qt::LeftButton);  // new
  EXPECT_EQ(view.field(FormField::DocNo)->text(), "000012");
  EXPECT_TRUE(view.field(FormField::Truck)->isEnabled());
  EXPECT_FALSE(view.field(FormField::DocNo)->isEnabled());
  EXPECT_TRUE(view.button(ui::OrderButton::Save)->isEnabled());
  EXPECT_FALSE(view.button(ui::OrderButton::Close)->isEnabled());
  view.reject();  // the screen cannot be closed while entering
  EXPECT_TRUE(view.isVisible());

  type(view.field(FormField::Truck), "t1");
  type(view.field(FormField::Company), "C1");
  type(view.field(FormField::Product), "F1");  // leaving the customer checks it
  type(view.field(FormField::Qty), "2");       // leaving the formula sets the price
  EXPECT_EQ(view.nameLabel(0)->text(), "Customer one");
  EXPECT_EQ(view.nameLabel(1)->text(), "Mix 240");
  type(view.field(FormField::Disc), "10%");
  // Save pressed while the field being edited refuses its text: nothing saved.
  type(view.field(FormField::VatRate), "-1");
  QTest::mouseClick(view.button(ui::OrderButton::Save), Qt::LeftButton);
  EXPECT_EQ(model.CSTEP, 1);
  EXPECT_EQ(view.focusWidget(), view.field(FormField::VatRate));
  type(view.field(FormField::VatRate), "0");
  QTest::mouseClick(view.button(ui::OrderButton::Save), Qt::LeftButton);  // save
  EXPECT_EQ(model.CSTEP, 0);
  EXPECT_EQ(view.counter()->text(), "Rec.:1/1");
  EXPECT_EQ(view.field(FormField::DocNo)->text(), "000012");
  EXPECT_EQ(view.totalLabel()->text(), "1,800.00") << "amounts with their picture's separators";
  EXPECT_FALSE(view.field(FormField::Truck)->isEnabled());
  EXPECT_TRUE(view.button(ui::OrderButton::Close)->isEnabled());

  auto a = xbase::WorkArea::open(inst.d + "Data.DBF", "d", false, true);
  a->goTop();
  EXPECT_EQ(a->table().text(a->table().fieldIndex("TRUCK")).substr(0, 3), "T1 ");
  EXPECT_EQ(a->table().number(a->table().fieldIndex("AGG_1F")), 1600);
  EXPECT_EQ(a->table().number(a->table().fieldIndex("PRICE")), 1000);
  EXPECT_EQ(a->table().text(a->table().fieldIndex("INDENT")), orderKeyAt(clock.t));
}

// A field is wide enough for its picture's whole width whatever the names
// beside it; a long name ends in "…" and says itself whole in its tooltip.
TEST_F(OrderViews, FieldsKeepTheirPictureWidthWhateverTheNamesBeside) {
  const std::string longName = cp874::fromUtf8(
      "บริษัท คอนกรีตผสมเสร็จพิเศษเพื่องานก่อสร้างอาคารสูงและสะพานข้ามแม่น้ำเจ้าพระยา จำกัด (มหาชน)");
  inst.addRecord("Company", {{"CODE", "LONG"}, {"NAME", longName}});
  inst.addRecord("Subcon", {{"CODE", "SLONG"}, {"NAME", cp874::fromUtf8("หน่วยงานก่อสร้างโครงการพื้นที่ชั้นใต้ดินอาคารจอดรถและศูนย์การค้าริมแม่น้ำเจ้าพระยา ระยะที่ 2")}});
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(6));
  saveOrder(model, "T1", 1234.56);
  ui::OrderScreenView view(model, dialogs);
  view.show();
  const FormField fixed[] = {FormField::Date, FormField::Time, FormField::Qty, FormField::Price, FormField::VatRate};
  std::map<FormField, int> shortNames;
  for (FormField f : fixed) shortNames[f] = view.field(f)->width();
  model.PROCEDIT(false);
  model.CCOMPANY = "LONG";
  ASSERT_TRUE(model.leaveField(FormField::Company));
  model.CSUBCON = "SLONG";
  ASSERT_TRUE(model.leaveField(FormField::Subcon));
  ASSERT_TRUE(model.PROCSAVE());
  view.refresh();
  // However narrow the operator makes the screen.
  view.resize(view.minimumSizeHint());
  QApplication::processEvents();
  const QFontMetrics fm(view.field(FormField::Qty)->font());
  for (FormField f : fixed) {
    ui::PictureEdit* e = view.field(f);
    EXPECT_EQ(e->width(), shortNames[f]) << int(f) << ": the same width beside a long name";
    EXPECT_GT(e->width(), fm.horizontalAdvance(e->text()) + 4) << e->text().toStdString();
    EXPECT_GE(e->height(), ui::thaiLineHeight(e->font())) << "room for Thai marks";
  }
  EXPECT_EQ(view.field(FormField::Qty)->text(), "1,234.56");
  EXPECT_EQ(view.field(FormField::Date)->text(), "15/12/2026");
  ui::ElidedLabel* name = view.nameLabel(0);
  EXPECT_EQ(name->toolTip(), ui::qt(model.CCOMNAME));
  EXPECT_EQ(name->accessibleName(), ui::qt(model.CCOMNAME));
  EXPECT_GT(model.CCOMNAME.size(), 30u);
  EXPECT_LE(name->geometry().right(), view.contentsRect().right());
  // Where the name does not fit, it ends in "…" and the fields stay as they are.
  name->resize(100, name->height());
  EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
  EXPECT_LE(QFontMetrics(name->font()).horizontalAdvance(name->text()), 100);
  EXPECT_EQ(name->toolTip(), ui::qt(model.CCOMNAME));
}

// Esc in the order search leaves the current order as it was; the order the
// operator takes (Enter) becomes current.
TEST_F(OrderViews, EscInTheOrderSearchKeepsTheCurrentOrder) {
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(6));
  for (const char* truck : {"AA1", "BB2", "CC3"}) saveOrder(model, truck);
  model.PROCMOVE(OrderScreen::Move::First);
  model.PROCMOVE(OrderScreen::Move::Next);
  model.PRODISP();
  ASSERT_EQ(model.CTRUCK, "BB2");
  {
    ui::OrderSearchDialog d(model);
    d.show();
    d.bottom->click();
    QTest::keyClick(d.browse, Qt::Key_Escape);
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  model.PRODISP();
  EXPECT_EQ(model.CTRUCK, "BB2");
  EXPECT_EQ(model.CRECP, "Rec.:2/3");
  {
    ui::OrderSearchDialog d(model);
    d.show();
    d.top->click();
    QTest::keyClick(d.browse, Qt::Key_Return);
  }
  model.PRODISP();
  EXPECT_EQ(model.CTRUCK, "AA1");
}

// A highlighted row keeps its row's text colour: a record marked deleted is
// still red when highlighted, on a green light enough to read it.
TEST_F(OrderViews, HighlightedDeletedRowStaysRed) {
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(6));
  for (const char* truck : {"WWWWWWW1", "WWWWWWW2"}) saveOrder(model, truck);
  dialogs.yesNoAnswers.push_back(true);
  model.PDELETE();  // the last one
  ui::OrderSearchDialog d(model);
  d.show();
  d.bottom->click();
  QApplication::processEvents();
  const QRect cell = d.browse->visualRect(d.browse->model()->index(1, 3));
  const QImage shot = d.browse->viewport()->grab(cell).toImage();
  int red = 0, green = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() > 120 && c.green() < 60 && c.blue() < 60) ++red;
      if (c == ui::highlightColour()) ++green;
    }
  EXPECT_GT(red, 10) << "red text on the highlighted row";
  EXPECT_GT(green, shot.width() * shot.height() / 3) << "on the highlight";
}

// Cancelling an edit plays interface sound 11; a mixed order below trust
// level 5 is not run again, and the operator is told why.
TEST_F(OrderViews, CancelSoundAndARefusedSecondRunAreHeard) {
  inst.settings.CSYSSOUND = "Y";
  QDir(QString::fromStdString(inst.d)).mkpath("sounds");
  test::writeBytes(inst.d + "sounds/TSound11.wav", "RIFF");
  test::RecordingSounds sounds;
  ui::CodeViewEnv venv{{store, inst.settings, inst.runtime, dialogs}, sounds};
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(4));
  saveOrder(model, "T1");
  ui::OrderScreenView view(model, dialogs, nullptr, &venv);
  view.show();
  QTest::mouseClick(view.button(ui::OrderButton::Edit), Qt::LeftButton);  // edit
  ASSERT_EQ(model.CSTEP, 2);
  QTest::mouseClick(view.button(ui::OrderButton::Cancel), Qt::LeftButton);  // cancel
  ASSERT_EQ(model.CSTEP, 0);
  EXPECT_EQ(sounds.names(), std::vector<std::string>{"TSound11.wav"});
  {
    auto a = xbase::WorkArea::open(inst.d + "Data.DBF", "d", false, false);
    a->goTop();
    ASSERT_TRUE(a->lockRecord());
    a->table().setNumber(a->table().fieldIndex("MIXED"), 1);
    a->commit();
    a->unlockAll();
  }
  model.PROCMOVE(OrderScreen::Move::Last);  // read again from the file
  model.PRODISP();
  view.refresh();
  ASSERT_EQ(model.CMIXED, 1);
  bool ran = false;
  view.setActions({.run = [&](const std::string&, QWidget*) { ran = true; }, .print = {}});
  QTest::mouseClick(view.runButton(), Qt::LeftButton);
  view.setActions({});
  EXPECT_FALSE(ran);
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back().text, TH("ใบสั่งนี้ผสมแล้ว การผสมซ้ำต้องมีอำนาจระดับ 5 ขึ้นไป"));
}

// The order screen over an order another station holds: saving shows the
// wait window naming the record, "เลิกรอ" gives up, the operator is told and
// the screen goes on editing; nothing is written.
TEST_F(OrderViews, SavingAHeldOrderShowsTheWaitWindowAndMayBeGivenUp) {
  ui::QtLockWait wait;
  store.setLockWait(&wait);
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(6));
  saveOrder(model, "T1");
  ui::OrderScreenView view(model, dialogs);
  view.show();
  QTest::mouseClick(view.button(ui::OrderButton::Edit), Qt::LeftButton);  // edit
  type(view.field(FormField::Truck), "T9");
  auto other = xbase::Table::open(inst.d + "Data.DBF", xbase::Table::Mode::Shared);
  ASSERT_TRUE(other->lockRecord(1));
  QString waited;
  std::function<void()> poll = [&] {
    QDialog* w = wait.window();
    if (!w || !w->isVisible()) {
      QTimer::singleShot(50, poll);
      return;
    }
    waited = wait.textLabel()->text();
    EXPECT_TRUE(w->isModal());
    EXPECT_EQ(wait.giveUpButton()->accessibleName(), T("เลิกรอ"));
    QTest::keyClick(wait.giveUpButton(), Qt::Key_Space);
  };
  QTimer::singleShot(50, poll);
  QTest::mouseClick(view.button(ui::OrderButton::Save), Qt::LeftButton);  // save
  EXPECT_EQ(waited, T("กำลังรอแฟ้ม data ระเบียนที่ 1 ซึ่งเครื่องอื่นกำลังใช้อยู่"));
  EXPECT_FALSE(wait.window()->isVisible());
  EXPECT_EQ(model.CSTEP, 2);
  EXPECT_TRUE(view.button(ui::OrderButton::Save)->isEnabled()) << "save may be pressed again";
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back().text,
            cp874::fromUtf8("ยังไม่ได้บันทึก เพราะเครื่องอื่นกำลังใช้ข้อมูลนี้อยู่ กรุณาบันทึกอีกครั้ง"));
  auto a = xbase::WorkArea::open(inst.d + "Data.DBF", "d", false, true);
  a->goTop();
  EXPECT_EQ(a->table().text(a->table().fieldIndex("TRUCK")).substr(0, 3), "T1 ");
  other->unlockAll();
  QTest::mouseClick(view.button(ui::OrderButton::Save), Qt::LeftButton);
  EXPECT_EQ(model.CSTEP, 0);
}

TEST_F(OrderViews, LowTrustLevelOnlyMovesAndSearches) {
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(1));
  ui::OrderScreenView view(model, dialogs);
  using B = ui::OrderButton;
  for (B n : {B::Previous, B::Next, B::First, B::Last, B::Search, B::Close})
    EXPECT_TRUE(view.button(n)->isEnabled()) << static_cast<int>(n);
  for (B n : {B::New, B::Edit, B::Delete, B::Save, B::Cancel, B::Print})
    EXPECT_FALSE(view.button(n)->isEnabled()) << static_cast<int>(n);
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
  EXPECT_EQ(dlg.target(0)->text().remove(','), "800.00");
  EXPECT_TRUE(dlg.target(0)->isEnabled());
  dlg.target(0)->setText("750");

  // Another station holds the order and the operator gives up waiting: the
  // dialog stays open with what was typed, and says it was not saved.
  xbase::WorkArea* data = store.workspace().find("data");
  ASSERT_TRUE(data);
  auto other = xbase::Table::open(data->table().path(), xbase::Table::Mode::Shared);
  ASSERT_TRUE(other->lockRecord(data->recno()));
  test::FakeEnv env;  // the wait's second passes at once
  store.setEnv(env);
  test::ScriptedWait wait;
  wait.patience = 1;
  store.setLockWait(&wait);
  dialogs.shown.clear();
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.target(0)->text(), "750");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_NE(cp874::toUtf8(dialogs.shown[0].text).find("ยังไม่ได้บันทึก"), std::string::npos);

  // Free again: the same click saves and closes.
  other->unlockAll();
  store.setLockWait(nullptr);
  store.setEnv(platform::defaultEnv());
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  model.PRODISP();
  EXPECT_EQ(model.CF[0], 750);
}

// A stored number is shown with its field's decimals and written back as it
// was unless it was changed: saving the mix-detail dialog keeps a 1.50 kg
// target, and a batch corrected only in its time keeps its 7.48 kg.
TEST_F(OrderViews, DialogsWriteBackWhatNobodyChangedAsStored) {
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(6));
  saveOrder(model, "T1", 0.75);  // additive 1: 2 kg per m³
  ASSERT_DOUBLE_EQ(model.CF[9], 1.5);
  {
    ui::MixDetailView dlg(model);
    EXPECT_EQ(dlg.target(9)->text(), "1.50");
    EXPECT_EQ(dlg.target(0)->text(), "600.00");
    EXPECT_EQ(dlg.target(9)->picture(), "9,999,999.99");
    dlg.target(0)->setText("612.5");
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  }
  model.PRODISP();
  EXPECT_DOUBLE_EQ(model.CF[9], 1.5) << "not rounded to 2";
  EXPECT_DOUBLE_EQ(model.CF[0], 612.5) << "a changed target is taken";

  Materials w{};
  w[0] = 600.25;
  w[9] = 7.48;
  ASSERT_TRUE(model.DETEDIT(0, "1", "08:00:00", 0.75, w));
  model.PRODISP();
  ui::MixDetailView mix(model);
  EXPECT_EQ(mix.actual(9)->text(), "7.48");
  ui::BatchListView list(model, [&] { mix.refreshActuals(); });
  list.list->selectRow(0);
  whenOpen<ui::BatchEditView>([](ui::BatchEditView& form) {
    EXPECT_EQ(form.weights[9]->text(), "7.48");
    EXPECT_EQ(form.weights[0]->text(), "600.25");
    EXPECT_EQ(form.qty->text(), "0.75");
    form.time->setText("08:05:00");
    form.save->click();
  });
  list.DETEDIT(false);
  auto detail = xbase::WorkArea::open(inst.d + "Detail.DBF", "b", false, true);
  detail->goTop();
  EXPECT_EQ(detail->table().text(detail->table().fieldIndex("TIME")), "08:05:00");
  EXPECT_DOUBLE_EQ(detail->table().number(detail->table().fieldIndex("ADD_1A")), 7.48);
  EXPECT_DOUBLE_EQ(detail->table().number(detail->table().fieldIndex("AGG_1A")), 600.25);
  auto data = xbase::WorkArea::open(inst.d + "Data.DBF", "d", false, true);
  data->goTop();
  EXPECT_DOUBLE_EQ(data->table().number(data->table().fieldIndex("ADD_1A")), 7.48);
  EXPECT_EQ(mix.actual(9)->text(), "7.48");
}

// The code fields and the code tables' pick list: an unknown code offers the
// table filtered by what was typed, F4 the whole table; a cancelled list
// keeps the typed text and the focus.
TEST_F(OrderViews, CodeFieldsPickFromTheCodeTable) {
  inst.addRecord("Company", {{"CODE", "C2"}, {"NAME", "Customer two"}});
  inst.runtime.CTRUSTEE = std::string(20, '6');
  test::RecordingSounds sounds;
  ui::CodeViewEnv venv{{store, inst.settings, inst.runtime, dialogs}, sounds};
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(6));
  ui::OrderScreenView view(model, dialogs, nullptr, &venv);
  view.show();
  QApplication::setActiveWindow(&view);
  QTest::mouseClick(view.button(ui::OrderButton::New), Qt::LeftButton);
  type(view.field(FormField::Truck), "T1");
  ui::PictureEdit* company = view.field(FormField::Company);
  QTest::keyClick(view.field(FormField::Truck), Qt::Key_Return);
  EXPECT_EQ(view.focusWidget(), company) << "Enter goes on to the next field";

  int picks = 0;
  whenOpen<ui::CodeScreenDialog>([&](ui::CodeScreenDialog& d) {
    ++picks;
    EXPECT_EQ(d.windowTitle(), T("  ส่วนจัดการตารางรหัสบริษัท"));
    EXPECT_EQ(d.filter->text(), "C") << "the typed code's known beginning filters the list";
    d.bottom->click();
    d.ok->click();
  });
  type(company, "C");
  view.field(FormField::Remark2)->setFocus();  // leaving the customer
  // Offscreen nobody gives the screen back its activation when the list closes.
  QApplication::setActiveWindow(&view);
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(company->text(), "C2");
  EXPECT_EQ(view.nameLabel(0)->text(), "Customer two");
  EXPECT_EQ(model.CCOMPANY, "C2");

  whenOpen<ui::CodeScreenDialog>([&](ui::CodeScreenDialog& d) {
    ++picks;
    d.close();
  });
  type(company, "QQ");
  view.field(FormField::Remark2)->setFocus();
  QApplication::setActiveWindow(&view);
  EXPECT_EQ(picks, 2);
  EXPECT_EQ(company->text(), "QQ");
  EXPECT_EQ(view.focusWidget(), company) << "a cancelled list keeps the focus in the field";

  whenOpen<ui::CodeScreenDialog>([&](ui::CodeScreenDialog& d) {
    ++picks;
    EXPECT_EQ(d.filter->text(), "");
    EXPECT_EQ(d.browse->model()->rowCount(), 2);
    d.top->click();
    QTest::keyClick(d.browse, Qt::Key_Return);
  });
  QTest::keyClick(company, Qt::Key_F4);
  QApplication::setActiveWindow(&view);
  EXPECT_EQ(picks, 3);
  EXPECT_EQ(company->text(), "C1");
  EXPECT_EQ(view.nameLabel(0)->text(), "Customer one");

  // The focus moving to save checks the field being left: an unknown code
  // offers the list once, and the cancelled list keeps the focus there.
  whenOpen<ui::CodeScreenDialog>([&](ui::CodeScreenDialog& d) {
    ++picks;
    d.close();
  });
  type(company, "QQ");
  view.button(ui::OrderButton::Save)->setFocus();
  QApplication::setActiveWindow(&view);
  EXPECT_EQ(picks, 4);
  EXPECT_EQ(view.focusWidget(), company);
  type(company, "C1");

  // A known code is taken without a list.
  type(view.field(FormField::Product), "f1");
  view.field(FormField::Qty)->setFocus();
  EXPECT_EQ(picks, 4);
  EXPECT_EQ(view.nameLabel(1)->text(), "Mix 240");
  EXPECT_EQ(store.workspace().current(), store.workspace().find("data")) << "Data stays selected";
}

// The opening sound and the installation's pictures on the buttons, with
// the tooltip's text where a picture is missing.
TEST_F(OrderViews, OpeningSoundAndButtonPictures) {
  inst.settings.CSYSSOUND = "Y";
  QDir(QString::fromStdString(inst.d)).mkpath("sounds");
  QDir(QString::fromStdString(inst.d)).mkpath("library");
  test::writeBytes(inst.d + "sounds/TSound26.wav", "RIFF");
  QImage picture(14, 14, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(QString::fromStdString(inst.d + "library/prev.bmp"), "BMP"));
  test::RecordingSounds sounds;
  ui::CodeViewEnv venv{{store, inst.settings, inst.runtime, dialogs}, sounds};
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(6));
  ui::OrderScreenView view(model, dialogs, nullptr, &venv);
  EXPECT_TRUE(sounds.played.empty());
  view.show();
  EXPECT_FALSE(view.button(ui::OrderButton::Previous)->icon().isNull());
  EXPECT_EQ(view.button(ui::OrderButton::Previous)->size(), QSize(14, 14));
  EXPECT_EQ(view.button(ui::OrderButton::Previous)->accessibleName(), T("ก่อนหน้า"));
  EXPECT_TRUE(view.button(ui::OrderButton::Next)->icon().isNull());
  EXPECT_EQ(view.button(ui::OrderButton::Next)->text(), T("ถัดไป"));
  QTest::qWait(10);  // the sound starts once the screen is painted
  EXPECT_EQ(sounds.names(), std::vector<std::string>{"TSound26.wav"});
  for (int n = 0; n < 12; ++n) EXPECT_FALSE(view.button(static_cast<ui::OrderButton>(n))->accessibleName().isEmpty()) << n;
}

TEST_F(OrderViews, SearchListHighlightsSearchesAndTakesTheOrder) {
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(6));
  for (const char* truck : {"AA1", "BB2", "CC3"}) saveOrder(model, truck);
  saveOrder(model, "DD4", 1234.5);
  model.PROCMOVE(OrderScreen::Move::First);
  model.PROCMOVE(OrderScreen::Move::Next);  // BB2, marked deleted
  model.PRODISP();
  dialogs.yesNoAnswers.push_back(true);
  model.PDELETE();
  model.PROCMOVE(OrderScreen::Move::Last);
  model.PRODISP();

  ui::OrderSearchDialog d(model);
  EXPECT_EQ(d.windowTitle(), T("  กรุณาเลือกข้อมูลที่ท่านต้องการ"));
  QAbstractItemModel* rows = d.browse->model();
  ASSERT_EQ(rows->rowCount(), 4);
  ASSERT_EQ(rows->columnCount(), 6);
  EXPECT_EQ(rows->headerData(4, Qt::Horizontal).toString(), T("  บริษัท"));
  EXPECT_EQ(d.currentRow(), 3) << "opens on the order shown";
  EXPECT_EQ(rows->index(1, 3).data().toString().trimmed(), "BB2");
  EXPECT_EQ(rows->index(1, 4).data().toString().trimmed(), "Customer one");
  EXPECT_EQ(rows->index(1, 5).data().toString(), "1.00");
  EXPECT_EQ(rows->index(3, 5).data().toString(), "1,234.50");
  EXPECT_EQ(rows->index(1, 1).data().toString(), "15/12/2026");
  EXPECT_EQ(rows->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), ui::rowTextColour(true));
  EXPECT_EQ(rows->index(2, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));

  d.top->click();
  EXPECT_EQ(d.currentRow(), 0);
  d.text->setText("cc3");
  d.find->click();
  EXPECT_EQ(d.currentRow(), 2);
  d.find->click();  // forward only: nothing after CC3 holds it
  EXPECT_EQ(d.currentRow(), 2);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, cp874::fromUtf8("ไม่พบข้อความที่ระบุ"));
  EXPECT_EQ(dialogs.shown[0].caption, cp874::fromUtf8("  ส่วนค้นหาข้อมูล"));
  d.bottom->click();
  EXPECT_EQ(d.currentRow(), 3);
  d.browse->selectRow(1);
  d.accept();
  model.PRODISP();
  EXPECT_EQ(model.CTRUCK, "BB2");
  EXPECT_EQ(model.CRECP, "Rec.:2/4");
  EXPECT_EQ(model.CSTAT, cp874::fromUtf8("สั่งลบ"));
}

TEST_F(OrderViews, SearchButtonOpensTheListAndEnterTakesTheOrder) {
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(1));
  for (const char* truck : {"AA1", "BB2"}) saveOrder(model, truck);
  ui::OrderScreenView view(model, dialogs);
  view.show();
  EXPECT_EQ(view.field(FormField::Truck)->text(), "BB2");
  whenOpen<ui::OrderSearchDialog>([](ui::OrderSearchDialog& d) {
    d.top->click();
    QTest::keyClick(d.browse, Qt::Key_Return);
  });
  QTest::mouseClick(view.button(ui::OrderButton::Search), Qt::LeftButton);
  EXPECT_EQ(view.field(FormField::Truck)->text(), "AA1");
  EXPECT_EQ(view.counter()->text(), "Rec.:1/2");
}

// The batch list over the mix-detail dialog: a batch corrected in its form
// changes the order's totals and the dialog's actual column at once; a batch
// marked deleted turns red and leaves the totals.
TEST_F(OrderViews, BatchListCorrectionsFollowIntoTheOrdersTotals) {
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(5));
  saveOrder(model, "T1", 3);
  Materials w{};
  w[0] = 1000;
  w[4] = 300;
  for (const char* batch : {"1", "2", "3"}) ASSERT_TRUE(model.DETEDIT(0, batch, "08:10:00", 1, w));
  model.PRODISP();
  ui::MixDetailView mix(model);
  mix.show();
  EXPECT_EQ(mix.actual(0)->text(), "3,000.00");

  bool listed = false;
  whenOpen<ui::BatchListView>([&](ui::BatchListView& list) {
    listed = true;
    EXPECT_EQ(list.windowTitle(), T("  ส่วนบันทึกรายละเอียดการทำงาน"));
    ASSERT_EQ(list.list->rowCount(), 3);
    EXPECT_EQ(list.list->horizontalHeaderItem(3)->text(), "Ag1 ");
    EXPECT_EQ(list.list->item(1, 0)->text(), "02");
    list.list->selectRow(1);
    whenOpen<ui::BatchEditView>([](ui::BatchEditView& form) {
      EXPECT_EQ(form.batch->text(), "02");
      EXPECT_EQ(form.weights[0]->accessibleName(), T("หิน/ทราย 1"));
      form.weights[0]->setText("900");
      form.save->click();
    });
    list.list->setFocus();
    QTest::keyClick(list.list, Qt::Key_Return);  // Enter corrects the highlighted batch
    EXPECT_EQ(list.list->item(1, 3)->text(), "900");
    EXPECT_EQ(mix.actual(0)->text(), "2,900.00") << "the dialog underneath follows at once";

    list.list->selectRow(2);
    list.remove->click();
    EXPECT_EQ(list.list->item(2, 0)->foreground().color(), ui::rowTextColour(true));
    EXPECT_EQ(mix.actual(0)->text(), "1,900.00");
    EXPECT_EQ(mix.actual(4)->text(), "600.00");

    whenOpen<ui::BatchEditView>([](ui::BatchEditView& form) {
      EXPECT_EQ(form.batch->text(), "");
      form.batch->setText("5");
      form.time->setText("09:00:00");
      form.qty->setText("0.5");
      form.weights[0]->setText("500");
      form.save->click();
    });
    list.add->click();
    ASSERT_EQ(list.list->rowCount(), 4);
    EXPECT_EQ(list.list->item(3, 0)->text(), "05");
    EXPECT_EQ(mix.actual(0)->text(), "2,400.00");
    list.close->click();
  });
  mix.detailButton()->click();
  EXPECT_TRUE(listed);
  auto a = xbase::WorkArea::open(inst.d + "Data.DBF", "d", false, true);
  a->goTop();
  EXPECT_EQ(a->table().number(a->table().fieldIndex("AGG_1A")), 2400);
  EXPECT_EQ(a->table().number(a->table().fieldIndex("CEM_1A")), 600);
}

// A batch recorded outside its tolerances lies on red in the batch list, the
// materials and their deviations its description; the others stay plain.
TEST_F(OrderViews, BatchListShowsBatchesOutsideTheirTolerancesInRed) {
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(5));
  saveOrder(model, "T1", 2);
  for (const double cement : {300.0, 310.0}) {
    Materials w{};
    w[4] = cement;
    ASSERT_TRUE(model.DETEDIT(0, cement < 305 ? "1" : "2", "08:10:00", 1, w));
  }
  {
    // The targets the run wrote beside the actuals.
    auto d = xbase::WorkArea::open(inst.d + "Detail.DBF", "det", false);
    for (d->goTop(); !d->eof(); d->skip(1)) {
      ASSERT_TRUE(d->lockRecord());
      d->table().setNumber(d->table().fieldIndex("CEM_1F"), 300);
      d->commit();
      d->unlockAll();
    }
  }
  ui::BatchListView list(model);
  ASSERT_EQ(list.list->rowCount(), 2);
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(list.list->item(0, c)->background().style(), Qt::NoBrush) << c;
    EXPECT_EQ(list.list->item(1, c)->background().color(), QColor(255, 170, 170)) << c;
  }
  EXPECT_EQ(list.list->item(1, 7)->toolTip(), T("ปูน 1 +3.3%"));
  EXPECT_EQ(list.list->item(1, 7)->data(Qt::AccessibleDescriptionRole).toString(), T("ปูน 1 +3.3%"));
  EXPECT_EQ(list.list->item(1, 0)->foreground().color(), QColor(Qt::black)) << "red text stays for deleted batches";
}

// Rights are checked before the form opens: at level 4 a batch is corrected
// but not marked deleted, and an empty list has nothing to correct.
TEST_F(OrderViews, BatchListRefusesBelowTheTrustLevel) {
  OrderScreen model(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
  ASSERT_TRUE(model.open(4));
  saveOrder(model, "T1");
  ui::BatchListView list(model);
  EXPECT_EQ(list.list->rowCount(), 0);
  list.edit->click();  // nothing to correct, and no form
  list.remove->click();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, cp874::fromUtf8("คุณไม่มีอำนาจใช้คำสั่งนี้!"));
  EXPECT_EQ(dialogs.shown[0].caption, cp874::fromUtf8("  ส่วนควบคุมอำนาจ"));
}

}  // namespace
}  // namespace korvan::orders
