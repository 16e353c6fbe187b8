// The demo installation run as an installer runs it: korvan-admin demo lays
// it out, korvan-plantsim plays the plant behind the configured link, and
// korvan-admin run batches an order; the tables tell what happened.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/config.h"
#include "batching/tolerance.h"
#include "batching/order_fixture.h"
#include "platform/ini_file.h"
#include "support/quick_demo.h"
#include "support/simulator_process.h"
#include "tools/plantsim/simulator.h"
#include "xbase/text/cp874.h"

namespace korvan::batching::testing {
namespace {

using Result = test::ShellResult;
using test::runShell;


TEST(DemoInstallation, RunsItsFirstOrderAgainstTheSimulatorProgram) {
  test::TempDir tmp;
  const std::string dir = (tmp / "demo").string();
  ASSERT_EQ(runShell(test::kAdminProgram + " demo " + dir + " --password demo").status, 0);
  EXPECT_EQ(runShell(test::kAdminProgram + " demo " + dir + " --password demo 2>&1").status, 1) << "an installation is never overwritten";
  const std::string ini = dir + "/korvan.ini";

  ASSERT_NO_THROW(test::shortenDemoTimes(dir));

  test::SimulatorProcess sim(ini, dir + "/plant-link", test::kQuickPlant);
  ASSERT_TRUE(sim.ready());

  const Result run = runShell(test::kAdminProgram + " run " + ini + " 000001 < /dev/null");
  // Mixed before: the question is asked and answered no.
  const Result again = runShell("echo n | " + test::kAdminProgram + " run " + ini + " 000001");
  const Result missing = runShell(test::kAdminProgram + " run " + ini + " 999999 2>&1 < /dev/null");
  sim.stop();

  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("run completed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[5] "), std::string::npos) << "message lines are printed: " << run.out;
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_EQ(missing.status, 1) << missing.out;

  Settings s;
  ASSERT_TRUE(readSettings(cp874::fromUtf8(ini), s));
  const MemoryRunRecords rec = OrderFixture::stored(s, "000001");
  ASSERT_EQ(rec.detail.size(), 3u) << "2.5 m3 on a 1 m3 mixer";
  EXPECT_EQ(rec.order.MIXED, 1);
  Materials total;
  for (const BatchRecord& b : rec.detail) {
    for (int k = 1; k <= 4; ++k) total.AGG[k] += b.A.AGG[k];
    total.WAT += b.A.WAT;
    EXPECT_NEAR(b.A.CEM[1], b.F.CEM[1], 3 + b.F.CEM[1] * 0.02) << b.BATCH;
  }
  for (int k = 1; k <= 2; ++k) {
    EXPECT_NEAR(rec.order.A.AGG[k], total.AGG[k], 0.02);
    EXPECT_NEAR(rec.order.A.AGG[k], rec.order.F.AGG[k], 10 + rec.order.F.AGG[k] * 0.02);
  }
  EXPECT_NEAR(rec.order.A.WAT, total.WAT, 0.02);
  // The other orders are untouched.
  const MemoryRunRecords second = OrderFixture::stored(s, "000002");
  EXPECT_EQ(second.order.MIXED, 0);
  EXPECT_TRUE(second.detail.empty());
}

TEST(DemoInstallation, OrderTargetsFollowTheMoistureMode) {
  test::TempDir tmp;
  const std::string dir = (tmp / "demo").string();
  ASSERT_EQ(runShell(test::kAdminProgram + " demo " + dir + " --password demo").status, 0);
  Settings s;
  ASSERT_TRUE(readSettings(cp874::fromUtf8(dir + "/korvan.ini"), s));
  ASSERT_EQ(s.CMOIST, "1");
  // 000001: C240 (780, 1020 kg of aggregates, 320 cement, 185 water, 3 additive
  // per m3), 2.5 m3, remark 4 "3,5": 3 % and 5 % of moisture on the aggregates,
  // the same water taken off.
  const OrderRecord o = OrderFixture::stored(s, "000001").order;
  EXPECT_NEAR(o.F.AGG[1], 780 * 2.5 * 1.03, 1e-6);
  EXPECT_NEAR(o.F.AGG[2], 1020 * 2.5 * 1.05, 1e-6);
  EXPECT_NEAR(o.F.WAT, 185 * 2.5 - 780 * 2.5 * 0.03 - 1020 * 2.5 * 0.05, 1e-6);
  EXPECT_NEAR(o.F.CEM[1], 800, 1e-6);
  EXPECT_NEAR(o.F.ADD[1], 7.5, 1e-6);
  EXPECT_EQ(o.MIXED, 0);
  EXPECT_EQ(o.A.AGG[1], 0);
  EXPECT_DOUBLE_EQ(o.MIX_TIME, 15);
}

// The demo exactly as ./demo.sh lays it out and starts the simulator, with
// nothing changed but the pace: the run and the simulator share one scaled
// clock (--fast on both), so a plant's minutes pass in seconds while the
// settings, the plant and the frames on the line are the demo's own. Every
// order runs to its end and every batch records what its scales weighed. A
// terminal line is printed when it says something new, not every time a
// weight jitters.
class DemoAsShipped : public ::testing::TestWithParam<const char*> {};

constexpr const char* kDemoPace = "10";

TEST_P(DemoAsShipped, OrderRunsToItsEnd) {
  test::TempDir tmp;
  const std::string dir = (tmp / "demo").string();
  ASSERT_EQ(runShell(test::kAdminProgram + " demo " + dir + " --password demo").status, 0);
  const std::string ini = dir + "/korvan.ini";
  test::SimulatorProcess sim(ini, dir + "/plant-link", {"--fast", kDemoPace});
  ASSERT_TRUE(sim.ready());
  const Result run = runShell("timeout -k 10 280 " + test::kAdminProgram + " run " + ini + " " + GetParam() + " --fast " +
                              kDemoPace + " < /dev/null");
  sim.stop();

  EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() > 3000 ? run.out.size() - 3000 : 0);
  EXPECT_NE(run.out.find("run completed"), std::string::npos);
  EXPECT_NE(run.out.find("0 of "), std::string::npos) << "no batch outside its tolerances: " << run.out;
  std::size_t lines = 0;
  for (std::size_t at = run.out.find("\n["); at != std::string::npos; at = run.out.find("\n[", at + 1)) ++lines;
  EXPECT_LT(lines, 150u) << run.out;

