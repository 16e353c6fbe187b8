// The exchange over a real pseudo-terminal with a scripted device on the far end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "devices/link.h"
#include "devices/protocol.h"
#include "devices/pty_peer.h"
#include "platform/serial_port.h"
#include "tools/plantsim/simulator.h"
#include "xbase/text/cp874.h"

using namespace korvan;
using namespace korvan::devices;
using korvan::testpeer::Piece;
using korvan::testpeer::PtyPeer;

namespace {

std::string frameOf(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

struct LinkLamps : LampObserver {
  std::vector<std::string> events;
  void switchLamp(int i, int n, bool on) override {
    events.push_back(std::to_string(i) + "." + std::to_string(n) + (on ? "+" : "-"));
  }
  void weightShown(int i, double w) override { events.push_back("w" + std::to_string(i) + "=" + std::to_string(static_cast<int>(w))); }
};

// Answers every indicator frame with the weight 1234 and the station with inputs 0x81.
std::vector<Piece> goodReplies(const std::string& frame, int) {
  if (frame.size() >= 3 && frame[2] == 'W') return {{0, testpeer::stationReply(0x81)}};
  return {{0, testpeer::indicatorReply("+0001234", '0', frame[1])}};
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.CCPORT = "1,9600,N,8,1";
    settings.CINDIC = "01234";
    settings.CINDAGG = "5678";
    settings.CMODEL = "QZ77";
    settings.commDevice = peer.path();
    settings.VRETRY = 1;
    settings.VWAIT = 0.2;
    peer.setScript(goodReplies);
  }
  DeviceLink& open() {
    link = std::make_unique<DeviceLink>(settings, rt, *port, &lamps);
    EXPECT_TRUE(link->INITCOMM());
    return *link;
  }

  PtyPeer peer;
  Settings settings;
  Runtime rt;
  LinkLamps lamps;
  std::unique_ptr<platform::SerialPort> port = platform::makeQtSerialPort();
  std::unique_ptr<DeviceLink> link;
};

}  // namespace

TEST_F(LinkTest, EveryCommandGoesOutByteForByte) {
  DeviceLink& l = open();
  rt.COUT = "0100000000000011";
  rt.CIND[1] = "0010";
  rt.CIND[0] = "1000";  // switch 4 of indicator 1 drives aggregate indicator 4
  struct Case { std::function<bool()> call; std::string frame; };
  const std::vector<Case> cases = {
      {[&] { return l.SERCOMM(1, 0); }, frameOf({2, 0, 'W', 0x03, 0x40, 3})},
      {[&] { return l.SERCOMM(2, 1, 0, 0, 1); }, frameOf({2, 1, 'R', '!', 13})},
      // two replies of indicator 2 tell its decimals before its first set point
      {[&] { return l.SERCOMM(2, 2, 0, 0, 1); }, frameOf({2, 2, 'R', '!', 13})},
      {[&] { return l.SERCOMM(2, 2, 0, 0, 1); }, frameOf({2, 2, 'R', '!', 13})},
      {[&] { return l.SETPOINT(2, 3, 1234.9); }, frameOf({2, 2, 's', '3', '0', '1', '2', '3', '4', 13})},
      {[&] { return l.SERCOMM(4, 3, 254); }, frameOf({2, 3, 'F', 0xFE, ' ', 13})},
      {[&] { return l.SERCOMM(5, 2); }, frameOf({2, 2, 'O', '0', '0', '1', '0', '0', '0', '0', '0', 13})},
      {[&] { return l.SERCOMM(6, 4); }, frameOf({2, 4, 'Z', 13})},
      {[&] { return l.SERCOMM2(4, 1, 8); }, frameOf({2, 5, 'F', 8, ' ', ' ', ' ', ' ', ' ', 13})},
      {[&] { return l.SETPOINT2(3, -20); }, frameOf({2, 7, 's', '1', '0', '0', '0', '0', '0', 13})},
      {[&] { return l.SERCOMM2(5, 4); }, frameOf({2, 8, 'O', '1', '0', '0', '0', '0', '0', '0', '0', 13})},
      {[&] { return l.SERCOMM2(5, 3); }, frameOf({2, 7, 'O', '0', '0', '0', '0', '0', '0', '0', '0', 13})},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.call());
  auto frames = peer.frames();
  ASSERT_EQ(frames.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(frames[i], cases[i].frame) << "case " << i;
  EXPECT_EQ(rt.CINP, "10000001");
  EXPECT_EQ(rt.NWEIGHT[0], 1234);
  EXPECT_EQ(rt.NWEIGHT[1], 1234);  // the set point parses the weight too
  EXPECT_EQ(rt.AGWEIGHT[2], 1234);
  EXPECT_EQ(rt.CCOMMSTAT, "-------");
}

TEST_F(LinkTest, OtherModelsPutTheSwitchImageLast) {
  settings.CMODEL = "XK3190";
  DeviceLink& l = open();
  rt.CIND[1] = "0010";
  rt.CIND[0] = "0001";
  EXPECT_TRUE(l.SERCOMM(5, 2));
  EXPECT_TRUE(l.SERCOMM2(5, 1));
  auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], frameOf({2, 2, 'O', '0', '0', '0', '0', '0', '0', '1', '0', 13}));
  EXPECT_EQ(frames[1], frameOf({2, 5, 'O', '0', '0', '0', '0', '0', '0', '0', '1', 13}));
}

