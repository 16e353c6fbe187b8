// The I/O test pass over a pty: the simulator, and a scripted device for exact replies.
#include <gtest/gtest.h>

#include "devices/iotest.h"
#include "devices/pty_peer.h"
#include "platform/serial_port.h"
#include "tools/plantsim/simulator.h"
#include "xbase/text/cp874.h"

using namespace korvan;
using namespace korvan::devices;

namespace {

// Hooks records every line number the pass reports and counts beeps, failing the test unless each
// beep is 500 Hz for 55 ms.
struct Hooks : IoTestHooks {
  std::vector<int> lines;
  int beeps = 0;
  void lineChanged(int line) override { lines.push_back(line); }
  void beep(int hz, int ms) override {
    EXPECT_EQ(hz, 500);
    EXPECT_EQ(ms, 55);
    ++beeps;
  }
};

// The pass keeps its texts in cp874, so they are turned into UTF-8 to compare with the Thai
// literals below.
std::vector<std::string> utf8(const IoTest& t) {
  std::vector<std::string> out;
  for (const auto& s : t.texts()) out.push_back(cp874::toUtf8(s));
  return out;
}

}  // namespace

TEST(IoTest, InitialTextsAndWeightForms) {
  EXPECT_EQ(cp874::toUtf8(IoTest::initialText(1)), "การสื่อสารกับหัวอ่านที่ 1");
  EXPECT_EQ(cp874::toUtf8(IoTest::initialText(8)), "การสื่อสารกับหัวอ่านที่ 8");
  EXPECT_EQ(cp874::toUtf8(IoTest::initialText(9)), "การสื่อสารกับกล่องควบคุม");
  // With any decimals the text has two places (1234.5 with 1 gives "1234.50", 0.1234 with 4 gives
  // "0.12"); with none, halves round away from zero, so 12.5 gives "13" and -2.5 gives "-3".
  struct Case { double w; int d; const char* text; };
  for (const Case& c : std::vector<Case>{{1234.5, 1, "1234.50"}, {12345, 0, "12345"}, {-1.2, 2, "-1.20"},
                                         {0.1234, 4, "0.12"}, {0, 0, "0"}, {12.5, 0, "13"}, {-2.5, 0, "-3"}})
    EXPECT_EQ(IoTest::weightText(c.w, c.d), c.text);
}

TEST(IoTest, PassAgainstTheSimulatorWithSilentAddresses) {
  plantsim::SimOptions o;
  o.comm.CCPORT = "1,9600,N,8,1";
  o.comm.CINDIC = "01234";
  o.comm.CINDAGG = "1234";
  o.comm.CMODEL = "QZ77";
  o.comm.VMIXTYPE = "11111";
  o.plant.noise = 0;
  o.plant.decimals.fill(0);  // whole kilograms on every indicator
  plantsim::Simulator sim(o);
  ASSERT_EQ(sim.command("weight ind2 250"), "");
  // Indicator 4 goes silent, so it fails like indicators 5 to 8, which have no device on a type 1
  // plant.
  ASSERT_EQ(sim.command("fault ind4 silent"), "");
  sim.start();
  auto port = platform::makeQtSerialPort();
  ASSERT_TRUE(port->open(sim.devicePath()));
  Hooks hooks;
  IoTest test(*port, &hooks, 0.15);
  test.IOSTART();
  EXPECT_EQ(utf8(test), (std::vector<std::string>{
                            "หัวอ่านที่ 1 = 0", "หัวอ่านที่ 2 = 250", "หัวอ่านที่ 3 = 0",
                            "หัวอ่านที่ 4 = ERROR", "หัวอ่านที่ 5 = ERROR", "หัวอ่านที่ 6 = ERROR",
                            "หัวอ่านที่ 7 = ERROR", "หัวอ่านที่ 8 = ERROR", "กล่องควบคุม = OK"}));
  // Nine beeps: one for each of the nine lines of the pass.
  EXPECT_EQ(hooks.beeps, 9);
  // The second pass starts from the initial texts.
  ASSERT_EQ(sim.command("fault station silent"), "");
  hooks.lines.clear();
  test.IOSTART();
  // 18 is two changes for each of the nine lines: its reset to the initial text, then its result.
  EXPECT_EQ(hooks.lines.size(), 18u);
  EXPECT_EQ(cp874::toUtf8(test.texts()[8]), "กล่องควบคุม = ERROR");
  port->close();
  sim.stop();
}

TEST(IoTest, UsesFixedAddressesAndExactReplies) {
  testpeer::PtyPeer peer;
  peer.setScript([](const std::string& frame, int) -> std::vector<testpeer::Piece> {
    // Weight 00012345 with decimals byte '2' reads as 123.45.
    if (frame[1] == 1) return {{0, testpeer::indicatorReply("00012345", '2', 1)}};
    // A stray 0x55 ahead of STX makes indicator 2's reply fail.
    if (frame[1] == 2) return {{0, "\x55" + testpeer::indicatorReply("00000001", '0', 2)}};
    // Cut to 25 bytes, indicator 3's reply is too short to count.
    if (frame[1] == 3) return {{0, testpeer::indicatorReply("00000001", '0', 3).substr(0, 25)}};
    return {};
  });
  auto port = platform::makeQtSerialPort();
  ASSERT_TRUE(port->open(peer.path()));
  IoTest test(*port, nullptr, 0.1);
  test.IOSTART();
  auto texts = utf8(test);
  EXPECT_EQ(texts[0], "หัวอ่านที่ 1 = 123.45");
  EXPECT_EQ(texts[1], "หัวอ่านที่ 2 = ERROR");
  EXPECT_EQ(texts[2], "หัวอ่านที่ 3 = ERROR");
  EXPECT_EQ(texts[8], "กล่องควบคุม = ERROR");
  auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 9u);
  // Indicators 1 to 8 are asked at their own numbers as addresses, STX, address, 'R', '!', CR,
  // although this pass is given no address settings.
  for (int n = 1; n <= 8; ++n)
    EXPECT_EQ(frames[static_cast<std::size_t>(n - 1)], (std::string{0x02, static_cast<char>(n), 'R', '!', '\r'}));
  // The station's frame goes last, at address 0, ending in ETX.
  EXPECT_EQ(frames[8], (std::string{0x02, 0x00, 'W', 0x00, 0x00, 0x03}));
}
