#include "devices/link.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "devices/protocol.h"
#include "platform/env.h"
#include "xbase/text/cp874.h"

namespace korvan::devices {

namespace {
using Clock = std::chrono::steady_clock;

// Seconds of silence on the line, at least, before a request that follows
// an attempt without an answer.
constexpr double kQuietAfterFailure = 0.5;

// VWAIT as the settings clamp it: an answer at 1200 baud takes a quarter of
// a second; a longer wait only holds a run that is asked to stop.
constexpr double kLeastWait = 0.1, kMostWait = 5;

// Waits on the line are measured on the system's monotonic clock.
Clock::time_point now() { return platform::defaultEnv().monotonicNow(); }

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(now() - t).count();
}

void pause(std::chrono::milliseconds d) { platform::defaultEnv().sleepFor(d); }

// A wait on the port is sliced so that a stop request is seen within this.
constexpr double kStopSlice = 0.05;

bool stopping(const std::function<bool()>& stop) { return stop && stop(); }

// Milliseconds to wait on the port for at most `seconds`, in slices when a
// stop request must be seen meanwhile.
std::chrono::milliseconds slice(double seconds, const std::function<bool()>& stop) {
  if (stop) seconds = std::min(seconds, kStopSlice);
  return std::chrono::milliseconds(static_cast<long>(std::ceil(seconds * 1000)));
}
}  // namespace

std::string deviceLabel(int device) {
  if (device == 0) return "station";
  if (device >= 1 && device <= 4) return "ind" + std::to_string(device);
  if (device >= 5 && device <= 8) return "agg" + std::to_string(device - 4);
  return "device" + std::to_string(device);
}

std::string figuresLine(const std::string& label, const DeviceFigures& f) {
  std::string last = "never";
  if (f.lastGood) {
    const std::time_t t = std::chrono::system_clock::to_time_t(*f.lastGood);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    last = buf;
  }
  std::string at = f.address >= 0 ? " @" + std::to_string(f.address) : std::string();
  return label + at + ": " + std::to_string(f.exchanges) + " exchanges, " + std::to_string(f.failures) +
         " failed, " + std::to_string(f.retries) + " retries, last good reply " + last;
}

std::string portDeviceName(const Settings& s) {
  if (!s.commDevice.empty()) return s.commDevice;
  if (s.CCPORT.empty() || s.CCPORT[0] < '1' || s.CCPORT[0] > '9') return {};
  return platform::defaultEnv().comPortDevice(s.CCPORT[0] - '0');
}

std::string controlText(const Settings& s) {
  return s.CCPORT.size() > 2 ? s.CCPORT.substr(2, 10) : std::string();
}

void discardStale(platform::SerialPort& port) {
  // Everything that has arrived, not one buffer's worth: bytes left behind
  // would be read as the start of the next reply.
  for (int reads = 0; reads < 64; ++reads) {
    const std::string got = port.readAvailable(1024);
    port.clearErrors();
    if (got.empty()) break;
  }
}

void awaitQuiet(platform::SerialPort& port, double quietSeconds, double atMostSeconds,
                const std::function<bool()>& stop) {
  const auto start = now();
  auto lastByte = start;
  for (;;) {
    discardStale(port);
    const double quietLeft = quietSeconds - secondsSince(lastByte);
    const double capLeft = atMostSeconds - secondsSince(start);
    if (quietLeft <= 0 || capLeft <= 0 || stopping(stop)) return;
    const double wait = std::min(quietLeft, capLeft);
    const bool ready = port.waitForData(slice(wait, stop));
    if (!port.isOpen() || port.lost()) return;
    if (ready && !port.readAvailable(1024).empty()) lastByte = now();
    port.clearErrors();
  }
}

std::string collectReply(platform::SerialPort& port, std::size_t awaited, double waitSeconds,
                         const std::function<bool()>& stop) {
  std::string reply;
  auto lastByte = now();
  while (reply.size() < awaited) {
    double left = waitSeconds - secondsSince(lastByte);
    if (left <= 0 || stopping(stop)) break;
    auto called = now();
    bool ready = port.waitForData(slice(left, stop));
    if (!port.isOpen() || port.lost()) break;
    std::string got = port.readAvailable(1024);
    port.clearErrors();
    if (!got.empty()) {
      reply += got;
      lastByte = now();
    } else if (!ready && secondsSince(called) < 0.001) {
      // A port that refuses to wait must not turn this loop into a spin.
      pause(std::chrono::milliseconds(1));
    }
  }
  return reply;
}

DeviceLink::DeviceLink(const Settings& settings, Runtime& runtime, platform::SerialPort& port,
                       LampObserver* lamps, MessageFn message)
    : s_(settings), rt_(runtime), port_(port), lamps_(lamps), message_(std::move(message)) {}

