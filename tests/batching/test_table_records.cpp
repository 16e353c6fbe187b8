// The run's records in real order tables, on the fake plant.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "batching/order_fixture.h"
#include "batching/rig.h"
#include "support/fake_env.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_wait.h"
#include "xbase/db/errors.h"
#include "xbase/db/os_file.h"
#include "xbase/text/cp874.h"

namespace korvan::batching::testing {
namespace {

// A batch of 1 m3 with 1,000 kg of aggregate 1.
BatchRecord batchOf(const std::string& INDENT, const std::string& BATCH) {
  BatchRecord b;
  b.INDENT = INDENT;
  b.BATCH = BATCH;
  b.QTY = 1;
  b.TIME = "08:00:00";
  b.A.AGG[1] = 1000;
  return b;
}

struct TableRig {
  Rig r;
  OrderFixture tables;
  std::unique_ptr<TableRunRecords> records;

  explicit TableRig(const std::string& machine) {
    r.set.CMACHINE = machine;
    tables.configure(r.set);
    tables.create(r.rec.order, "D1", 4);
  }
  // Opens the tables as the order screen does and runs the order to the end.
  void runOrder(bool answer) {
    tables.store.closeAll();
    ASSERT_TRUE(tables.open(r.set, "D1"));
    records = std::make_unique<TableRunRecords>(tables.store);
    r.obs.answer = answer;
    r.plant = std::make_unique<FakePlant>(r.rt, r.set.VMIXTYPE);
    r.eng = std::make_unique<Engine>(r.set, r.rt, *r.plant, r.clock, r.obs, records.get());
    ASSERT_EQ(r.eng->open(true), Engine::Opened::Running);
    ASSERT_TRUE(r.runToEnd());
    r.eng->close();
  }
};

TEST(TableRunRecords, ReadsTheOrderAndItsFormulasMixingTime) {
  TableRig t("1");
  ASSERT_TRUE(t.tables.open(t.r.set, "D1"));
  TableRunRecords records(t.tables.store);
  const OrderRecord o = records.currentOrder();
  EXPECT_EQ(o.INDENT, t.r.rec.order.INDENT);
  EXPECT_EQ(o.LINK, t.r.rec.order.LINK);
  EXPECT_DOUBLE_EQ(o.QTY, 2.5);
  EXPECT_EQ(o.MIXED, 0);
  EXPECT_DOUBLE_EQ(o.F.AGG[2], 2500);
  EXPECT_DOUBLE_EQ(o.F.WAT, 450);
  EXPECT_DOUBLE_EQ(o.F.ADD[1], 7.5);
  EXPECT_DOUBLE_EQ(o.MIX_TIME, 4) << "through the relation on PRODUCT";
  EXPECT_FALSE(seekOrder(t.tables.store, "D2"));
}

TEST(TableRunRecords, SecondRunRewritesTheSameBatchRecordsAndCountsTheOrderMixedTwice) {
  struct Case {
    const char* machine;
    bool linkBlanked;
  };
  for (const Case c : {Case{"1", false}, Case{"0", true}}) {
    SCOPED_TRACE(c.machine);
    TableRig t(c.machine);
    t.runOrder(false);
    MemoryRunRecords first = OrderFixture::stored(t.r.set, "D1");
    ASSERT_EQ(first.detail.size(), 3u);
    EXPECT_EQ(first.order.MIXED, 1);
    EXPECT_NEAR(first.order.A.AGG[2], 2500, 3);
    for (const BatchRecord& b : first.detail) {
      EXPECT_EQ(b.LINK, std::string(20, ' '));  // a new record has no mark
      EXPECT_GT(b.A.CEM[1], 0);
    }
    EXPECT_EQ(first.order.LINK == std::string(20, ' '), c.linkBlanked);

    t.runOrder(true);  // mixed before: the question is asked and answered yes
    EXPECT_EQ(t.r.obs.asked.size(), 1u);
    MemoryRunRecords second = OrderFixture::stored(t.r.set, "D1");
    ASSERT_EQ(second.detail.size(), 3u) << "the batch records of the first run are reused";
    EXPECT_EQ(second.order.MIXED, 2);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(second.detail[i].BATCH, first.detail[i].BATCH);
  }
}


// Another station holds a record the run writes: the write is kept, in order
// with those after it, and written once the record is free; the tick is
// never held up. After the run the writes left wait in the program's wait
// window, and an operator who gives up is told what was not written.
TEST(TableRunRecords, WritesToAHeldRecordWaitTheirTurnWithoutHoldingTheRun) {
  TableRig t("0");
  ASSERT_TRUE(t.tables.open(t.r.set, "D1"));
  const std::string d = t.tables.dir.path().string() + "/";
  TableRunRecords records(t.tables.store);
  const OrderRecord o = records.currentOrder();
  auto detail = xbase::Table::open(d + "Detail.DBF", xbase::Table::Mode::Shared);
  auto data = xbase::Table::open(d + "Data.DBF", xbase::Table::Mode::Shared);
  ASSERT_TRUE(detail->lockFile());
  ASSERT_TRUE(data->lockRecord(1));

  BatchRecord b = batchOf(o.INDENT, "01");
  records.writeBatch(b, true);
  records.writeOrderEnd(1, true);
  EXPECT_FALSE(records.retryPending());
  EXPECT_EQ(cp874::toUtf8(records.pendingText()), "กำลังรอเพิ่มระเบียนใหม่ในแฟ้ม detail ซึ่งเครื่องอื่นกำลังใช้อยู่");
  EXPECT_TRUE(OrderFixture::stored(t.r.set, "D1").detail.empty());

  // The batch's table is free again: the batch goes in whole, then the order
  // waits for its own record.
  detail->unlockAll();
  EXPECT_FALSE(records.retryPending());
  EXPECT_EQ(cp874::toUtf8(records.pendingText()), "กำลังรอแฟ้ม data ระเบียนที่ 1 ซึ่งเครื่องอื่นกำลังใช้อยู่");
  MemoryRunRecords now = OrderFixture::stored(t.r.set, "D1");
  ASSERT_EQ(now.detail.size(), 1u);
  EXPECT_EQ(now.detail[0].BATCH, "01");
  EXPECT_DOUBLE_EQ(now.detail[0].A.AGG[1], 1000);
  EXPECT_EQ(now.order.MIXED, 0);

  // After the run: the program's wait, given up.
  test::FakeEnv env;
  t.tables.store.setEnv(env);
  test::ScriptedWait wait;
  wait.patience = 1;
  t.tables.store.setLockWait(&wait);
  EXPECT_FALSE(records.flushPending());
  ASSERT_EQ(wait.texts.size(), 1u);
  EXPECT_EQ(records.dropPending().size(), 1u) << "the order's totals, MIXED and LINK: one write";
  EXPECT_TRUE(records.pendingText().empty());
  EXPECT_EQ(OrderFixture::stored(t.r.set, "D1").order.MIXED, 0);

  // Or waited for until the holder lets go.
  records.writeOrderEnd(1, true);
  wait = test::ScriptedWait{};
  wait.onPoll = [&] { data->unlockAll(); };
  EXPECT_TRUE(records.flushPending());
  EXPECT_EQ(OrderFixture::stored(t.r.set, "D1").order.MIXED, 1);
}

// A write the disk refuses (here the index of the new batch record, after
// the record itself is in the table): held at the head of the queue, with
// the writes behind it, and said by fault() instead of thrown. Tried again
// once the operator answers Retry, it finishes that record: the batch is
// there once, found by its key. Given up, the writes are dropped and said.
TEST(TableRunRecords, AWriteTheDiskRefusesWaitsForTheOperatorAndIsNeverDoubled) {
  TableRig t("1");
  const std::string d = t.tables.dir.path().string() + "/";
  test::ScriptedDialogs dialogs;
  auto records = TableRunRecords::open(t.r.set, dialogs, nullptr, t.r.rec.order.INDENT);
  ASSERT_TRUE(records);
  records->holdFaults(true);
  const OrderRecord o = records->currentOrder();
  EXPECT_EQ(o.INDENT, t.r.rec.order.INDENT);
  EXPECT_DOUBLE_EQ(o.MIX_TIME, 4) << "the formula follows the order found by its key";

  std::atomic<int> refuse{0};  // writes to the Detail index still to fail
  xbase::setWriteHook([&](const std::string& path, uint64_t, size_t len) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (len > 0 && lower.find("detail.ntx") != std::string::npos && refuse > 0) {
      --refuse;
      xbase::throwDb(xbase::kEgWrite, 1011, "Write error", path, ENOSPC);
    }
  });
  struct Unhook {
    ~Unhook() { xbase::setWriteHook(nullptr); }
  } unhook;

