/*
 * Draws print jobs onto a Qt paged device, a printer or a PDF writer, in job pixels of kJobDpi
 * that the painter's transform scales to the device's logical resolution. Fonts and pens are set
 * up by number before the first page. Each font's metrics, ascent and measured texts are cached
 * per index, and forgetFont drops them whenever the font, orientation or paper size changes.
 * beginPage starts the painter on its first call and asks the device for a new page after that.
 * Anything Qt cannot draw is reported once per file through notify.
 */
#include "platform/qt_page_painter.h"

#include <QFile>
#include <algorithm>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPen>
#include <QStringDecoder>

namespace korvan {

namespace {

// Uses a fresh decoder on each call, so face names and titles never touch the decoder shared by
// drawn texts.
QString fromCp874(std::string_view bytes) {
  QStringDecoder decode("windows-874");
  return decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Turns the Thai notices into the code page 874 bytes that notify expects.
std::string toCp874(const QString& s) {
  QStringEncoder encode("windows-874");
  const QByteArray b = encode(s);
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace

const QStringList& thaiFallbackFaces() {
  static const QStringList faces{"Loma", "Garuda", "Norasi", "Kinnari", "Sawasdee", "Umpush", "Sans Serif"};
  return faces;
}

// Slot 0 is the font used for any number outside 1..6, so every slot starts with the fallback
// families. Forgetting fonts 0..6 marks every ascent as unmeasured (-1).
QtPagePainter::QtPagePainter(QPagedPaintDevice& device, bool printer) : device_(device), printer_(printer) {
  for (QFont& f : fonts_) f.setFamilies(thaiFallbackFaces());
  for (int n = 0; n <= 6; ++n) forgetFont(n);
}

// Must follow any change that alters a font's size on the device. Clearing painterFont_ makes
// drawText set the font on the painter again.
void QtPagePainter::forgetFont(int n) {
  metrics_[static_cast<std::size_t>(n)].reset();
  ascents_[static_cast<std::size_t>(n)] = -1;
  known_[static_cast<std::size_t>(n)].clear();
  if (painterFont_ == n) painterFont_ = -1;
}

void QtPagePainter::forgetPainterState() {
  painterFont_ = -1;
  painterPenWidth_ = -1;
}

// resetState drops any partial sequence left by the previous text, so each call decodes only its
// own bytes.
QString QtPagePainter::decode(std::string_view bytes) {
  decoder_.resetState();
  return decoder_.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

const QFontMetrics& QtPagePainter::metrics(int n) {
  std::optional<QFontMetrics>& m = metrics_[static_cast<std::size_t>(fontIndex(n))];
  if (!m) m.emplace(font(n), &device_);
  return *m;
}

int QtPagePainter::ascent(int n) {
  int& a = ascents_[static_cast<std::size_t>(fontIndex(n))];
  if (a < 0) a = metrics(n).ascent();
  return a;
}

void QtPagePainter::usePen(int width) {
  if (painterPenWidth_ == width) return;
  QPen pen(Qt::black);
  pen.setWidth(width);
  painter_.setPen(pen);
  painterPenWidth_ = width;
}

QtPagePainter::~QtPagePainter() {
  if (painter_.isActive()) painter_.end();
}

// The key decides repetition, not the message: a second failure with the same kind and file is
// silent.
void QtPagePainter::say(const std::string& key, const std::string& message) {
  if (!said_.insert(key).second) return;
  if (notify) notify(message);
}

void QtPagePainter::setDocumentName(const std::string&) {}

void QtPagePainter::setLandscape(bool landscape) {
  device_.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  for (int n = 0; n <= 6; ++n) forgetFont(n);
}

// Non-positive sizes leave the device's page size as it was. For example, 800 by 1200 tenths gives
// an 80 by 120 mm page.
void QtPagePainter::setPaperSize(int w, int l) {
  if (w <= 0 || l <= 0) return;
  device_.setPageSize(QPageSize(QSizeF(w / 10.0, l / 10.0), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
  for (int n = 0; n <= 6; ++n) forgetFont(n);
}

void QtPagePainter::setFont(int n, const PrintFont& pf) {
  if (n < 1 || n > 6) return;
  QFont f;
  QStringList families{fromCp874(pf.face)};
  families += thaiFallbackFaces();
  f.setFamilies(families);
  // Points are measured on the device and then scaled with the page: the
  // size asked of the device is divided by that scale, so that the printed
  // size is the size in points. Pixels are job pixels, scaled with the page.
  if (pf.height < 0)
    f.setPointSizeF(-pf.height / scaleY());
  else if (pf.height > 0)
    f.setPixelSize(pf.height);
  else
    f.setPointSizeF(10 / scaleY());
  // The face is measured on the device at the size already set. For example, an asked width of 20
  // against a natural 25 gives stretch 80 (percent), kept within 1..4000.
  if (pf.width > 0) {
    // The average character width asked for, by stretching the face.
    const int natural = QFontMetrics(f, &device_).averageCharWidth();
    if (natural > 0) f.setStretch(std::clamp(pf.width * 100 / natural, 1, 4000));
  }
  fonts_[static_cast<std::size_t>(n)] = f;
  forgetFont(n);
}

void QtPagePainter::setPen(int n, int width) {
  if (n >= 1 && n <= 3) pens_[static_cast<std::size_t>(n)] = width;
}

// For example, a 600 dpi printer gives scale 2, so one job pixel covers two device pixels. A
// device that reports no resolution is left unscaled.
double QtPagePainter::scaleX() const { return device_.logicalDpiX() > 0 ? device_.logicalDpiX() / kJobDpi : 1; }
double QtPagePainter::scaleY() const { return device_.logicalDpiY() > 0 ? device_.logicalDpiY() / kJobDpi : 1; }

void QtPagePainter::applyScale() {
  // Set only when it differs: a device at the job's own resolution keeps the
  // plain transform, and its pages are written as a plain Qt program's are.
  const QTransform want = QTransform::fromScale(scaleX(), scaleY());
  if (painter_.transform() != want) painter_.setTransform(want);
}

double QtPagePainter::dpiX() const { return kJobDpi; }
double QtPagePainter::dpiY() const { return kJobDpi; }
// Reported in job pixels: a device 4800 pixels wide at 600 dpi reports 2400.
int QtPagePainter::pageWidth() const { return static_cast<int>(device_.width() / scaleX()); }
int QtPagePainter::pageHeight() const { return static_cast<int>(device_.height() / scaleY()); }

const QFont& QtPagePainter::font(int n) const { return fonts_[static_cast<std::size_t>(n >= 1 && n <= 6 ? n : 0)]; }

QString QtPagePainter::resolvedFamily(int n) const { return QFontInfo(font(n)).family(); }

// A failure sticks: after it every beginPage returns false and endJob reports failure.
bool QtPagePainter::beginPage() {
  if (failed_) return false;
  if (!started_) {
    if (!painter_.begin(&device_)) {
      failed_ = true;
      return false;
    }
    started_ = true;
    // begin gives the painter default settings, so the remembered font and pen no longer hold.
    forgetPainterState();
    applyScale();
    return true;
  }
  if (!device_.newPage()) {
    failed_ = true;
    return false;
  }
  forgetPainterState();
  applyScale();
  return true;
}

void QtPagePainter::endPage() {}

// A job that never began a page reports success unless beginPage failed.
bool QtPagePainter::endJob() {
  if (!started_) return !failed_;
  const bool ok = painter_.end();
  return ok && !failed_;
}

void QtPagePainter::drawText(int x, int y, std::string_view text, int n) {
  // Nothing is drawn until beginPage has started the painter.
  if (!painter_.isActive()) return;
  const int i = fontIndex(n);
  if (painterFont_ != i) {
    painter_.setFont(font(n));
    painterFont_ = i;
  }
  usePen(1);  // the black pen of texts: QPen(Qt::black), one wide
  const auto& known = known_[static_cast<std::size_t>(i)];
  const auto it = known.find(text);  // measured before it is drawn, as a rule
  // The job gives the text's top left corner while QPainter places text on its baseline, so the
  // font's ascent is added. A text already measured reuses its decoded form.
  painter_.drawText(QPointF(x, y + ascent(n)), it != known.end() ? it->second.text : decode(text));
}

int QtPagePainter::textWidth(std::string_view text, int n) {
  auto& known = known_[static_cast<std::size_t>(fontIndex(n))];
  if (auto it = known.find(text); it != known.end()) return it->second.width;
  QString decoded = decode(text);
  const int w = metrics(n).horizontalAdvance(decoded);
  // A report's texts repeat from page to page; a bound keeps a long one small.
  if (known.size() >= 200000) known.clear();
  known.emplace(std::string(text), Known{w, std::move(decoded)});
  return w;
}

void QtPagePainter::drawLine(int x1, int y1, int x2, int y2, int n) {
  if (!painter_.isActive()) return;
  // Pen numbers outside 1..3 draw with pen 1's width.
  usePen(pens_[static_cast<std::size_t>(n >= 1 && n <= 3 ? n : 1)]);
  painter_.drawLine(x1, y1, x2, y2);
}

void QtPagePainter::drawImage(int x, int y, int w, int h, const std::string& file) {
  // The file is read and any failure reported even when no page is active; only the drawing needs
  // an active painter.
  const QImage img(QString::fromStdString(file));
  if (img.isNull()) {
    say("image:" + file, toCp874(QStringLiteral("ข้ามรูปภาพ %1: อ่านไฟล์ไม่ได้").arg(QString::fromStdString(file))));
    return;
  }
  if (painter_.isActive()) painter_.drawImage(QRect(x, y, w, h), img);
}

void QtPagePainter::drawMetafile(const std::string& file) {
  // Qt reads no Windows metafiles; a picture in a format it does read (a
  // plant may have replaced the metafile by one) is drawn over the page.
  QImageReader reader(QString::fromStdString(file));
  const QImage img = reader.read();
  if (img.isNull()) {
    say("metafile:" + file,
        toCp874(QStringLiteral("ข้ามไฟล์ภาพ %1: โปรแกรมวาดเมตาไฟล์นี้ไม่ได้").arg(QString::fromStdString(file))));
    return;
  }
  // The picture is stretched over the whole page in job pixels, whatever its own proportions.
  if (painter_.isActive()) painter_.drawImage(QRect(0, 0, pageWidth(), pageHeight()), img);
}

void QtPagePainter::rawPassThrough(const std::string& file) {
  // Raw data is consumed only on a printer whose rawSink accepts the file; otherwise it is
  // reported once.
  if (printer_ && rawSink && rawSink(file)) return;
  say("raw:" + file, toCp874(QStringLiteral("ข้อมูลส่งตรงเครื่องพิมพ์ %1 ไม่ถูกพิมพ์ลงไฟล์นี้")
                                 .arg(QString::fromStdString(file))));
}

PdfPagePainter::PdfPagePainter(const QString& file, int dpi)
    : detail::PdfWriterHolder{std::make_unique<QPdfWriter>(file)}, QtPagePainter(*writer, false) {
  writer->setResolution(dpi);
  writer->setPageSize(QPageSize(QPageSize::A4));
  // With zero margins the printable area, and so pageWidth and pageHeight, covers the whole A4
  // sheet.
  writer->setPageMargins(QMarginsF(0, 0, 0, 0));
  writer->setCreator("Korvan");
}

PdfPagePainter::~PdfPagePainter() = default;

void PdfPagePainter::setDocumentName(const std::string& name) { writer->setTitle(fromCp874(name)); }

}  // namespace korvan