bool DeviceLink::openOnce() {
  std::string device = portDeviceName(s_);
  if (device.empty()) return false;
  if (!port_.open(device)) return false;
  port_.clearErrors();
  platform::LineSettings line;
  bool ok = platform::parseControlText(controlText(s_), line);
  port_.clearErrors();
  if (ok) ok = port_.configure(line);
  port_.clearErrors();
  // A port left open is always a configured one.
  if (!ok) port_.close();
  return ok;
}

bool DeviceLink::openWithin(double seconds) {
  auto start = now();
  for (;;) {
    if (openOnce()) return true;
    if (secondsSince(start) > seconds || stopRequested()) return false;
    pause(std::chrono::milliseconds(50));
  }
}

bool DeviceLink::INITCOMM() {
  if (openWithin(1.0)) {
    opened_ = true;
    return true;
  }
  if (message_) {
    std::string digit = s_.CCPORT.empty() ? std::string() : s_.CCPORT.substr(0, 1);
    message_(TH("เปิด Com:") + digit + TH(" ไม่สำเร็จ"), TH(" ส่วนการอ่านค่าสัญญาณ"));
  }
  return false;
}

void DeviceLink::CLOSECOMM() {
  opened_ = false;
  port_.close();
}

void DeviceLink::OUTSERIAL(bool lOpen) {
  if (lOpen) rt_.CINP = "00000000";
  auto addr = addressByte(s_.CINDIC.empty() ? '-' : s_.CINDIC[0]);
  if (!addr) return;
  std::string frame = outputFrame(*addr, std::string(16, '0'));
  if (!lOpen) {
    if (port_.isOpen()) {
      port_.write(frame);
      port_.clearErrors();
    }
    return;
  }
  if (openWithin(1.0)) {
    port_.write(frame);
    port_.clearErrors();
    port_.close();
  }
}

void DeviceLink::setStatus(std::size_t index, char c) {
  if (index < rt_.CCOMMSTAT.size()) rt_.CCOMMSTAT[index] = c;
}

std::string DeviceLink::frameFor(int nCmd, std::uint8_t addr, int nArg, double nValue, bool aggregate,
                                 int nDev) const {
  switch (nCmd) {
    case cmdOutput: return outputFrame(addr, rt_.COUT);
    case cmdWeight: return weightFrame(addr);
    case cmdSetPoint: return setPointFrame(addr, nArg, setPointCounts(nValue, decimals(aggregate ? 4 + nDev : nDev)));
    case cmdMode: return modeFrame(addr, nArg, aggregate);
    case cmdSwitches: {
      if (aggregate) {
        const std::string& ind1 = rt_.CIND[0];
        char sw = ind1.size() == 4 ? ind1[static_cast<std::size_t>(4 - nDev)] : '0';
        return switchFrame(addr, aggregateSwitchPattern(s_.CMODEL, sw));
      }
      return switchFrame(addr, switchPattern(s_.CMODEL, rt_.CIND[static_cast<std::size_t>(nDev - 1)]));
    }
    case cmdZero: return zeroFrame(addr);
    default: return {};
  }
}

bool DeviceLink::exchange(int device, std::size_t statusIndex, char statusDigit, const std::string& frame,
                          int nCmd, std::uint8_t addr, std::string& reply) {
  const std::size_t awaited = replyLength(nCmd);
  int attempts = static_cast<int>(std::ceil(s_.VRETRY < 1 ? 1 : s_.VRETRY));
  const double wait = std::clamp(s_.VWAIT, kLeastWait, kMostWait);
  DeviceFigures& fig = figures_[static_cast<std::size_t>(device)];
  fig.address = addr;
  ++fig.exchanges;
  for (int attempt = 0; attempt < attempts && !stopRequested(); ++attempt) {
    if (attempt > 0) ++fig.retries;
    // A device that went away under the open port (adapter pulled) is opened
    // again here, once per attempt, so the link heals without the caller.
    if (opened_ && (!port_.isOpen() || port_.lost())) {
      port_.close();
      if (!openOnce()) {
        setStatus(statusIndex, statusDigit);
        continue;
      }
    }
    if (!port_.isOpen()) break;
    if (unsettled_) {
      // The last attempt got no answer: one may still be on its way. Let the
      // line fall quiet first, so that a late answer is thrown away rather
      // than taken for the answer to this request. A device that never
      // stops sending holds the request back no longer than twice that.
      const double quiet = std::max(wait, kQuietAfterFailure);
      awaitQuiet(port_, quiet, 2 * quiet, stop_);
    } else {
      discardStale(port_);
    }
    bool written = port_.write(frame);
    setStatus(statusIndex, statusDigit);
    port_.clearErrors();
    if (!written) continue;
    reply = collectReply(port_, awaited, wait, stop_);
    unsettled_ = !replyAnswers(reply, nCmd, addr);
    if (!unsettled_ && (nCmd == cmdOutput || decimalsAgree(device, reply))) {
      fig.lastGood = platform::defaultEnv().wallNow();
      return true;
    }
  }
  ++fig.failures;
  return false;
}

