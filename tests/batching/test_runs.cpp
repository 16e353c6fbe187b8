// Whole orders of 2.5 batches on every plant type, start to end.
#include <gtest/gtest.h>

#include <cmath>

#include "batching/rig.h"

namespace korvan::batching::testing {
namespace {

// Totals entries 1 to 4 only; entry 0 is left out.
double sum(const Values& v) { return v[1] + v[2] + v[3] + v[4]; }

// The parameter is the plant-type string handed to Rig.
class WholeRun : public ::testing::TestWithParam<const char*> {};

TEST_P(WholeRun, OrderOfTwoAndAHalfBatchesRunsToTheEnd) {
  Rig r(GetParam());
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  // On a stall, the message prints each section's batch number and state to show which section
  // held.
  ASSERT_TRUE(r.runToEnd()) << "stuck: agg " << r.s().H1_BAT << "/" << r.s().HOP1_S << " cem "
                            << r.s().H2_BAT << "/" << r.s().HOP2_S << " wat " << r.s().WT_BAT << "/"
                            << r.s().WAT_S << " add " << r.s().AD_BAT << "/" << r.s().ADD_S
                            << " mix " << r.s().MX_BAT << "/" << r.s().MIX_S;
  // Exactly one end notification per run.
  EXPECT_EQ(r.obs.ended, 1);
  EXPECT_TRUE(r.eng->mayClose()) << "a completed run closes without a question";
  EXPECT_TRUE(r.obs.asked.empty());
  r.eng->close();

  // 2.5 loads of a one-m3 mixer make two full batches and a half one.
  ASSERT_EQ(r.rec.detail.size(), 3u);
  const double qty[] = {1, 1, 0.5};
  Materials total;
  for (std::size_t i = 0; i < 3; ++i) {
    const BatchRecord& b = r.rec.detail[i];
    SCOPED_TRACE(b.BATCH);
    EXPECT_EQ(b.INDENT, r.rec.order.INDENT);
    // Batch numbers are two-digit strings: "01", "02", "03".
    EXPECT_EQ(b.BATCH, "0" + std::to_string(i + 1));
    EXPECT_DOUBLE_EQ(b.QTY, qty[i]);
    // TIME has the HH:MM:SS form.
    EXPECT_EQ(b.TIME.size(), 8u);
    // targets of the batch are the order's targets for its volume
    EXPECT_NEAR(b.F.AGG[1], 800 * qty[i], 1e-6);
    EXPECT_NEAR(b.F.AGG[2], 1000 * qty[i], 1e-6);
    EXPECT_NEAR(b.F.CEM[1], 300 * qty[i], 1e-6);
    EXPECT_NEAR(b.F.WAT, 180 * qty[i], 1e-6);
    EXPECT_NEAR(b.F.ADD[1], 3 * qty[i], 1e-6);
    // actuals are what the scales showed: close to the targets
    EXPECT_NEAR(b.A.AGG[1], b.F.AGG[1], 1.0);
    EXPECT_NEAR(b.A.AGG[2], b.F.AGG[2], 1.0);
    EXPECT_NEAR(b.A.CEM[1], b.F.CEM[1], 1.0);
    EXPECT_NEAR(b.A.WAT, b.F.WAT, 1.0);
    EXPECT_NEAR(b.A.ADD[1], b.F.ADD[1], 1.0);
    // Sums every batch's actuals so the order totals can be checked against them.
    for (int k = 1; k <= 4; ++k) {
      total.AGG[k] += b.A.AGG[k];
      total.CEM[k] += b.A.CEM[k];
      total.ADD[k] += b.A.ADD[k];
    }
    total.WAT += b.A.WAT;
  }
  const OrderRecord& o = r.rec.order;
  for (int k = 1; k <= 4; ++k) {
    // Order actuals must equal the sum of the batch actuals.
    EXPECT_NEAR(o.A.AGG[k], total.AGG[k], 1e-6);
    EXPECT_NEAR(o.A.CEM[k], total.CEM[k], 1e-6);
    EXPECT_NEAR(o.A.ADD[k], total.ADD[k], 1e-6);
  }
  EXPECT_NEAR(o.A.WAT, total.WAT, 1e-6);
  // 800 + 1000 kg of aggregate per m3 times 2.5 m3 is 4500 kg, allowed to be off by 5 kg.
  EXPECT_NEAR(sum(o.A.AGG), 1800 * 2.5, 5);
  EXPECT_EQ(o.MIXED, 1);
  EXPECT_EQ(o.LINK, "LINKMARK            ") << "the link mark stays unless the machine setting is 0";
  // every output off, indicators back in mode 0, port closed
  EXPECT_EQ(r.rt.COUT, std::string(16, '0'));
  EXPECT_EQ(r.plant->applied, std::string(16, '0'));
  EXPECT_EQ(r.plant->calls.back().op, "close");
  EXPECT_EQ(r.rt.CIND[0], "0000");
}

// One digit per section; every routine of every section appears at least once.
INSTANTIATE_TEST_SUITE_P(PlantTypes, WholeRun,
                         ::testing::Values("11111", "21222", "31314", "51215", "51315", "41116",
                                           "61224", "71317", "71227", "11212", "31111", "61116"));

TEST(WholeRunTest, ClosingEarlyKeepsWrittenBatchesAndLeavesTheOrderAlone) {
  Rig r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.rec.detail.size() == 1; }));
  // Answers "no" to the closing question.
  r.obs.answer = false;
  EXPECT_FALSE(r.eng->mayClose());
  ASSERT_EQ(r.obs.asked.size(), 1u);
  EXPECT_EQ(r.obs.asked[0].first, th("  ออกจากส่วนควบคุมการทำงาน"));
  EXPECT_EQ(r.obs.asked[0].second, th("  ส่วนควบคุมการทำงาน"));
  // No keeps the run going
  const int before = r.plant->ticks;
  // A declined close leaves the run going, so the tick still reaches the plant.
  r.tick();
  EXPECT_EQ(r.plant->ticks, before + 1);
  r.obs.answer = true;
  ASSERT_TRUE(r.eng->mayClose());
  r.eng->close();
  r.tick();  // a tick after closing does nothing
  // The batch already written stays. The order is not marked mixed and gets no actuals.
  EXPECT_EQ(r.rec.detail.size(), 1u);
  EXPECT_EQ(r.rec.order.MIXED, 0);
  EXPECT_DOUBLE_EQ(sum(r.rec.order.A.AGG), 0);
  EXPECT_EQ(r.plant->applied, std::string(16, '0'));
}

