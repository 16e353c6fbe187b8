/*
 * Emulates, on a pseudo-terminal, a serial bus of one station and up to eight weighing indicators
 * in front of a simulated Plant. The constructor maps each configured address byte to a device (0
 * for the station, 1..8 for the indicators) and opens the terminal, the optional link, the log and
 * the control FIFO. Each pass of loop advances the plant by the real time elapsed, cut to frames,
 * answers each frame and queues the reply in an outbox ordered by due time, which flushDue writes
 * out. Per-device faults and corruptions alter, delay or suppress replies. mu_ guards the plant,
 * the buffers and the outbox, which the loop thread shares with the public accessors and
 * command().
 */
#include "xbase/text/number.h"
#include "tools/plantsim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <sstream>

#include "devices/link.h"
#include "devices/protocol.h"
#include "platform/serial_port.h"

namespace korvan::plantsim {

namespace {

using Clock = std::chrono::steady_clock;
namespace dv = korvan::devices;

// Index i names Fault value i: faultFromName casts the index to Fault and the status command
// indexes by the Fault's integer, so the order has to follow the enum's.
const char* kFaultNames[] = {"none",   "silent", "short", "stray", "pieces",
                             "garbage", "babble", "late",  "deaf",  "restart"};
// Must equal the number of names above, since faultFromName reads that many.
constexpr int kFaultCount = 10;

// A rate not listed here sets the terminal to 9600, while wireSeconds still paces with the
// configured baud_.
speed_t speedConstant(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
  }
}

// Resetting to -1 makes a second call harmless and lets stop() and loop() test the descriptor for
// closed.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Two hex digits per byte separated by spaces, e.g. bytes 0x02 0x41 give "02 41"; the trailing
// space is dropped, and an empty input gives an empty string.
std::string hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace

// Case-sensitive exact match; an unknown or empty name gives nullopt.
std::optional<Fault> faultFromName(const std::string& name) {
  for (int i = 0; i < kFaultCount; ++i)
    if (name == kFaultNames[i]) return static_cast<Fault>(i);
  return std::nullopt;
}

// "ind3" gives 3 and "agg2" gives 4 + 2 = 6; any other length, prefix or digit outside 1..4 gives
// nullopt.
std::optional<int> deviceFromName(const std::string& name) {
  if (name == "station") return 0;
  if (name.size() == 4 && name[3] >= '1' && name[3] <= '4') {
    if (name.compare(0, 3, "ind") == 0) return name[3] - '0';
    if (name.compare(0, 3, "agg") == 0) return 4 + (name[3] - '0');
  }
  return std::nullopt;
}

// Inverse of deviceFromName; -1, the device of an unassigned address, logs as "?".
std::string deviceName(int device) {
  if (device == 0) return "station";
  if (device >= 1 && device <= 4) return "ind" + std::to_string(device);
  if (device >= 5 && device <= 8) return "agg" + std::to_string(device - 4);
  return "?";
}

// The plant type comes from VMIXTYPE digits 1, 3 and 5 (indices 0, 2, 4); a string too short for a
// digit leaves it '1'. The simulator's own generator is seeded apart from the plant's.
Simulator::Simulator(SimOptions options)
    : o_(std::move(options)), plant_([this] {
        PlantOptions p = o_.plant;
        p.aggregateType = o_.comm.VMIXTYPE.empty() ? '1' : o_.comm.VMIXTYPE[0];
        p.waterType = o_.comm.VMIXTYPE.size() > 2 ? o_.comm.VMIXTYPE[2] : '1';
        p.mixerType = o_.comm.VMIXTYPE.size() > 4 ? o_.comm.VMIXTYPE[4] : '1';
        return p;
      }()),
      rng_(o_.plant.seed + 7) {
  // -1 marks an address with no device; answer() logs frames sent to it but never replies.
  byAddress_.fill(-1);
  faults_.fill(Fault::none);
  char type = o_.comm.VMIXTYPE.empty() ? '1' : o_.comm.VMIXTYPE[0];
  // Same test as Plant::fourAggregateScales: these plant types weigh aggregates on four separate
  // indicators instead of indicator 1.
  bool fourAgg = std::string_view("0123589").find(type) == std::string_view::npos;
  // Reads the address character at pos; a missing or unconvertible character leaves that device
  // off the bus, and a second device on an occupied address throws with both names.
  auto place = [&](int device, const std::string& text, std::size_t pos) {
    if (pos >= text.size()) return;
    auto addr = dv::addressByte(text[pos]);
    if (!addr) return;
    int& slot = byAddress_[*addr];
    if (slot >= 0)
      throw SimError("two devices configured at address " + std::to_string(*addr) + ": " + deviceName(slot) +
                     " and " + deviceName(device) + " (check Comm/Indicator and Comm/AggInd)");
    slot = device;
  };
  // CINDIC position 0 is the station and positions 1..4 indicators 1..4; with four aggregate
  // indicators, indicator 1 is skipped and CINDAGG positions 0..3 give devices 5..8.
  place(0, o_.comm.CINDIC, 0);
  for (int i = 1; i <= 4; ++i)
    if (!(fourAgg && i == 1)) place(i, o_.comm.CINDIC, static_cast<std::size_t>(i));
  if (fourAgg)
    for (int n = 1; n <= 4; ++n) place(4 + n, o_.comm.CINDAGG, static_cast<std::size_t>(n - 1));
  // Configured faults for devices outside 0..8 are ignored.
  for (auto [device, fault] : o_.faults)
    if (device >= 0 && device <= 8) faults_[static_cast<std::size_t>(device)] = fault;

  platform::LineSettings line;
  // Unparsable control text falls back to default line settings. Bits per character count the
  // start bit, data, any parity and stop bits: 8N1 gives 10.
  if (!platform::parseControlText(dv::controlText(o_.comm), line)) line = platform::LineSettings{};
  baud_ = line.baud;
  bitsPerChar_ = 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;

  masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (masterFd_ < 0 || ::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0)
    throw SimError(std::string("cannot create a pseudo-terminal: ") + std::strerror(errno));
  char name[128];
  if (::ptsname_r(masterFd_, name, sizeof name) != 0) throw SimError("cannot name the pseudo-terminal");
  slavePath_ = name;
  termios tio{};
  ::tcgetattr(masterFd_, &tio);
  ::cfmakeraw(&tio);
  ::cfsetspeed(&tio, speedConstant(baud_));
  ::tcsetattr(masterFd_, TCSANOW, &tio);
  ::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
  // Holding the far end open keeps the master from hanging up between clients.
  slaveFd_ = ::open(name, O_RDWR | O_NOCTTY);
  // Failing to open the far end is not an error; the simulator runs on without it.
  if (slaveFd_ >= 0) {
    ::tcgetattr(slaveFd_, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, speedConstant(baud_));
    ::tcsetattr(slaveFd_, TCSANOW, &tio);
  }
  // stop() writes to this pipe so that a ppoll waiting in loop() returns at once.
  if (::pipe(wakeFd_) != 0) throw SimError("cannot create a pipe");

  if (!o_.linkPath.empty()) {
    struct stat st {};
    if (::lstat(o_.linkPath.c_str(), &st) == 0) {
      // Only an existing symbolic link is replaced, so a regular file at linkPath is never
      // deleted.
      if (!S_ISLNK(st.st_mode)) throw SimError(o_.linkPath + " exists and is not a symbolic link; not replaced");
      ::unlink(o_.linkPath.c_str());
    }
    if (::symlink(slavePath_.c_str(), o_.linkPath.c_str()) != 0)
      throw SimError("cannot make the link " + o_.linkPath + ": " + std::strerror(errno));
  }
  if (!o_.logPath.empty()) {
    logFile_ = std::fopen(o_.logPath.c_str(), "a");
    if (!logFile_) throw SimError("cannot open the log " + o_.logPath + ": " + std::strerror(errno));
  }
  // An existing FIFO is reused; otherwise one is created with mode 0600.
  if (!o_.controlPath.empty()) {
    struct stat st {};
    if (::stat(o_.controlPath.c_str(), &st) == 0) {
      if (!S_ISFIFO(st.st_mode)) throw SimError(o_.controlPath + " exists and is not a FIFO");
    } else if (::mkfifo(o_.controlPath.c_str(), 0600) != 0) {
      throw SimError("cannot make the FIFO " + o_.controlPath + ": " + std::strerror(errno));
    }
    // Non-blocking so opening the read end does not wait for a writer.
    controlFd_ = ::open(o_.controlPath.c_str(), O_RDONLY | O_NONBLOCK);
    // Our own writer keeps the FIFO from reporting end-of-file between senders.
    controlKeepFd_ = ::open(o_.controlPath.c_str(), O_WRONLY | O_NONBLOCK);
  }
  // Start of the first plant step.
  last_ = Clock::now();
}

// stop() first, so the loop thread has finished before the pipe and log it uses are closed.
Simulator::~Simulator() {
  stop();
  if (logFile_) std::fclose(logFile_);
  closeFd(wakeFd_[0]);
  closeFd(wakeFd_[1]);
}

// A second start while the thread runs does nothing; run() instead loops on the caller's thread
// until stopped.
void Simulator::start() {
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
}

void Simulator::run() {
  stopping_ = false;
  loop();
}

// Sets the flag and wakes ppoll, joins the thread, then closes the descriptors under the lock; the
// link is removed only while it still names this simulator's slave device.
void Simulator::stop() {
  stopping_ = true;
  if (wakeFd_[1] >= 0) {
    char c = 'x';
    (void)!::write(wakeFd_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  if (masterFd_ < 0) return;  // stopped before: the link may name another simulator's device by now
  closeFd(masterFd_);
  closeFd(slaveFd_);
  closeFd(controlFd_);
  closeFd(controlKeepFd_);
  if (!o_.linkPath.empty()) {
    char target[256];
    // readlink adds no terminator, so exactly n bytes are compared.
    ssize_t n = ::readlink(o_.linkPath.c_str(), target, sizeof target - 1);
    if (n > 0 && slavePath_ == std::string(target, static_cast<std::size_t>(n))) ::unlink(o_.linkPath.c_str());
  }
}

// E.g. 26 bytes at 9600 baud 8N1: 26 * 10 / 9600, about 27 ms; a baud of 0 counts as 9600.
double Simulator::wireSeconds(std::size_t bytes) const {
  return static_cast<double>(bytes) * bitsPerChar_ / (baud_ > 0 ? baud_ : 9600);
}

void Simulator::loop() {
  last_ = Clock::now();
  while (!stopping_) {
    auto timeout = std::chrono::nanoseconds(std::chrono::milliseconds(10));
    {
      std::lock_guard lock(mu_);
      if (masterFd_ < 0) break;
      // The 10 ms poll is shortened to the first queued reply's due time, never below zero, so
      // replies leave on time.
      if (!outbox_.empty()) timeout = std::min(timeout, std::max(std::chrono::nanoseconds(0),
                                                                 std::chrono::nanoseconds(outbox_.front().due - Clock::now())));
    }
    pollfd fds[3] = {{masterFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}, {controlFd_, POLLIN, 0}};
    timespec ts{static_cast<time_t>(timeout.count() / 1000000000), static_cast<long>(timeout.count() % 1000000000)};
    // The FIFO descriptor is polled only while it is open.
    int n = ::ppoll(fds, controlFd_ >= 0 ? 3 : 2, &ts, nullptr);
    // An interrupted ppoll just starts the next pass; any other failure ends the loop.
    if (n < 0 && errno != EINTR) break;
    // Draining the wake bytes keeps the next ppoll from returning at once.
    if (fds[1].revents & POLLIN) {
      char buf[16];
      (void)!::read(wakeFd_[0], buf, sizeof buf);
    }
    std::vector<std::string> lines;
    {
      std::lock_guard lock(mu_);
      // The plant advances before frames are read, so replies carry the weights up to this moment.
      step();
      if (fds[0].revents & POLLIN) readMaster();
      flushDue();
      if (controlFd_ >= 0 && (fds[2].revents & POLLIN)) lines = readControl();
      // Each babbling device writes 10 random bytes on every pass, straight to the line and past
      // the outbox.
      for (std::size_t d = 0; d < faults_.size(); ++d) {
        if (faults_[d] != Fault::babble) continue;
        std::string noise(10, '\0');
        for (char& c : noise) c = static_cast<char>(rng_() & 0xFF);
        (void)!::write(masterFd_, noise.data(), noise.size());
      }
    }
    // command() takes mu_ itself, so control lines run only after the lock above is released.
    for (const std::string& line : lines) {
      std::string reply = command(line);
      if (reply.empty()) continue;
      std::fputs(reply.c_str(), stdout);
      if (reply.back() != '\n') std::fputc('\n', stdout);
      std::fflush(stdout);
    }
  }
}

// Elapsed real time scaled by fast: with fast 10, a 15 ms pass advances the plant 0.15 s.
void Simulator::step() {
  auto now = Clock::now();
  double dt = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  plant_.advance(dt * o_.fast);
}

// Reads until the non-blocking descriptor has nothing left, then cuts frames from everything
// gathered.
void Simulator::readMaster() {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(masterFd_, buf, sizeof buf);
    if (n <= 0) break;
    inBuf_.append(buf, static_cast<std::size_t>(n));
  }
  parseFrames();
}

// Bytes before an STX are discarded; the letter at index 2 fixes the frame length, and F frames
// are 6 bytes if byte 5 is CR, else 10. W frames end with ETX, all others with CR. An unknown
// letter or wrong terminator drops one byte and searches for the next STX.
void Simulator::parseFrames() {
  for (;;) {
    std::size_t stx = inBuf_.find(dv::STX);
    if (stx == std::string::npos) {
      inBuf_.clear();
      return;
    }
    inBuf_.erase(0, stx);
    if (inBuf_.size() < 3) return;
    std::size_t need = 0;
    switch (inBuf_[2]) {
      case 'W': need = 6; break;
      case 'R': need = 5; break;
      case 's': need = 10; break;
      case 'Z': need = 4; break;
      case 'O': need = 12; break;
      case 'F':
        if (inBuf_.size() < 6) return;
        need = inBuf_[5] == dv::CR ? 6 : 10;
        break;
      default: inBuf_.erase(0, 1); continue;
    }
    if (inBuf_.size() < need) {
      // An incomplete frame waits for more bytes, but past 64 buffered bytes the head byte is
      // dropped.
      if (inBuf_.size() > 64) inBuf_.erase(0, 1);
      return;
    }
    char end = inBuf_[2] == 'W' ? dv::ETX : dv::CR;
    if (inBuf_[need - 1] != end) {
      inBuf_.erase(0, 1);
      continue;
    }
    std::string frame = inBuf_.substr(0, need);
    inBuf_.erase(0, need);
    answer(frame);
  }
}

// The reading in counts: 3.5 kg with one decimal gives 35, clamped to seven digits. QZ77 sends it
// as "+0000035", other models right-aligned in eight places. Active set point p marks position 4 -
// p of the points field: point 1 gives "0001".
std::string Simulator::indicatorReply(int device, std::uint8_t addr) {
  int decimals = plant_.decimals(device);
  double reading = plant_.reading(device);
  long value = std::lround(reading * std::pow(10.0, decimals));
  value = std::clamp(value, -9999999L, 9999999L);
  char weight[32];
  if (o_.comm.CMODEL.compare(0, 4, "QZ77") == 0)
    std::snprintf(weight, sizeof weight, "%c%07ld", value < 0 ? '-' : '+', std::labs(value));
  else
    std::snprintf(weight, sizeof weight, "%8ld", value);
  std::string r;
  r += dv::STX;
  r += static_cast<char>(addr);
  r += weight;                                   // bytes 3..10
  r += ' ';                                      // 11
  std::string points = "0000";
  int p = plant_.activePoint(device);
  if (p >= 1 && p <= 4) points[static_cast<std::size_t>(4 - p)] = '1';
  r += points;                                   // 12..15
  r += 'G';                                      // 16 gross
  r += "kg";                                     // 17..18
  r += static_cast<char>('0' + decimals);        // 19
  r += std::string(6, ' ');                      // 20..25
  r += dv::CR;                                   // 26
  return r;
}

void Simulator::answer(const std::string& frame) {
  auto addr = static_cast<std::uint8_t>(frame[1]);
  // Address bytes above 9 have no device.
  int device = addr <= 9 ? byAddress_[addr] : -1;
  log("RX", device, frame);
  ++framesReceived_;
  if (device < 0) return;
  Fault fault = faults_[static_cast<std::size_t>(device)];
  if (fault == Fault::deaf || fault == Fault::restart) return;  // hears nothing
  char letter = frame[2];
  std::string reply;
  // Only the station takes W: bytes 3 and 4 are the low and high byte of the output word, and the
  // reply echoes them followed by the input byte.
  if (letter == 'W') {
    if (device != 0) return;
    auto low = static_cast<std::uint8_t>(frame[3]);
    auto high = static_cast<std::uint8_t>(frame[4]);
    plant_.setOutputs(static_cast<std::uint16_t>(low | (high << 8)));
    reply = {dv::STX, static_cast<char>(addr), 'W', frame[3], frame[4], static_cast<char>(plant_.inputs()), dv::ETX};
  } else {
    // The station ignores indicator commands and indicators ignore W, both without a reply.
    if (device == 0) return;
    bool qz77 = o_.comm.CMODEL.compare(0, 4, "QZ77") == 0;
    switch (letter) {
      case 's':
        // Five digits in the indicator's own counts: with one decimal "00035" is 3.5 kg.
        plant_.setPoint(device, frame[3] - '0', korvan::leadingNumber(frame.substr(4, 5)) * plant_.count(device));
        break;
      case 'F': plant_.mode(device, static_cast<std::uint8_t>(frame[3])); break;
      case 'O': plant_.switches(device, frame.substr(3, 8), qz77); break;
      case 'Z': plant_.zero(device); break;
      default: break;
    }
    // Every indicator command, known or not, is answered with the weight frame built after the
    // command took effect.
    reply = indicatorReply(device, addr);
    corruptOnTheLine(device, reply);
  }
  // Silent and babbling devices act on the command but send no reply.
  if (fault == Fault::silent || fault == Fault::babble || fault == Fault::restart) return;
  schedule(device, std::move(reply), frame.size());
}

// A reply changed on the line in a way the frame itself cannot show: a
// weight digit turned into another digit, or the decimals byte into another
// digit. The frame stays complete and well formed.
void Simulator::corruptOnTheLine(int device, std::string& reply) {
  // Each reply uses up one of the remaining corruptions set by the corrupt command.
  auto& [kind, left] = corrupt_[static_cast<std::size_t>(device)];
  if (left <= 0 || reply.size() < 19) return;
  --left;
  if (kind == Corruption::point) {
    // Byte 18 is the decimals digit: '0'..'3' go up by one, anything else becomes '0'.
    reply[18] = reply[18] >= '0' && reply[18] < '4' ? static_cast<char>(reply[18] + 1) : '0';
    return;
  }
  // The leading digit of the weight: 157 becomes 957.
  for (std::size_t i = 2; i < 10; ++i) {
    // The first nonzero weight digit d becomes (d + 7) mod 10: 2 becomes 9, 5 becomes 2.
    if (reply[i] >= '1' && reply[i] <= '9') {
      reply[i] = static_cast<char>('0' + (reply[i] - '0' + 7) % 10);
      return;
    }
  }
  // A reading of nothing turns into a 9 in its last digit.
  for (std::size_t i = 10; i-- > 2;)
    if (reply[i] == '0') {
      // The last '0' of an all-zero weight becomes '9': "+0000000" reads "+0000009".
      reply[i] = '9';
      return;
    }
}

// A short reply keeps 20 bytes of a frame longer than 7 and 4 of the 7-byte station reply. Garbage
// randomizes every byte and keeps the first from being STX.
void Simulator::schedule(int device, std::string reply, std::size_t requestBytes) {
  Fault fault = faults_[static_cast<std::size_t>(device)];
  switch (fault) {
    case Fault::shortReply: reply.resize(reply.size() > 7 ? 20 : 4); break;
    case Fault::stray: reply.insert(reply.begin(), '\x55'); break;
    case Fault::garbage:
      for (char& c : reply) c = static_cast<char>(rng_() & 0xFF);
      if (reply[0] == dv::STX) reply[0] = 0x7F;
      break;
    default: break;
  }
  auto base = Clock::now();
  // Late replies wait lateDelay more; with wireTime both the request and the reply take their
  // transmission time.
  if (fault == Fault::late)
    base += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.lateDelay));
  if (o_.wireTime)
    base += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wireSeconds(requestBytes + reply.size())));
  std::vector<Chunk> chunks;
  // Thirds of the reply go out pieceDelay apart: 26 bytes split into 8, 9 and 9.
  if (fault == Fault::pieces) {
    std::size_t a = reply.size() / 3, b = 2 * reply.size() / 3;
    auto gap = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.pieceDelay));
    chunks.push_back({base, reply.substr(0, a), device});
    chunks.push_back({base + gap, reply.substr(a, b - a), device});
    chunks.push_back({base + 2 * gap, reply.substr(b), device});
  } else {
    chunks.push_back({base, std::move(reply), device});
  }
  for (Chunk& c : chunks) {
    // upper_bound keeps the outbox ordered by due time and places equal times after those already
    // queued, so pieces keep their order.
    auto at = std::upper_bound(outbox_.begin(), outbox_.end(), c.due,
                               [](Clock::time_point t, const Chunk& x) { return t < x.due; });
    outbox_.insert(at, std::move(c));
  }
}