  refuse = 1000;
  BatchRecord b = batchOf(o.INDENT, "01");
  records->writeBatch(b, false);
  ASSERT_TRUE(records->fault());
  EXPECT_EQ(records->fault()->genCode, xbase::kEgWrite);
  EXPECT_TRUE(records->fault()->canRetry);
  EXPECT_NE(records->fault()->fileName.find("etail"), std::string::npos) << records->fault()->fileName;
  // The report of the fault lists the run's own tables.
  std::string aliases;
  for (const WorkAreaReport& w : records->faultTables()) aliases += w.alias + " ";
  EXPECT_NE(aliases.find("detail "), std::string::npos) << aliases;
  EXPECT_NE(aliases.find("data "), std::string::npos) << aliases;
  // Nothing is tried while the fault waits for its answer.
  EXPECT_FALSE(records->retryPending());
  EXPECT_FALSE(records->flushPending());
  // Retry while the disk is still full: the same fault again.
  records->answerFault(true);
  EXPECT_FALSE(records->retryPending());
  ASSERT_TRUE(records->fault());
  // The disk has room again.
  refuse = 0;
  records->answerFault(true);
  EXPECT_TRUE(records->retryPending());
  EXPECT_FALSE(records->fault());
  // A later batch queued behind nothing is looked up at once.
  records->writeBatch(b, false);
  EXPECT_TRUE(records->retryPending());
  MemoryRunRecords now = OrderFixture::stored(t.r.set, "D1");
  ASSERT_EQ(now.detail.size(), 1u) << "one record for the batch, found by its key";
  EXPECT_EQ(now.detail[0].BATCH, "01");
  EXPECT_DOUBLE_EQ(now.detail[0].A.AGG[1], 1000);
  EXPECT_EQ(xbase::Table::open(d + "Detail.DBF", xbase::Table::Mode::Shared)->recCount(), 1u);

