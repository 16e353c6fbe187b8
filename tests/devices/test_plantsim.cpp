// The simulated plant on its own, and the link talking to it over a pty.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "devices/images.h"
#include "devices/link.h"
#include "platform/serial_port.h"
#include "tools/plantsim/plant.h"
#include "tools/plantsim/simulator.h"

using namespace korvan;
using namespace korvan::plantsim;

namespace {

PlantOptions quiet(char type = '1') {
  PlantOptions o;
  o.noise = 0;
  o.feedRate = 100;
  o.dischargeRate = 200;
  o.travelTime = 2;
  o.inflight = 0.2;
  o.aggregateType = type;
  return o;
}

void run(Plant& p, double seconds) {
  for (double t = 0; t < seconds; t += 0.01) p.advance(0.01);
}

bool input(const Plant& p, int n) { return (p.inputs() >> (n - 1)) & 1; }

std::uint16_t outs(std::initializer_list<int> channels) {
  std::uint16_t v = 0;
  for (int c : channels) v |= static_cast<std::uint16_t>(1u << (c - 1));
  return v;
}

}  // namespace

TEST(Plant, SetPointFeedsUntilReachedThenInFlightMaterialOvershoots) {
  Plant p(quiet());
  p.setPoint(1, 1, 1000);
  run(p, 12);
  // 100 kg/s for 0.2 s still lands after the cut.
  EXPECT_NEAR(p.reading(1), 1020, 1.5);
  EXPECT_EQ(p.activePoint(1), 0);
  run(p, 5);
  EXPECT_NEAR(p.reading(1), 1020, 1.5);  // nothing more without a new set point
  p.setPoint(1, 2, 1500);                 // cumulative: the next bin adds to the reading
  run(p, 10);
  EXPECT_NEAR(p.reading(1), 1520, 1.5);
  p.setPoint(1, 3, 2000);
  p.setPoint(1, 1, 0);  // value 0 clears
  run(p, 2);
  EXPECT_NEAR(p.reading(1), 1520, 1.5);
}

TEST(Plant, WaterSlowFeedIsFinerThanTheFastFeed) {
  Plant p(quiet());
  p.setPoint(3, 1, 100);
  run(p, 5);
  double fastOvershoot = p.reading(3) - 100;
  p.setPoint(3, 2, 150);
  run(p, 10);
  double slowOvershoot = p.reading(3) - 150;
  EXPECT_GT(fastOvershoot, slowOvershoot * 2);
  EXPECT_GT(slowOvershoot, 0);
}

TEST(Plant, GatesTravelAndDischargeIntoTheMixer) {
  Plant p(quiet());
  p.setGross(2, 300);
  EXPECT_TRUE(input(p, 4));
  p.setOutputs(outs({4}));
  run(p, 0.5);
  EXPECT_FALSE(input(p, 4));  // cement gate no longer closed
  run(p, 5);
  EXPECT_NEAR(p.gross(2), 0, 1e-6);
  p.setOutputs(0);
  run(p, 2.1);
  EXPECT_TRUE(input(p, 4));
  EXPECT_NEAR(p.mixerContent(), 300, 1e-6);

  // Mixer gate: output 8 opens, output 10 closes; input 7 reads closed.
  EXPECT_TRUE(input(p, 7));
  p.setOutputs(outs({8}));
  run(p, 1);
  EXPECT_FALSE(input(p, 7));
  p.setOutputs(0);
  run(p, 3);
  EXPECT_FALSE(input(p, 7));  // it stays where it is
  p.setOutputs(outs({10}));
  run(p, 2.1);
  EXPECT_TRUE(input(p, 7));
  EXPECT_GT(p.delivered(), 0);
}

TEST(Plant, SetPointTheScaleAlreadyHoldsFeedsNothing) {
  // An indicator asked again for a set point it has reached keeps its feed
  // shut: a master that repeats a set point must not weigh more each time.
  Plant p(quiet());
  p.setPoint(4, 1, 3);
  run(p, 5);
  const double weighed = p.reading(4);
  EXPECT_NEAR(weighed, 3 + 1 * 0.2, 0.005);  // the additive pump's 1 kg/s for 0.2 s in flight
  for (int i = 0; i < 50; ++i) {
    p.setPoint(4, 1, 3);
    run(p, 0.1);
  }
  EXPECT_NEAR(p.reading(4), weighed, 1e-9);
}