// Writes and logs every chunk whose time has come, earliest first.
void Simulator::flushDue() {
  auto now = Clock::now();
  while (!outbox_.empty() && outbox_.front().due <= now) {
    const Chunk& c = outbox_.front();
    (void)!::write(masterFd_, c.bytes.data(), c.bytes.size());
    log("TX", c.device, c.bytes);
    outbox_.pop_front();
  }
}

// One line per chunk: local time with milliseconds, device name, direction and hex bytes.
void Simulator::log(const char* direction, int device, const std::string& bytes) {
  if (!logFile_) return;
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  std::fprintf(logFile_, "%s.%03ld %-7s %s %s\n", stamp, ts.tv_nsec / 1000000, deviceName(device).c_str(), direction,
               hex(bytes).c_str());
  std::fflush(logFile_);
}

// Returns each complete line without its newline; more than 4096 bytes with no newline are
// discarded.
std::vector<std::string> Simulator::readControl() {
  char buf[1024];
  ssize_t n;
  while ((n = ::read(controlFd_, buf, sizeof buf)) > 0) controlBuf_.append(buf, static_cast<std::size_t>(n));
  std::vector<std::string> lines;
  std::size_t nl;
  while ((nl = controlBuf_.find('\n')) != std::string::npos) {
    lines.push_back(controlBuf_.substr(0, nl));
    controlBuf_.erase(0, nl + 1);
  }
  if (controlBuf_.size() > 4096) controlBuf_.clear();
  return lines;
}

