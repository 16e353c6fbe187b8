/*
 * One dialog, built on first use, serves both roles. begin, gaveUp and end carry out the store's
 * wait, modal with a give-up button; notice turns the same dialog into a non-modal note with the
 * button hidden. begin resets gaveUp_, and the button sets it, as do Esc and the close box while
 * the button shows.
 */
#include "ui/lock_wait_window.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/fonts.h"
#include "ui/korvan_dialog.h"
#include "ui/qt_dialogs.h"

namespace korvan::ui {

QtLockWait::~QtLockWait() { delete window_; }

void QtLockWait::build() {
  if (window_) return;
  // With no parent given, whichever window is active at the first build becomes the parent.
  window_ = new QDialog(parent_ ? parent_ : QApplication::activeWindow());
  window_->setWindowTitle(QString::fromUtf8("  กรุณารอสักครู่"));
  auto* layout = new QVBoxLayout(window_);
  text_ = new QLabel;
  text_->setObjectName(QStringLiteral("text"));
  text_->setWordWrap(true);
  text_->setMinimumWidth(320);
  layout->addWidget(text_);
  stop_ = new QPushButton(QString::fromUtf8("&เลิกรอ"));
  stop_->setAccessibleName(QString::fromUtf8("เลิกรอ"));
  stop_->setDefault(true);
  layout->addWidget(stop_, 0, Qt::AlignCenter);
  QObject::connect(stop_, &QPushButton::clicked, window_, [this] { gaveUp_ = true; });
  // Esc and the close box give up too, while giving up is offered.
  QObject::connect(window_, &QDialog::rejected, window_, [this] {
    if (stop_->isVisible()) gaveUp_ = true;
  });
}

void QtLockWait::begin(const std::string& text) {
  gaveUp_ = false;
  build();
  window_->setWindowModality(Qt::ApplicationModal);
  text_->setText(qt(text));
  text_->setAccessibleName(text_->text());
  stop_->show();
  window_->adjustSize();
  window_->show();
  centre(window_);
  stop_->setFocus();
}

bool QtLockWait::gaveUp() {
  // Runs pending events for up to 50 ms, so a click on the button arrives while the store keeps
  // trying.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return gaveUp_;
}

void QtLockWait::end() {
  if (window_) window_->hide();
}

void QtLockWait::notice(const std::string& text) {
  if (text.empty()) {
    end();
    return;
  }
  build();
  // Modality is changed only while the window is hidden; a window already shown keeps the modality
  // it has.
  if (!window_->isVisible()) window_->setWindowModality(Qt::NonModal);
  text_->setText(qt(text) + QString::fromUtf8("\nการผสมยังทำงานต่อ และจะบันทึกทันทีที่เครื่องอื่นใช้เสร็จ"));
  text_->setAccessibleName(text_->text());
  stop_->hide();
  window_->adjustSize();
  if (!window_->isVisible()) {
    // Beside the run screen, not over its weights and lamps.
    window_->show();
    if (QWidget* p = window_->parentWidget()) window_->move(p->window()->frameGeometry().topRight() + QPoint(8, 0));
  }
}

}  // namespace korvan::ui
