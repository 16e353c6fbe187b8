// Images and their byte forms; frames and reply reading without a port.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "devices/images.h"
#include "devices/protocol.h"

using namespace korvan;
using namespace korvan::devices;

namespace {

// Records each lamp callback as a short string so a test can compare the whole sequence at once;
// for example outputLamp(9, true) becomes "out9+" and switchLamp(2, 3, true) becomes "sw2.3+".
struct LampLog : LampObserver {
  std::vector<std::string> events;
  void outputLamp(int ch, bool on) override { events.push_back("out" + std::to_string(ch) + (on ? "+" : "-")); }
  void switchLamp(int i, int n, bool on) override {
    events.push_back("sw" + std::to_string(i) + "." + std::to_string(n) + (on ? "+" : "-"));
  }
};

// Each int is cast to char, so frames with control bytes or values above 127, such as 0xFE, can be
// written as plain number lists.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

}  // namespace

// Only the rightmost eight characters count and only '1' sets a bit; for example "1100000001"
// keeps "00000001" and gives 1.
TEST(Images, Bin2DecAndDec2Bin) {
  struct Case { const char* text; int value; };
  for (const Case& c : std::vector<Case>{{"101", 5},
                                         {"11111111", 255},
                                         {"1100000001", 1},  // only the right eight count
                                         {"  10  ", 2},       // blanks trimmed
                                         {"12", 2},           // "2" counts as off
                                         {"", 0}})
    EXPECT_EQ(BIN2DEC(c.text), c.value) << c.text;
  EXPECT_EQ(DEC2BIN(0), "00000000");
  EXPECT_EQ(DEC2BIN(255), "11111111");
  EXPECT_EQ(DEC2BIN(0x81), "10000001");
  // The round trip over every byte value shows that DEC2BIN always gives eight digits that BIN2DEC
  // reads back unchanged.
  for (int v = 0; v < 256; ++v) ASSERT_EQ(BIN2DEC(DEC2BIN(v)), v);
}

// Channel 1 is the last character of COUT and channel 16 the first. outputFrame packs channels 1
// to 8 into the first data byte and 9 to 16 into the second, lowest channel in bit 0, so channel 9
// gives 0x00, 0x01.
TEST(Images, WriteOutputAndSwitchSetImageAndLamps) {
  Runtime rt;
  LampLog lamps;
  WRT_IO(rt, 1, 1, &lamps);
  EXPECT_EQ(rt.COUT, "0000000000000001");
  EXPECT_EQ(outputFrame(0, rt.COUT), bytes({2, 0, 'W', 0x01, 0x00, 3}));
  WRT_IO(rt, 1, 0, &lamps);
  WRT_IO(rt, 9, 1, &lamps);
  EXPECT_EQ(rt.COUT[7], '1');
  EXPECT_EQ(outputFrame(0, rt.COUT), bytes({2, 0, 'W', 0x00, 0x01, 3}));
  // These calls pass no observer, and the event list at the end shows that they log nothing.
  WRT_IO(rt, 9, 0);
  WRT_IO(rt, 16, 1);
  EXPECT_EQ(outputFrame(0, rt.COUT), bytes({2, 0, 'W', 0x00, 0x80, 3}));
  // Neither channel 0 nor channel 17 changes the image; only channel 16 is left on.
  WRT_IO(rt, 0, 1);
  WRT_IO(rt, 17, 1);  // out of range: nothing changes
  EXPECT_EQ(rt.COUT, "1000000000000000");

  BNT_ID(rt, 2, 3, 1, &lamps);
  EXPECT_EQ(rt.CIND[1], "0100");
  // This call for switch 5 adds no lamp event, because the expected list ends at "sw2.3+".
  BNT_ID(rt, 5, 1, 1, &lamps);
  EXPECT_EQ(lamps.events, (std::vector<std::string>{"out1+", "out1-", "out9+", "sw2.3+"}));
}

TEST(Images, TdelayWaitsAtLeastItsTime) {
  // A lower bound only: a busy machine may make it longer, never shorter.
  for (double seconds : {0.0, -1.0, 0.01, 0.05}) {
    const auto start = std::chrono::steady_clock::now();
    TDELAY(seconds);
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited.count(), seconds) << seconds;
  }
}

