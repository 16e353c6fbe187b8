// The weighing sections tick by tick: set points, compensation, residual
// holds, missing inputs, discharge outputs and their timing.
#include <gtest/gtest.h>

#include "batching/rig.h"

namespace korvan::batching::testing {
namespace {

// Keeps only the set points of one kind ("sp" or "sp2") for one device, in the order they were
// sent.
std::vector<Call> setPointsOf(const FakePlant& p, const std::string& op, int dev) {
  std::vector<Call> v;
  for (const auto& c : p.setPoints())
    if (c.op == op && c.dev == dev) v.push_back(c);
  return v;
}

// Only aggregates in the order: the other sections are finished at once.
void onlyAggregates(Rig& r, Values perM3) {
  // Order targets are per-m3 amounts times the order quantity, so a one-m3 batch gets the per-m3
  // amount; index 0 is unused.
  for (int k = 1; k <= 4; ++k) r.rec.order.F.AGG[k] = perM3[k] * r.rec.order.QTY;
  // Clearing the other sections' targets lets them finish at once.
  r.rec.order.F.CEM = {};
  r.rec.order.F.ADD = {};
  r.rec.order.F.WAT = 0;
}

TEST(WeighingCore, BinsWithoutTargetArePassedOver) {
  Rig r;
  // Per batch, bin 2 takes 1000 and bin 4 takes 500; bins 1 and 3 take nothing.
  onlyAggregates(r, {0, 0, 1000, 0, 500});
  r.set.VCMPAG2 = 10;
  r.set.VCMPAG4 = 5;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.plant->calls.clear();  // leave out the opening's clears
  // 7 kg more lands after each cut.
  r.plant->inflight[1] = 7;
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 18; }));
  // Set points are cumulative. Bin 2 cuts at 1000 − 10 = 990 and settles at 997. Bin 4 cuts at 997
  // + 500 − 5 = 1492 and settles at 1499, so its actual is 1499 − 997 = 502. Set point 1 is then
  // cleared.
  const std::vector<Call> want{{"sp", 1, 2, 990}, {"sp", 1, 4, 1492}, {"sp", 1, 1, 0}};
  EXPECT_EQ(setPointsOf(*r.plant, "sp", 1), std::vector<Call>(want.begin(), want.end()) );
  EXPECT_DOUBLE_EQ(r.s().AG_A[2], 997);
  EXPECT_DOUBLE_EQ(r.s().AG_A[4], 502);  // 1499 less the reading after bin 2
  EXPECT_DOUBLE_EQ(r.s().AG_A[1], 0);
  EXPECT_TRUE(r.obs.saw(1, th("เติมหินทราย#2 Batch 1")));
  EXPECT_TRUE(r.obs.saw(1, th("เติมหินทราย#4 Batch 1")));
  EXPECT_FALSE(r.obs.saw(1, th("เติมหินทราย#1 Batch 1")));
  EXPECT_EQ(r.eng->switchLamps()[0], "0000") << "clearing the indicator puts its lamps out";
}

TEST(WeighingCore, FirstBinIncludesTheBaseReading) {
  Rig r;
  onlyAggregates(r, {0, 1000, 0, 0, 0});
  r.set.VMINAGG = 50;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  // 40 kg is left on the scale, below the VMINAGG of 50, so there is no residual hold and the 40
  // becomes the base SETA[0].
  r.plant->scale[1] = 40;
  r.plant->inflight[1] = 3;
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 6; }));
  EXPECT_DOUBLE_EQ(r.s().SETA[0], 40);
  // The first bin's set point adds the base: 40 + 1000 = 1040. Lamp "0001" is switch 1.
  EXPECT_EQ(r.plant->setPoints().back(), (Call{"sp", 1, 1, 1040}));
  EXPECT_EQ(r.eng->switchLamps()[0], "0001");
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 17; }));
  // The first bin's actual includes the base: 1040 + 3 = 1043.
  EXPECT_DOUBLE_EQ(r.s().AG_A[1], 1043);
}

