// The mixer routines: gate openings and their times, the operator lock, the
// skip of types 5 and 7, and the batch record.
#include <gtest/gtest.h>

#include "batching/rig.h"

namespace korvan::batching::testing {
namespace {

// How long each of outputs 8, 9, 11 stayed on during the discharge of batch 1.
struct Discharge {
  // Seconds each output was on, summed from r.dt per tick; together8and11 counts only the ticks
  // where 8 and 11 were both on.
  double on8 = 0, on9 = 0, on11 = 0, together8and11 = 0;
};

// Waits for the mixer to reach the given batch with output 8 or 9 on, then ticks until MX_BAT
// moves on or the run ends. It uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT
// macros only work in functions returning void.
Discharge dischargeOf(Rig& r, double batch) {
  Discharge d;
  EXPECT_TRUE(r.until([&] { return r.s().MX_BAT == batch && (r.out(8) || r.out(9)); }));
  // The 5000-tick cap keeps a discharge that never ends from hanging the test.
  for (int i = 0; i < 5000 && r.s().MX_BAT == batch && !r.eng->ended(); ++i) {
    // Outputs are read before the tick, so each tick's dt goes to the outputs that were on while
    // it ran.
    const bool o8 = r.out(8), o9 = r.out(9), o11 = r.out(11);
    r.tick();
    if (o8) d.on8 += r.dt;
    if (o9) d.on9 += r.dt;
    if (o11) d.on11 += r.dt;
    if (o8 && o11) d.together8and11 += r.dt;
  }
  return d;
}

// For every routine checked, output 8 stays on for VMIXTM1 (2 s) and output 9 for VMIXTM3 (3 s).
// Output 11 never overlaps output 8.
TEST(MixerDischarge, GateOpeningTimesOfEveryRoutine) {
  for (const char* type : {"11111", "11114", "11116", "51115", "71117"}) {
    SCOPED_TRACE(type);
    Rig r(type);
    r.set.VMIXTM1 = 2;
    r.set.VMIXTM3 = 3;
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    const Discharge d = dischargeOf(r, 1);
    EXPECT_DOUBLE_EQ(d.on8, 2);
    EXPECT_DOUBLE_EQ(d.on9, 3);
    EXPECT_DOUBLE_EQ(d.on11, 1) << "one-second pulse when the gate starts closing";
    EXPECT_DOUBLE_EQ(d.together8and11, 0);
  }
}

// Type 11112 holds output 11 for the whole 2 s that output 8 is open and never opens output 9.
TEST(MixerDischarge, Mixer2OpensOnceWithOutput11) {
  Rig r("11112");
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  const Discharge d = dischargeOf(r, 1);
  EXPECT_DOUBLE_EQ(d.on8, 2);
  EXPECT_DOUBLE_EQ(d.together8and11, 2);
  EXPECT_DOUBLE_EQ(d.on9, 0);
  EXPECT_FALSE(r.out(7)) << "this mixer has no ready output";
}

TEST(MixerDischarge, LastBatchOpensLongerOnlyWhenTheBatchCountIsWhole) {
  struct Case {
    double qty;
    std::vector<double> secondOpening;
  } cases[] = {{3, {10, 10, 15}}, {2.5, {10, 10, 10}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qty);
    Rig r;
    r.rec.order.QTY = c.qty;
    r.set.VMIXTM3 = 10;
    r.set.VMIXTM4 = 15;
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    std::vector<double> seen;
    // b is a double so it compares directly with MX_BAT, which the state holds as a double.
    for (double b = 1; b <= 3; ++b) seen.push_back(dischargeOf(r, b).on9);
    EXPECT_EQ(seen, c.secondOpening);
    ASSERT_TRUE(r.eng->ended());
    ASSERT_EQ(r.rec.detail.size(), 3u);
    // The last batch carries what the first two whole batches leave: 3 - 2 = 1 or 2.5 - 2 = 0.5.
    EXPECT_DOUBLE_EQ(r.rec.detail[2].QTY, c.qty - 2);
  }
}

TEST(Mixer1, WaitsForItsGateThenForEverySectionPastItsStep) {
  Rig r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  // With the gate reported open from the start, the mixer stays at step 1 with output 10 on.
  r.plant->gateOpen = true;
  r.tick();
  r.tick();
  EXPECT_EQ(r.s().MIX_S, 1);
  EXPECT_TRUE(r.out(10));
  EXPECT_EQ(r.eng->CPMESS()[4], th("ฝาถังผสมยังไม่ปิด"));
  // 20 is the time budget for the gate to close and the mixer to reach step 3.
  ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 3; }, 20));
  EXPECT_FALSE(r.out(10));
  EXPECT_TRUE(r.out(7));
  EXPECT_EQ(r.eng->CPMESS()[4], th("รอการชั่งส่วนผสม"));
  ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 4; }));
  // every section is past its hand-over step of batch 1 (or done with it)
  EXPECT_TRUE(r.s().H1_BAT > 1 || r.s().HOP1_S >= 22);
  EXPECT_TRUE(r.s().H2_BAT > 1 || r.s().HOP2_S >= 19);
  EXPECT_TRUE(r.s().WT_BAT > 1 || r.s().WAT_S >= 12);
  EXPECT_TRUE(r.s().AD_BAT > 1 || r.s().ADD_S >= 19);
  r.tick();
  r.tick();
  EXPECT_EQ(r.eng->CPMESS()[4], th("เวลาผสม    1  /   4"));
}

