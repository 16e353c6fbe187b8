// Opening and closing, refusals, manual mode, the water adjustment and time.
#include <gtest/gtest.h>

#include "batching/rig.h"

namespace korvan::batching::testing {
namespace {

// Drops the "read" and "read2" polls so that a sequence of outputs, modes and set points can be
// compared without depending on how many readings a tick makes.
std::vector<Call> withoutReads(const std::vector<Call>& calls) {
  std::vector<Call> v;
  for (const auto& c : calls)
    if (c.op != "read" && c.op != "read2") v.push_back(c);
  return v;
}

// Each row is a plant-type string and the hand-over state each section must report. Going by the
// rows, the first character alone picks SAGG (2→17, 4→8, 6→6, 7→9, anything else 21). Empty and
// one-character strings get the "11111" values in every other field.
TEST(HandOverSteps, FollowThePlantType) {
  struct Case {
    const char* type;
    int agg, cem, wat, add, mix;
  } cases[] = {
      {"11111", 21, 18, 11, 18, 3}, {"21322", 17, 18, 2, 2, 2}, {"41222", 8, 18, 3, 2, 2},
      {"31115", 21, 18, 11, 18, 5}, {"61116", 6, 18, 11, 18, 3}, {"71117", 9, 18, 11, 18, 5},
      {"51114", 21, 18, 11, 18, 3}, {"9", 21, 18, 11, 18, 3},     {"", 21, 18, 11, 18, 3},
      {"5", 21, 18, 11, 18, 3},     {"7", 9, 18, 11, 18, 3},      {"61117", 6, 18, 11, 18, 5},
      {"11116", 21, 18, 11, 18, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // By the rows, the third character picks SWAT (1→11, 2→3, 3→2), the fourth picks SADD (2→2),
    // and the fifth picks SMIX (2→2, 5 or 7→5, else 3); SCEM is 18 in every row.
    const HandOverSteps h = handOverSteps(c.type);
    EXPECT_EQ(h.SAGG, c.agg);
    EXPECT_EQ(h.SCEM, c.cem);
    EXPECT_EQ(h.SWAT, c.wat);
    EXPECT_EQ(h.SADD, c.add);
    EXPECT_EQ(h.SMIX, c.mix);
  }
}

TEST(Opening, RunModeResetsImagesClearsSetPointsAndSetsMode8) {
  Rig r;
  // The outputs start all on and the weights stale, so the test can see opening in run mode clear
  // both images.
  r.rt.COUT = std::string(16, '1');
  r.rt.NWEIGHT = {5, 5, 5, 5};
  // start() with no argument opens in run mode; the manual-mode tests pass false.
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  // Five dashes means no position is marked: the silent tests mark position 0 for the station and
  // positions 1 to 4 for the devices.
  EXPECT_EQ(r.rt.CCOMMSTAT, "-----");
  EXPECT_EQ(r.rt.NWEIGHT[0], 0);
  EXPECT_EQ(r.eng->CPMESS()[4], std::string(100, ' '));
  // Opening sends, in this order: the port opens, the output image goes out, set point 1 is
  // cleared on each of the four devices, and each device is then put in mode 8.
  const std::vector<Call> want{{"open"},          {"out"},           {"sp", 1, 1, 0},
                               {"sp", 2, 1, 0},   {"sp", 3, 1, 0},   {"sp", 4, 1, 0},
                               {"mode", 1, 8},    {"mode", 2, 8},    {"mode", 3, 8},
                               {"mode", 4, 8}};
  EXPECT_EQ(r.plant->calls, want);
  // applied is what the fake plant last received for the outputs, so every output is off even
  // though COUT started all on.
  EXPECT_EQ(r.plant->applied, std::string(16, '0'));
  EXPECT_EQ(r.eng->caption(), th("  ระบบควบคุมการทำงาน ประเภท ") + "11111");
  // The rig's default order is two and a half mixer loads, and the batch count keeps the fraction
  // rather than rounding up.
  EXPECT_DOUBLE_EQ(r.s().BATCH, 2.5);

  // The opening's calls are forgotten so that only one tick and the close are left to check.
  r.plant->calls.clear();
  r.tick();
  r.eng->close();
  // Closing reverses the opening: outputs are sent, modes go back to 0, set points are cleared and
  // the port closes. Only the tail is compared because the tick before it adds calls of its own.
  const auto calls = withoutReads(r.plant->calls);
  const std::vector<Call> tail{{"out"},         {"mode", 1, 0},  {"mode", 2, 0},  {"mode", 3, 0},
                               {"mode", 4, 0},  {"sp", 1, 1, 0}, {"sp", 2, 1, 0}, {"sp", 3, 1, 0},
                               {"sp", 4, 1, 0}, {"close"}};
  ASSERT_GE(calls.size(), tail.size());
  EXPECT_EQ(std::vector<Call>(calls.end() - static_cast<long>(tail.size()), calls.end()), tail);
}

// Plant type "41116" has four aggregate indicators. These are cleared and set to mode 254 one by
// one through sp2/mode2, while the plain calls address only devices 2 to 4. In manual mode the
// caption carries no plant type.
TEST(Opening, FourAggregateIndicatorsAreAddressedOneByOne) {
  Rig r("41116");
  ASSERT_EQ(r.start(false), Engine::Opened::Running);
  const std::vector<Call> want{
      {"open"},        {"out"},         {"sp2", 1, 1, 0}, {"sp2", 2, 1, 0}, {"sp2", 3, 1, 0},
      {"sp2", 4, 1, 0}, {"sp", 2, 1, 0}, {"sp", 3, 1, 0},  {"sp", 4, 1, 0},  {"mode2", 1, 254},
      {"mode2", 2, 254}, {"mode2", 3, 254}, {"mode2", 4, 254}, {"mode", 2, 254}, {"mode", 3, 254},
      {"mode", 4, 254}};
  EXPECT_EQ(r.plant->calls, want);
  EXPECT_EQ(r.eng->caption(), th("  ส่วนควบคุมการทำงาน Korvan"));
}

// Rows cover a mixer capacity of zero or less, no quantity, and batch counts QTY / VMIXCAP of 100
// and 99.5, which are refused, against exactly 99, which is accepted. A zero flow rate refuses
// only timed water, the "11311" type.
TEST(Opening, ImpossibleRunsAreRefusedBeforeThePortOpens) {
  struct Case {
    const char* what;
    double cap, qty, flow;
    const char* type;
    bool refused;
  } cases[] = {
      {"capacity 0", 0, 2.5, 1, "11111", true},
      {"negative capacity", -1, 2.5, 1, "11111", true},
      {"no quantity", 1, 0, 1, "11111", true},
      {"100 batches", 1, 100, 1, "11111", true},
      {"99.5 batches", 1, 99.5, 1, "11111", true},
      {"99 batches", 1, 99, 1, "11111", false},
      {"198 m3 on a 2 m3 mixer", 2, 198, 1, "11111", false},
      {"timed water without flow", 1, 2.5, 0, "11311", true},
      {"weighed water without flow", 1, 2.5, 0, "11111", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r(c.type);
    r.set.VMIXCAP = c.cap;
    r.set.VFLOWRATE = c.flow;
    r.rec.order.QTY = c.qty;
    r.obs.answer = true;  // the order's doses, spread over many batches, are small
    const auto opened = r.start();
    // A refusal comes before any plant call and reports one stop with the refusal title and a
    // non-empty text. A later tick then neither writes a batch record nor counts the order as
    // mixed.
    if (c.refused) {
      EXPECT_EQ(opened, Engine::Opened::Refused);
      EXPECT_TRUE(r.plant->calls.empty()) << "the port is never opened";
      ASSERT_EQ(r.obs.stopped.size(), 1u);
      EXPECT_EQ(r.obs.stopped[0].second, Engine::refusalTitle());
      EXPECT_FALSE(r.obs.stopped[0].first.empty());
      r.tick();
      EXPECT_TRUE(r.rec.detail.empty());
      EXPECT_EQ(r.rec.order.MIXED, 0);
    } else {
      EXPECT_EQ(opened, Engine::Opened::Running);
      EXPECT_TRUE(r.obs.stopped.empty());
    }
  }
}

// With MIXED already 1, only rights "5" and "6" lead to a question. Lower or empty rights are
// declined without asking, and a "no" declines as well. A declined start never touches the port.
TEST(Opening, OrderMixedBeforeNeedsAHighLevelAndAYes) {
  struct Case {
    const char* rights;
    bool answer;
    bool asked;
    Engine::Opened result;
  } cases[] = {
      {"4", true, false, Engine::Opened::Declined},
      {"", true, false, Engine::Opened::Declined},
      {"5", false, true, Engine::Opened::Declined},
      {"5", true, true, Engine::Opened::Running},
      {"6", true, true, Engine::Opened::Running},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rights);
    Rig r;
    r.rec.order.MIXED = 1;
    r.rt.CTRUSTEE = c.rights;
    r.obs.answer = c.answer;
    EXPECT_EQ(r.start(), c.result);
    EXPECT_EQ(r.obs.asked.size(), c.asked ? 1u : 0u);
    if (c.result == Engine::Opened::Declined) {
      EXPECT_TRUE(r.plant->calls.empty());
    }
  }
}

// Builds a plant whose port fails and an Engine on the rig's parts directly, so that open(true)
// can be called without the rig's start helper.
TEST(Opening, PortThatWillNotOpenStartsNothing) {
  Rig r;
  r.plant = nullptr;
  r.plant = std::make_unique<FakePlant>(r.rt, r.set.VMIXTYPE);
  r.plant->portWorks = false;
  Engine eng(r.set, r.rt, *r.plant, r.clock, r.obs, &r.rec);
  // After PortFailed the engine is not running, so the tick and the close that follow add no plant
  // calls beyond the failed open.
  EXPECT_EQ(eng.open(true), Engine::Opened::PortFailed);
  EXPECT_FALSE(eng.running());
  eng.tick();
  eng.close();
  ASSERT_EQ(r.plant->calls.size(), 1u);
  EXPECT_EQ(r.plant->calls[0].op, "open");
}

TEST(ManualMode, ClicksChangeTheImagesAndTheTickSendsThem) {
  Rig r;
  ASSERT_EQ(r.start(false), Engine::Opened::Running);
  // By these checks output n is character 16 − n of COUT: output 5 lands at index 11, and output
  // 15 would be index 1.
  r.eng->WRT_IO(5, 1);
  EXPECT_EQ(r.rt.COUT[11], '1');
  EXPECT_FALSE(r.plant->on(5)) << "the output changes at the next tick";
  // Sets switch 3 of indicator 2, which is CIND index 1. Switches count from the right, so switch
  // 3 is character 1 of "0100".
  r.eng->BNT_ID(2, 3, 1);
  EXPECT_EQ(r.rt.CIND[1], "0100");
  EXPECT_EQ(r.eng->switchLamps()[1], "0100");
  r.eng->BNT_ID(3, 3, 1);  // the water indicator has two switches
  EXPECT_EQ(r.rt.CIND[2], "0000");
  r.eng->WRT_IO(15, 1);  // outputs 15 and 16 have no lamp
  EXPECT_EQ(r.rt.COUT[1], '0');
  // Weight placed on device 2 before the tick shows up in NWEIGHT[1], one below the device number.
  r.plant->scale[2] = 123;
  r.plant->calls.clear();
  r.tick();
  EXPECT_TRUE(r.plant->on(5));
  // In manual mode a tick sends only the outputs and the four switch images, with no set points or
  // mode changes.
  const std::vector<Call> want{{"out"}, {"sw", 1}, {"sw", 2}, {"sw", 3}, {"sw", 4}};
  EXPECT_EQ(r.plant->calls, want);
  EXPECT_EQ(r.rt.NWEIGHT[1], 123);
  EXPECT_TRUE(r.eng->mayClose()) << "manual mode closes without a question";
  EXPECT_TRUE(r.obs.asked.empty());
  r.eng->close();
  EXPECT_EQ(r.plant->applied, std::string(16, '0'));
}

// hopper[0] is left at zero. Bins 1 to 4 add up to 100 + 200 + 300 + 400 = 1000, which the tick
// puts into NWEIGHT[0].
TEST(ManualMode, FourAggregateIndicatorsShowTheirSum) {
  Rig r("71117");
  ASSERT_EQ(r.start(false), Engine::Opened::Running);
  r.plant->hopper = {0, 100, 200, 300, 400};
  r.plant->calls.clear();
  r.tick();
  const std::vector<Call> want{{"out"},    {"sw2", 1}, {"sw2", 2}, {"sw2", 3},
                               {"sw2", 4}, {"sw", 2},  {"sw", 3},  {"sw", 4}};
  EXPECT_EQ(r.plant->calls, want);
  EXPECT_DOUBLE_EQ(r.rt.NWEIGHT[0], 1000);
}

// The per-m3 water times 2.5 gives the order water, so a one-m3 batch gets 150, 20 or 0. A click
// of 10 is taken only against 150.
TEST(WaterAdjustment, ClickIsAcceptedOnlyWhenSmallAgainstTheBatchWater) {
  struct Case {
    double waterPerM3;
    bool accepted;
  } cases[] = {{150, true}, {20, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waterPerM3);
    Rig r;
    r.rec.order.F.WAT = c.waterPerM3 * 2.5;
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    // A click before the first tick finds no batch target yet and is ignored.
    r.eng->WATER_ADJ(1);  // before any target is computed
    EXPECT_DOUBLE_EQ(r.s().WAT_ADJ, 0);
    r.tick();
    // The clicks go up, up, down: a net of one click of 10. Each accepted click is reported to the
    // observer.
    r.eng->WATER_ADJ(1);
    r.eng->WATER_ADJ(1);
    r.eng->WATER_ADJ(-1);
    EXPECT_DOUBLE_EQ(r.s().WAT_ADJ, c.accepted ? 10 : 0);
    EXPECT_EQ(r.obs.waterAdjusts.size(), c.accepted ? 3u : 0u);
  }
}

// The half batch gets half the water, 90, plus the full adjustment of 10, so the adjustment is not
// scaled by batch volume.
TEST(WaterAdjustment, AppliesToEveryLaterBatchIncludingTheLast) {
  Rig r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  r.tick();
  EXPECT_DOUBLE_EQ(r.s().WT1_F, 180);
  // The click comes while batch 1 is in progress.
  r.eng->WATER_ADJ(1);
  ASSERT_TRUE(r.runToEnd());
  ASSERT_EQ(r.rec.detail.size(), 3u);
  EXPECT_DOUBLE_EQ(r.rec.detail[0].F.WAT, 180) << "the batch in progress keeps its target";
  EXPECT_DOUBLE_EQ(r.rec.detail[1].F.WAT, 190);
  EXPECT_DOUBLE_EQ(r.rec.detail[2].F.WAT, 100);
}

// The time of day jumps to two seconds before midnight during mixing. The mixing state must still
// last the full 20 s of the monotonic clock, with half a second allowed for tick steps.
TEST(Time, MixingTimeIsNotCutShortAtMidnight) {
  Rig r;
  r.rec.order.MIX_TIME = 20;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 4; }));
  r.clock.tod = 86400 - 2;  // two seconds before midnight
  const double started = r.clock.mono;
  ASSERT_TRUE(r.until([&] { return r.s().MIX_S == 5; }));
  EXPECT_GE(r.clock.mono - started, 19.5);
}

// The expected text uses the clock's time of day when the first record appears, truncated to whole
// seconds. Having started at 13:05:09.75, it must still be in hour 13.
TEST(Time, BatchRecordCarriesTheTimeOfDay) {
  Rig r;
  r.clock.tod = 13 * 3600 + 5 * 60 + 9.75;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return !r.rec.detail.empty(); }));
  const long t = static_cast<long>(r.clock.tod);
  char want[64];
  std::snprintf(want, sizeof want, "%02ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  EXPECT_EQ(r.rec.detail[0].TIME, want);
  EXPECT_EQ(r.rec.detail[0].TIME.substr(0, 3), "13:");
}

}  // namespace
}  // namespace korvan::batching::testing