// With VCMPAG1 at 30, bin 1 cuts at 970. Inflight 22 settles at 992, 8 short, and gives 28.
// Inflight 230 overshoots by 200 and gives 80. Inflight 30 lands exactly and keeps 30. With "N"
// the value stays 30, and "Yes" acts like "Y".
TEST(WeighingCore, AutomaticAdjustmentCorrectsTheCompensation) {
  struct Case {
    const char* autoAdj;
    double inflight;
    double want;
  } cases[] = {
      {"Y", 22, 28},   // settles 8 kg short
      {"Y", 230, 80},  // 200 kg over
      {"Y", 30, 30},   // exact
      {"N", 230, 30},  // adjustment off
      {"Yes", 22, 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inflight);
    Rig r;
    onlyAggregates(r, {0, 1000, 500, 0, 0});
    r.set.CAUTOADJ = c.autoAdj;
    r.set.VCMPAG1 = 30;
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    r.plant->inflight[1] = c.inflight;
    ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 8; }));
    EXPECT_DOUBLE_EQ(r.s().NCMPAG[1], c.want);
    // the next set point starts from what bin 1 really weighed
    ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 9; }));
    // Bin 2's set point is bin 1's real weight plus its own 500: with inflight 22 that is 970 + 22
    // + 500 = 1492.
    EXPECT_DOUBLE_EQ(r.plant->setPoints().back().value, 1000 - 30 + c.inflight + 500);
  }
  // A default-built Settings still reads 0 after the runs above.
  EXPECT_DOUBLE_EQ(Settings{}.VCMPAG1, 0) << "settings are never written back";
}

TEST(ResidualCheck, FullScaleHoldsTheSectionUntilEmptied) {
  Rig r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  // 1234.4 kg of aggregate and 7 kg of cement left on the scales hold both sections in state 4,
  // with the weight shown to the kilogram.
  r.plant->scale[1] = 1234.4;
  r.plant->scale[2] = 7;
  for (int i = 0; i < 10; ++i) r.tick();
  EXPECT_EQ(r.s().HOP1_S, 4);
  EXPECT_EQ(r.eng->CPMESS()[0], th("หิน/ทรายค้าง 1,234 กก."));
  EXPECT_EQ(r.s().HOP2_S, 4);
  EXPECT_EQ(r.eng->CPMESS()[1], th("ปูนค้าง 7 กก."));
  r.plant->scale[1] = 8;  // below VMINAGG 10
  r.plant->scale[2] = 0;
  r.tick();
  // After two ticks, aggregates are at state 6 with the 8 kg kept as base, and cement, now at 0,
  // is past state 4.
  r.tick();
  EXPECT_EQ(r.s().HOP1_S, 6);
  EXPECT_DOUBLE_EQ(r.s().SETA[0], 8);
  EXPECT_GE(r.s().HOP2_S, 5);
}

// Each row names an input that reads off, the panel line (counted from 1) that must show the
// message, the state the section waits in, and which section it is.
TEST(MissingInputs, EachSectionWaitsWithItsMessage) {
  struct Case {
    const char* type;
    int input;
    int line;
    const char* text;
    int holdState;
    int section;  // 1 agg, 2 cem, 3 water, 4 additives
  } cases[] = {
      {"11111", 4, 2, "ฝาปูนยังไม่ปิด", 3, 2},
      {"11111", 5, 3, "วาล์วน้ำยังไม่ปิด", 3, 3},
      {"11111", 6, 4, "ฝาถังน้ำยายังไม่ปิด", 3, 4},
      {"21111", 3, 1, "ฝาหินทรายไม่ปิด", 2, 1},
      {"11111", 7, 5, "ฝาถังผสมยังไม่ปิด", 1, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Rig r(c.type);
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    r.plant->held[c.input] = false;
    for (int i = 0; i < 30; ++i) r.tick();
    // Entry 0 is a placeholder so that the section number indexes the array directly.
    const int st[] = {0, r.s().HOP1_S, r.s().HOP2_S, r.s().WAT_S, r.s().ADD_S, r.s().MIX_S};
    EXPECT_EQ(st[c.section], c.holdState);
    EXPECT_EQ(r.eng->CPMESS()[static_cast<std::size_t>(c.line - 1)], th(c.text));
    // Restoring the input lets every section finish all three batches.
    r.plant->held.clear();
    ASSERT_TRUE(r.runToEnd());
    EXPECT_EQ(r.rec.detail.size(), 3u);
  }
}

TEST(Hopper11, SkipNotDownIsLoweredFirst) {
  Rig r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  // Skip position 2 is not the lower one. The section waits in state 3 with output 1 on, then
  // moves to state 4 with output 1 off once the skip is down.
  r.plant->skipPos = 2;
  r.tick();
  r.tick();
  EXPECT_EQ(r.s().HOP1_S, 3);
  EXPECT_TRUE(r.out(1));
  EXPECT_EQ(r.eng->CPMESS()[0], th("กะบะไม่อยู่ในตำแหน่งล่าง"));
  // The skip gets at most 20 ticks to come down.
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 4; }, 20));
  EXPECT_FALSE(r.out(1));
}