  // Given up: the writes are dropped and said; nothing half written stays.
  refuse = 1000;
  b.BATCH = "02";
  records->writeBatch(b, false);
  ASSERT_TRUE(records->fault());
  records->answerFault(false);
  EXPECT_FALSE(records->fault());
  EXPECT_FALSE(records->flushPending());
  EXPECT_EQ(records->dropPending().size(), 1u);
  refuse = 0;
  records.reset();
  EXPECT_EQ(OrderFixture::stored(t.r.set, "D1").detail.size(), 2u)
      << "the record appended before the fault is finished as the tables close, never a second one";

  // Without holdFaults the fault is thrown to the caller, as every table fault is.
  auto plain = TableRunRecords::open(t.r.set, dialogs, nullptr, t.r.rec.order.INDENT);
  ASSERT_TRUE(plain);
  refuse = 1;
  b.BATCH = "03";
  EXPECT_THROW(plain->writeBatch(b, false), Error);
  EXPECT_FALSE(plain->fault());
  // No order with the key (another station deleted it): no records, and said.
  EXPECT_FALSE(TableRunRecords::open(t.r.set, dialogs, nullptr, "NOSUCHKEY000000"));
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(cp874::toUtf8(dialogs.shown.back().text), "ไม่พบข้อมูลที่ระบุ !");
}

// The records belong to one thread at a time: a call from another throws,
// until that thread claims them.
TEST(TableRunRecords, OnlyTheOwningThreadMayCallThem) {
  TableRig t("1");
  test::ScriptedDialogs dialogs;
  auto records = TableRunRecords::open(t.r.set, dialogs, nullptr, t.r.rec.order.INDENT);
  ASSERT_TRUE(records);
  std::string seen;
  std::thread([&] {
    try {
      records->currentOrder();
    } catch (const std::logic_error& e) {
      seen = e.what();
    }
    records->claim();
    EXPECT_EQ(records->currentOrder().INDENT, t.r.rec.order.INDENT);
  }).join();
  EXPECT_NE(seen.find("currentOrder"), std::string::npos) << seen;
  EXPECT_THROW(records->retryPending(), std::logic_error);
  records->claim();
  EXPECT_TRUE(records->retryPending());
}

}  // namespace
}  // namespace korvan::batching::testing

