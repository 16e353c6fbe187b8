// Whole orders against the plant simulator over a pseudo-terminal: the
// engine, the device link and the serial port together, as the plant runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "batching/sim_run.h"
#include "errors/error_handler.h"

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
  EXPECT_LT(r.sim->deliveredUnmixed(), 1) << "nothing was poured into an open mixer";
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

// The test order's batches as weighed: 2283 kg for a full batch.
constexpr double kFullBatch = 800 + 1000 + 300 + 180 + 3;

// A plant whose gate takes 5 s to travel and whose batches must stay in the
// closed mixer for 8 of the order's 10 s of mixing (simulated seconds: the
// order's 1 s on the run's clock is 10 s of the plant's), and discharge
// times long enough for that gate.
void slowGate(SimRun& r) {
  r.set.VMIXTM1 = 0.5;
  r.set.VMIXTM2 = 0.2;
  r.set.VMIXTM3 = r.set.VMIXTM4 = 0.5;
  r.tunePlant = [](plantsim::SimOptions& o) {
    o.plant.travelTime = 5;
    o.plant.mixTime = 8;
  };
}

// Ticks to the end of the run, checking at every batch record that the batch
// has left the mixer: a batch counted as discharged is in the truck.
::testing::AssertionResult runCheckingDeliveries(SimRun& r, double seconds = 60) {
  double recorded = r.eng->state().MX_BAT;
  std::string failure;
  const bool ended = r.until([&] {
    const double mx = r.eng->state().MX_BAT;
    if (mx != recorded) {
      recorded = mx;
      const double batches = std::min(mx - 1, r.eng->state().BATCH);
      if (r.sim->delivered() < batches * kFullBatch * 0.97 && failure.empty())
        failure = "batch " + std::to_string(mx - 1) + " recorded with " + std::to_string(r.sim->delivered()) +
                  " kg delivered in all\n" + r.where();
    }
    return r.eng->ended();
  }, seconds);
  if (!ended) return ::testing::AssertionFailure() << "the run did not end\n" << r.where();
  if (!failure.empty()) return ::testing::AssertionFailure() << failure;
  return ::testing::AssertionSuccess();
}

// The station stops answering just as the mixer is told to open its gate:
// its line is cut (it hears nothing either) or only its replies are lost. No
// step may go on from the input image of before: the gate reads "closed"
// there while it is open or was never opened, and the next batch would pour
// through it or on top of the last.
class StationSilentDuringADischarge : public ::testing::TestWithParam<const char*> {};

TEST_P(StationSilentDuringADischarge, PausesEverySectionUntilItAnswers) {
  SimRun r;
  slowGate(r);
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.eng->state().MIX_S == 7; })) << r.where();
  ASSERT_EQ(r.sim->command(std::string("fault station ") + GetParam()), "");
  const RunState at = r.eng->state();
  r.tickFor(1.2, [] {});  // 48 s of the plant
  EXPECT_EQ(r.eng->state().MIX_S, at.MIX_S) << r.where();
  EXPECT_EQ(r.eng->state().MX_BAT, at.MX_BAT);
  EXPECT_EQ(r.eng->state().HOP1_S, at.HOP1_S);
  EXPECT_EQ(r.eng->state().HOP2_S, at.HOP2_S);
  const std::string paused = th("กล่องควบคุมไม่ตอบ หยุดรอจนกว่าจะตอบกลับ");
  for (int line = 1; line <= 5; ++line) EXPECT_EQ(r.obs.last(line), paused) << line;
  ASSERT_EQ(r.sim->command("fault station none"), "");
  EXPECT_TRUE(runCheckingDeliveries(r));
  EXPECT_NE(r.obs.last(5), paused) << "the lines say what the sections do again";
  r.eng->close();
  expectCompleted(r);
  EXPECT_LT(r.sim->deliveredUnmixed(), 1) << r.sim->status();
  EXPECT_EQ(r.sim->outputs(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, StationSilentDuringADischarge, ::testing::Values("deaf", "silent"));

// Replies garbled by a babbling device or arriving after their wait are no
// replies: the sections wait, and every weight recorded is one the scale
// showed for that material.
TEST(SimRunFaults, BabblingAndLateDevicesPauseTheRunAndNothingWrongIsRecorded) {
  SimRun r;
  // Replies a little later than the wait: each would land in the wait of the
  // request after it, which may be another device's.
  r.tunePlant = [](plantsim::SimOptions& o) { o.lateDelay = 0.25; };
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  struct Fault {
    const char* device;
    const char* kind;
    double forSeconds;
  };
  const Fault faults[] = {
      {"all", "late", 1.5},  {"ind4", "babble", 0.8}, {"ind1", "late", 1.5},
      {"ind2", "late", 1.5}, {"station", "late", 1.0},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(std::string(f.device) + " " + f.kind);
    r.tickFor(0.4, [] {});
    if (r.eng->ended()) break;
    ASSERT_EQ(r.sim->command(std::string("fault ") + f.device + " " + f.kind), "");
    r.tickFor(f.forSeconds, [] {});
    ASSERT_EQ(r.sim->command(std::string("fault ") + f.device + " none"), "");
  }
  ASSERT_TRUE(r.runToEnd()) << r.where();
  r.eng->close();
  expectCompleted(r);
  EXPECT_LT(r.sim->deliveredUnmixed(), 1) << r.sim->status();
  EXPECT_EQ(r.sim->outputs(), 0u);
}

// An indicator that restarts holds no set point and no mode when it answers
// again; the section sends both before it waits on the scale again.
TEST(SimRunFaults, RestartedIndicatorGetsItsSetPointAndModeAgain) {
  SimRun r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.eng->state().HOP2_S == 6 && r.sim->gross(2) > 20; })) << r.where();
  ASSERT_EQ(r.sim->command("fault ind2 restart"), "");
  r.tickFor(0.5, [] {});
  ASSERT_EQ(r.sim->command("fault ind2 none"), "");
  ASSERT_TRUE(r.runToEnd(40)) << r.where();
  const std::string status = r.sim->status();
  const std::size_t ind2 = status.find("ind2 ");
  ASSERT_NE(ind2, std::string::npos);
  EXPECT_NE(status.substr(ind2, status.find('\n', ind2) - ind2).find("mode=8"), std::string::npos) << status;
  r.eng->close();
  expectCompleted(r);
  EXPECT_LT(r.sim->deliveredUnmixed(), 1) << r.sim->status();
  EXPECT_EQ(r.sim->outputs(), 0u);
}