  Settings s;
  ASSERT_TRUE(readSettings(cp874::fromUtf8(ini), s));
  const MemoryRunRecords rec = OrderFixture::stored(s, GetParam());
  ASSERT_EQ(static_cast<double>(rec.detail.size()), std::ceil(rec.order.QTY / s.VMIXCAP));
  EXPECT_EQ(rec.order.MIXED, 1);
  for (const BatchRecord& b : rec.detail) {
    SCOPED_TRACE(b.BATCH);
    for (int k = 1; k <= 4; ++k) {
      EXPECT_NEAR(b.A.AGG[k], b.F.AGG[k], 25 + b.F.AGG[k] * 0.02) << k;
      EXPECT_NEAR(b.A.CEM[k], b.F.CEM[k], 12 + b.F.CEM[k] * 0.02) << k;
      EXPECT_NEAR(b.A.ADD[k], b.F.ADD[k], 1.5) << k;
      // something weighed: the half batch of 000003 asks 0.5 kg of additive 2
      if (b.F.ADD[k] > 0) {
        EXPECT_GT(b.A.ADD[k], b.F.ADD[k] / 2) << k;
      }
    }
    EXPECT_NEAR(b.A.WAT, b.F.WAT, 12 + b.F.WAT * 0.03);
    // every material within its tolerance (ASTM C94)
    EXPECT_EQ(cp874::toUtf8(deviationText(deviations(b.F, b.A, tolerancesOf(s)))), "");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, DemoAsShipped, ::testing::Values("000001", "000002", "000003"));

// SIGTERM, and SIGINT without a terminal, close the run as the closing
// question's Yes does: nobody can answer it, and SIGKILL would leave the
// plant's outputs as they were.
class RunStoppedBySignal : public ::testing::TestWithParam<int> {};

TEST_P(RunStoppedBySignal, ClosesWithEveryOutputOff) {
  test::TempDir tmp;
  const std::string dir = (tmp / "demo").string();
  ASSERT_EQ(runShell(test::kAdminProgram + " demo " + dir + " --password demo").status, 0);
  const std::string ini = dir + "/korvan.ini";
  Settings s;
  ASSERT_TRUE(readSettings(cp874::fromUtf8(ini), s));
  plantsim::SimOptions o;
  o.comm = s;
  o.linkPath = dir + "/plant-link";
  o.fast = 10;
  plantsim::Simulator sim(o);
  sim.start();

  const std::string out = dir + "/run.out";
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    ::freopen("/dev/null", "r", stdin);
    ::freopen(out.c_str(), "w", stdout);
    ::execl(test::kAdminProgram.c_str(), "korvan-admin", "run", ini.c_str(), "000001", nullptr);
    ::_exit(127);
  }
  for (int i = 0; i < 1500 && sim.outputs() == 0; ++i) ::usleep(10000);
  ASSERT_NE(sim.outputs(), 0) << "the run switched something on";
  ::usleep(300000);
  ::kill(run, GetParam());
  int status = 0;
  bool exited = false;
  for (int i = 0; i < 1500 && !exited; ++i) {
    exited = ::waitpid(run, &status, WNOHANG) == run;
    if (!exited) ::usleep(10000);
  }
  if (!exited) {
    ::kill(run, SIGKILL);
    ::waitpid(run, &status, 0);
  }
  sim.stop();
  ASSERT_TRUE(exited) << "the run ends by itself";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(sim.outputs(), 0);
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("run closed before the end"), std::string::npos) << text;
  EXPECT_EQ(OrderFixture::stored(s, "000001").order.MIXED, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, RunStoppedBySignal, ::testing::Values(SIGTERM, SIGINT));