// The lock is held for 200 ticks at step 5. Meanwhile the other sections must reach batch 2 and
// stop at their hand-over steps rather than pour.
TEST(Mixer1, OperatorLockHoldsTheDischargeWhileTheOthersWeighOn) {
  Rig r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.plant->lock = true;
  ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 5; }));
  for (int i = 0; i < 200; ++i) r.tick();
  EXPECT_EQ(r.s().MIX_S, 5);
  EXPECT_EQ(r.eng->CPMESS()[4], th("ผู้ควบคุม Lock การผสม"));
  EXPECT_FALSE(r.out(8));
  // batch 2 is weighed and waits for the mixer
  EXPECT_DOUBLE_EQ(r.s().H2_BAT, 2);
  EXPECT_EQ(r.s().HOP2_S, 18);
  EXPECT_EQ(r.s().WAT_S, 11);
  EXPECT_EQ(r.s().HOP1_S, 19);
  // One tick after the lock is released, the mixer leaves its locked text.
  r.plant->lock = false;
  r.tick();
  EXPECT_EQ(r.eng->CPMESS()[4], th("รอส่วนผสม Batch 1"));
  ASSERT_TRUE(r.runToEnd());
  EXPECT_EQ(r.rec.detail.size(), 3u);
}

TEST(Mixer4, MixingOutputAndItsTexts) {
  Rig r("11114");
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.tick();
  EXPECT_TRUE(r.obs.saw(5, th("ตรวจความพร้อมถังผสม")));
  ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 2; }));
  r.tick();
  // Read one tick after step 2, so output 7 waiting for the batch is seen at rest.
  EXPECT_FALSE(r.out(7)) << "output 7 comes on only when the batch arrives";
  ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 4; }));
  EXPECT_TRUE(r.out(3));
  EXPECT_TRUE(r.out(7));
  // Locking before step 5 shows output 3 going off on entering step 5 while the lock holds the
  // discharge.
  r.plant->lock = true;
  ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 5; }));
  EXPECT_FALSE(r.out(3));
  r.tick();
  EXPECT_EQ(r.eng->CPMESS()[4], th("ผู้ใช้ lock ถังผสม"));
  r.plant->lock = false;
  r.tick();
  EXPECT_EQ(r.eng->CPMESS()[4], th("เสร็จสิ้นการผสม  Batch 1"));
  ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 7; }));
  EXPECT_EQ(r.eng->CPMESS()[4], th("ปล่อยคอนกรีต  Batch 1"));
}