// An additive scale that shows hundredths takes its set points in
// hundredths: doses of 3 kg and of 0.6 kg come out within 3 % of the order,
// every batch.
TEST(SimRunDosing, AdditiveScaleOfHundredthsWeighsWithinThreePerCent) {
  SimRun r;
  r.rec.order.QTY = 2;
  r.rec.order.F.AGG = {0, 800 * 2, 1000 * 2, 0, 0};
  r.rec.order.F.CEM = {0, 300 * 2, 0, 0, 0};
  r.rec.order.F.WAT = 180 * 2;
  r.rec.order.F.ADD = {0, 3 * 2, 0.6 * 2, 0, 0};
  // a dosing pump of 0.5 kg/s with 0.1 kg in flight, compensated
  r.tunePlant = [](plantsim::SimOptions& o) {
    o.plant.decimals = {0, 0, 0, 2, 0, 0, 0, 0};
    o.plant.additiveRate = 0.5;
    o.plant.inflight = 0.2;
  };
  r.set.VCMPAD1 = r.set.VCMPAD2 = 0.1;
  r.set.VCMPAG1 = r.set.VCMPAG2 = 80;  // 400 kg/s for 0.2 s
  r.set.VCMPCM1 = 40;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.runToEnd()) << r.where();
  r.eng->close();
  const MemoryRunRecords rec = r.stored();
  ASSERT_EQ(rec.detail.size(), 2u);
  for (const BatchRecord& b : rec.detail) {
    SCOPED_TRACE(b.BATCH);
    EXPECT_NEAR(b.A.ADD[1], 3, 3 * 0.03);
    EXPECT_NEAR(b.A.ADD[2], 0.6, 0.6 * 0.03);
  }
  EXPECT_LT(r.sim->deliveredUnmixed(), 1) << r.sim->status();
}

// A reply whose digits (or decimals byte) changed on the line at the
// settling read is never recorded as the batch's cement.
TEST(SimRunFaults, ReplyChangedOnTheLineIsNeverRecorded) {
  SimRun r;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  double batch = 0;
  for (const char* kind : {"digit", "point"}) {
    SCOPED_TRACE(kind);
    ++batch;
    ASSERT_TRUE(r.until([&] { return r.eng->state().H2_BAT == batch && r.eng->state().HOP2_S == 7; })) << r.where();
    ASSERT_EQ(r.sim->command(std::string("corrupt ind2 ") + kind), "");
    ASSERT_TRUE(r.until([&] { return r.eng->state().HOP2_S >= 17; })) << r.where();
    EXPECT_NEAR(r.eng->state().CM_A[1], r.sim->gross(2), 0.5) << r.sim->status();
  }
  ASSERT_TRUE(r.runToEnd()) << r.where();
  r.eng->close();
  expectCompleted(r);
}

// A power dip takes the station and every indicator while cement fills:
// the run pauses on the silent station, and when it answers again every
// indicator gets its mode and the cement scale its set point again.
TEST(SimRunFaults, WholePlantRestartWhileCementFillsResumesTheFill) {
  SimRun r;
  r.tunePlant = [](plantsim::SimOptions& o) { o.plant.feedRate = 40; };
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.eng->state().HOP2_S == 6 && r.sim->gross(2) > 20; })) << r.where();
  ASSERT_LT(r.sim->gross(2), 250);
  ASSERT_EQ(r.sim->command("fault all restart"), "");
  r.tickFor(0.5, [] {});
  ASSERT_EQ(r.sim->command("fault all none"), "");
  ASSERT_TRUE(r.runToEnd()) << r.where();
  r.eng->close();
  expectCompleted(r);
  EXPECT_LT(r.sim->deliveredUnmixed(), 1) << r.sim->status();
}