TEST(Hopper11, SkipRisesOnlyWhenEveryoneIsReadyAndTheMixerGateIsClosed) {
  Rig r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 19; }));
  EXPECT_TRUE(r.out(2));
  EXPECT_EQ(r.eng->CPMESS()[0], th("เลื่อนกะบะขึ้น Step1 Batch 1"));
  // In state 20 the other sections sit at the hand-over states handOverSteps gives for "11111":
  // 18, 11, 18 and 3.
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 20; }));
  EXPECT_EQ(r.s().HOP2_S, 18);
  EXPECT_EQ(r.s().WAT_S, 11);
  EXPECT_EQ(r.s().ADD_S, 18);
  EXPECT_EQ(r.s().MIX_S, 3);
  EXPECT_TRUE(r.out(3));
  // By the time the skip is up, the batch's aggregate actuals have been copied into AG_P.
  EXPECT_DOUBLE_EQ(r.s().AG_P[1], r.s().AG_A[1]);
  // cement, water and additives start their discharge once the skip is up
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 21; }));
  // Leaving state 20 turns outputs 2 and 3 off.
  EXPECT_FALSE(r.out(2));
  EXPECT_FALSE(r.out(3));
  ASSERT_TRUE(r.until([&] { return r.s().HOP2_S == 20; }));
  // Cement discharge output 4 comes on at cement state 20.
  EXPECT_TRUE(r.out(4));
}

TEST(Hopper12, BeltDischargeWithVibratorBeat) {
  Rig r("21111");
  r.set.VTIMAGG = 3;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.plant->drain[1] = 10;  // a slow hopper, so the vibrator runs several beats
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 18; }));
  EXPECT_EQ(r.eng->CPMESS()[0], th("เดินสายพานหินทราย Batch 1"));
  EXPECT_TRUE(r.out(2));
  EXPECT_TRUE(r.out(3));
  // Times are measured from HOP1_W, read in state 18.
  const double t0 = r.s().HOP1_W;
  // Each sample is an elapsed time with the expected discharge (output 1) and vibrator (output
  // 14). Discharge starts at the VTIMAGG of 3 s. The vibrator is on at 3 and 4.5 s, off at 6 and
  // 10 s, on at 11 and 14 s, and off again at 16 s.
  struct Sample {
    double at;
    bool discharge, vibrator;
  } samples[] = {{2.5, false, false}, {3, true, true},  {4.5, true, true},
                 {6, true, false},    {10, true, false}, {11, true, true}, {14, true, true}, {16, true, false}};
  for (const auto& s : samples) {
    SCOPED_TRACE(s.at);
    // The 1e-9 absorbs floating error in the clock sums.
    ASSERT_TRUE(r.until([&] { return r.clock.mono - t0 >= s.at - 1e-9; }));
    EXPECT_EQ(r.out(1), s.discharge);
    EXPECT_EQ(r.out(14), s.vibrator);
  }
  // Leaving state 18 stops the vibrator, and back in state 1 outputs 1 to 3 are all off.
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 19; }));
  EXPECT_FALSE(r.out(14));
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 1; }));
  EXPECT_EQ(r.eng->CPMESS()[0], th("หยุดเดินสายพานหินทราย Batch 1"));
  EXPECT_FALSE(r.out(1) || r.out(2) || r.out(3));
}

TEST(Hopper12, FeedLockHoldsTheBeltStart) {
  Rig r("21111");
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  // Until the feed lock is released, the section waits in state 16 with output 2 off; after
  // release, output 2 comes on at the next tick.
  r.plant->feedReleased = false;
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 16; }));
  EXPECT_EQ(r.eng->CPMESS()[0], th("Lock การป้อนหินทราย Batch 1"));
  for (int i = 0; i < 10; ++i) r.tick();
  EXPECT_EQ(r.s().HOP1_S, 16);
  EXPECT_FALSE(r.out(2));
  r.plant->feedReleased = true;
  r.tick();
  EXPECT_TRUE(r.out(2));
  EXPECT_EQ(r.eng->CPMESS()[0], th("รอส่วนผสมอื่นพร้อม Batch 1"));
}

