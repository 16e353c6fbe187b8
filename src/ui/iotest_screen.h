#pragma once
// The I/O test screen: nine status lines over the I/O test pass, a start
// button and an exit button. The pass runs on the GUI thread, as the line
// check always has: each line is redrawn the moment its device has answered
// or stayed silent.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <array>

#include "app/dialogs.h"
#include "app/settings.h"
#include "app/sound.h"
#include "devices/iotest.h"
#include "platform/serial_port.h"

namespace korvan::ui {

class IoTestScreen : public QDialog, public devices::IoTestHooks {
 public:
  // `port` is open; `waitSeconds` is the silence after which a device counts
  // as not answering.
  IoTestScreen(platform::SerialPort& port, SoundPlayer* sounds, QWidget* parent = nullptr,
               double waitSeconds = 2.0);

  QLabel* line(int n) const { return lines_[static_cast<std::size_t>(n - 1)]; }
  QPushButton* startButton() const { return start_; }
  QPushButton* exitButton() const { return exit_; }
  const devices::IoTest& test() const { return test_; }

  void lineChanged(int line) override;
  void beep(int hertz, int milliseconds) override;

 private:
  SoundPlayer* sounds_;
  devices::IoTest test_;
  std::array<QLabel*, devices::IoTest::kLines> lines_{};
  QPushButton* start_ = nullptr;
  QPushButton* exit_ = nullptr;
};

// IOTEST: opens the configured port (its message when that fails, and no
// screen), shows the screen modally and closes the port after it.
void IOTEST(const Settings& s, Runtime& rt, Dialogs& dialogs, SoundPlayer* sounds, QWidget* parent);

}  // namespace korvan::ui