// Plant type 4 with a 12 s delivery belt: while the operator's lock holds
// the mixed batch in the mixer, the next batch stays in its hoppers; once the
// gate opens it is fed, and reaches the mixer after the gate has closed.
TEST(SimRunType4, HeldDischargeKeepsTheNextBatchInItsHoppers) {
  SimRun r("41114");
  // The plant runs forty times faster than real time here: the 12 s belt's
  // lead over the discharge is under 0.2 s of real time, which a few late
  // ticks on a busy machine eat up. A 24 s belt (the belt running on for
  // 30 s after the hoppers emptied) leaves half a second; what reaches the
  // mixer and when is judged as before.
  r.tunePlant = [](plantsim::SimOptions& o) { o.plant.beltTime = 24; };
  r.set.VDLYAGG = 3;
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_EQ(r.sim->command("input 8 1"), "");
  ASSERT_TRUE(r.until([&] {
    const RunState& s = r.eng->state();
    return s.MX_BAT == 1 && s.MIX_S == 5 && s.H1_BAT == 2 && s.HOP1_S == 6;
  })) << r.where();
  r.tickFor(1.0, [] {});  // 40 s of the plant
  double hoppers = 0;
  for (int n = 5; n <= 8; ++n) hoppers += r.sim->gross(n);
  EXPECT_GT(hoppers, 1700) << "batch 2's aggregates wait in their hoppers\n" << r.where();
  ASSERT_EQ(r.sim->command("input 8 auto"), "");
  EXPECT_TRUE(runCheckingDeliveries(r));
  r.eng->close();
  expectCompleted(r);
  EXPECT_LT(r.sim->deliveredUnmixed(), 1) << r.sim->status();
}

// The operator closes the run while the mixer discharges batch 1: the batch
// is in the truck, so its record is written.
TEST(SimRunFaults, ClosingDuringADischargeRecordsTheBatch) {
  SimRun r;
  slowGate(r);
  ASSERT_EQ(r.start(), Engine::Opened::Running);
  ASSERT_TRUE(r.until([&] { return r.eng->state().MX_BAT == 1 && r.eng->state().MIX_S == 8; })) << r.where();
  r.obs.answer = true;
  ASSERT_TRUE(r.eng->mayClose());
  r.eng->close();
  const MemoryRunRecords rec = r.stored();
  ASSERT_EQ(rec.detail.size(), 1u);
  EXPECT_EQ(rec.detail[0].BATCH, "01");
  EXPECT_NEAR(rec.detail[0].A.AGG[2], 1000, 13);
  EXPECT_GT(r.sim->delivered(), 0);
  EXPECT_EQ(rec.order.MIXED, 0);
  EXPECT_EQ(r.sim->outputs(), 0u);
}

// Closing repeats the all-off frame until the station confirms it; when it
// never does, the operator is told that outputs may still be on.
TEST(SimRunFaults, ClosingConfirmsTheAllOffFrameOrSaysOutputsMayBeOn) {
  test::TempDir tmp;
  // The program's handler is installed, its report naming the GUI thread's
  // windows and tables: the close, which runs on the run's own thread,
  // reads neither.
  struct NoOperator : ErrorDialog {
    ErrorAction ask(const ErrorDialogRequest&) override { return ErrorAction::Quit; }
    void fallbackStop(const std::string&) override {}
  } op;
  ErrorHandler handler(op, tmp / "handler.log");
  int guiReads = 0;
  handler.context().windowTitles = [&guiReads] { ++guiReads; return std::vector<std::string>{}; };
  handler.context().workAreas = [&guiReads] { ++guiReads; return std::vector<WorkAreaReport>{}; };
  handler.context().systemFacts = false;
  ERRORSYS(&handler);
  struct Uninstall {
    ~Uninstall() { ERRORSYS(nullptr); }
  } uninstall;
  for (const bool comesBack : {true, false}) {
    SCOPED_TRACE(comesBack ? "station answers again" : "station never answers");
    SimRun r;
    ASSERT_EQ(r.start(), Engine::Opened::Running);
    const std::string log = (tmp / (comesBack ? "back.log" : "gone.log")).string();
    r.eng->setErrorLog(log);
    ASSERT_TRUE(r.until([&] { return r.sim->outputs() != 0; })) << r.where();
    ASSERT_EQ(r.sim->command("fault station deaf"), "");
    std::thread back;
    if (comesBack)
      back = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        r.sim->command("fault station none");
      });
    const bool allOff = r.eng->close();
    if (back.joinable()) back.join();
    EXPECT_EQ(allOff, comesBack);
    EXPECT_EQ(r.sim->outputs() == 0, comesBack) << r.sim->status();
    EXPECT_EQ(r.obs.stopped.size(), comesBack ? 0u : 1u);
    EXPECT_EQ(std::filesystem::exists(log), !comesBack);
    if (!comesBack) {
      EXPECT_EQ(r.obs.stopped[0].first, Engine::outputsMayBeOnText());
      std::ifstream in(log, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find(Engine::outputsMayBeOnText()), std::string::npos);
    }
  }
  EXPECT_EQ(guiReads, 0);
}

}  // namespace
}  // namespace korvan::batching::testing