TEST_F(LinkTest, ReplyShapesDecideSuccess) {
  const std::string good = testpeer::indicatorReply("  012345", '1');
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"three pieces within the wait", {{0, good.substr(0, 9)}, {60, good.substr(9, 9)}, {60, good.substr(18)}}, true},
      {"longer than awaited", {{0, good + "extra"}}, true},
      {"stops after 20 bytes", {{0, good.substr(0, 20)}}, false},
      {"stray byte before STX", {{0, "\x55" + good + "xxx"}}, false},
      {"silent", {}, false},
      {"pause longer than the wait", {{0, good.substr(0, 10)}, {400, good.substr(10)}}, false},
  };
  DeviceLink& l = open();
  for (const Case& c : cases) {
    rt.NWEIGHT[0] = -1;
    rt.CCOMMSTAT = "-------";
    peer.setScript([&](const std::string&, int) { return c.pieces; });
    EXPECT_EQ(l.SERCOMM(2, 1, 0, 0, 1), c.ok) << c.name;
    EXPECT_EQ(rt.NWEIGHT[0], c.ok ? 1234.5 : -1) << c.name;
    EXPECT_EQ(rt.CCOMMSTAT, c.ok ? "-------" : "-1-----") << c.name;
    // let a late tail arrive before the next case drains it
    std::this_thread::sleep_for(std::chrono::milliseconds(c.name[0] == 'p' ? 450 : 0));
  }
}

