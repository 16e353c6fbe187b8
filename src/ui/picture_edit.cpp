/*
 * Gives a line edit the rules of its picture. The constructor restricts typing with a validator,
 * an input mask or a length limit, and fits applies the picture's whole rule to a finished text.
 * Leaving the field (focusOutEvent) or pressing Enter (keyPressEvent) runs fits and then the
 * optional further check. A refusal is counted in refusals_, may be reported through onRefused_,
 * and leaves the field with its text selected; leaving the field also takes the focus back. A
 * number that passes is rewritten in its picture's form, and the size hints measure the picture's
 * widest text. checking_ and the file-wide gReclaiming keep these checks from starting again while
 * a message or the focus hand-back is in progress.
 */
#include "ui/picture_edit.h"

#include <QLocale>
#include <QStyle>
#include <QStyleOptionFrame>

#include "ui/fonts.h"
#include "ui/korvan_dialog.h"

#include <QDate>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace korvan::ui {

namespace {

// Set while a field takes the focus back: the field the focus had just
// reached loses it again and must not be checked itself (two empty required
// fields would otherwise hand the focus back and forth without end).
bool gReclaiming = false;

// A number picture is nines and commas with an optional point followed by nines; the second test
// turns away pictures of commas only, such as ",,", which the pattern alone would accept.
bool isNumberPicture(const QString& p) {
  static const QRegularExpression re(QStringLiteral("^[9,]+(\\.9+)?$"));
  return re.match(p).hasMatch() && p.contains(QLatin1Char('9'));
}
// Counts the nines before the point without the commas: "999,999.99" gives 6 and "99,999" gives 5.
int integerDigits(const QString& p) { return int(p.section(QLatin1Char('.'), 0, 0).count(QLatin1Char('9'))); }
// Counts every character after the first point: "999.99" gives 2, and a picture without a point
// gives 0.
int decimals(const QString& p) { return p.contains(QLatin1Char('.')) ? int(p.section(QLatin1Char('.'), 1).size()) : 0; }
// Matched without regard to case, so "DD/MM/YYYY" is a date picture too.
bool isDate(const QString& p) { return p.compare(QStringLiteral("dd/mm/yyyy"), Qt::CaseInsensitive) == 0; }
// Either "@!" or a picture made only of '!'; an empty picture is not an upper-case picture.
bool isUpperPicture(const QString& p) {
  return p == QStringLiteral("@!") || (!p.isEmpty() && p.count(QLatin1Char('!')) == p.size());
}

// What may be typed at all; the whole check follows on leaving.
QRegularExpression typingRule(const QString& p) {
  if (isNumberPicture(p)) {
    // Room for the separators only where the picture has them: "9999" takes
    // four digits, "99,999" five and a comma.
    const bool commas = p.contains(QLatin1Char(','));
    // For "999,999.99": six digits plus (6-1)/3 = 1 comma allow up to 7 digits and commas, then an
    // optional point with at most 2 decimals, with blanks around and one leading minus. Where the
    // commas stand is not checked, and fits counts the digits.
    QString rx = QStringLiteral("^ *-?[0-9%1]{0,%2}").arg(commas ? QStringLiteral(",") : QString())
                     .arg(integerDigits(p) + (commas ? (integerDigits(p) - 1) / 3 : 0));
    if (decimals(p) > 0) rx += QStringLiteral("(\\.[0-9]{0,%1})?").arg(decimals(p));
    return QRegularExpression(rx + QStringLiteral(" *$"));
  }
  // Other pictures get an empty pattern; both callers use this only for number pictures.
  return QRegularExpression();
}

// Declared here because the size hints below need it; it is defined beside them.
QString widestText(const QString& p);

}  // namespace

