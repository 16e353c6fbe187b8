/*
 * Builds the I/O test dialog, which also serves as the test's hooks. Start runs IoTest::IOSTART on
 * the GUI thread, which calls lineChanged as each status line changes and beep for its sounds.
 * IOTEST opens the port through a DeviceLink, shows the screen modally and closes the port after
 * it.
 */
#include "ui/iotest_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "devices/link.h"
#include "ui/fonts.h"
#include "ui/qt_dialogs.h"
#include "xbase/text/cp874.h"

namespace korvan::ui {

IoTestScreen::IoTestScreen(platform::SerialPort& port, SoundPlayer* sounds, QWidget* parent, double waitSeconds)
    : QDialog(parent), sounds_(sounds), test_(port, this, waitSeconds) {
  setWindowTitle(qt(TH("  ส่วนการทดสอบระบบ I/O")));
  auto* box = new QVBoxLayout(this);
  // Labels for n = 1..kLines go into lines_[n - 1] and are named line1, line2 and so on.
  for (int n = 1; n <= devices::IoTest::kLines; ++n) {
    auto* l = new QLabel(qt(devices::IoTest::initialText(n)), this);
    l->setAlignment(Qt::AlignCenter);
    l->setObjectName(QStringLiteral("line%1").arg(n));
    box->addWidget(l);
    lines_[static_cast<std::size_t>(n - 1)] = l;
  }
  auto* buttons = new QHBoxLayout;
  start_ = new QPushButton(qt(TH("เริ่ม")), this);
  exit_ = new QPushButton(qt(TH("ออก")), this);
  start_->setDefault(true);
  buttons->addWidget(start_, 1);
  buttons->addWidget(exit_, 1);
  box->addLayout(buttons);
  connect(start_, &QPushButton::clicked, this, [this] { test_.IOSTART(); });
  connect(exit_, &QPushButton::clicked, this, &QDialog::accept);
  setMinimumWidth(320);
}

void IoTestScreen::lineChanged(int n) {
  // Line numbers outside 1..kLines are ignored, so they never index lines_.
  if (n < 1 || n > devices::IoTest::kLines) return;
  QLabel* l = lines_[static_cast<std::size_t>(n - 1)];
  l->setText(qt(test_.texts()[static_cast<std::size_t>(n - 1)]));
  // The pass holds the event loop: show the line now.
  l->repaint();
}

void IoTestScreen::beep(int hertz, int milliseconds) {
  if (sounds_) sounds_->beep(hertz, milliseconds);
}

void IOTEST(const Settings& s, Runtime& rt, Dialogs& dialogs, SoundPlayer* sounds, QWidget* parent) {
  std::unique_ptr<platform::SerialPort> port = platform::makeQtSerialPort();
  devices::DeviceLink link(s, rt, *port, nullptr,
                           [&dialogs](const std::string& text, const std::string& title) { dialogs.info(text, title); });
  // When INITCOMM fails no screen is shown; the link reports through the callback to dialogs.info.
  if (!link.INITCOMM()) return;
  {
    IoTestScreen screen(*port, sounds, parent);
    screen.exec();
  }
  link.CLOSECOMM();
}

}  // namespace korvan::ui
