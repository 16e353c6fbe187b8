// The Qt serial port over a raw pseudo-terminal, and the control text.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/serial_port.h"

using namespace korvan::platform;

// Control text is "baud,parity,data,stop". Missing trailing fields default to N, 8 and 1, parity
// is taken in either case, and blanks around fields are ignored. Empty text, a non-numeric or
// negative baud, an unknown parity, 9 data bits, 3 stop bits or a fifth field is rejected.
TEST(ControlText, FieldsAndDefaults) {
  struct Case { const char* text; bool ok; int baud; char parity; int data; int stop; };
  const Case cases[] = {
      {"9600,N,8,1", true, 9600, 'N', 8, 1},   {"19200,N,8,", true, 19200, 'N', 8, 1},
      {"4800,e,7,2", true, 4800, 'E', 7, 2},   {"1200", true, 1200, 'N', 8, 1},
      {" 9600 , O , 8 , 1", true, 9600, 'O', 8, 1},
      {"", false, 0, 0, 0, 0},                 {"fast,N,8,1", false, 0, 0, 0, 0},
      {"9600,X,8,1", false, 0, 0, 0, 0},       {"9600,N,9,1", false, 0, 0, 0, 0},
      {"9600,N,8,3", false, 0, 0, 0, 0},       {"9600,N,8,1,1", false, 0, 0, 0, 0},
      {"-9600,N,8,1", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    LineSettings s;
    ASSERT_EQ(parseControlText(c.text, s), c.ok) << c.text;
    // Rejected text only checks the return value; nothing is asserted about what it leaves in s.
    if (!c.ok) continue;
    EXPECT_EQ(s.baud, c.baud) << c.text;
    EXPECT_EQ(s.parity, c.parity) << c.text;
    EXPECT_EQ(s.dataBits, c.data) << c.text;
    EXPECT_EQ(s.stopBits, c.stop) << c.text;
  }
}

namespace {

// Opens the master of a pseudo-terminal and unlocks the slave, whose path the port then opens. The
// master is set raw so that no byte the port sends is translated on the way.
struct Pty {
  int master = -1;
  std::string path;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    char name[128];
    ::ptsname_r(master, name, sizeof name);
    path = name;
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
  }
  ~Pty() { hangUp(); }
  // Closing the master hangs up the slave; master becomes -1 so the destructor does not close it
  // twice.
  void hangUp() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  std::string readSome() {
    pollfd p{master, POLLIN, 0};
    std::string out;
    // Each wait lasts up to 200 ms; reading stops at the first silence or failed read, or once 4
    // bytes are in, so callers loop until they have a whole frame.
    while (::poll(&p, 1, 200) > 0) {
      char b[256];
      ssize_t n = ::read(master, b, sizeof b);
      if (n <= 0) break;
      out.append(b, static_cast<std::size_t>(n));
      if (out.size() >= 4) break;
    }
    return out;
  }
};

}  // namespace

TEST(QtSerialPort, CarriesBinaryBytesBothWays) {
  Pty pty;
  auto port = makeQtSerialPort();
  ASSERT_TRUE(port->open(pty.path));
  ASSERT_TRUE(port->configure(LineSettings{}));
  EXPECT_EQ(port->readAvailable(1024), "");  // nothing there: returns at once
  // NUL, CR and 0xFF are bytes that a cooked terminal or a C string would change or cut.
  const std::string frame{0x02, 0x00, 'W', 0x0D, static_cast<char>(0xFF), 0x03};
  ASSERT_TRUE(port->write(frame));
  // raw mode: CR stays CR, 0xFF passes
  std::string got = pty.readSome();
  while (got.size() < frame.size()) got += pty.readSome();
  EXPECT_EQ(got, frame);

  // The bytes arrive 30 ms after the wait starts, so waitForData must block and then wake when
  // data comes, not find it already there.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    (void)!::write(pty.master, "\x11\x00\x0d\n", 4);
  });
  EXPECT_TRUE(port->waitForData(std::chrono::milliseconds(2000)));
  later.join();
  std::string in;
  // Reading at most 2 bytes a call needs at least two rounds for the 4 bytes; 20 rounds bound the
  // loop if data never comes.
  for (int i = 0; i < 20 && in.size() < 4; ++i) {
    port->waitForData(std::chrono::milliseconds(50));
    in += port->readAvailable(2);  // at most what was asked for
  }
  EXPECT_EQ(in, std::string("\x11\x00\x0d\n", 4));
  EXPECT_FALSE(port->lost());
}

TEST(QtSerialPort, HangUpMarksThePortLostAndStopsWaiting) {
  Pty pty;
  auto port = makeQtSerialPort();
  ASSERT_TRUE(port->open(pty.path));
  // The port now sees a hung-up line.
  pty.hangUp();
  // Must return, not block for the timeout or spin; the flag tells the caller to reopen.
  EXPECT_FALSE(port->waitForData(std::chrono::milliseconds(100)));
  (void)port->readAvailable(16);
  EXPECT_TRUE(port->lost());
  EXPECT_FALSE(port->write("x"));
  EXPECT_FALSE(port->waitForData(std::chrono::milliseconds(100)));
  port->close();
  EXPECT_FALSE(port->isOpen());
}

TEST(QtSerialPort, MissingDeviceDoesNotOpen) {
  auto port = makeQtSerialPort();
  EXPECT_FALSE(port->open("/nonexistent/ttyUSB9"));
  EXPECT_FALSE(port->isOpen());
  EXPECT_EQ(port->readAvailable(8), "");
  EXPECT_FALSE(port->write("x"));
}