bool DeviceLink::SERCOMM(int nCmd, int nDev, int nArg, double nValue, int nParse) {
  if (nDev < 0 || nDev > 4 || nCmd < cmdOutput || nCmd > cmdZero) return false;
  if ((nCmd == cmdOutput) != (nDev == 0)) return false;
  std::size_t index = static_cast<std::size_t>(nDev);
  char c = index < s_.CINDIC.size() ? s_.CINDIC[index] : '-';
  auto addr = addressByte(c);
  if (!addr) return false;
  std::string frame = frameFor(nCmd, *addr, nArg, nValue, false, nDev);
  std::string reply;
  if (!exchange(nDev, index, static_cast<char>('0' + nDev), frame, nCmd, *addr, reply)) return false;
  setStatus(index, '-');
  if (nCmd == cmdOutput) {
    rt_.CINP = DEC2BIN(static_cast<unsigned char>(reply[5]));
  } else if (nParse > 0) {
    double w = parseWeight(reply);
    rt_.NWEIGHT[index - 1] = w;
    if (lamps_) lamps_->weightShown(nDev, w);
  }
  return true;
}

bool DeviceLink::SERCOMM2(int nCmd, int nDev, int nArg, double nValue, int nParse) {
  if (nDev < 1 || nDev > 4 || nCmd < cmdWeight || nCmd > cmdZero) return false;
  std::size_t index = static_cast<std::size_t>(nDev - 1);
  char c = index < s_.CINDAGG.size() ? s_.CINDAGG[index] : '-';
  auto addr = addressByte(c);
  if (!addr) return false;
  std::string frame = frameFor(nCmd, *addr, nArg, nValue, true, nDev);
  std::string reply;
  // All four aggregate indicators share the status character of indicator 1.
  if (!exchange(4 + nDev, 1, '1', frame, nCmd, *addr, reply)) return false;
  setStatus(1, '-');
  if (nParse > 0) rt_.AGWEIGHT[index] = parseWeight(reply);
  return true;
}

bool DeviceLink::decimalsAgree(int device, const std::string& reply) {
  const std::size_t d = static_cast<std::size_t>(device);
  if (decimalsByte_[d] != 0) return reply[18] == decimalsByte_[d];
  // Learnt from two replies in a row that agree, so that one changed on the
  // line does not become the measure of all the others.
  if (decimalsSeen_[d] == reply[18]) decimalsByte_[d] = reply[18];
  decimalsSeen_[d] = reply[18];
  return true;
}

int DeviceLink::decimals(int device) const {
  if (device < 1 || device > 8) return 0;
  return decimalsOf(decimalsByte_[static_cast<std::size_t>(device)]);
}

bool DeviceLink::decimalsKnown(int device) const {
  return device >= 1 && device <= 8 && decimalsByte_[static_cast<std::size_t>(device)] != 0;
}

double DeviceLink::READW(int nInd) {
  if (nInd < 1 || nInd > 4) return 0;
  SERCOMM(cmdWeight, nInd, 0, 0, 1);
  return rt_.NWEIGHT[static_cast<std::size_t>(nInd - 1)];
}

bool DeviceLink::SETPOINT(int nInd, int nPoint, double nValue) {
  double value = nValue > 0 ? nValue : 0;
  // The counts of a set point are the indicator's: learn them before the
  // first set point that is not 0.
  for (int reads = 0; value > 0 && !decimalsKnown(nInd); ++reads)
    if (reads == 3 || !SERCOMM(cmdWeight, nInd, 0, 0, 1)) return false;
  if (!SERCOMM(cmdSetPoint, nInd, nPoint, value, 1)) return false;
  if (lamps_) {
    int lamps = nInd == 3 ? 2 : 4;
    for (int n = 1; n <= lamps; ++n) lamps_->switchLamp(nInd, n, false);
    if (value > 0) lamps_->switchLamp(nInd, nPoint, true);
  }
  return true;
}

bool DeviceLink::SETPOINT2(int nAgg, double nValue) {
  double value = nValue > 0 ? nValue : 0;
  for (int reads = 0; value > 0 && !decimalsKnown(4 + nAgg); ++reads)
    if (reads == 3 || !SERCOMM2(cmdWeight, nAgg, 0, 0, 1)) return false;
  if (!SERCOMM2(cmdSetPoint, nAgg, 1, value, 1)) return false;
  if (lamps_) lamps_->switchLamp(1, nAgg, value > 0);
  return true;
}

}  // namespace korvan::devices
