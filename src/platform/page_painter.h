#pragma once
// What the print jobs draw on: a printer, a PDF file, a preview, or in tests a
// recorder. Coordinates are device pixels of the page's printable area, from
// its top left corner; texts are code page 874 bytes. The job creates its
// fonts (1 to 6) and pens (1 to 3) once and then names them by number.
#include <string>
#include <string_view>

namespace korvan {

struct PrintFont {
  std::string face;  // code page 874
  int width = 0;     // average character width; 0 = the face's own
  int height = 0;    // below 0: size in points; above 0: cell height in device pixels
};

class PagePainter {
 public:
  virtual ~PagePainter() = default;

  // Job set-up, before the first page.
  virtual void setDocumentName(const std::string& name) = 0;
  virtual void setLandscape(bool landscape) = 0;
  // A user-defined paper size in tenths of a millimetre.
  virtual void setPaperSize(int widthTenthMm, int lengthTenthMm) = 0;
  virtual void setFont(int n, const PrintFont& font) = 0;   // n = 1..6
  virtual void setPen(int n, int width) = 0;                // n = 1..3, width in device pixels

  // Resolution in pixels per inch and printable size in pixels.
  virtual double dpiX() const = 0;
  virtual double dpiY() const = 0;
  virtual int pageWidth() const = 0;
  virtual int pageHeight() const = 0;

  // false when the job could not be started (no printer, file not writable).
  virtual bool beginPage() = 0;
  virtual void endPage() = 0;
  // Ends the job; true when the output was accepted (printed, written, or
  // the preview shown).
  virtual bool endJob() = 0;
  // True when the output goes to a printer: only then does a ticket count as printed.
  virtual bool isPrinter() const = 0;

  // Text whose top left corner is at (x, y) in font n (1..6).
  virtual void drawText(int x, int y, std::string_view text, int font) = 0;
  virtual int textWidth(std::string_view text, int font) = 0;
  virtual void drawLine(int x1, int y1, int x2, int y2, int pen) = 0;
  // A bitmap file scaled into the rectangle.
  virtual void drawImage(int x, int y, int width, int height, const std::string& file) = 0;
  // A Windows metafile (EMF or WMF) played over the whole page.
  virtual void drawMetafile(const std::string& file) = 0;
  // The file's bytes sent to the printer unchanged.
  virtual void rawPassThrough(const std::string& file) = 0;
};

}  // namespace korvan