TEST(WholeRunTest, SecondRunOfAnOrderRewritesItsBatchRecords) {
  Rig r;
  // CMACHINE "0" blanks the link mark in the order and in every batch record; otherwise LINKMARK
  // stays.
  r.set.CMACHINE = "0";
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.runToEnd());
  r.eng->close();
  ASSERT_EQ(r.rec.detail.size(), 3u);
  EXPECT_EQ(r.rec.order.MIXED, 1);
  EXPECT_EQ(r.rec.order.LINK, std::string(20, ' '));
  for (const auto& b : r.rec.detail) EXPECT_EQ(b.LINK, std::string(20, ' '));

  // a user of level 5 confirms the second run
  r.rec.detail[0].A.AGG[1] = 0;  // a stale value the second run must overwrite
  // A changed link on batch 2 must also be reset by the second run.
  r.rec.detail[1].LINK = "X";
  r.obs.answer = true;
  // MIXED is now 1, so this start asks once for confirmation.
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_EQ(r.obs.asked.size(), 1u);
  EXPECT_EQ(r.obs.asked[0].first, th("คุณต้องการผสมซ้ำใหม่ใช่หรือไม่"));
  EXPECT_EQ(r.obs.asked[0].second, th("  กรุณายืนยันการทำงาน"));
  ASSERT_TRUE(r.runToEnd());
  r.eng->close();
  EXPECT_EQ(r.rec.detail.size(), 3u) << "records of the same numbers are reused";
  // appends counts only the first run's three records; the second run rewrites them in place.
  EXPECT_EQ(r.rec.appends, 3);
  EXPECT_NEAR(r.rec.detail[0].A.AGG[1], 800, 1);
  EXPECT_EQ(r.rec.detail[1].LINK, std::string(20, ' '));
  EXPECT_EQ(r.rec.order.MIXED, 2);
}

// With MIXED at 99 and a yes to the repeat, the count stays at 99 after the run.
TEST(WholeRunTest, MixedCountStopsAt99) {
  Rig r;
  r.rec.order.MIXED = 99;
  r.obs.answer = true;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.runToEnd());
  EXPECT_EQ(r.rec.order.MIXED, 99);
}

