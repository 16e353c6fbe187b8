// The run's records in real order tables, on the fake plant.
#include <gtest/gtest.h>

#include "batching/order_fixture.h"
#include "batching/rig.h"

namespace korvan::batching::testing {
namespace {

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

}  // namespace
}  // namespace korvan::batching::testing