// The branches are tried in order, so each picture gets the first rule that applies: number, time,
// date, plain digits, then a run of '!'. "@!" and free text keep typing open apart from
// upper-casing.
PictureEdit::PictureEdit(const QString& picture, QWidget* parent) : QLineEdit(parent), picture_(picture) {
  if (isNumberPicture(picture)) {
    setValidator(new QRegularExpressionValidator(typingRule(picture), this));
    setAlignment(Qt::AlignRight);
    setMaxLength(int(picture.size()) + 1);  // and a minus
  } else if (picture == QStringLiteral("99:99:99")) {
    setInputMask(QStringLiteral("99:99:99;_"));
  } else if (isDate(picture)) {
    setInputMask(QStringLiteral("99/99/9999;_"));
  } else if (!picture.isEmpty() && picture.count(QLatin1Char('9')) == picture.size()) {
    // Plain digit pictures such as "9" or "9999" take only digits and blanks, up to the picture's
    // length, with no minus or point.
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[0-9 ]{0,%1}$").arg(picture.size())), this));
    setMaxLength(int(picture.size()));
  } else if (picture != QStringLiteral("@!") && isUpperPicture(picture)) {
    // A run of '!' such as "!!!!!!" only limits the length; "@!" has no length limit.
    setMaxLength(int(picture.size()));
  }
  if (isUpperPicture(picture)) {
    // Reacts to textEdited, so a setText from code is left as written and this setText does not
    // trigger it again. The cursor is restored because setText puts it at the end.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
      const QString u = t.toUpper();
      if (u != t) {
        const int pos = cursorPosition();
        setText(u);
        setCursorPosition(pos);
      }
    });
  }
}

// Pictures without a rule of their own, such as free text or "@!", always fit.
bool PictureEdit::fits(const QString& p, const QString& text) {
  if (isNumberPicture(p)) {
    QString t = text.trimmed();
    // A blank number fits, and number() then reads it as 0.
    if (t.isEmpty()) return true;
    t.remove(QLatin1Char(','));
    // The typing pattern is matched against the text as typed, commas included; t, without commas,
    // is what gets converted and counted.
    if (!typingRule(p).match(text).hasMatch()) return false;
    bool ok = false;
    t.toDouble(&ok);
    if (!ok) return false;
    // Only the digits before the point count toward the limit. With "99,999", "123456" passes the
    // typing pattern as six characters but has six whole digits, so it is refused.
    const QString whole = t.section(QLatin1Char('.'), 0, 0).remove(QLatin1Char('-'));
    return whole.size() <= integerDigits(p);
  }
  if (p == QStringLiteral("99:99:99")) {
    // A mask left blank, only separators, blanks and '_', is the empty time and fits.
    if (QString(text).remove(QLatin1Char(' ')).remove(QLatin1Char('_')) == QStringLiteral("::") || text.trimmed().isEmpty())
      return true;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3) return false;
    // Each part must be exactly two digits and below its limit: "23:59:59" fits, while "24:00:00"
    // and "7:05:00" do not.
    const int limits[] = {24, 60, 60};
    for (int i = 0; i < 3; ++i) {
      bool ok = false;
      int v = parts[i].trimmed().toInt(&ok);
      if (!ok || parts[i].trimmed().size() != 2 || v >= limits[i]) return false;
    }
    return true;
  }
  if (isDate(p)) {
    QString t = text;
    t.remove(QLatin1Char('_'));
    if (QString(t).remove(QLatin1Char(' ')) == QStringLiteral("//") || t.trimmed().isEmpty()) return true;  // the empty date
    const QStringList parts = t.split(QLatin1Char('/'));
    if (parts.size() != 3) return false;
    bool okd = false, okm = false, oky = false;
    int d = parts[0].trimmed().toInt(&okd), m = parts[1].trimmed().toInt(&okm), y = parts[2].trimmed().toInt(&oky);
    if (!okd || !okm || !oky) return false;
    if (parts[2].trimmed().size() <= 2) y = y >= 70 ? 1900 + y : 2000 + y;  // two digits: 1970..2069
    // QDate turns away days that do not exist, such as the 31st of a 30-day month or 29 February
    // outside a leap year.
    return QDate(y, m, d).isValid();
  }
  // For runs of '!' only the length is checked, because typing already forced upper case.
  if (isUpperPicture(p) && p != QStringLiteral("@!")) return text.size() <= p.size();
  if (p.size() > 0 && p.count(QLatin1Char('9')) == p.size()) {
    static const QRegularExpression digits(QStringLiteral("^[0-9 ]*$"));
    return digits.match(text).hasMatch() && text.size() <= p.size();
  }
  return true;
}

