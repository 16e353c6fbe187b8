#pragma once
// The I/O test pass: asks the fixed indicator addresses 1 to 8 for a weight
// and the control box at address 0 for an answer, and keeps one status text
// per line. It ignores the configured addresses and touches no image, weight
// or status text of the link. UI-free: a screen shows texts() and lets the
// hooks redraw and beep.
#include <array>
#include <string>

#include "devices/link.h"
#include "platform/serial_port.h"

namespace korvan::devices {

class IoTestHooks {
 public:
  virtual ~IoTestHooks() = default;
  // Line `line` (1..9) has a new text.
  virtual void lineChanged(int line) { (void)line; }
  // A short beep (500 Hz, about 55 ms) after each device.
  virtual void beep(int hertz, int milliseconds) { (void)hertz, (void)milliseconds; }
};

class IoTest {
 public:
  static constexpr int kLines = 9;

  // `waitSeconds`: silence after which a device counts as not answering (2 s).
  explicit IoTest(platform::SerialPort& port, IoTestHooks* hooks = nullptr, double waitSeconds = 2.0);

  // One complete pass over the nine lines on the open port.
  void IOSTART();

  // Texts of lines 1..9 (index 0..8), code page 874.
  const std::array<std::string, kLines>& texts() const { return texts_; }
  // The exchanges of every pass so far, per line (index 0..8: addresses 1..8
  // and the control box at 0). A pass makes one attempt per device.
  const std::array<DeviceFigures, kLines>& figures() const { return figures_; }
  // "indicator n" for lines 1..8, "control box" for line 9.
  static std::string figuresLabel(int line);
  // What line `line` shows before a pass.
  static std::string initialText(int line);
  // Weight as the line shows it: two decimals when the reply had a decimal
  // digit 1..4, none otherwise, no leading blanks.
  static std::string weightText(double weight, int decimals);

 private:
  void set(int line, std::string text);
  void count(int line, int address, bool answered);

  platform::SerialPort& port_;
  IoTestHooks* hooks_;
  double wait_;
  std::array<std::string, kLines> texts_;
  std::array<DeviceFigures, kLines> figures_{};
};

}  // namespace korvan::devices
