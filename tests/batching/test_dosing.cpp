// What the batch gets against what the order asked for: set points in the
// indicators' own counts, doses too small for their scale, tolerances,
// weights recorded only when they hold, and the hangs and losses around
// pauses, the type 4 belts and the close.
#include <gtest/gtest.h>

#include <cmath>

#include "batching/rig.h"
#include "batching/tolerance.h"

namespace korvan::batching::testing {
namespace {

std::vector<double> setPointValues(const FakePlant& p, int ind) {
  std::vector<double> v;
  for (const Call& c : p.calls)
    if (c.op == "sp" && c.dev == ind && c.value > 0) v.push_back(c.value);
  return v;
}

// Only additives, on a scale of hundredths with 0.2 kg in flight.
void additivesOnly(Rig& r, double qty, Values perBatch) {
  r.rec.order.QTY = qty;
  r.rec.order.F = {};
  for (int k = 1; k <= 4; ++k) r.rec.order.F.ADD[k] = perBatch[k] * qty;
  r.tune = [](FakePlant& p) {
    p.dec[4] = 2;
    p.feed[4] = 0.5;
    p.inflight[4] = 0.2;
  };
}

// A 3 kg and a 0.6 kg dose on an additive scale that shows hundredths: the
// set points go out in its counts, so the scale stops where the order wants
// it, not at whole kilograms (2.8 kg cut to 2, 3.4 kg raised to 4).
TEST(CountsOfTheIndicator, AdditiveScaleOfHundredthsWeighsSmallDoses) {
  Rig r;
  additivesOnly(r, 2, {0, 3, 0.6, 0, 0});
  r.set.VCMPAD1 = r.set.VCMPAD2 = 0.2;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.runToEnd());
  ASSERT_EQ(r.rec.detail.size(), 2u);
  for (const BatchRecord& b : r.rec.detail) {
    SCOPED_TRACE(b.BATCH);
    EXPECT_NEAR(b.A.ADD[1], 3, 3 * 0.03);
    EXPECT_NEAR(b.A.ADD[2], 0.6, 0.6 * 0.03);
  }
  const std::vector<double> sent = setPointValues(*r.plant, 4);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_NEAR(sent[0], 2.8, 1e-9);
  EXPECT_NEAR(sent[1], 3.4, 1e-9);
  EXPECT_TRUE(r.obs.deviations.empty()) << r.obs.deviations.front();
}

// The compensation is adjusted in the same counts, so it converges on what
// is in flight instead of swinging between whole kilograms.
TEST(CountsOfTheIndicator, AutomaticAdjustmentConverges) {
  Rig r;
  additivesOnly(r, 8, {0, 3, 0, 0, 0});
  r.set.CAUTOADJ = "Y";
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.runToEnd(40000));
  ASSERT_EQ(r.rec.detail.size(), 8u);
  for (std::size_t i = 3; i < 8; ++i) EXPECT_NEAR(r.rec.detail[i].A.ADD[1], 3, 3 * 0.03) << r.rec.detail[i].BATCH;
  EXPECT_LT(std::fabs(r.rec.detail[7].A.ADD[1] - 3), std::fabs(r.rec.detail[0].A.ADD[1] - 3));
  EXPECT_NEAR(r.s().NCMPAD[1], 0.2, 0.05);
}

// The smallest positive set point is one count of the indicator above the
// reading a material starts from: a cent on a scale of hundredths.
TEST(CountsOfTheIndicator, SmallestSetPointIsOneCountAboveTheStart) {
  Rig r;
  additivesOnly(r, 1, {0, 2, 0.3, 0, 0});
  r.set.VCMPAD2 = 0.5;  // more than the dose: asked, and run on a yes
  r.obs.answer = true;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  EXPECT_EQ(r.obs.asked.size(), 1u);
  ASSERT_TRUE(r.runToEnd());
  const std::vector<double> sent = setPointValues(*r.plant, 4);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NEAR(sent[1], 2.2 + 0.01, 1e-9) << "additive 1 settled at 2.2 kg";
  EXPECT_NEAR(r.rec.detail[0].A.ADD[2], 0.21, 1e-6) << "one count and what was in flight";
}