// Runs the same two checks as leaving the field, but without counting a refusal, reporting it or
// moving the focus. ReportDialog::takeValues uses it to find the first bad field.
bool PictureEdit::valid() {
  if (!fits(picture_, text())) return false;
  return !check_ || check_(text());
}

// A text that is not a number reads as 0, just like a blank one.
double PictureEdit::number() const {
  QString t = text().trimmed();
  t.remove(QLatin1Char(','));
  return t.toDouble();
}

// With a comma in the picture, the English locale with default options writes thousands
// separators, so 1234.5 under "999,999.99" gives "1,234.50". Otherwise the number has no grouping,
// so 12 under "999.9" gives "12.0".
QString PictureEdit::formatted(const QString& p, double v) {
  if (p.contains(QLatin1Char(','))) {
    QLocale c(QLocale::English);
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    return c.toString(v, 'f', decimals(p));
  }
  return QString::number(v, 'f', decimals(p));
}

void PictureEdit::setNumber(double v) {
  // A picture that is not a number gets QString::number's general form of the value.
  setText(isNumberPicture(picture_) ? formatted(picture_, v) : QString::number(v));
}

void PictureEdit::reformat() {
  // Only a non-blank number field is rewritten, so an empty field stays empty instead of becoming
  // 0.
  if (!isNumberPicture(picture_) || text().trimmed().isEmpty()) return;
  setText(formatted(picture_, number()));
}

// Each kind of picture has its own message, and its limits are filled in from the picture: the
// digit count, plus the decimals for a number picture that has any. Any other picture gets one
// general message.
QString PictureEdit::refusalText(const QString& p) {
  if (isDate(p)) return QString::fromUtf8("วันที่ไม่ถูกต้อง กรุณาระบุวันที่ที่มีอยู่จริงเป็น วว/ดด/ปปปป");
  if (p == QStringLiteral("99:99:99"))
    return QString::fromUtf8("เวลาไม่ถูกต้อง กรุณาระบุเป็น ชั่วโมง:นาที:วินาที (00:00:00 ถึง 23:59:59)");
  if (isNumberPicture(p))
    return QString::fromUtf8("ตัวเลขไม่ถูกต้อง กรุณาระบุไม่เกิน %1 หลัก").arg(integerDigits(p)) +
           (decimals(p) > 0 ? QString::fromUtf8(" ทศนิยม %1 ตำแหน่ง").arg(decimals(p)) : QString());
  if (!p.isEmpty() && p.count(QLatin1Char('9')) == p.size())
    return QString::fromUtf8("กรุณาระบุเป็นตัวเลขไม่เกิน %1 หลัก").arg(p.size());
  if (isUpperPicture(p) && p != QStringLiteral("@!"))
    return QString::fromUtf8("กรุณาระบุไม่เกิน %1 ตัวอักษร").arg(p.size());
  return QString::fromUtf8("ข้อมูลไม่ถูกต้อง");
}

void PictureEdit::setDisplayChars(int chars) {
  // Zero, the default, leaves the width to the picture; updateGeometry makes the layout ask for
  // the size hints again.
  displayChars_ = chars;
  updateGeometry();
}

