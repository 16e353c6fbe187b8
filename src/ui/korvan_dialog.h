#pragma once
// The program's dialogs: modal, centred over their parent (or the screen), in
// the screen font, playing their interface sound when they open.
#include <QDialog>
#include <functional>

namespace korvan::ui {

class KorvanDialog : public QDialog {
 public:
  explicit KorvanDialog(QWidget* parent = nullptr);
  // Called once when the dialog is first on screen (its opening sound).
  void setOnOpened(std::function<void()> f) { onOpened_ = std::move(f); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  std::function<void()> onOpened_;
  bool opened_ = false;
};

// Centres `w` over its parent window, else over the screen it is on.
void centre(QWidget* w);

}  // namespace korvan::ui