// A per-batch target below what its scale can weigh (its compensation and
// one count, or the least dose of the settings) is asked about before the
// run starts; No closes the run again with nothing written.
TEST(SmallDoses, AreAskedAboutBeforeTheRunStarts) {
  struct Case {
    const char* name;
    const char* type;
    double qty;
    Values add;          // per m3
    double cement;       // per m3
    int decimals;        // of the additive scale
    double cmpAdd, lowAdd, cmpCem;
    const char* line;    // UTF-8, empty: no question
  } cases[] = {
      {"nothing small", "11111", 2, {0, 3, 0, 0, 0}, 300, 2, 0.2, 0, 0, ""},
      {"below its compensation and one count", "11111", 2, {0, 3, 0.5, 0, 0}, 300, 2, 1, 0, 0,
       "น้ำยา 2 ต้องการ 0.50 กก. ต่อ Batch ตาชั่งชั่งได้น้อยสุด 1.01 กก."},
      {"a kilogram a count", "11111", 2, {0, 1.5, 0, 0, 0}, 300, 0, 1, 0, 0,
       "น้ำยา 1 ต้องการ 1.50 กก. ต่อ Batch ตาชั่งชั่งได้น้อยสุด 2.00 กก."},
      {"only the last batch is that small", "11111", 2.5, {0, 1.2, 0, 0, 0}, 300, 2, 0.6, 0, 0,
       "น้ำยา 1 ต้องการ 0.60 กก. ต่อ Batch ตาชั่งชั่งได้น้อยสุด 0.61 กก."},
      {"below the least dose", "11111", 2, {0, 0.8, 0, 0, 0}, 300, 2, 0.2, 1, 0,
       "น้ำยา 1 ต้องการ 0.80 กก. ต่อ Batch ตาชั่งชั่งได้น้อยสุด 1.00 กก."},
      {"cement", "11111", 1, {}, 8, 2, 0, 0, 10, "ปูน 1 ต้องการ 8.00 กก. ต่อ Batch ตาชั่งชั่งได้น้อยสุด 11.00 กก."},
      {"additives released by time are not weighed", "11121", 2, {0, 0.5, 0, 0, 0}, 300, 2, 1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (yes ? ", yes" : ", no"));
      Rig r(c.type);
      r.rec.order.QTY = c.qty;
      for (int k = 1; k <= 4; ++k) r.rec.order.F.ADD[k] = c.add[k] * c.qty;
      r.rec.order.F.CEM = {0, c.cement * c.qty, 0, 0, 0};
      r.set.VCMPAD1 = r.set.VCMPAD2 = c.cmpAdd;
      r.set.VLOWADD = c.lowAdd;
      r.set.VCMPCM1 = c.cmpCem;
      r.obs.answer = yes;
      const int decimals = c.decimals;
      r.tune = [decimals](FakePlant& p) { p.dec[4] = decimals; };
      const Engine::Opened opened = r.start();
      if (std::string(c.line).empty()) {
        EXPECT_EQ(opened, Engine::Opened::Running);
        EXPECT_TRUE(r.obs.asked.empty());
        continue;
      }
      ASSERT_EQ(r.obs.asked.size(), 1u);
      EXPECT_NE(r.obs.asked[0].first.find(th(c.line)), std::string::npos) << cp874::toUtf8(r.obs.asked[0].first);
      EXPECT_EQ(r.obs.asked[0].second, th("  กรุณายืนยันการทำงาน"));
      EXPECT_EQ(opened, yes ? Engine::Opened::Running : Engine::Opened::SmallDoses);
      if (!yes) {
        EXPECT_FALSE(r.eng->running());
        EXPECT_EQ(r.plant->calls.back().op, "close");
        EXPECT_EQ(r.plant->applied, std::string(16, '0'));
        EXPECT_TRUE(r.rec.detail.empty());
        EXPECT_EQ(r.rec.order.MIXED, 0);
      }
    }
  }
}

