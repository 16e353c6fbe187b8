// Whole orders against the plant simulator over a pseudo-terminal: the
// engine, the device link and the serial port together, as the plant runs.
#include <gtest/gtest.h>

#include "batching/sim_run.h"

namespace korvan::batching::testing {
namespace {

// What every completed run must leave: one Detail record per batch with the
// batch's targets and the weights the scales showed, the order's totals the
// sum of its batches, MIXED raised by one, everything off.
void expectCompleted(const SimRun& r) {
  const MemoryRunRecords rec = r.stored();
  ASSERT_EQ(rec.detail.size(), 3u);
  EXPECT_EQ(rec.appends, 3);
  const double qty[] = {1, 1, 0.5};
  Materials total;
  for (std::size_t i = 0; i < 3; ++i) {
    const BatchRecord& b = rec.detail[i];
    SCOPED_TRACE(b.BATCH);
    EXPECT_EQ(b.INDENT, r.rec.order.INDENT);
    EXPECT_EQ(b.TIME.size(), 8u);
    EXPECT_EQ(b.LINK, std::string(20, ' '));
    EXPECT_EQ(b.BATCH, "0" + std::to_string(i + 1));
    EXPECT_DOUBLE_EQ(b.QTY, qty[i]);
    const Materials want{{0, 800 * qty[i], 1000 * qty[i], 0, 0}, {0, 300 * qty[i], 0, 0, 0}, 180 * qty[i],
                         {0, 3 * qty[i], 0, 0, 0}};
    for (int k = 1; k <= 4; ++k) {
      EXPECT_NEAR(b.F.AGG[k], want.AGG[k], 1e-6) << k;
      EXPECT_NEAR(b.F.CEM[k], want.CEM[k], 1e-6) << k;
      EXPECT_NEAR(b.F.ADD[k], want.ADD[k], 1e-6) << k;
      // the plant's small in-flight fall and noise, nothing more
      EXPECT_NEAR(b.A.AGG[k], want.AGG[k], 3 + want.AGG[k] * 0.01) << k;
      EXPECT_NEAR(b.A.CEM[k], want.CEM[k], 3 + want.CEM[k] * 0.01) << k;
      EXPECT_NEAR(b.A.ADD[k], want.ADD[k], 0.5 + want.ADD[k] * 0.05) << k;
      total.AGG[k] += b.A.AGG[k];
      total.CEM[k] += b.A.CEM[k];
      total.ADD[k] += b.A.ADD[k];
    }
    EXPECT_NEAR(b.F.WAT, want.WAT, 1e-6);
    EXPECT_NEAR(b.A.WAT, want.WAT, 3 + want.WAT * 0.03);
    total.WAT += b.A.WAT;
  }
  // The fields hold two decimals: the sum of rounded batches may differ from
  // the rounded total by a rounding step per batch.
  for (int k = 1; k <= 4; ++k) {
    EXPECT_NEAR(rec.order.A.AGG[k], total.AGG[k], 0.02);
    EXPECT_NEAR(rec.order.A.CEM[k], total.CEM[k], 0.02);
    EXPECT_NEAR(rec.order.A.ADD[k], total.ADD[k], 0.02);
  }
  EXPECT_NEAR(rec.order.A.WAT, total.WAT, 0.02);
  EXPECT_EQ(rec.order.MIXED, 1);
  EXPECT_EQ(rec.order.LINK, r.rec.order.LINK) << "the link mark stays unless the machine setting is 0";
  EXPECT_EQ(r.rt.COUT, std::string(16, '0'));
}

class SimWholeRun : public ::testing::TestWithParam<const char*> {};

TEST_P(SimWholeRun, OrderOfTwoAndAHalfBatchesRunsToTheEnd) {
  SimRun r(GetParam());
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.runToEnd()) << r.where();
  EXPECT_EQ(r.obs.ended, 1);
  EXPECT_TRUE(r.eng->mayClose());
  r.eng->close();
  expectCompleted(r);
  EXPECT_EQ(r.sim->outputs(), 0u) << "the plant itself saw every output off";
  EXPECT_EQ(r.rt.CCOMMSTAT.find_first_not_of('-'), std::string::npos) << r.rt.CCOMMSTAT;
}

// One digit per section; every routine of every section appears at least once.
INSTANTIATE_TEST_SUITE_P(PlantTypes, SimWholeRun,
                         ::testing::Values("11111", "21222", "31314", "51215", "51315", "41116", "61224",
                                           "71317", "71227", "11212", "31111", "61116"));

TEST(SimRunFaults, SilentIndicatorPausesTheRunWhichResumesWhenItAnswersAgain) {
  SimRun r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.eng->state().MX_BAT >= 2; })) << r.where();
  // The cement scale cannot finish a batch without reading its weight.
  ASSERT_EQ(r.sim->command("fault ind2 silent"), "");
  const double cementBatch = r.eng->state().H2_BAT;
  bool seen = false;
  r.tickFor(1.5, [&] { seen = seen || r.rt.CCOMMSTAT[2] == '2'; });
  EXPECT_TRUE(seen) << "the status shows the silent indicator: " << r.rt.CCOMMSTAT;
  EXPECT_EQ(r.eng->state().H2_BAT, cementBatch) << "the cement section waits at its step";
  EXPECT_LE(r.stored().detail.size(), 2u);
  ASSERT_EQ(r.sim->command("fault ind2 none"), "");
  ASSERT_TRUE(r.runToEnd()) << r.where();
  r.eng->close();
  expectCompleted(r);
  EXPECT_EQ(r.rt.CCOMMSTAT[2], '-');
}

TEST(SimRunFaults, ClosingEarlyKeepsTheBatchesWrittenAndLeavesTheOrderAlone) {
  SimRun r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.eng->state().MX_BAT >= 2; })) << r.where();
  r.obs.answer = true;
  ASSERT_TRUE(r.eng->mayClose());
  EXPECT_EQ(r.obs.asked.size(), 1u);
  r.eng->close();
  const MemoryRunRecords rec = r.stored();
  ASSERT_EQ(rec.detail.size(), 1u);
  EXPECT_EQ(rec.detail[0].BATCH, "01");
  EXPECT_NEAR(rec.detail[0].A.AGG[2], 1000, 13);
  EXPECT_EQ(rec.order.MIXED, 0);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(rec.order.A.AGG[k], 0);
  EXPECT_EQ(rec.order.A.WAT, 0);
  EXPECT_EQ(r.sim->outputs(), 0u);
  EXPECT_EQ(r.rt.COUT, std::string(16, '0'));
}

}  // namespace
}  // namespace korvan::batching::testing