TEST(WholeRunTest, SilentDeviceHoldsItsStepAndTheRunResumesWithoutLosingABatch) {
  Rig r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  // cement indicator goes silent while weighing batch 2
  ASSERT_TRUE(r.until([&] { return r.s().H2_BAT == 2 && r.s().HOP2_S == 6; }));
  // Device 2 stops answering once batch 2 has reached cement state 6.
  r.plant->silent.insert(2);
  r.tick();
  const int held = r.s().HOP2_S;
  for (int i = 0; i < 40; ++i) r.tick();
  // While the device is silent, the cement state stays put and CCOMMSTAT marks position 2.
  EXPECT_EQ(r.s().HOP2_S, held);
  EXPECT_EQ(r.rt.CCOMMSTAT, "--2--");
  EXPECT_EQ(r.obs.comm.back(), "--2--");
  r.plant->silent.clear();
  ASSERT_TRUE(r.runToEnd());
  EXPECT_EQ(r.obs.comm.back(), "-----");
  ASSERT_EQ(r.rec.detail.size(), 3u);
  EXPECT_NEAR(r.rec.detail[1].A.CEM[1], 300, 1);
  // Batch 2 still weighs its full 300 kg, and the order's 750 is 300 + 300 + 150.
  EXPECT_NEAR(r.rec.order.A.CEM[1], 750, 2);
}

TEST(WholeRunTest, SilentStationLeavesTheInputsAsTheyWere) {
  Rig r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 20; }));  // raising the skip
  // The station goes silent while HOP1_S is 20.
  r.plant->silent.insert(0);
  for (int i = 0; i < 20; ++i) r.tick();
  EXPECT_EQ(r.s().HOP1_S, 20) << "the skip-up switch is not seen while the station is silent";
  // A silent station is marked by '0' at position 0 of the status.
  EXPECT_EQ(r.rt.CCOMMSTAT[0], '0');
  r.plant->silent.clear();
  ASSERT_TRUE(r.runToEnd());
  EXPECT_EQ(r.rec.detail.size(), 3u);
}

// With no cement or additive targets, H2_BAT and AD_BAT jump to 4.5 on the first tick, beyond the
// batches 1 to 3 being weighed. Those sections therefore never hold the others, and the third
// record carries zero cement.
TEST(WholeRunTest, SectionWithoutTargetsNeverHoldsTheOthers) {
  for (const char* type : {"11111", "21222", "41116"}) {
    SCOPED_TRACE(type);
    Rig r(type);
    r.rec.order.F.CEM = {};
    r.rec.order.F.ADD = {};
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    r.tick();
    EXPECT_DOUBLE_EQ(r.s().H2_BAT, 4.5);
    EXPECT_DOUBLE_EQ(r.s().AD_BAT, 4.5);
    EXPECT_EQ(r.s().HOP2_S, 1);
    ASSERT_TRUE(r.runToEnd());
    EXPECT_EQ(r.rec.detail.size(), 3u);
    EXPECT_DOUBLE_EQ(r.rec.detail[2].A.CEM[1], 0);
  }
}

// 6 m3 on a 2 m3 mixer is exactly 3 batches. The mixer's batch counter ends at 4, one past the
// last, and each record is a full 2 m3.
TEST(WholeRunTest, WholeNumberOfBatchesEndsAfterTheLast) {
  Rig r;
  r.rec.order.QTY = 6;
  r.set.VMIXCAP = 2;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  EXPECT_DOUBLE_EQ(r.s().BATCH, 3);
  ASSERT_TRUE(r.runToEnd());
  EXPECT_DOUBLE_EQ(r.s().MX_BAT, 4);
  ASSERT_EQ(r.rec.detail.size(), 3u);
  for (const auto& b : r.rec.detail) EXPECT_DOUBLE_EQ(b.QTY, 2);
  // per-batch targets: order target / QTY * VMIXCAP
  EXPECT_NEAR(r.rec.detail[0].F.AGG[1], 2000.0 / 6 * 2, 1e-6);
}

// 2.1 and 0.7 have no exact binary form, so their quotient need not come out as exactly 3. The run
// must still make three batches, with a full 0.7 m3 last batch and no fourth one.
TEST(WholeRunTest, BatchCountIsNotSpoiltByBinaryFractions) {
  Rig r;
  r.rec.order.QTY = 2.1;
  r.set.VMIXCAP = 0.7;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  EXPECT_DOUBLE_EQ(r.s().BATCH, 3);
  ASSERT_TRUE(r.runToEnd());
  ASSERT_EQ(r.rec.detail.size(), 3u);
  EXPECT_DOUBLE_EQ(r.rec.detail[2].QTY, 0.7);
}

// With every empty threshold at 0, each of these plant types still finishes all three batches.
TEST(WholeRunTest, ZeroEmptyThresholdsDoNotHoldADischarge) {
  for (const char* type : {"11111", "21222", "31314", "51215", "41116"}) {
    SCOPED_TRACE(type);
    Rig r(type);
    r.set.VMINAGG = r.set.VMINCMT = r.set.VMINWAT = r.set.VMINADD = 0;
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    ASSERT_TRUE(r.runToEnd());
    EXPECT_EQ(r.rec.detail.size(), 3u);
  }
}

}  // namespace
}  // namespace korvan::batching::testing
