// The serial port through Qt Serial Port. The port is used with its blocking
// calls only (no event loop): waitForReadyRead sleeps in poll() on the
// descriptor, so a silent device costs no processor time.
#include <QCoreApplication>
#include <QSerialPort>

#include "platform/serial_port.h"

namespace korvan::platform {

namespace {

void ensureCoreApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "korvan";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

class QtSerialPort final : public SerialPort {
 public:
  QtSerialPort() { ensureCoreApplication(); }
  ~QtSerialPort() override { close(); }

  bool open(const std::string& device) override {
    close();
    lost_ = false;
    port_.setPortName(QString::fromStdString(device));
    if (!port_.open(QIODevice::ReadWrite)) return false;
    port_.setReadBufferSize(0);
    // A pseudo-terminal has no modem lines; failing to raise DTR there is harmless.
    port_.setDataTerminalReady(true);
    port_.clearError();
    return true;
  }

  bool configure(const LineSettings& s) override {
    if (!port_.isOpen()) return false;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    switch (s.parity) {
      case 'E': parity = QSerialPort::EvenParity; break;
      case 'O': parity = QSerialPort::OddParity; break;
      case 'M': parity = QSerialPort::MarkParity; break;
      case 'S': parity = QSerialPort::SpaceParity; break;
      default: break;
    }
    bool ok = port_.setBaudRate(s.baud) &&
              port_.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)) &&
              port_.setParity(parity) &&
              port_.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
              port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.clearError();
    return ok;
  }

  bool isOpen() const override { return port_.isOpen(); }

  bool write(std::string_view bytes) override {
    if (!usable()) return false;
    if (port_.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
      noteError();
      return false;
    }
    while (port_.bytesToWrite() > 0) {
      if (!port_.waitForBytesWritten(2000)) {
        noteError();
        return false;
      }
    }
    return true;
  }

  std::string readAvailable(std::size_t max) override {
    std::string out;
    if (!usable()) return out;
    if (port_.bytesAvailable() == 0) {
      port_.waitForReadyRead(0);  // pulls what the driver holds, never waits
      noteError();
    }
    QByteArray got = port_.read(static_cast<qint64>(max));
    out.assign(got.constData(), static_cast<std::size_t>(got.size()));
    return out;
  }

  bool waitForData(std::chrono::milliseconds timeout) override {
    if (!usable()) return false;
    if (port_.bytesAvailable() > 0) return true;
    bool got = port_.waitForReadyRead(static_cast<int>(timeout.count()));
    noteError();
    return got && port_.bytesAvailable() > 0;
  }

  void clearErrors() override {
    if (port_.isOpen()) port_.clearError();
  }

  bool lost() const override { return lost_; }

  void close() override {
    if (port_.isOpen()) port_.close();
  }

 private:
  bool usable() { return port_.isOpen() && !lost_; }

  // Framing, parity and overrun errors are forgotten; a vanished device marks
  // the port as lost so that the caller reopens it.
  void noteError() {
    QSerialPort::SerialPortError e = port_.error();
    // On Linux a read or write error on a tty means it hung up (EIO).
    if (e == QSerialPort::ResourceError || e == QSerialPort::DeviceNotFoundError ||
        e == QSerialPort::PermissionError || e == QSerialPort::ReadError || e == QSerialPort::WriteError)
      lost_ = true;
    if (e != QSerialPort::NoError) port_.clearError();
  }

  QSerialPort port_;
  bool lost_ = false;
};

}  // namespace

std::unique_ptr<SerialPort> makeQtSerialPort() { return std::make_unique<QtSerialPort>(); }

}  // namespace korvan::platform