TEST(Tolerance, DeviationsBeyondTheirTolerance) {
  EXPECT_DOUBLE_EQ(tolerancesOf(Settings{}).CEM, 1);
  EXPECT_DOUBLE_EQ(tolerancesOf(Settings{}).AGG, 2);
  EXPECT_DOUBLE_EQ(tolerancesOf(Settings{}).WAT, 1.5);
  EXPECT_DOUBLE_EQ(tolerancesOf(Settings{}).ADD, 3);
  struct Case {
    const char* name;
    Materials target, actual;
    const char* text;  // UTF-8
  } cases[] = {
      {"at the edge", {{0, 1000}, {0, 300}, 150, {0, 3}}, {{0, 980}, {0, 303}, 152.25, {0, 3.09}}, ""},
      {"just beyond", {{0, 1000}, {0, 300}, 150, {0, 3}}, {{0, 979.99}, {0, 303.01}, 152.26, {0, 3.1}},
       "หิน/ทราย 1 -2.0%, ปูน 1 +1.0%, น้ำ +1.5%, น้ำยา 1 +3.3%"},
      {"as the record holds them, to two decimals", {{}, {0, 300}, 0, {}}, {{}, {0, 303.004}, 0, {}}, ""},
      {"no target, no tolerance", {{}, {}, 0, {0, 0, 2}}, {{0, 5}, {}, 3, {0, 0, 2}}, ""},
      {"nothing weighed", {{}, {0, 0, 0, 50}, 0, {}}, {}, "ปูน 3 -100.0%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp874::toUtf8(deviationText(deviations(c.target, c.actual, Tolerances{}))), c.text) << c.name;
  }
  Tolerances loose;
  loose.CEM = 5;
  EXPECT_TRUE(deviations({{}, {0, 300}, 0, {}}, {{}, {0, 312}, 0, {}}, loose).empty());
}

// A batch recorded outside its tolerances is said, by batch, material and
// deviation, and counted; nothing new is stored.
TEST(Tolerance, RunSaysWhichBatchesAreOutside) {
  Rig r;
  r.tune = [](FakePlant& p) {
    p.inflight[2] = 2;  // 302 of 300 kg, 152 of the last batch's 150
    p.dec[4] = 2;       // 1.5 kg of additive in the last batch, not 1
  };
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.runToEnd());
  EXPECT_EQ(r.eng->batchesRecorded(), 3);
  EXPECT_EQ(r.eng->batchesOutOfTolerance(), 1);
  ASSERT_EQ(r.obs.deviations.size(), 1u);
  EXPECT_EQ(cp874::toUtf8(r.obs.deviations[0]), "Batch 03 นอกเกณฑ์: ปูน 1 +1.3%");
  EXPECT_EQ(r.eng->lastDeviation(), r.obs.deviations[0]);
}

// One reply whose digits changed on the line passes every check of the
// reply: at the settling read it must not become the batch's cement, and at
// the end of a discharge it must not close the gate on a full scale.
TEST(ChangedOnTheLine, OneBadReadingIsNeverRecordedNorTakenForEmpty) {
  Rig r;
  r.set.VDLYCMT = 1000;  // output 13 at once: the discharge goes on to its last state
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.s().HOP2_S == 7; }));
  r.plant->misreads[2] = {15.7};
  ASSERT_TRUE(r.until([&] { return r.s().HOP2_S >= 17; }));
  EXPECT_DOUBLE_EQ(r.s().CM_A[1], 300);

  r.plant->drain[2] = 20;
  ASSERT_TRUE(r.until([&] { return r.s().HOP2_S == 21; }));
  r.plant->misreads[2] = {0};
  ASSERT_TRUE(r.until([&] { return r.s().H2_BAT == 2; }));
  EXPECT_LT(r.plant->scale[2], r.set.VMINCMT) << "the gate closed on an empty scale";
  ASSERT_TRUE(r.runToEnd());
  EXPECT_DOUBLE_EQ(r.rec.detail[0].A.CEM[1], 300);
}