// On a shared line a reply starting with STX and long enough is not yet an
// answer: it must come from the device asked and be whole.
TEST_F(LinkTest, RepliesThatDoNotAnswerTheRequestFail) {
  const std::string good = testpeer::indicatorReply("+0001234", '0', 1);
  auto withByte = [](std::string r, std::size_t i, char c) {
    r[i] = c;
    return r;
  };
  struct Case {
    const char* name;
    int nDev;  // 0: the station
    std::string reply;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"indicator 1 answers", 1, good, true},
      {"indicator 2's reply", 1, withByte(good, 1, 2), false},
      {"weight field of noise", 1, withByte(withByte(good, 4, '\x9c'), 7, 'q'), false},
      {"weight field empty", 1, testpeer::indicatorReply("        ", '0', 1), false},
      {"decimals byte not a digit", 1, withByte(good, 18, '\xff'), false},
      {"noise that starts with STX", 1, "\x02" + std::string(25, '\xa7'), false},
      {"station answers", 0, testpeer::stationReply(0x81), true},
      {"station reply without ETX", 0, withByte(testpeer::stationReply(0x81), 6, 0x7e), false},
      {"station reply from address 3", 0, withByte(testpeer::stationReply(0x81), 1, 3), false},
      {"an indicator reply to the station's request", 0, withByte(good, 1, 0), false},
  };
  DeviceLink& l = open();
  for (const Case& c : cases) {
    rt.NWEIGHT[0] = -1;
    rt.CINP = "00000000";
    peer.setScript([&](const std::string&, int) { return std::vector<Piece>{{0, c.reply}}; });
    EXPECT_EQ(c.nDev == 0 ? l.SERCOMM(1, 0) : l.SERCOMM(2, 1, 0, 0, 1), c.ok) << c.name;
    if (c.nDev == 0)
      EXPECT_EQ(rt.CINP, c.ok ? "10000001" : "00000000") << c.name;
    else
      EXPECT_EQ(rt.NWEIGHT[0], c.ok ? 1234 : -1) << c.name;
  }
}

