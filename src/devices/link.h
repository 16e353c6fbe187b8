#pragma once
// The device link: the one master of the serial line to the output/input
// station, indicators 1 to 4 (aggregates, cement, water, additives) and the
// four aggregate indicators. Each exchange sends one frame to one address and
// collects the reply; a silent device costs VWAIT seconds per attempt, spent
// asleep on the port.
//
// Reads from Settings: CCPORT (port digit, control text), commDevice (device
// path overriding COMn), CINDIC (station + indicators 1..4 addresses),
// CINDAGG (aggregate indicator addresses), CMODEL (switch-pattern layout),
// VRETRY (attempts), VWAIT (seconds of silence ending an attempt).
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/settings.h"
#include "devices/images.h"
#include "platform/serial_port.h"

namespace korvan::devices {

// The device path of the configured port: Comm/Device when set, else the
// system's device of COMn, n the first character of CCPORT. Empty when CCPORT
// does not start with a digit 1..9.
std::string portDeviceName(const Settings& s);

// Characters 3 to 12 of CCPORT: the control text ("9600,N,8,1").
std::string controlText(const Settings& s);

// How the exchanges with one device have gone: plant engineers ask for
// exactly these when a line is noisy.
struct DeviceFigures {
  int address = -1;             // address byte last asked, -1 never asked
  std::uint64_t exchanges = 0;  // exchanges, each counted once with its retries
  std::uint64_t failures = 0;   // exchanges that ended without a valid reply
  std::uint64_t retries = 0;    // attempts after the first of an exchange
  std::optional<std::chrono::system_clock::time_point> lastGood;  // wall clock
  bool operator==(const DeviceFigures&) const = default;
};

// Devices as the link counts them: 0 the station, 1..4 indicators 1..4,
// 5..8 aggregate indicators 1..4.
using LinkFigures = std::array<DeviceFigures, 9>;
// "station", "ind1".."ind4", "agg1".."agg4".
std::string deviceLabel(int device);
// One line of figures (ASCII): "ind2 @2: 1234 exchanges, 3 failed,
// 5 retries, last good reply 14:02:33" ("never" when none came).
std::string figuresLine(const std::string& label, const DeviceFigures& f);

class DeviceLink {
 public:
  // `message(text, title)` shows an information box (code page 874 texts);
  // INITCOMM calls it when the port cannot be opened.
  using MessageFn = std::function<void(const std::string& text, const std::string& title)>;

  DeviceLink(const Settings& settings, Runtime& runtime, platform::SerialPort& port,
             LampObserver* lamps = nullptr, MessageFn message = {});

  // Opens and configures the port, trying for at most one second. On failure
  // shows "เปิด Com:" + port digit + " ไม่สำเร็จ" and returns false.
  // Writes nothing in Runtime.
  bool INITCOMM();

  // Sends the all-off output frame to the station, no reply awaited.
  // lOpen true (start-up): sets Runtime.CINP to "00000000", opens the port
  // itself for at most one second and closes it again, silently on failure.
  // lOpen false: sends on the port already open. Nothing is sent when the
  // station's address (CINDIC character 1) is not a digit.
  void OUTSERIAL(bool lOpen);

  // One exchange with the station (nCmd 1, nDev 0) or indicator nDev (1..4,
  // nCmd 2..6). nArg: set-point number (3) or mode code (4); nValue: the
  // set-point value (3); nParse > 0 stores the reply's weight.
  // Writes Runtime: CCOMMSTAT (device's digit on sending, "-" on a valid
  // reply), CINP (command 1, valid reply), NWEIGHT[nDev] (nParse > 0, valid
  // reply; the lamp observer's weightShown is told). Reads COUT (command 1)
  // and CIND[nDev] (command 5).
  bool SERCOMM(int nCmd, int nDev, int nArg = 0, double nValue = 0, int nParse = 0);

  // The same with aggregate indicator nDev (1..4, address from CINDAGG,
  // nCmd 2..6). Writes CCOMMSTAT character 2 and AGWEIGHT[nDev]; command 5
  // reads switch nDev of CIND[1].
  bool SERCOMM2(int nCmd, int nDev, int nArg = 0, double nValue = 0, int nParse = 0);