TEST(Protocol, FramesByteForByte) {
  struct Case { std::string frame, expected; };
  // Set points are cut to a whole number and to their last five digits, with negatives sent as
  // zeros; for example 123456 is sent as "23456". Switch patterns for "AB12" or an empty code go
  // to the right-hand end.
  const std::vector<Case> cases = {
      {weightFrame(1), bytes({2, 1, 'R', '!', 13})},
      {setPointFrame(2, 1, 1234.9), bytes({2, 2, 's', '1', '0', '1', '2', '3', '4', 13})},
      {setPointFrame(2, 3, 123456), bytes({2, 2, 's', '3', '2', '3', '4', '5', '6', 13})},
      {setPointFrame(3, 2, -5), bytes({2, 3, 's', '2', '0', '0', '0', '0', '0', 13})},
      {setPointFrame(4, 4, 0), bytes({2, 4, 's', '4', '0', '0', '0', '0', '0', 13})},
      {modeFrame(1, 8, false), bytes({2, 1, 'F', 8, ' ', 13})},
      {modeFrame(5, 254, true), bytes({2, 5, 'F', 0xFE, ' ', ' ', ' ', ' ', ' ', 13})},
      {modeFrame(9, 0, false), bytes({2, 9, 'F', 0, ' ', 13})},
      {switchFrame(2, switchPattern("QZ77", "0101")), bytes({2, 2, 'O', '0', '1', '0', '1', '0', '0', '0', '0', 13})},
      {switchFrame(2, switchPattern("QZ77-B", "0101")), bytes({2, 2, 'O', '0', '1', '0', '1', '0', '0', '0', '0', 13})},
      {switchFrame(2, switchPattern("AB12", "0101")), bytes({2, 2, 'O', '0', '0', '0', '0', '0', '1', '0', '1', 13})},
      {switchFrame(6, aggregateSwitchPattern("QZ77", '1')), bytes({2, 6, 'O', '1', '0', '0', '0', '0', '0', '0', '0', 13})},
      {switchFrame(6, aggregateSwitchPattern("", '1')), bytes({2, 6, 'O', '0', '0', '0', '0', '0', '0', '0', '1', 13})},
      {zeroFrame(3), bytes({2, 3, 'Z', 13})},
      {outputFrame(7, "1010000000000101"), bytes({2, 7, 'W', 0x05, 0xA0, 3})},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].frame, cases[i].expected) << "case " << i;
}

TEST(Protocol, AddressDigitsAreByteValues) {
  EXPECT_EQ(addressByte('0'), 0);
  EXPECT_EQ(addressByte('9'), 9);
  for (char c : std::string("-a :/"))
    EXPECT_FALSE(addressByte(c).has_value()) << c;
  // Output commands get a 7-byte reply, and commands 2 to 6 get a 26-byte reply.
  EXPECT_EQ(replyLength(cmdOutput), 7u);
  for (int cmd = 2; cmd <= 6; ++cmd) EXPECT_EQ(replyLength(cmd), 26u);
}

TEST(Protocol, WeightParsing) {
  auto reply = [](const std::string& w8, char dec) {
    std::string r(26, ' ');
    r[0] = 2;
    r.replace(2, 8, w8);
    r[18] = dec;
    return r;
  };
  struct Case { std::string weight; char dec; double value; int decimals; };
  // The decimals byte scales a bare digit run, and '7' or a blank counts as 0. A written point is
  // kept as it stands, and reading stops at the first character that cannot continue the number;
  // for example "12kg3456" gives 12.
  const std::vector<Case> cases = {
      {"  012345", '1', 1234.5, 1}, {"  012345", '0', 12345, 0}, {"  012345", '7', 12345, 0},
      {"-0000120", '2', -1.2, 2},   {"+0001234", '4', 0.1234, 4}, {"   12.5 ", '0', 12.5, 0},
      {"12kg3456", '0', 12, 0},     {"  abc   ", '1', 0, 1},      {"00012345", '2', 123.45, 2},
      {"   -    ", '0', 0, 0},      {"1.2.3   ", ' ', 1.2, 0},
  };
  for (const Case& c : cases) {
    int d = -1;
    EXPECT_DOUBLE_EQ(parseWeight(reply(c.weight, c.dec), &d), c.value) << c.weight << " " << c.dec;
    EXPECT_EQ(d, c.decimals) << c.weight;
  }
  // A reply one byte short, or shifted by a leading byte, is rejected.
  EXPECT_TRUE(replyValid(reply("00000000", '0'), 26));
  EXPECT_FALSE(replyValid(reply("00000000", '0').substr(0, 25), 26));
  EXPECT_FALSE(replyValid("x" + reply("00000000", '0'), 26));
}