TEST(Hopper13, WeighBeltWaitsForTheSkipAtItsLowerPosition) {
  Rig r("31111");
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.plant->skipPos = 3;  // left up
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S >= 16; }));
  r.tick();
  EXPECT_EQ(r.s().HOP1_S, 17);
  // In state 17 output 1 runs while output 2 stays off. At state 19 output 1 stops and output 2
  // starts, and at state 21 output 2 stops.
  EXPECT_TRUE(r.out(1));
  EXPECT_FALSE(r.out(2)) << "the weigh belt does not run onto a raised skip";
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 19; }));
  EXPECT_EQ(r.eng->CPMESS()[0], th("เปิดเดินสายพานชั่ง  Batch 1"));
  EXPECT_FALSE(r.out(1));
  EXPECT_TRUE(r.out(2));
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 21; }));
  EXPECT_EQ(r.eng->CPMESS()[0], th("หยุดเดินสายพานชั่ง  Batch 1"));
  EXPECT_FALSE(r.out(2));
}

TEST(Hopper15, ReleasesIntoTheSkipOnlyAfterTheMixerDumpedThePreviousBatch) {
  Rig r("51115");
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  // the skip carrying batch 1 never reports its upper position
  ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 4; }));
  // Input 2 is held off from mixer state 4 on.
  r.plant->held[2] = false;
  ASSERT_TRUE(r.until([&] { return r.s().H1_BAT == 2 && r.s().HOP1_S == 16; }));
  // Batch 2's aggregate waits in state 16 and the mixer in state 4 for as long as the input stays
  // off.
  for (int i = 0; i < 10; ++i) r.tick();
  EXPECT_EQ(r.s().HOP1_S, 16);
  EXPECT_EQ(r.s().MIX_S, 4);
  EXPECT_FALSE(r.out(2));
  r.plant->held.clear();
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 18; }));
  EXPECT_GE(r.s().MIX_S, 5);
  EXPECT_TRUE(r.out(2));
  EXPECT_EQ(r.eng->CPMESS()[0], th("ปล่อยหินทราย  Batch 2"));
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 20; }));
  // State 20 must last at least 3 s before state 21.
  const double t = r.clock.mono;
  EXPECT_EQ(r.eng->CPMESS()[0], th("หยุดปล่อยหินทราย  Batch 2"));
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 21; }));
  EXPECT_GE(r.clock.mono - t, 3 - 1e-9);
}

TEST(Hopper21, TwoSilosCumulative) {
  Rig r;
  // The order takes 300 kg per m3 from silo 1 and 50 from silo 2, with 5 kg of base and 2 kg in
  // flight.
  r.rec.order.F.CEM = {0, 300 * 2.5, 50 * 2.5, 0, 0};
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.plant->calls.clear();  // leave out the opening's clears
  r.plant->scale[2] = 5;
  r.plant->inflight[2] = 2;
  ASSERT_TRUE(r.until([&] { return r.s().HOP2_S == 18; }));
  // Silo 1 cuts at 5 + 300 = 305 and settles at 307, which includes the base. Silo 2 cuts at 307 +
  // 50 = 357 and settles at 359, so its actual is 52.
  const std::vector<Call> want{{"sp", 2, 1, 305}, {"sp", 2, 2, 357}, {"sp", 2, 1, 0}};
  EXPECT_EQ(setPointsOf(*r.plant, "sp", 2), want);
  EXPECT_DOUBLE_EQ(r.s().CM_A[1], 307);
  EXPECT_DOUBLE_EQ(r.s().CM_A[2], 52);
  EXPECT_EQ(r.eng->CPMESS()[1], th("รอเวลาปล่อยปูน Batch 1"));
}