  // Weight read of indicator nInd; returns NWEIGHT[nInd] (the previous value
  // when the exchange failed).
  double READW(int nInd);

  // Set point nPoint of indicator nInd with max(nValue, 0) kilograms, weight
  // parsed into NWEIGHT. The value goes out in the indicator's own counts
  // (setPointCounts with the decimals it last reported); an indicator that
  // has not answered yet is asked for its weight first, and the set point
  // fails when it does not answer. On a valid reply the indicator's switch
  // lamps go off (1, 2 and, but for indicator 3, also 3, 4) and lamp nPoint
  // on when the value is above 0. Lamps change only through the observer;
  // CIND is not written.
  bool SETPOINT(int nInd, int nPoint, double nValue);

  // Set point 1 of aggregate indicator nAgg with max(nValue, 0) kilograms in
  // its counts, weight into AGWEIGHT; on a valid reply lamp nAgg of
  // indicator 1 shows the value > 0.
  bool SETPOINT2(int nAgg, double nValue);

  // The decimals device `device` (1..4 indicators, 5..8 aggregate
  // indicators, as figures() counts them) showed in its replies: byte 19
  // of its first two valid replies on this link. An indicator's decimals never
  // change between its replies, so a reply whose byte 19 differs from that
  // one is refused as changed on the line. 0 until it has answered.
  int decimals(int device) const;
  bool decimalsKnown(int device) const;

  // A stop request (a signal, the operator closing): while `stop` returns
  // true every wait of an exchange ends at once and the exchange fails
  // without further attempts. Set none to wait as VWAIT says.
  void setStopRequest(std::function<bool()> stop) { stop_ = std::move(stop); }

  // Closes the port (whoever opened it closes it).
  void CLOSECOMM();
  bool isOpen() const { return port_.isOpen(); }

  // The figures of every device since the link was made. Exchanges with an
  // unconfigured address send nothing and are not counted.
  const LinkFigures& figures() const { return figures_; }

 private:
  bool openOnce();
  bool openWithin(double seconds);
  // One exchange with the retries of VRETRY. A reply counts only when it
  // answers this command at this address (replyAnswers).
  bool exchange(int device, std::size_t statusIndex, char statusDigit, const std::string& frame, int nCmd,
                std::uint8_t addr, std::string& reply);
  std::string frameFor(int nCmd, std::uint8_t addr, int nArg, double nValue, bool aggregate, int nDev) const;
  void setStatus(std::size_t index, char c);

  const Settings& s_;
  Runtime& rt_;
  platform::SerialPort& port_;
  LampObserver* lamps_;
  MessageFn message_;
  bool stopRequested() const { return stop_ && stop_(); }
  // False when the reply's byte 19 differs from device d's decimals.
  bool decimalsAgree(int device, const std::string& reply);

  std::function<bool()> stop_;
  std::array<char, 9> decimalsByte_{}, decimalsSeen_{};
  bool opened_ = false;  // INITCOMM succeeded and CLOSECOMM has not been called
  bool unsettled_ = false;  // the last attempt ended without its answer
  LinkFigures figures_{};
};

// Collects one reply as an attempt does: bytes are appended as they come and
// the silence timer restarts at every byte; ends when `awaited` bytes are in
// or `waitSeconds` pass without a byte, or at once when `stop` says so.
// Sleeps on the port in between. Returns the collected bytes (possibly
// fewer than awaited).
std::string collectReply(platform::SerialPort& port, std::size_t awaited, double waitSeconds,
                         const std::function<bool()>& stop = {});

// Everything that has arrived thrown away, error flags cleared.
void discardStale(platform::SerialPort& port);

// Throws away what arrives until the line has been quiet for `quietSeconds`
// or `atMostSeconds` have passed (a device that never stops sending), or
// `stop` says so.
void awaitQuiet(platform::SerialPort& port, double quietSeconds, double atMostSeconds,
                const std::function<bool()>& stop = {});

}  // namespace korvan::devices