// A reply that comes after its wait is over answers nothing: neither the
// retry of the same request nor the next device's request.
TEST_F(LinkTest, LateReplyNeverAnswersTheNextRequest) {
  settings.VRETRY = 2;
  DeviceLink& l = open();
  // Indicator 1 answers each frame 300 ms late with the frame's number as
  // its weight; indicator 2 answers at once with 2222.
  peer.setScript([](const std::string& frame, int index) -> std::vector<Piece> {
    if (frame[1] == 1) return {{300, testpeer::indicatorReply("+000000" + std::to_string(index % 10), '0', 1)}};
    return {{0, testpeer::indicatorReply("+0002222", '0', frame[1])}};
  });
  rt.NWEIGHT = {-1, -1, -1, -1};
  EXPECT_FALSE(l.SERCOMM(2, 1, 0, 0, 1)) << "both attempts' answers came too late";
  EXPECT_EQ(rt.NWEIGHT[0], -1);
  // The peer reads the retry only after sending its late answer to the first
  // frame: give it the time a loaded machine may take before counting.
  for (int i = 0; i < 200 && peer.frames().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(peer.frames().size(), 2u);
  EXPECT_TRUE(l.SERCOMM(2, 2, 0, 0, 1));
  EXPECT_EQ(rt.NWEIGHT[1], 2222) << "indicator 2's own weight, not indicator 1's late one";
}

TEST_F(LinkTest, EverythingStaleIsDiscardedBeforeARequest) {
  DeviceLink& l = open();
  peer.send("\x02\x01" + std::string(3000, '7'));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(l.SERCOMM(2, 1, 0, 0, 1));
  EXPECT_EQ(rt.NWEIGHT[0], 1234);
}

TEST_F(LinkTest, RetriesSendTheFrameAgain) {
  settings.VRETRY = 2;
  DeviceLink& l = open();
  peer.setScript([](const std::string& frame, int index) -> std::vector<Piece> {
    std::string good = testpeer::indicatorReply("00000042", '0', frame[1]);
    if (index == 0) return {{0, "\x55" + good + "abc"}};
    return {{0, good}};
  });
  EXPECT_EQ(l.READW(3), 42);
  EXPECT_EQ(peer.frames().size(), 2u);

  peer.setScript({});  // silent: both attempts go out, then failure
  EXPECT_EQ(l.READW(3), 42);  // the previous weight stays
  EXPECT_EQ(peer.frames().size(), 4u);
  EXPECT_EQ(rt.CCOMMSTAT, "---3---");
}

TEST_F(LinkTest, UnconfiguredAddressSendsNothing) {
  settings.CINDIC = "-1-34";
  settings.CINDAGG = "5x78";
  DeviceLink& l = open();
  rt.CCOMMSTAT = "-------";
  EXPECT_FALSE(l.SERCOMM(1, 0));
  EXPECT_FALSE(l.SERCOMM(2, 2, 0, 0, 1));
  EXPECT_FALSE(l.SERCOMM2(2, 2, 0, 0, 1));
  EXPECT_FALSE(l.SETPOINT(2, 1, 100));
  EXPECT_TRUE(peer.frames().empty());
  EXPECT_EQ(rt.CCOMMSTAT, "-------");
  EXPECT_TRUE(lamps.events.empty());
  // A station without an address gets no start-up frame either.
  l.OUTSERIAL(false);
  EXPECT_TRUE(peer.frames().empty());
}

TEST_F(LinkTest, SetPointLampsFollowValidReplies) {
  DeviceLink& l = open();
  l.READW(1);
  l.READW(1);
  lamps.events.clear();
  EXPECT_TRUE(l.SETPOINT(1, 2, 500));
  EXPECT_TRUE(l.SETPOINT(3, 1, 0));
  EXPECT_TRUE(l.SETPOINT2(4, 10));
  EXPECT_TRUE(l.SETPOINT2(4, 0));
  peer.setScript({});
  EXPECT_FALSE(l.SETPOINT(2, 1, 100));
  EXPECT_FALSE(l.SETPOINT2(1, 100));
  EXPECT_EQ(lamps.events, (std::vector<std::string>{"w1=1234", "1.1-", "1.2-", "1.3-", "1.4-", "1.2+",  //
                                                    "w3=1234", "3.1-", "3.2-",                          //
                                                    "1.4+", "1.4-"}));
}

// An indicator takes a set point in the counts it shows: with two decimals
// 0.6 kg is "00060". The first set point to an indicator that has not told
// its decimals yet asks for its weight first.
TEST_F(LinkTest, SetPointsGoOutInTheIndicatorsOwnCounts) {
  struct Case {
    char decimals;
    double kg;
    const char* five;
  } cases[] = {
      {'0', 1234.9, "01234"},  // no decimals: whole kilograms, the fraction cut off
      {'1', 3.5, "00035"},     {'2', 0.6, "00060"}, {'2', 3, "00300"},
      {'2', 0.29, "00029"},    // not 28: 0.29 x 100 is a hair below 29 in binary
      {'3', 12.3456, "12345"}, {'7', 42.9, "00042"},  // a byte that is no decimals
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kg);
    peer.setScript([&](const std::string& frame, int) -> std::vector<Piece> {
      return {{0, testpeer::indicatorReply("+0001234", c.decimals, frame[1])}};
    });
    DeviceLink& l = open();
    const std::size_t before = peer.frames().size();
    EXPECT_TRUE(l.SETPOINT(4, 1, c.kg));
    EXPECT_TRUE(l.SETPOINT(4, 2, c.kg));
    const std::vector<std::string> frames = peer.frames();
    ASSERT_EQ(frames.size(), before + 4);
    EXPECT_EQ(frames[before], frameOf({2, 4, 'R', '!', 13}));
    EXPECT_EQ(frames[before + 1], frameOf({2, 4, 'R', '!', 13}));
    EXPECT_EQ(frames[before + 2].substr(0, 4), frameOf({2, 4, 's', '1'}));
    EXPECT_EQ(frames[before + 2].substr(4, 5), c.five);
    EXPECT_EQ(frames[before + 3].substr(4, 5), c.five) << "the decimals are known from then on";
    link->CLOSECOMM();
  }
  // An indicator that does not answer gets no set point it could misread.
  peer.setScript({});
  DeviceLink& l = open();
  const std::size_t before = peer.frames().size();
  EXPECT_FALSE(l.SETPOINT(4, 1, 3));
  const std::vector<std::string> frames = peer.frames();
  ASSERT_GT(frames.size(), before);
  for (std::size_t i = before; i < frames.size(); ++i) EXPECT_NE(frames[i][2], 's');
}

