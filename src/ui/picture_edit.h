#pragma once
// A line edit with an input picture: "@!" upper case, "!" one upper-case
// character ("!!!!!!" six, usually masked), "9" and "9999" digits only,
// "99,999" and "999,999.99" numbers with a thousands separator, "999.99",
// "99.99", "999.9", "999.999" numbers with that many decimals, "99:99:99" a
// time of day, "dd/mm/yyyy" a date. The field is checked when the user leaves
// it, and keeps the focus while it is invalid.
#include <QLineEdit>
#include <functional>

namespace korvan::ui {

class PictureEdit : public QLineEdit {
 public:
  explicit PictureEdit(const QString& picture, QWidget* parent = nullptr);

  const QString& picture() const { return picture_; }
  void setMasked(bool on) { setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal); }
  // A further check run on leaving (after the picture's own): it may show its
  // own message; false keeps the focus in the field.
  void setCheck(std::function<bool(const QString&)> check) { check_ = std::move(check); }

  // The picture's own rule for a text.
  static bool fits(const QString& picture, const QString& text);
  // The picture's check and the further one.
  bool valid();
  // The value of a number picture (separators dropped); 0 when blank.
  double number() const;
  // True while focus is held back in the field after a failed check.
  int refusals() const { return refusals_; }

 protected:
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void reformat();
  QString picture_;
  std::function<bool(const QString&)> check_;
  bool checking_ = false;
  int refusals_ = 0;
};

}  // namespace korvan::ui