// The picture's widest text: what the field must show whole.
namespace {
// A number picture gets a minus and a zero for each nine, so "999,999.99" is measured as
// "-000,000.00". Digit and '!' pictures get a W per character as a wide glyph, and "@!" or free
// text get nothing, which sizeHint takes as no fixed width.
QString widestText(const QString& p) {
  if (isDate(p)) return QStringLiteral("00/00/0000");
  if (p == QStringLiteral("99:99:99")) return QStringLiteral("00:00:00");
  if (isNumberPicture(p)) return QStringLiteral("-") + QString(p).replace(QLatin1Char('9'), QLatin1Char('0'));
  if (!p.isEmpty() && p != QStringLiteral("@!") && (p.count(QLatin1Char('9')) == p.size() || isUpperPicture(p)))
    return QString(p.size(), QLatin1Char('W'));
  return {};
}
}  // namespace

QSize PictureEdit::fieldSize(int textWidth) const {
  QStyleOptionFrame opt;
  initStyleOption(&opt);
  const QMargins m = textMargins();
  // The height comes from thaiLineHeight instead of the font's plain height; the style then adds
  // its frame around the whole size.
  const int h = thaiLineHeight(font()) + m.top() + m.bottom();
  // A line edit's own padding (2 px each side) and cursor room.
  const int w = textWidth + m.left() + m.right() + 4 + 2;
  return style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, h), this);
}

QSize PictureEdit::sizeHint() const {
  // A picture of fixed width asks for just that; a field given its
  // characters for those; free text for the usual room.
  const QSize need = minimumSizeHint();
  if (displayChars_ > 0) {
    // Average character width times the count, so a 10-character code asks for ten average widths,
    // but never less than the picture's own need.
    const int chars = QFontMetrics(font()).averageCharWidth() * displayChars_;
    return need.expandedTo(fieldSize(chars));
  }
  if (!widestText(picture_).isEmpty()) return need;
  return QLineEdit::sizeHint().expandedTo(need);
}

QSize PictureEdit::minimumSizeHint() const {
  const QFontMetrics fm(font());
  // The minimum never falls below the picture's widest text, so no layout can squeeze the field
  // narrower than its picture; for free text that text is empty and the base minimum decides.
  const QSize need = fieldSize(fm.horizontalAdvance(widestText(picture_)));
  return QLineEdit::minimumSizeHint().expandedTo(need);
}

void PictureEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // A message box or a menu taking the focus is not leaving the field.
  if (checking_ || gReclaiming || e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)
    return;
  // checking_ is set while check_ runs, so a check that opens its own message and takes the focus
  // away does not start a second check of this field.
  checking_ = true;
  const bool fitsPicture = fits(picture_, text());
  const bool ok = fitsPicture && (!check_ || check_(text()));
  checking_ = false;
  if (ok) {
    reformat();
    return;
  }
  // Every refusal is counted, whether the picture or the further check refused. Only a picture
  // refusal is reported here, because the further check may show its own message.
  ++refusals_;
  if (!fitsPicture && onRefused_) {
    checking_ = true;
    onRefused_(refusalText(picture_));
    checking_ = false;
  }
  // gReclaiming stays set while setFocus runs, so the field that had just got the focus skips its
  // own check when it loses it again.
  gReclaiming = true;
  setFocus(Qt::OtherFocusReason);
  gReclaiming = false;
  // The whole text is selected so that the next keystroke replaces it.
  selectAll();
}

void PictureEdit::keyPressEvent(QKeyEvent* e) {
  // Enter in a field that fails its check stays in the field.
  if (isEnter(e) && !checking_) {
    // checking_ also stops a message opened by the check from setting off a second check of the
    // field.
    checking_ = true;
    const bool fitsPicture = fits(picture_, text());
    const bool ok = fitsPicture && (!check_ || check_(text()));
    if (!fitsPicture && onRefused_) onRefused_(refusalText(picture_));
    checking_ = false;
    // On a refusal the key is consumed: the base handler never sees Enter, so nothing that Enter
    // would trigger happens. Unlike on leaving, no focus is moved.
    if (!ok) {
      ++refusals_;
      selectAll();
      e->accept();
      return;
    }
    // A number that passes is rewritten before the base handler runs, so whatever Enter triggers
    // sees the formatted text.
    reformat();
  }
  QLineEdit::keyPressEvent(e);
}

}  // namespace korvan::ui