// An indicator's decimals byte never changes between its replies: a reply
// whose byte 19 differs was changed on the line and is no answer. Two replies
// in a row that agree set the measure, so one changed reply at the start
// does not.
TEST_F(LinkTest, ReplyWhoseDecimalsByteChangedIsRefused) {
  const std::string sent = "2111211";  // byte 19 of the replies in turn
  const bool answers[] = {true, true, true, true, false, true, true};
  peer.setScript([&](const std::string&, int index) -> std::vector<Piece> {
    return {{0, testpeer::indicatorReply("  015690", sent[static_cast<std::size_t>(index)], 2)}};
  });
  DeviceLink& l = open();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    rt.NWEIGHT[1] = -1;
    EXPECT_EQ(l.SERCOMM(2, 2, 0, 0, 1), answers[i]) << i;
    if (i >= 2) {
      EXPECT_EQ(rt.NWEIGHT[1], answers[i] ? 1569.0 : -1) << i;
    }
  }
  EXPECT_EQ(l.decimals(2), 1);
}

// A stop request (a signal, the operator closing the run) ends every wait
// for an answer at once, and no further attempt goes out.
TEST_F(LinkTest, StopRequestCutsEveryWaitShort) {
  settings.VWAIT = 60;  // beyond the clamp of the settings: still at most 5 s
  settings.VRETRY = 3;
  peer.setScript({});
  DeviceLink& l = open();
  std::atomic<bool> stop{false};
  l.setStopRequest([&] { return stop.load(); });
  auto timed = [&](const std::function<bool()>& call) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(call());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const double first = timed([&] { return l.SERCOMM(2, 1, 0, 0, 1); });
  later.join();
  EXPECT_LT(first, 1.0);
  EXPECT_EQ(peer.frames().size(), 1u) << "no retry after the stop request";
  EXPECT_LT(timed([&] { return l.SETPOINT(2, 1, 100); }), 0.2);
  EXPECT_EQ(peer.frames().size(), 1u);
}