namespace korvan::batching::testing {
namespace {

// The order of a document number is the last in index order that has it,
// found from the end, and the related tables follow it; a number no order
// has leaves the position and the relations as they were.
TEST(OrderTables, SeekOrderFindsTheLastOrderOfTheNumberAndTheRelationsFollow) {
  TableRig t("1");
  const std::string d = t.tables.dir.path().string() + "/";
  {
    auto f = xbase::WorkArea::open(d + "Formula.DBF", "Formula", true);
    f->addIndex(d + "Formula.NTX");
    f->append(false);
    f->table().setText(f->table().fieldIndex("CODE"), "F2");
    f->table().setNumber(f->table().fieldIndex("MIX_TIME"), 9);
    f->commit();
    auto a = xbase::WorkArea::open(d + "Data.DBF", "data", true);
    a->addIndex(d + "data.NTX");
    // Written out of date order: the index, not the record order, decides.
    const struct {
      const char* no;
      const char* date;
      const char* product;
    } orders[] = {{"X", "20270101", "F2"}, {"Y", "20261216", "F1"}, {"X", "20261201", "F1"}, {"Z", "20270105", "F1"}};
    for (const auto& o : orders) {
      a->append(false);
      xbase::Table& r = a->table();
      r.setText(r.fieldIndex("DOC_NO"), o.no);
      r.setDate(r.fieldIndex("DOC_DATE"), o.date);
      r.setText(r.fieldIndex("DOC_TIME"), "07:00:00");
      r.setText(r.fieldIndex("PRODUCT"), o.product);
      r.setText(r.fieldIndex("INDENT"), std::string(o.date) + "0000001");
      a->commit();
    }
  }
  ASSERT_TRUE(openOrderTables(t.tables.store, t.r.set));
  xbase::WorkArea* data = t.tables.store.workspace().find("data");
  xbase::WorkArea* formula = t.tables.store.workspace().find("Formula");
  auto field = [](xbase::WorkArea* a, const char* f) { return a->table().text(a->table().fieldIndex(f)); };
  ASSERT_TRUE(seekOrder(t.tables.store, "X"));
  EXPECT_EQ(data->recno(), 2u) << "the X of 2027, last in index order";
  EXPECT_EQ(field(formula, "CODE").substr(0, 2), "F2");
  ASSERT_TRUE(seekOrder(t.tables.store, "D1"));
  EXPECT_EQ(data->recno(), 1u);
  EXPECT_EQ(field(formula, "CODE").substr(0, 2), "F1");
  ASSERT_TRUE(seekOrder(t.tables.store, "Y"));
  EXPECT_FALSE(seekOrder(t.tables.store, "NONE"));
  EXPECT_EQ(data->recno(), 3u) << "still on Y";
  EXPECT_EQ(field(formula, "CODE").substr(0, 2), "F1");
  TableRunRecords records(t.tables.store);
  EXPECT_DOUBLE_EQ(records.currentOrder().MIX_TIME, 4);
}

}  // namespace
}  // namespace korvan::batching::testing