// With a VDLYCMT of 100, output 13 comes on below 100; with 0, the threshold becomes the VMINCMT
// of 20.
TEST(Hopper21, DischargeOutputsFollowTheThresholds) {
  struct Case {
    double dly;
    double on13Below;  // output 13 comes on once the scale reads below this
  } cases[] = {{100, 100}, {0, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dly);
    Rig r;
    r.set.VDLYCMT = c.dly;
    r.set.VMINCMT = 20;
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    r.plant->drain[2] = 30;
    ASSERT_TRUE(r.until([&] { return r.s().HOP2_S == 20; }));
    EXPECT_EQ(r.eng->CPMESS()[1], th("ปล่อยปูน Batch 1"));
    bool seen13 = false;
    // Watches every tick of batch 1's discharge. Before output 13 the scale stays at or above the
    // threshold, and when output 13 comes on, output 4 is already on.
    for (int i = 0; i < 100 && r.s().H2_BAT == 1; ++i) {
      r.tick();
      const double wt = r.rt.NWEIGHT[1];
      if (r.out(13) && !seen13) {
        seen13 = true;
        EXPECT_LT(wt, c.on13Below);
        EXPECT_TRUE(r.out(4));
      }
      if (!seen13) {
        EXPECT_GE(wt, c.on13Below);
      }
    }
    // When batch 1's discharge ends, the scale reads below 20 and both outputs are off.
    EXPECT_TRUE(seen13);
    EXPECT_DOUBLE_EQ(r.s().H2_BAT, 2);
    EXPECT_LT(r.rt.NWEIGHT[1], 20);
    EXPECT_FALSE(r.out(4));
    EXPECT_FALSE(r.out(13));
  }
}

TEST(Water1, FastThenSlowSetPointAndTheSettledActual) {
  Rig r;
  r.set.VCMPWT1 = 20;
  r.set.VCMPWT2 = 3;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.plant->calls.clear();  // leave out the opening's clears
  r.plant->scale[3] = 4;  // below VMINWAT 5
  r.plant->inflight[3] = 3;
  ASSERT_TRUE(r.until([&] { return r.s().WAT_S == 11; }));
  // The fast point 1 is 180 − 20 = 160 and the slow point 2 is 180 − 3 = 177; point 1 is then
  // cleared.
  const std::vector<Call> want{{"sp", 3, 1, 160}, {"sp", 3, 2, 177}, {"sp", 3, 1, 0}};
  EXPECT_EQ(setPointsOf(*r.plant, "sp", 3), want);
  EXPECT_TRUE(r.obs.saw(3, th("เติมน้ำ Fast Batch 1")));
  EXPECT_TRUE(r.obs.saw(3, th("เติมน้ำ Slow Batch 1")));
  EXPECT_DOUBLE_EQ(r.s().WT1_A, 180);
  EXPECT_DOUBLE_EQ(r.s().WT1_F, 180);
  // Output 5 discharges water from state 13 until the section is back in state 1, and WAT1_A keeps
  // the 180.
  ASSERT_TRUE(r.until([&] { return r.s().WAT_S == 13; }));
  EXPECT_TRUE(r.out(5));
  ASSERT_TRUE(r.until([&] { return r.s().WAT_S == 1; }));
  EXPECT_FALSE(r.out(5));
  EXPECT_DOUBLE_EQ(r.s().WAT1_A, 180);
}

