#include "ui/picture_edit.h"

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

bool isNumberPicture(const QString& p) {
  static const QRegularExpression re(QStringLiteral("^[9,]+(\\.9+)?$"));
  return re.match(p).hasMatch() && p.contains(QLatin1Char('9'));
}
int integerDigits(const QString& p) { return int(p.section(QLatin1Char('.'), 0, 0).count(QLatin1Char('9'))); }
int decimals(const QString& p) { return p.contains(QLatin1Char('.')) ? int(p.section(QLatin1Char('.'), 1).size()) : 0; }
bool isDate(const QString& p) { return p.compare(QStringLiteral("dd/mm/yyyy"), Qt::CaseInsensitive) == 0; }
bool isUpperPicture(const QString& p) {
  return p == QStringLiteral("@!") || (!p.isEmpty() && p.count(QLatin1Char('!')) == p.size());
}

// What may be typed at all; the whole check follows on leaving.
QRegularExpression typingRule(const QString& p) {
  if (isNumberPicture(p)) {
    QString rx = QStringLiteral("^ *-?[0-9%1]{0,%2}").arg(p.contains(QLatin1Char(',')) ? QStringLiteral(",") : QString())
                     .arg(integerDigits(p) + integerDigits(p) / 3);
    if (decimals(p) > 0) rx += QStringLiteral("(\\.[0-9]{0,%1})?").arg(decimals(p));
    return QRegularExpression(rx + QStringLiteral(" *$"));
  }
  return QRegularExpression();
}

}  // namespace

PictureEdit::PictureEdit(const QString& picture, QWidget* parent) : QLineEdit(parent), picture_(picture) {
  if (isNumberPicture(picture)) {
    setValidator(new QRegularExpressionValidator(typingRule(picture), this));
    setAlignment(Qt::AlignRight);
    setMaxLength(int(picture.size()) + 1);
  } else if (picture == QStringLiteral("99:99:99")) {
    setInputMask(QStringLiteral("99:99:99;_"));
  } else if (isDate(picture)) {
    setInputMask(QStringLiteral("99/99/9999;_"));
  } else if (!picture.isEmpty() && picture.count(QLatin1Char('9')) == picture.size()) {
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[0-9 ]{0,%1}$").arg(picture.size())), this));
    setMaxLength(int(picture.size()));
  } else if (picture != QStringLiteral("@!") && isUpperPicture(picture)) {
    setMaxLength(int(picture.size()));
  }
  if (isUpperPicture(picture)) {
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

bool PictureEdit::fits(const QString& p, const QString& text) {
  if (isNumberPicture(p)) {
    QString t = text.trimmed();
    if (t.isEmpty()) return true;
    t.remove(QLatin1Char(','));
    if (!typingRule(p).match(text).hasMatch()) return false;
    bool ok = false;
    t.toDouble(&ok);
    if (!ok) return false;
    const QString whole = t.section(QLatin1Char('.'), 0, 0).remove(QLatin1Char('-'));
    return whole.size() <= integerDigits(p);
  }
  if (p == QStringLiteral("99:99:99")) {
    if (QString(text).remove(QLatin1Char(' ')).remove(QLatin1Char('_')) == QStringLiteral("::") || text.trimmed().isEmpty())
      return true;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3) return false;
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
    return QDate(y, m, d).isValid();
  }
  if (isUpperPicture(p) && p != QStringLiteral("@!")) return text.size() <= p.size();
  if (p.size() > 0 && p.count(QLatin1Char('9')) == p.size()) {
    static const QRegularExpression digits(QStringLiteral("^[0-9 ]*$"));
    return digits.match(text).hasMatch() && text.size() <= p.size();
  }
  return true;
}

bool PictureEdit::valid() {
  if (!fits(picture_, text())) return false;
  return !check_ || check_(text());
}

double PictureEdit::number() const {
  QString t = text().trimmed();
  t.remove(QLatin1Char(','));
  return t.toDouble();
}

void PictureEdit::reformat() {
  if (!isNumberPicture(picture_) || text().trimmed().isEmpty()) return;
  if (picture_.contains(QLatin1Char(','))) {
    QLocale c(QLocale::English);
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    setText(c.toString(number(), 'f', decimals(picture_)));
  } else {
    setText(QString::number(number(), 'f', decimals(picture_)));
  }
}

void PictureEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // A message box or a menu taking the focus is not leaving the field.
  if (checking_ || gReclaiming || e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)
    return;
  checking_ = true;
  const bool ok = valid();
  checking_ = false;
  if (ok) {
    reformat();
    return;
  }
  ++refusals_;
  gReclaiming = true;
  setFocus(Qt::OtherFocusReason);
  gReclaiming = false;
  selectAll();
}

void PictureEdit::keyPressEvent(QKeyEvent* e) {
  // Enter in a field that fails its check stays in the field.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !checking_) {
    checking_ = true;
    const bool ok = valid();
    checking_ = false;
    if (!ok) {
      ++refusals_;
      selectAll();
      e->accept();
      return;
    }
    reformat();
  }
  QLineEdit::keyPressEvent(e);
}

}  // namespace korvan::ui