// An order whose dose is below what its scale can weigh is refused by
// korvan-admin run, naming it, unless the doses are accepted.
TEST(DemoInstallation, SmallDosesAreRefusedUnlessAccepted) {
  test::TempDir tmp;
  const std::string dir = test::quickDemo(tmp.path());
  ASSERT_FALSE(dir.empty());
  const std::string ini = dir + "/korvan.ini";
  {
    // Order 000002 (3 m3) with 0.45 kg of additive 1: 0.15 kg a batch, and
    // the additive scale weighs no less than its compensation (0.2 kg) and
    // one count (0.01 kg).
    auto d = xbase::WorkArea::open(dir + "/Data.DBF", "Data", true);
    for (d->goTop(); !d->eof(); d->skip(1))
      if (d->table().text(d->table().fieldIndex("DOC_NO")).rfind("000002", 0) == 0)
        d->table().setNumber(d->table().fieldIndex("ADD_1F"), 0.45);
    d->commit();
  }
  test::SimulatorProcess sim(ini, dir + "/plant-link", test::kQuickPlant);
  ASSERT_TRUE(sim.ready());
  const Result refused = runShell(test::kAdminProgram + " run " + ini + " 000002 2>&1 < /dev/null");
  const Result accepted = runShell(test::kAdminProgram + " run " + ini + " 000002 --accept-small-doses 2>&1 < /dev/null");
  sim.stop();
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.out.find("น้ำยา 1 ต้องการ 0.15 กก. ต่อ Batch ตาชั่งชั่งได้น้อยสุด 0.21 กก."), std::string::npos)
      << refused.out;
  EXPECT_NE(refused.out.find("--accept-small-doses"), std::string::npos) << refused.out;
  EXPECT_EQ(accepted.status, 0) << accepted.out;
  // What the scale weighed is recorded, and said: every batch is outside.
  EXPECT_NE(accepted.out.find("3 of 3 batches outside their tolerances"), std::string::npos) << accepted.out;
  const std::size_t said = accepted.out.find("[tolerance] Batch 01 นอกเกณฑ์: ");
  ASSERT_NE(said, std::string::npos) << accepted.out;
  EXPECT_NE(accepted.out.substr(said, accepted.out.find('\n', said) - said).find("น้ำยา 1 -"), std::string::npos)
      << accepted.out;
}

// With a long Process/Wait and indicators that never answer, the opening
// programs them one long wait after another; SIGTERM still closes the run
// within seconds, the station confirming every output off.
TEST(DemoInstallation, StopDuringIndicatorProgrammingIsPrompt) {
  test::TempDir tmp;
  const std::string dir = test::quickDemo(tmp.path());
  ASSERT_FALSE(dir.empty());
  const std::string ini = dir + "/korvan.ini";
  ini::writeKey(ini, "Process", "Wait", "60");
  test::SimulatorProcess sim(ini, dir + "/plant-link",
                             {"--fault", "ind1=deaf", "--fault", "ind2=deaf", "--fault", "ind3=deaf", "--fault",
                              "ind4=deaf"});
  ASSERT_TRUE(sim.ready());
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    ::freopen("/dev/null", "r", stdin);
    ::freopen("/dev/null", "w", stdout);
    ::execl(test::kAdminProgram.c_str(), "korvan-admin", "run", ini.c_str(), "000001", nullptr);
    ::_exit(127);
  }
  ::usleep(1500000);  // well inside the opening
  const auto stopped = std::chrono::steady_clock::now();
  ::kill(run, SIGTERM);
  int status = 0;
  bool exited = false;
  while (!exited && std::chrono::steady_clock::now() - stopped < std::chrono::seconds(20)) {
    exited = ::waitpid(run, &status, WNOHANG) == run;
    if (!exited) ::usleep(20000);
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  if (!exited) {
    ::kill(run, SIGKILL);
    ::waitpid(run, &status, 0);
  }
  sim.stop();
  ASSERT_TRUE(exited) << "still running 20 s after SIGTERM";
  EXPECT_LT(took, 12) << "the closing sequence waits for deaf indicators no longer than its bound";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
}  // namespace korvan::batching::testing