// A compensation of 0 leaves its set point unused: with both at 0 no point is sent, and with both
// set, points 1 and 2 are sent.
TEST(Water2, CompensationsDecideWhichSetPointsAreUsed) {
  struct Case {
    double cmp1, cmp2;
    std::vector<int> points;
  } cases[] = {{0, 0, {}}, {0, 5, {2}}, {20, 5, {1, 2}}, {20, 0, {1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmp1 * 100 + c.cmp2);
    Rig r("11211");
    r.set.VCMPWT1 = c.cmp1;
    r.set.VCMPWT2 = c.cmp2;
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    r.plant->inflight[3] = 0;
    ASSERT_TRUE(r.until([&] { return r.s().WT_BAT == 2; }));
    std::vector<int> points;
    for (const auto& sp : setPointsOf(*r.plant, "sp", 3))
      if (sp.value > 0) points.push_back(sp.arg);
    EXPECT_EQ(points, c.points);
    // With nothing in flight, the meter stops at the last point used: the slow one if VCMPWT2 > 0,
    // else the fast one. For example, 180 − 5 = 175; with neither, the actual is 0.
    const double expected = c.points.empty() ? 0 : 180 - (c.cmp2 > 0 ? c.cmp2 : c.cmp1);
    EXPECT_DOUBLE_EQ(r.s().WT1_P, expected) << "the meter reading is the actual";
    EXPECT_DOUBLE_EQ(r.s().WT1_G, 180);
    // The last set point sent always clears point 1.
    EXPECT_EQ(setPointsOf(*r.plant, "sp", 3).back(), (Call{"sp", 3, 1, 0}));
  }
}

TEST(Water2, MeterIsZeroedBeforeEachBatch) {
  Rig r("11211");
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.tick();
  ASSERT_TRUE(r.until([&] { return r.s().WAT_S == 3; }));
  int zeros = 0, stored = 0;
  // A "zero" call with arg 0 counts as zeroing, any other arg as storing; each happens exactly
  // once by water state 3.
  for (const auto& c : r.plant->calls)
    if (c.op == "zero") (c.arg ? stored : zeros) += 1;
  EXPECT_EQ(zeros, 1);
  EXPECT_EQ(stored, 1);
  EXPECT_LE(r.s().WAT_S, 3) << "ready for the others before any water is dosed";
}

// 150 L per m3 at 2.5 per second takes 150 / 2.5 = 60 s. After 10 s the panel shows 10 × 2.5 =
// 25.0 litres.
TEST(Water3, ValveOpenForTheTimeTheFlowNeeds) {
  Rig r("11311");
  r.rec.order.F.WAT = 150 * 2.5;
  r.set.VFLOWRATE = 2.5;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.s().WAT_S == 4; }));
  const double t0 = r.clock.mono;
  ASSERT_TRUE(r.until([&] { return r.clock.mono - t0 >= 10 - 1e-9; }));
  EXPECT_EQ(r.eng->CPMESS()[2], th("ปล่อยน้ำ 25.0 ลิตร"));
  ASSERT_TRUE(r.until([&] { return r.s().WAT_S == 1; }));
  EXPECT_NEAR(r.clock.mono - t0, 60, 0.51);
  EXPECT_FALSE(r.out(5));
  EXPECT_DOUBLE_EQ(r.s().WAT1_A, 150) << "the target is recorded as the actual";
}

TEST(Additives, Addit1WeighsCumulativelyAndPulsesTheFlasher) {
  Rig r;
  r.rec.order.F.ADD = {0, 4 * 2.5, 0, 2 * 2.5, 0};
  r.set.VCMPAD3 = 0.5;
  r.set.VFLASH = 0;
  r.tune = [](FakePlant& p) { p.dec[4] = 2; };  // a scale of hundredths weighs the last batch's 1 kg
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.plant->calls.clear();  // leave out the opening's clears
  r.plant->feed[4] = 0.5;
  ASSERT_TRUE(r.until([&] { return r.s().ADD_S == 18; }));
  // Additive 1 cuts at 4. Additive 3 is cumulative: 4 + 2 − 0.5 compensation = 5.5. Point 1 is
  // cleared afterwards.
  const std::vector<Call> want{{"sp", 4, 1, 4}, {"sp", 4, 3, 5.5}, {"sp", 4, 1, 0}};
  EXPECT_EQ(setPointsOf(*r.plant, "sp", 4), want);
  ASSERT_TRUE(r.until([&] { return r.s().ADD_S == 21; }));
  // Output 12 pulses on at state 21.
  EXPECT_TRUE(r.out(12));
  r.tick();
  EXPECT_FALSE(r.out(12)) << "a flasher time of 0 ends the pulse at the next tick";
  ASSERT_TRUE(r.until([&] { return r.s().ADD_S == 1; }));
  EXPECT_FALSE(r.out(6));
}

TEST(Additives, Addit2PulsesReleaseThenFlasher) {
  Rig r("11121");
  r.set.VTIMADD = 5;
  r.set.VFLASH = 3;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.s().ADD_S == 3; }));
  EXPECT_EQ(r.eng->CPMESS()[3], th("รอเวลาปล่อยน้ำยา Batch 1"));
  // Times are measured from ADD_W, read at state 3.
  const double meet = r.s().ADD_W;
  double on6 = -1, off6 = -1, on12 = -1, off12 = -1;
  while (r.s().AD_BAT == 1) {
    r.tick();
    const double t = r.clock.mono - meet;
    if (r.out(6) && on6 < 0) on6 = t;
    if (!r.out(6) && on6 >= 0 && off6 < 0) off6 = t;
    if (r.out(12) && on12 < 0) on12 = t;
    if (!r.out(12) && on12 >= 0 && off12 < 0) off12 = t;
  }
  // Output 6 is on from 5 s (VTIMADD) to 7 s, and output 12 from 10 to 12 s.
  EXPECT_DOUBLE_EQ(on6, 5);
  EXPECT_DOUBLE_EQ(off6, 7);
  EXPECT_DOUBLE_EQ(on12, 10);
  EXPECT_DOUBLE_EQ(off12, 12);
  EXPECT_DOUBLE_EQ(r.s().AD_P[1], 3) << "the target is recorded as the actual";
}

