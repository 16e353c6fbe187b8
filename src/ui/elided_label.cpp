/*
 * Keeps the whole text in full_ and shows only the part that fits the label's current width:
 * setFullText stores it, sets it as tooltip and accessible name and elides it, each resize elides
 * again, and the size hints let the layout shrink the label to nothing.
 */
#include "ui/elided_label.h"

#include <QFontMetrics>

#include "ui/fonts.h"

namespace korvan::ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  setToolTip(text);
  setAccessibleName(text);
  elide();
}

QSize ElidedLabel::sizeHint() const {
  // A short name shows whole; a long one takes only what is left.
  const QFontMetrics fm(font());
  // The preferred width is capped at 24 average characters; for example, a name 400 px wide in a
  // font averaging 8 px per character asks for 192.
  return {std::min(fm.horizontalAdvance(full_), fm.averageCharWidth() * 24), thaiLineHeight(font())};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, thaiLineHeight(font())}; }

void ElidedLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  elide();
}

void ElidedLabel::elide() {
  const int room = contentsRect().width();
  // Before the first layout the contents width can be 0, so the whole text is set then and elided
  // on the next resize.
  setText(room > 0 ? QFontMetrics(font()).elidedText(full_, Qt::ElideRight, room) : full_);
}

}  // namespace korvan::ui
