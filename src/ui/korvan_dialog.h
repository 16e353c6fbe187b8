#pragma once
// The program's dialogs: modal, centred over their parent (or the screen), in
// the screen font, playing their interface sound when they open.
#include <QDialog>
#include <functional>

class QKeyEvent;

namespace korvan::ui {

class KorvanDialog : public QDialog {
 public:
  explicit KorvanDialog(QWidget* parent = nullptr);
  // Called once when the dialog is first on screen (its opening sound).
  void setOnOpened(std::function<void()> f) { onOpened_ = std::move(f); }

 protected:
  void showEvent(QShowEvent* e) override;
  // Enter in a form: a focused button is pressed, any other field hands the
  // focus on as Tab does (a field that refuses its text has kept the key).
  // False, and nothing done, for any other key.
  bool enterMovesOn(QKeyEvent* e);

 private:
  std::function<void()> onOpened_;
  bool opened_ = false;
};

// Return or the keypad's Enter.
bool isEnter(const QKeyEvent* e);
// Clicks `focus` when it is a button; false when it is none.
bool pressFocusedButton(QWidget* focus);

// Centres `w` over its parent window, else over the screen it is on.
void centre(QWidget* w);

}  // namespace korvan::ui
