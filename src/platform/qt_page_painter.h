#pragma once
// The page painter over a Qt paged paint device: a QPdfWriter for PDF files,
// or a QPrinter handed in by the screens. Qt Gui only.
//
// What Qt cannot draw is left out of the page and said once per file through
// notify(), in Thai: a metafile Qt has no reader for, a bitmap it cannot read,
// and raw printer data when there is no raw sink (a PDF never gets any).
#include <QFont>
#include <QFontMetrics>
#include <QStringList>
#include <QPagedPaintDevice>
#include <QPainter>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <QStringDecoder>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/page_painter.h"

class QPdfWriter;

namespace korvan {

// Thai faces that Debian's TLWG fonts provide, in the order a print font
// falls back on them when its configured face is not installed.
const QStringList& thaiFallbackFaces();

// Jobs lay out on a page of kJobDpi pixels per inch whatever the device's
// own resolution (a printer's 600 or 1200, a PDF's 300): positions,
// positive font heights and widths (pixels) and pen widths therefore mean the
// same on every printer, in the preview and in a PDF file, and a ticket
// printed from the program is the page korvan-admin writes. The painter
// scales that page onto the device.
class QtPagePainter : public PagePainter {
 public:
  static constexpr double kJobDpi = 300;

  // `device` must outlive the painter. `printer`: the output is a printer.
  QtPagePainter(QPagedPaintDevice& device, bool printer);
  ~QtPagePainter() override;

  // Said once for each thing left out (code page 874).
  std::function<void(const std::string&)> notify;
  // Where raw printer data goes (the bytes of the file); none: it is left out.
  std::function<bool(const std::string& file)> rawSink;

  void setDocumentName(const std::string& name) override;
  void setLandscape(bool landscape) override;
  void setPaperSize(int widthTenthMm, int lengthTenthMm) override;
  void setFont(int n, const PrintFont& font) override;
  void setPen(int n, int width) override;
  double dpiX() const override;
  double dpiY() const override;
  int pageWidth() const override;
  int pageHeight() const override;
  bool beginPage() override;
  void endPage() override;
  bool endJob() override;
  bool isPrinter() const override { return printer_; }
  void drawText(int x, int y, std::string_view text, int font) override;
  int textWidth(std::string_view text, int font) override;
  void drawLine(int x1, int y1, int x2, int y2, int pen) override;
  void drawImage(int x, int y, int width, int height, const std::string& file) override;
  void drawMetafile(const std::string& file) override;
  void rawPassThrough(const std::string& file) override;

  // The family Qt actually uses for font n on this device (for reports on the output).
  QString resolvedFamily(int n) const;
  // The Qt font of font n as set up (the fallback faces when never set).
  const QFont& qfont(int n) const { return font(n); }

 protected:
  QPagedPaintDevice& device_;

 private:
  void say(const std::string& key, const std::string& message);
  static int fontIndex(int n) { return n >= 1 && n <= 6 ? n : 0; }
  const QFont& font(int n) const;
  // What a report repeats from text to text is worked out once: a text's
  // width in a font and its decoded form (one decoder for all), a font's
  // metrics, and the painter's font and pen set only when they change.
  QString decode(std::string_view bytes);
  int ascent(int n);
  void usePen(int width);
  void forgetFont(int n);
  void forgetPainterState();
  // Device pixels per job pixel, across and down.
  double scaleX() const;
  double scaleY() const;
  void applyScale();

  bool printer_;
  QPainter painter_;
  bool started_ = false, failed_ = false;
  std::array<QFont, 7> fonts_;
  std::array<int, 4> pens_{1, 1, 3, 6};
  std::set<std::string> said_;
  const QFontMetrics& metrics(int n);
  QStringDecoder decoder_{"windows-874"};
  std::array<std::optional<QFontMetrics>, 7> metrics_;
  std::array<int, 7> ascents_;
  // Looked up by the text's bytes without making a string of them.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  struct Known {
    int width;
    QString text;  // decoded
  };
  std::array<std::unordered_map<std::string, Known, TextHash, std::equal_to<>>, 7> known_;
  int painterFont_ = -1;      // font index set on the painter, -1 none known
  int painterPenWidth_ = -1;  // width of the black pen set on the painter, -1 none known
};

namespace detail {
struct PdfWriterHolder {
  std::unique_ptr<QPdfWriter> writer;
};
}  // namespace detail

// A PDF file at `dpi` pixels per inch on A4, written when the job ends. It is
// not a printer: a ticket written to it does not count as printed.
class PdfPagePainter : private detail::PdfWriterHolder, public QtPagePainter {
 public:
  explicit PdfPagePainter(const QString& file, int dpi = 300);
  ~PdfPagePainter() override;
  void setDocumentName(const std::string& name) override;
};

}  // namespace korvan
