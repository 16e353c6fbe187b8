#pragma once
// The lock-wait window: what the table store shows while it waits for a
// record, a table or an append another station holds. It says what is
// waited for, lets the program's events run while the attempts go on, and
// offers "&เลิกรอ" (give up).
//
// During a batch run the same window is a notice instead: the run is not
// held up (its writes are tried again at every tick), so the window neither
// blocks the run screen nor offers to give up.
#include <QDialog>
#include <QPointer>
#include <string>

#include "store/lock_wait.h"

class QLabel;
class QPushButton;

namespace korvan::ui {

class QtLockWait : public store::LockWait {
 public:
  explicit QtLockWait(QWidget* parent = nullptr) : parent_(parent) {}
  ~QtLockWait() override;
  QtLockWait(const QtLockWait&) = delete;
  QtLockWait& operator=(const QtLockWait&) = delete;
  void setParent(QWidget* parent) { parent_ = parent; }

  // store::LockWait, on the GUI thread: modal, with "&เลิกรอ".
  void begin(const std::string& text) override;
  bool gaveUp() override;
  void end() override;

  // The notice of a batch run: not modal, no give-up; empty text hides it.
  void notice(const std::string& text);

  QDialog* window() const { return window_; }
  QLabel* textLabel() const { return text_; }
  QPushButton* giveUpButton() const { return stop_; }

 private:
  void build();
  QWidget* parent_;
  // Parented to the window active when it first shows, which may go first.
  QPointer<QDialog> window_;
  QLabel* text_ = nullptr;
  QPushButton* stop_ = nullptr;
  bool gaveUp_ = false;
};

}  // namespace korvan::ui