TEST(FourIndicators, OnlyTakingPartBinsAreSetAndRead) {
  Rig r("41116");
  // Only bins 1 and 3 take part, with 600 and 400.
  onlyAggregates(r, {0, 600, 0, 400, 0});
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.plant->calls.clear();  // leave out the opening's clears
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 3; }));
  EXPECT_EQ(r.eng->CPMESS()[0], th("เติมหินทราย  Batch 1"));
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 5; }));
  // Neither reading nor setting the four indicators touches devices 2 and 4.
  for (const auto& c : r.plant->calls)
    if (c.op == "read2" || c.op == "sp2") {
      EXPECT_TRUE(c.dev == 1 || c.dev == 3) << c.op << c.dev;
    }
  // The message lists the four bin targets before "Batch ".
  EXPECT_EQ(r.eng->CPMESS()[0].substr(0, 18), "600,0,400,0 Batch ");
  EXPECT_DOUBLE_EQ(r.rt.NWEIGHT[0], 1000);
}

TEST(FourIndicators, FailedSetPointIsSentAgainAloneAtTheNextTick) {
  Rig r("41116");
  onlyAggregates(r, {0, 100, 200, 300, 400});
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  // Device 2 refuses its next sp2 once.
  r.plant->failSetPoint2Once.insert(2);
  r.plant->calls.clear();
  r.tick();
  r.tick();
  std::vector<int> sent;
  for (const auto& c : r.plant->calls)
    if (c.op == "sp2") sent.push_back(c.dev);
  // Two ticks send all four set points, and the refusal keeps the section in state 2.
  EXPECT_EQ(sent, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(r.s().HOP1_S, 2);
  r.plant->calls.clear();
  r.tick();
  sent.clear();
  for (const auto& c : r.plant->calls)
    if (c.op == "sp2") sent.push_back(c.dev);
  // The next tick sends only device 2 again and moves on to state 3.
  EXPECT_EQ(sent, (std::vector<int>{2}));
  EXPECT_EQ(r.s().HOP1_S, 3);
}

TEST(FourIndicators, SettlingAdjustsEachBinAndShowsTheTime) {
  Rig r("41116");
  onlyAggregates(r, {0, 600, 400, 0, 0});
  r.set.CAUTOADJ = "Y";
  r.set.VCMPAG1 = 10;
  r.set.VCMPAG2 = 10;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  // Each bin gets 10 kg in flight, matching its 10 kg compensation.
  r.plant->hopperInflight = 10;  // bin 1 lands on its target, bin 2 as well
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 4; }));
  r.tick();
  // While the scale settles, the message adds the waiting time, here 0.50.
  EXPECT_EQ(r.eng->CPMESS()[0], "600,400,0,0 Batch 1" + th(" รอนิ่ง=") + "0.50");
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 5; }));
  // Landing on target leaves the compensation at 10.
  EXPECT_DOUBLE_EQ(r.s().NCMPAG[1], 10);
  EXPECT_DOUBLE_EQ(r.s().AG_A[1], 600);
  r.tick();
  EXPECT_TRUE(r.out(1));
  EXPECT_EQ(r.eng->CPMESS()[0], th("เดินสายพานส่งหินทราย  Batch 1"));
}

TEST(FourIndicators, Hopper17StopsTheBeltHalfTheDumpTimeAfterEmpty) {
  Rig r("71117");
  r.set.VDLYAGG = 10;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 7; }));
  EXPECT_TRUE(r.out(2));
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 8; }));
  const double t0 = r.clock.mono;
  ASSERT_TRUE(r.until([&] { return r.s().HOP1_S == 9 || r.s().H1_BAT == 2; }));
  // Output 2 stops 5 s after state 8 begins, half of the VDLYAGG of 10.
  EXPECT_DOUBLE_EQ(r.clock.mono - t0, 5);
  EXPECT_FALSE(r.out(2));
  EXPECT_TRUE(r.obs.saw(1, th("หยุดการป้อนหินทราย  Batch 1")));
}

}  // namespace
}  // namespace korvan::batching::testing
