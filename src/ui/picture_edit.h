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
  // Shows a number as the picture writes it ("999,999.99": 1,234.50).
  void setNumber(double v);
  static QString formatted(const QString& picture, double v);

  // What an operator is told when the picture refuses a text on leaving
  // (a date that does not exist, a time out of range, too many digits):
  // called with the Thai text of refusalText. Unset, the refusal is silent.
  void setOnRefused(std::function<void(const QString& text)> f) { onRefused_ = std::move(f); }
  static QString refusalText(const QString& picture);

  // The field is at least wide enough for its picture's whole width ("99:99:99",
  // "999,999.99", a code of `chars` characters), whatever the layout gives the
  // widgets beside it, and high enough for Thai stacked marks.
  void setDisplayChars(int chars);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // True while focus is held back in the field after a failed check.
  int refusals() const { return refusals_; }

 protected:
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void reformat();
  QSize fieldSize(int textWidth) const;
  QString picture_;
  std::function<bool(const QString&)> check_;
  std::function<void(const QString&)> onRefused_;
  int displayChars_ = 0;
  bool checking_ = false;
  int refusals_ = 0;
};

}  // namespace korvan::ui
