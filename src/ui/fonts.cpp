#include "ui/fonts.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QString>

#include "ui/qt_dialogs.h"
#include "xbase/text/number.h"

namespace korvan::ui {

namespace {
constexpr int kMinScreenPixels = 13;
}  // namespace

QFont logicalFont(const std::string& face, double width, double height) {
  QFont f(qt(face));
  const int px = int(std::lround(std::fabs(height)));
  if (px > 0) f.setPixelSize(height < 0 ? px : std::max(1, px * 4 / 5));  // a cell holds the leading too
  if (width > 0 && px > 0) {
    // An average glyph is about half as wide as it is high.
    f.setStretch(std::clamp(int(std::lround(width * 200.0 / px)), 1, 4000));
  }
  return f;
}

Fonts makeFonts(const Settings& s) {
  Fonts f;
  for (std::size_t i = 0; i < 7; ++i)
    f.OFONT[i] = logicalFont(s.CFONT[i], leadingNumber(s.CWIDTH[i]), leadingNumber(s.CHEIGHT[i]));
  if (f.OFONT[0].pixelSize() < kMinScreenPixels) f.OFONT[0].setPixelSize(kMinScreenPixels);
  return f;
}

int thaiLineHeight(const QFont& font) {
  const QFontMetrics fm(font);
  // Marks stacked above a tall consonant, and below one that reaches down.
  const QRect ink = fm.boundingRect(QString::fromUtf8("ปั้ฟื้ชั้ญูฐุ์ฎู"));
  const int above = std::max(0, -ink.top() - fm.ascent());
  const int below = std::max(0, ink.bottom() + 1 - fm.descent());
  // Centred text gets the same room on both sides.
  return fm.height() + 2 * std::max(above, below);
}

}  // namespace korvan::ui
