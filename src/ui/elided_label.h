#pragma once
// A label for a name beside a field (a customer's, a formula's): it takes
// the room the layout leaves and never asks for more, so a long name cannot
// squeeze the fields; what does not fit ends in "…", and the whole name is
// its tooltip and its accessible text.
#include <QLabel>

namespace korvan::ui {

class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void elide();
  QString full_;
};

}  // namespace korvan::ui