// Nobody talks to an indicator while the station is silent; one restarted
// meanwhile (alone, or with the whole plant) has lost its set point and
// mode, and gets both again before its section waits on it.
TEST(Resume, IndicatorsRestartedDuringAPauseGetTheirSetPointAgain) {
  for (const bool wholePlant : {false, true}) {
    SCOPED_TRACE(wholePlant ? "the whole plant" : "the cement indicator");
    Rig r;
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    ASSERT_TRUE(r.until([&] { return r.s().HOP2_S == 6 && r.plant->scale[2] > 0; }));
    r.plant->silent.insert(0);
    for (int i = 0; i < 4; ++i) r.tick();
    ASSERT_TRUE(r.eng->paused());
    for (int ind = wholePlant ? 1 : 2; ind <= (wholePlant ? 4 : 2); ++ind) r.plant->active[static_cast<std::size_t>(ind)] = 0;
    r.plant->calls.clear();
    r.plant->silent.erase(0);
    r.tick();
    EXPECT_FALSE(r.eng->paused());
    const auto& calls = r.plant->calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), Call{"mode", 2, 8}), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), Call{"sp", 2, 1, 300}), calls.end());
    ASSERT_TRUE(r.runToEnd()) << "cement " << r.s().H2_BAT << "/" << r.s().HOP2_S;
    EXPECT_NEAR(r.rec.detail[0].A.CEM[1], 300, 1);
  }
}

// Type 4: with the operator's lock holding a mixed batch in the mixer, the
// next batch's aggregates stay in their hoppers; their feeding belt starts
// once the gate of the batch before them is told to open.
TEST(Type4Belts, NextBatchIsFedOnlyOnceTheDischargeHasBegun) {
  Rig r("41114");
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.plant->lock = true;
  ASSERT_TRUE(r.until([&] { return r.s().MX_BAT == 1 && r.s().MIX_S == 5 && r.s().H1_BAT == 2; }));
  for (int i = 0; i < 40; ++i) {
    r.tick();
    ASSERT_FALSE(r.plant->on(Engine::kFeedingBelt)) << "tick " << i << ", aggregates at " << r.s().HOP1_S;
  }
  EXPECT_EQ(r.s().HOP1_S, 6);
  EXPECT_GT(r.plant->hopper[1], 0) << "batch 2 waits in its hoppers";
  r.plant->lock = false;
  ASSERT_TRUE(r.until([&] { return r.plant->on(Engine::kFeedingBelt); }));
  EXPECT_GE(r.s().MIX_S, 7) << "the gate was told to open first";
  ASSERT_TRUE(r.runToEnd());
  EXPECT_EQ(r.rec.detail.size(), 3u);
}

// A run closed while the mixer discharges records the batch that left (the
// station confirmed its gate's opening); one closed before that records none.
TEST(Closing, BatchDischargedWhileTheRunClosesIsRecorded) {
  struct Case {
    int state;     // MIXER1's state when the close comes
    bool recorded;
  } cases[] = {{8, true}, {7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Rig r;
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    ASSERT_TRUE(r.until([&] { return r.s().MIX_S == c.state; }));
    r.obs.answer = true;
    ASSERT_TRUE(r.eng->mayClose());
    r.eng->close();
    EXPECT_EQ(r.plant->applied, std::string(16, '0'));
    ASSERT_EQ(r.rec.detail.size(), c.recorded ? 1u : 0u);
    if (c.recorded) {
      EXPECT_EQ(r.rec.detail[0].BATCH, "01");
      EXPECT_NEAR(r.rec.detail[0].A.CEM[1], 300, 1);
      EXPECT_NEAR(r.rec.detail[0].F.AGG[2], 1000, 1e-9);
    }
    EXPECT_EQ(r.rec.order.MIXED, 0) << "the order itself is left as a run closed early leaves it";
    EXPECT_EQ(r.rec.order.A.CEM[1], 0);
  }
}

}  // namespace
}  // namespace korvan::batching::testing