// What leaves the mixer unmixed: material that came in while the gate was
// open, or a batch let out before it was mixed for mixTime.
TEST(Plant, MixerCountsWhatLeavesUnmixed) {
  struct Case {
    const char* name;
    bool gateOpenFirst;   // the gate opens before the cement comes in
    double mixFor;        // s from the first cement to the gate opening
    double unmixed;       // kg of the 300 that leave unmixed
  };
  const Case cases[] = {
      {"mixed long enough", false, 12, 0},
      {"let out too early", false, 4, 300},
      {"poured into an open mixer", true, 12, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlantOptions o = quiet();
    o.mixTime = 10;
    Plant p(o);
    p.setGross(2, 300);
    if (c.gateOpenFirst) {
      p.setOutputs(outs({8}));
      run(p, 0.5);
      p.setOutputs(outs({8, 4}));
    } else {
      p.setOutputs(outs({4}));
    }
    run(p, c.mixFor);
    p.setOutputs(outs({8}));
    run(p, 8);
    p.setOutputs(outs({10}));
    run(p, 3);
    EXPECT_NEAR(p.delivered(), 300, 1e-6);
    EXPECT_NEAR(p.deliveredUnmixed(), c.unmixed, 1e-6);
    EXPECT_NE(p.describe().find("unmixed="), std::string::npos);
  }
}

TEST(Plant, WeighSkipRisesInTwoStepsAndDumpsAtTheTop) {
  Plant p(quiet('1'));
  p.setGross(1, 800);
  EXPECT_TRUE(input(p, 1));
  EXPECT_FALSE(input(p, 2));
  p.setOutputs(outs({2}));  // step 1 stops part way
  run(p, 5);
  EXPECT_FALSE(input(p, 1));
  EXPECT_FALSE(input(p, 2));
  EXPECT_NEAR(p.gross(1), 800, 1e-6);
  p.setOutputs(outs({2, 3}));
  run(p, 2);
  EXPECT_TRUE(input(p, 2));
  run(p, 5);
  EXPECT_NEAR(p.gross(1), 0, 1e-6);
  p.setOutputs(outs({1}));
  run(p, 2.1);
  EXPECT_TRUE(input(p, 1));
}

TEST(Plant, InputsCanBeForcedAndScalesZeroed) {
  Plant p(quiet('2'));
  EXPECT_TRUE(input(p, 2));  // feed released on a plant without a skip
  EXPECT_FALSE(input(p, 8));
  p.forceInput(8, 1);
  p.forceInput(2, 0);
  EXPECT_TRUE(input(p, 8));
  EXPECT_FALSE(input(p, 2));
  p.forceInput(2, -1);
  EXPECT_TRUE(input(p, 2));
  p.setGross(3, 12);
  p.zero(3);
  EXPECT_EQ(p.reading(3), 0);
  EXPECT_EQ(p.gross(3), 12);  // a scale tares
  EXPECT_EQ(p.mixerContent(), 0);

  PlantOptions meter = quiet('1');
  meter.waterType = '2';
  Plant m(meter);
  m.setGross(3, 150);
  m.zero(3);  // a water meter has already delivered what it counted
  EXPECT_EQ(m.reading(3), 0);
  EXPECT_EQ(m.mixerContent(), 150);
}

TEST(Plant, FourAggregateHoppersEmptyOnTheFeedingBelt) {
  Plant p(quiet('4'));
  for (int n = 5; n <= 8; ++n) p.setPoint(n, 1, 200);
  run(p, 5);
  for (int n = 5; n <= 8; ++n) EXPECT_NEAR(p.reading(n), 220, 1.5);
  p.setOutputs(outs({2}));
  run(p, 3);
  for (int n = 5; n <= 8; ++n) EXPECT_NEAR(p.gross(n), 0, 1e-6);
  EXPECT_NEAR(p.mixerContent() + p.delivered(), 880, 6);
}

// Each indicator shows its weight in its own counts; a steady load
// flickers by one count at most, however coarse the noise asked for.
TEST(Plant, ReadingsInEachIndicatorsCounts) {
  PlantOptions o = quiet();
  o.noise = 0.5;
  o.decimals = {0, 1, 0, 2, 0, 0, 0, 0};
  Plant p(o);
  const double load[] = {0, 812.34, 812.34, 0, 3.14159};
  for (int scale : {2, 4}) p.setGross(scale, load[scale]);
  for (int scale : {2, 4}) {
    SCOPED_TRACE(scale);
    double low = 1e9, high = -1e9;
    for (int i = 0; i < 200; ++i) {
      const double r = p.reading(scale);
      EXPECT_NEAR(r * std::pow(10, p.decimals(scale)), std::round(r * std::pow(10, p.decimals(scale))), 1e-6);
      low = std::min(low, r);
      high = std::max(high, r);
    }
    EXPECT_LE(high - low, p.count(scale) * 1.0001);
    EXPECT_NEAR((low + high) / 2, load[scale], p.count(scale));
  }
  EXPECT_EQ(PlantOptions{}.decimals[3], 2) << "the additive scale weighs in hundredths unless told otherwise";
  EXPECT_EQ(PlantOptions{}.decimals[2], 1) << "the water scale in tenths";
  EXPECT_EQ(PlantOptions{}.decimals[1], 0);
}

// Types 4 and 6: the feeding belt (output 2) empties the hoppers onto the
// delivery belt (output 1), which needs its travel time of running to bring
// them into the mixer; stopped, it holds what it carries.
TEST(Plant, DeliveryBeltTakesItsTravelToTheMixer) {
  PlantOptions o = quiet('4');
  o.beltTime = 10;
  Plant p(o);
  for (int n = 5; n <= 8; ++n) p.setGross(n, 250);
  p.setOutputs(outs({1, 2}));
  run(p, 5);
  EXPECT_NEAR(p.mixerContent(), 0, 1e-6) << "still on the belt";
  EXPECT_NEAR(p.onBelt(), 1000, 1e-6);
  p.setOutputs(0);
  run(p, 20);
  EXPECT_NEAR(p.mixerContent(), 0, 1e-6) << "a stopped belt carries nothing";
  p.setOutputs(outs({1}));
  run(p, 8);
  EXPECT_NEAR(p.mixerContent(), 1000, 1e-6);
  EXPECT_NEAR(p.onBelt(), 0, 1e-6);
  EXPECT_NE(p.describe().find("belt=0.0"), std::string::npos);
}

TEST(Simulator, RefusesTwoDevicesAtOneAddress) {
  SimOptions o;
  o.comm.CINDIC = "01234";
  o.comm.CINDAGG = "1234";
  o.comm.VMIXTYPE = "11111";
  EXPECT_NO_THROW(Simulator{o});  // type 1: no aggregate indicators
  o.comm.VMIXTYPE = "41111";
  try {
    Simulator s(o);
    FAIL() << "accepted a shared address";
  } catch (const SimError& e) {
    EXPECT_NE(std::string(e.what()).find("address 2"), std::string::npos) << e.what();
  }
  o.comm.CINDAGG = "5678";
  Simulator s(o);
  EXPECT_EQ(s.deviceAt(1), -1);  // indicator 1 is replaced by the four aggregate indicators
  EXPECT_EQ(s.deviceAt(5), 5);
  EXPECT_EQ(s.deviceAt(0), 0);
}

TEST(Simulator, CommandsAreCheckedAndFaultsNamed) {
  SimOptions o;
  o.comm.CINDIC = "01234";
  Simulator s(o);
  EXPECT_EQ(s.command("fault ind9 silent").substr(0, 14), "unknown device");
  EXPECT_EQ(s.command("fault ind1 loud").substr(0, 13), "unknown fault");
  EXPECT_EQ(s.command("input 9 1").substr(0, 5), "usage");
  EXPECT_EQ(s.command("dance").substr(0, 15), "unknown command");
  EXPECT_EQ(s.command("corrupt ind1 noise").substr(0, 5), "usage");
  EXPECT_EQ(s.command("corrupt station digit").substr(0, 5), "usage");
  EXPECT_EQ(s.command("corrupt ind2 point 3"), "");
  EXPECT_EQ(s.command("fault ind1 pieces"), "");
  EXPECT_NE(s.status().find("fault ind1 pieces"), std::string::npos);
  EXPECT_EQ(s.command("fault ind2 late"), "");
  EXPECT_EQ(s.command("fault ind3 restart"), "");
  EXPECT_NE(s.status().find("fault ind2 late"), std::string::npos);
  EXPECT_NE(s.status().find("fault ind3 restart"), std::string::npos);
}

namespace {

class SimLink : public ::testing::Test {
 protected:
  void SetUp() override {
    opts.comm.CCPORT = "1,9600,N,8,1";
    opts.comm.CINDIC = "01234";
    opts.comm.CINDAGG = "5678";
    opts.comm.CMODEL = "QZ77";
    opts.comm.VMIXTYPE = "11111";
    opts.plant.noise = 0;
    opts.plant.decimals.fill(1);
    opts.fast = 20;
    opts.pieceDelay = 0.03;
  }
  void start() {
    sim = std::make_unique<Simulator>(opts);
    sim->start();
    settings = opts.comm;
    settings.commDevice = opts.linkPath.empty() ? sim->devicePath() : opts.linkPath;
    settings.VRETRY = 1;
    settings.VWAIT = 0.2;
    link = std::make_unique<devices::DeviceLink>(settings, rt, *port);
    ASSERT_TRUE(link->INITCOMM());
  }
  void TearDown() override {
    if (link) link->CLOSECOMM();
    if (sim) sim->stop();
  }

  SimOptions opts;
  Settings settings;
  Runtime rt;
  std::unique_ptr<platform::SerialPort> port = platform::makeQtSerialPort();
  std::unique_ptr<Simulator> sim;
  std::unique_ptr<devices::DeviceLink> link;
};

}  // namespace

TEST_F(SimLink, WeighsToTheSetPointAndDischargesThroughTheOutputs) {
  start();
  ASSERT_TRUE(link->SETPOINT(2, 1, 300));
  double w = 0;
  for (int i = 0; i < 400 && w < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    w = link->READW(2);
  }
  EXPECT_GE(w, 300);
  EXPECT_LT(w, 330);
  EXPECT_EQ(rt.CCOMMSTAT, "-------");

  ASSERT_TRUE(link->SERCOMM(1, 0));
  EXPECT_EQ(rt.CINP[8 - 4], '1');  // cement gate closed
  devices::WRT_IO(rt, 4, 1);
  for (int i = 0; i < 400 && (w > 0.5 || rt.CINP[8 - 4] == '1'); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(link->SERCOMM(1, 0));
    w = link->READW(2);
  }
  EXPECT_LE(w, 0.5);
  EXPECT_EQ(rt.CINP[8 - 4], '0');
  EXPECT_EQ(sim->outputs(), 1u << 3);
}

TEST_F(SimLink, FaultsSwitchedWhileRunning) {
  start();
  struct Case { const char* fault; bool ok; };
  const std::vector<Case> cases = {
      {"none", true},   {"silent", false},  {"short", false}, {"stray", false},
      {"pieces", true}, {"garbage", false}, {"late", false}, {"deaf", false}, {"restart", false},
      {"none", true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(sim->command(std::string("fault ind3 ") + c.fault), "");
    rt.CCOMMSTAT = "-------";
    EXPECT_EQ(link->SERCOMM(2, 3, 0, 0, 1), c.ok) << c.fault;
    EXPECT_EQ(rt.CCOMMSTAT, c.ok ? "-------" : "---3---") << c.fault;
    EXPECT_TRUE(link->SERCOMM(1, 0)) << "station after " << c.fault;
    // The late reply is still on its way: once it has come, the next request
    // finds it stale and drops it. Left to come while a later case waits, it
    // would land in whichever exchange a loaded machine puts there.
    if (std::string(c.fault) == "late")
      std::this_thread::sleep_for(std::chrono::duration<double>(opts.lateDelay + 0.3));
  }
  ASSERT_EQ(sim->command("fault station silent"), "");
  EXPECT_FALSE(link->SERCOMM(1, 0));
  EXPECT_EQ(rt.CCOMMSTAT, "0------");
  // Nothing at address 9: no answer.
  settings.CINDIC = "01239";
  EXPECT_FALSE(link->SERCOMM(2, 4));
}

TEST_F(SimLink, ReportsWeightsWithTheConfiguredDecimals) {
  opts.comm.CMODEL = "XK3190";
  opts.plant.decimals.fill(2);
  start();
  ASSERT_EQ(sim->command("weight ind4 12.34"), "");
  EXPECT_DOUBLE_EQ(link->READW(4), 12.34);
  ASSERT_TRUE(link->SERCOMM(6, 4, 0, 0, 1));  // zero
  EXPECT_DOUBLE_EQ(rt.NWEIGHT[3], 0);
}

// Set points arrive in the indicator's counts: with one decimal the 300 kg
// the link sends are "03000"; an indicator asked for "00035" stops at 3.5 kg.
TEST_F(SimLink, SetPointsAreTakenInTheIndicatorsCounts) {
  opts.plant.decimals = {0, 1, 0, 2, 0, 0, 0, 0};
  opts.plant.additiveRate = 0.5;
  opts.plant.inflight = 0;
  start();
  ASSERT_TRUE(link->SETPOINT(4, 1, 0.6));
  double w = 0;
  for (int i = 0; i < 400 && w < 0.6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    w = link->READW(4);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_DOUBLE_EQ(link->READW(4), 0.6);
  EXPECT_NE(sim->status().find("ind4 gross=0.60 tare=0.00 point=0 target=0.60"), std::string::npos) << sim->status();
}

// "corrupt" changes the next replies on the line the way a frame cannot
// show: a weight digit, or the decimals byte, stays a digit.
TEST_F(SimLink, CorruptedRepliesLookWhole) {
  opts.plant.decimals = {0, 1, 0, 0, 0, 0, 0, 0};
  start();
  ASSERT_EQ(sim->command("weight ind2 156.9"), "");
  EXPECT_DOUBLE_EQ(link->READW(2), 156.9);
  EXPECT_DOUBLE_EQ(link->READW(2), 156.9);
  ASSERT_EQ(sim->command("corrupt ind2 digit"), "");
  EXPECT_TRUE(link->SERCOMM(2, 2, 0, 0, 1)) << "a changed digit passes every check of the reply";
  EXPECT_DOUBLE_EQ(rt.NWEIGHT[1], 856.9);
  EXPECT_DOUBLE_EQ(link->READW(2), 156.9) << "only the next reply";
  ASSERT_EQ(sim->command("corrupt ind2 point 2"), "");
  EXPECT_FALSE(link->SERCOMM(2, 2, 0, 0, 1)) << "the link knows the indicator's decimals";
  EXPECT_FALSE(link->SERCOMM(2, 2, 0, 0, 1));
  EXPECT_DOUBLE_EQ(link->READW(2), 156.9);
}

TEST_F(SimLink, OperatorLockAndFrameLog) {
  std::string log = ::testing::TempDir() + "/plantsim_frames_" + std::to_string(::getpid()) + ".log";
  std::remove(log.c_str());
  opts.logPath = log;
  start();
  ASSERT_EQ(sim->command("input 8 1"), "");
  ASSERT_TRUE(link->SERCOMM(1, 0));
  EXPECT_EQ(rt.CINP[0], '1');
  link->CLOSECOMM();
  sim->stop();
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("station RX 02 00 57 00 00 03"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("station TX 02 00 57 00 00"), std::string::npos) << text.str();
}

TEST_F(SimLink, VanishedDeviceFailsCleanlyAndTheLinkHeals) {
  opts.linkPath = ::testing::TempDir() + "/plantsim_link_" + std::to_string(::getpid());
  start();
  ASSERT_TRUE(link->SERCOMM(1, 0));
  sim->stop();  // the adapter is pulled
  EXPECT_FALSE(link->SERCOMM(1, 0));
  EXPECT_FALSE(link->SERCOMM(2, 1));
  sim = std::make_unique<Simulator>(opts);  // plugged in again, same link name
  sim->start();
  bool back = false;
  for (int i = 0; i < 5 && !back; ++i) back = link->SERCOMM(1, 0);
  EXPECT_TRUE(back);
}
