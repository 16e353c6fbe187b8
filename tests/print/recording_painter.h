#pragma once
// A page painter that writes down what it is asked to draw, one text per
// call, at 100 pixels per inch with every character 10 pixels wide, so that
// tests compare what was drawn where.
#include <string>
#include <vector>

#include "platform/page_painter.h"

namespace korvan::test {

class RecordingPainter : public PagePainter {
 public:
  struct Op {
    char kind;  // 'T' text, 'L' line, 'I' image, 'M' metafile, 'R' raw, 'B' page begin, 'E' page end, 'J' job end
    int x = 0, y = 0, x2 = 0, y2 = 0, n = 0;
    std::string text;
    int page = 0;
  };

  void setDocumentName(const std::string& name) override { documentName = name; }
  void setLandscape(bool l) override { landscape = l; }
  void setPaperSize(int w, int l) override {
    paperWidth = w;
    paperLength = l;
  }
  void setFont(int n, const PrintFont& f) override { fonts.at(static_cast<std::size_t>(n)) = f; }
  void setPen(int n, int width) override { pens.at(static_cast<std::size_t>(n)) = width; }
  double dpiX() const override { return 100; }
  double dpiY() const override { return 100; }
  int pageWidth() const override { return landscape ? 1100 : 850; }
  int pageHeight() const override { return landscape ? 850 : 1300; }
  bool beginPage() override {
    if (refuse) return false;
    ++pages;
    ops.push_back({'B', 0, 0, 0, 0, 0, {}, pages});
    return true;
  }
  void endPage() override { ops.push_back({'E', 0, 0, 0, 0, 0, {}, pages}); }
  bool endJob() override {
    ops.push_back({'J', 0, 0, 0, 0, 0, {}, pages});
    return acceptJob;
  }
  bool isPrinter() const override { return printer; }
  void drawText(int x, int y, std::string_view text, int font) override {
    ops.push_back({'T', x, y, 0, 0, font, std::string(text), pages});
  }
  int textWidth(std::string_view text, int) override { return static_cast<int>(text.size()) * 10; }
  void drawLine(int x1, int y1, int x2, int y2, int pen) override { ops.push_back({'L', x1, y1, x2, y2, pen, {}, pages}); }
  void drawImage(int x, int y, int w, int h, const std::string& file) override {
    ops.push_back({'I', x, y, w, h, 0, file, pages});
  }
  void drawMetafile(const std::string& file) override { ops.push_back({'M', 0, 0, 0, 0, 0, file, pages}); }
  void rawPassThrough(const std::string& file) override { ops.push_back({'R', 0, 0, 0, 0, 0, file, pages}); }

  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const Op& o : ops)
      if (o.kind == 'T') t.push_back(o.text);
    return t;
  }
  const Op* findText(const std::string& s) const {
    for (const Op& o : ops)
      if (o.kind == 'T' && o.text == s) return &o;
    return nullptr;
  }

  std::vector<Op> ops;
  std::string documentName;
  bool landscape = false, printer = true, acceptJob = true, refuse = false;
  int paperWidth = 0, paperLength = 0, pages = 0;
  std::vector<PrintFont> fonts = std::vector<PrintFont>(7);
  std::vector<int> pens = std::vector<int>(4);
};

// A line of a line template: section letter, kind, command, number P, then
// what stands from column 18 on (Q and R, or the expression).
inline std::string tline(char section, const std::string& kind, const std::string& cmd, const std::string& p,
                         const std::string& rest) {
  std::string s(17, ' ');
  s[0] = section;
  s.replace(2, kind.size(), kind);
  s.replace(5, cmd.size(), cmd);
  s.replace(11, p.size(), p);
  return s + rest;
}

}  // namespace korvan::test