// The first word picks the command; an empty reply means it succeeded or the line was blank.
std::string Simulator::command(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::lock_guard lock(mu_);
  if (verb.empty()) return {};
  if (verb == "fault") {
    std::string who, kind;
    in >> who >> kind;
    auto fault = faultFromName(kind);
    if (!fault) return "unknown fault '" + kind + "' (none silent short stray pieces garbage babble late deaf restart)";
    auto device = deviceFromName(who);
    if (!device && who != "all") return "unknown device '" + who + "' (station ind1..ind4 agg1..agg4 all)";
    // "all" covers devices 0..8. Restart clears an indicator's set point, mode and switches, or
    // zeroes the station's outputs, before the fault is recorded.
    for (int d = 0; d <= 8; ++d) {
      if (who != "all" && d != *device) continue;
      if (*fault == Fault::restart) {
        if (d > 0)
          plant_.restart(d);
        else
          plant_.setOutputs(0);
      }
      faults_[static_cast<std::size_t>(d)] = *fault;
    }
    return {};
  }
  if (verb == "corrupt") {
    std::string who, kind;
    int count = 1;
    in >> who >> kind;
    // A missing count means 1; 0 clears any pending corruption.
    if (!(in >> count)) count = 1;
    auto device = deviceFromName(who);
    if (!device || *device == 0 || (kind != "digit" && kind != "point") || count < 0)
      return "usage: corrupt ind1..ind4|agg1..agg4 digit|point [N]";
    corrupt_[static_cast<std::size_t>(*device)] = {kind == "digit" ? Corruption::digit : Corruption::point, count};
    return {};
  }
  if (verb == "input") {
    int n = 0;
    std::string v;
    in >> n >> v;
    if (n < 1 || n > 8 || (v != "0" && v != "1" && v != "auto")) return "usage: input N 0|1|auto";
    plant_.forceInput(n, v == "auto" ? -1 : v == "1");
    return {};
  }
  if (verb == "weight") {
    std::string who;
    double kg = 0;
    in >> who >> kg;
    auto device = deviceFromName(who);
    // fail() also catches a missing or non-numeric weight.
    if (!device || *device == 0 || in.fail()) return "usage: weight ind1..ind4|agg1..agg4 KG";
    plant_.setGross(*device, kg);
    return {};
  }
  if (verb == "status") {
    std::string out = plant_.describe();
    for (int d = 0; d <= 8; ++d)
      if (faults_[static_cast<std::size_t>(d)] != Fault::none)
        out += "fault " + deviceName(d) + " " + kFaultNames[static_cast<int>(faults_[static_cast<std::size_t>(d)])] + "\n";
    return out;
  }
  // The loop ends once its current pass finishes.
  if (verb == "quit") {
    stopping_ = true;
    return {};
  }
  return "unknown command '" + verb + "' (fault corrupt input weight status quit)";
}

std::string Simulator::status() { return command("status"); }

// Locks mu_ because the loop thread changes the plant meanwhile.
double Simulator::gross(int scale) {
  std::lock_guard lock(mu_);
  return plant_.gross(scale);
}

double Simulator::delivered() {
  std::lock_guard lock(mu_);
  return plant_.delivered();
}

double Simulator::deliveredUnmixed() {
  std::lock_guard lock(mu_);
  return plant_.deliveredUnmixed();
}

std::uint16_t Simulator::outputs() {
  std::lock_guard lock(mu_);
  return plant_.outputs();
}

}  // namespace korvan::plantsim