// Type 6 passes step 5 with the lock on and only stops at step 6, after the feeds are done. Output
// 8 stays off until the lock is released.
TEST(Mixer6, LockIsCheckedAfterEverySectionHasFinished) {
  Rig r("11116");
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.plant->lock = true;
  ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 5; }));
  r.tick();
  EXPECT_TRUE(r.obs.saw(5, th("รอการป้อนส่วนผสมเสร็จ Batch 1")));
  ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 6; }));
  r.tick();
  EXPECT_EQ(r.eng->CPMESS()[4], th("ผู้ใช้ lock ถังผสม"));
  EXPECT_FALSE(r.out(8));
  r.plant->lock = false;
  r.tick();
  EXPECT_EQ(r.eng->CPMESS()[4], th("เสร็จสิ้นการผสม  Batch 1"));
  EXPECT_TRUE(r.out(8));
}

TEST(Mixer5, RaisesTheSkipDumpsItAndMixesWhileItComesDown) {
  for (const char* type : {"51115", "71117"}) {
    SCOPED_TRACE(type);
    Rig r(type);
    // VDLYAGG 2 shows up in type 7's text as the count out of 2.
    r.set.VDLYAGG = 2;
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    // The skip is reported away from its rest position before the first tick, so the mixer starts
    // by driving output 1.
    r.plant->skipPos = 1;
    r.tick();
    EXPECT_TRUE(r.out(1));
    EXPECT_EQ(r.eng->CPMESS()[4], th("เลื่อนกะบะลง"));
    ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 4; }));
    EXPECT_TRUE(r.out(3));
    EXPECT_TRUE(r.out(7));
    EXPECT_EQ(r.eng->CPMESS()[4], th("เลื่อนกะบะขึ้น Batch 1"));
    ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 5; }));
    EXPECT_FALSE(r.out(3));
    EXPECT_EQ(r.eng->CPMESS()[4], th("กะบะหยุดตำแหน่งบนสุด Batch 1"));
    r.tick();
    if (std::string(type) == "71117") {
      EXPECT_EQ(r.eng->CPMESS()[4], th("รอการเทหินทราย Time ") + "   1  /   2");
    }
    ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 6; }));
    EXPECT_TRUE(r.out(1));
    // Output 1 comes on again at step 6 and is off once step 8 is reached.
    ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 8; }));
    EXPECT_FALSE(r.out(1)) << "the skip is down";
    ASSERT_TRUE(r.runToEnd());
    EXPECT_EQ(r.rec.detail.size(), 3u);
  }
}

// With VMIXCAP 2 and QTY 5 the batches are 2, 2 and 1. Each batch's target is the order total
// scaled by its share: 4000 × 2/5 = 1600 and 4000 × 1/5 = 800.
TEST(BatchRecord, LastBatchHasItsFractionalVolumeAndHandedOverValues) {
  Rig r;
  r.set.VMIXCAP = 2;
  r.rec.order.QTY = 5;
  r.rec.order.F.AGG[1] = 800 * 5;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.runToEnd());
  ASSERT_EQ(r.rec.detail.size(), 3u);
  EXPECT_DOUBLE_EQ(r.rec.detail[0].QTY, 2);
  EXPECT_DOUBLE_EQ(r.rec.detail[2].QTY, 1);
  EXPECT_DOUBLE_EQ(r.rec.detail[2].F.AGG[1], 800);
  EXPECT_DOUBLE_EQ(r.rec.detail[0].F.AGG[1], 1600);
  // After the run the counters stand past the last batch.
  EXPECT_DOUBLE_EQ(r.s().MX_BAT, 4);
  EXPECT_DOUBLE_EQ(r.s().H1_BAT, 4.5);
}

}  // namespace
}  // namespace korvan::batching::testing