TEST_F(LinkTest, StartupFrameOpensSendsAndCloses) {
  rt.CINP = "11111111";
  DeviceLink l(settings, rt, *port);
  l.OUTSERIAL(true);
  EXPECT_EQ(rt.CINP, "00000000");
  EXPECT_FALSE(port->isOpen());
  for (int i = 0; i < 100 && peer.frames().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(peer.frames(), std::vector<std::string>{frameOf({2, 0, 'W', 0, 0, 3})});
}

TEST_F(LinkTest, PortThatCannotOpenShowsTheMessage) {
  settings.commDevice = "/nonexistent/tty";
  settings.CCPORT = "3,9600,N,8,1";
  std::string text, title;
  DeviceLink l(settings, rt, *port, nullptr, [&](const std::string& t, const std::string& c) {
    text = t;
    title = c;
  });
  EXPECT_FALSE(l.INITCOMM());
  EXPECT_EQ(cp874::toUtf8(text), "เปิด Com:3 ไม่สำเร็จ");
  EXPECT_EQ(cp874::toUtf8(title), " ส่วนการอ่านค่าสัญญาณ");
  EXPECT_FALSE(l.SERCOMM(2, 1));
  // Start-up's frame fails silently.
  l.OUTSERIAL(true);
}

TEST_F(LinkTest, BadControlTextFailsTheOpen) {
  settings.CCPORT = "1,fast,N,8,1";
  DeviceLink l(settings, rt, *port, nullptr, [](const std::string&, const std::string&) {});
  EXPECT_FALSE(l.INITCOMM());
  EXPECT_FALSE(port->isOpen());
}

TEST_F(LinkTest, EndlessStreamEndsTheAttempt) {
  DeviceLink& l = open();
  peer.babble(true);
  EXPECT_FALSE(l.SERCOMM(2, 1, 0, 0, 1));
  EXPECT_FALSE(l.SERCOMM(1, 0));
  peer.babble(false);
}

TEST(LinkNames, PortDeviceAndControlText) {
  Settings s;
  s.CCPORT = "1,19200,N,8,1";
  EXPECT_EQ(portDeviceName(s), "/dev/ttyS0");
  EXPECT_EQ(controlText(s), "19200,N,8,");
  platform::LineSettings line;
  ASSERT_TRUE(platform::parseControlText(controlText(s), line));
  EXPECT_EQ(line.baud, 19200);
  EXPECT_EQ(line.stopBits, 1);
  s.CCPORT = "4,9600,N,8,1";
  EXPECT_EQ(portDeviceName(s), "/dev/ttyS3");
  s.CCPORT = "X,9600";
  EXPECT_EQ(portDeviceName(s), "");
  s.commDevice = "/tmp/plant";
  EXPECT_EQ(portDeviceName(s), "/tmp/plant");
}

// The figures per device against the plant simulator: a silent indicator
// piles up failures and retries, the others good replies; one that comes back
// keeps its failures and notes its good reply.
TEST(LinkFigures, CountPerDeviceAgainstTheSimulator) {
  Settings s;
  s.CCPORT = "1,9600,N,8,1";
  s.CINDIC = "01234";
  s.CINDAGG = "5678";
  s.VMIXTYPE = "11111";
  s.VRETRY = 2;
  s.VWAIT = 0.15;
  plantsim::SimOptions o;
  o.comm = s;
  o.plant.noise = 0;
  plantsim::Simulator sim(o);
  ASSERT_EQ(sim.command("fault ind3 silent"), "");
  sim.start();
  s.commDevice = sim.devicePath();
  Runtime rt;
  auto port = platform::makeQtSerialPort();
  DeviceLink link(s, rt, *port);
  ASSERT_TRUE(link.INITCOMM());
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(link.SERCOMM(1, 0));
    link.READW(2);
    link.READW(3);
  }
  EXPECT_TRUE(link.SETPOINT(2, 1, 100));
  // No aggregate indicators on a plant with one aggregate scale.
  EXPECT_FALSE(link.SERCOMM2(2, 1));

  const LinkFigures& f = link.figures();
  struct Want {
    int device, address;
    std::uint64_t exchanges, failures, retries;
    bool good;
  };
  for (const Want& w : {Want{0, 0, 3, 0, 0, true}, Want{1, -1, 0, 0, 0, false}, Want{2, 2, 4, 0, 0, true},
                        Want{3, 3, 3, 3, 3, false}, Want{4, -1, 0, 0, 0, false}, Want{5, 5, 1, 1, 1, false}}) {
    const DeviceFigures& d = f[static_cast<std::size_t>(w.device)];
    SCOPED_TRACE(deviceLabel(w.device));
    EXPECT_EQ(d.address, w.address);
    EXPECT_EQ(d.exchanges, w.exchanges);
    EXPECT_EQ(d.failures, w.failures);
    EXPECT_EQ(d.retries, w.retries);
    ASSERT_EQ(d.lastGood.has_value(), w.good);
    if (w.good) {
      EXPECT_GT(*d.lastGood, before);
    }
  }
  EXPECT_EQ(figuresLine(deviceLabel(3), f[3]), "ind3 @3: 3 exchanges, 3 failed, 3 retries, last good reply never");

  ASSERT_EQ(sim.command("fault ind3 none"), "");
  link.READW(3);
  EXPECT_EQ(f[3].failures, 3u);
  EXPECT_EQ(f[3].exchanges, 4u);
  ASSERT_TRUE(f[3].lastGood.has_value());
  // The retry count depends on whether the first attempt met the line quiet.
  const std::string line = figuresLine(deviceLabel(3), f[3]);
  EXPECT_EQ(line.rfind("ind3 @3: 4 exchanges, 3 failed, ", 0), 0u) << line;
  const std::string at = line.substr(line.rfind(' ') + 1);
  EXPECT_TRUE(at.size() == 8 && at[2] == ':' && at[5] == ':') << line;
  link.CLOSECOMM();
  sim.stop();
}
