#pragma once
// The serial line to the plant's devices. The device link talks to this small
// interface; the Qt Serial Port implementation serves Linux and Windows, and
// tests may put a scripted peer behind a pseudo-terminal instead.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace korvan::platform {

// Line settings as the control text gives them: baud, parity letter, data
// bits, stop bits ("9600,N,8,1"). Missing trailing fields keep these values.
struct LineSettings {
  int baud = 9600;
  char parity = 'N';  // N, E, O, M, S
  int dataBits = 8;   // 5..8
  int stopBits = 1;   // 1 or 2
};

// Parses a control text such as "9600,N,8,1" or "19200,N,8," (fields may be
// cut off: the absent ones keep their defaults). False when a present field is
// not valid; `out` is then unspecified.
bool parseControlText(std::string_view text, LineSettings& out);

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the device by name with data-terminal-ready raised. False when the
  // device cannot be opened.
  virtual bool open(const std::string& device) = 0;
  // Applies the line settings to the open port.
  virtual bool configure(const LineSettings& settings) = 0;
  virtual bool isOpen() const = 0;
  // Writes every byte; returns when they have been handed to the line.
  virtual bool write(std::string_view bytes) = 0;
  // Takes at most `max` bytes of what has already arrived, never waiting.
  virtual std::string readAvailable(std::size_t max) = 0;
  // Sleeps on the port until bytes have arrived or `timeout` has passed.
  // True when bytes are ready to read. Returns at once (false) when the port
  // is closed or has been lost.
  virtual bool waitForData(std::chrono::milliseconds timeout) = 0;
  // Clears the transmission error flags (framing, parity, overrun).
  virtual void clearErrors() = 0;
  // True after the device went away under an open port (a USB adapter pulled,
  // the other end of a pseudo-terminal gone). The port must be closed and
  // opened again.
  virtual bool lost() const = 0;
  virtual void close() = 0;
};

// The Qt Serial Port implementation. Creates a core application object when
// the process has none, as the port needs one for its notifiers.
std::unique_ptr<SerialPort> makeQtSerialPort();

}  // namespace korvan::platform
