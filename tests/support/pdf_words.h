#pragma once
// The words of a PDF with their boxes, page by page, as poppler's
// pdftotext -bbox reads them, and the pairs of words that lie on top of each
// other. Thai words come out with their marks mangled: compare positions and
// the Latin texts (numbers, codes), never Thai text.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell.h"

namespace korvan::test {

struct PdfWord {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // points from the page's top left
  std::string text;
};
using PdfPage = std::vector<PdfWord>;

// The number of attribute `name` in a line of pdftotext's output (0 when missing).
inline double pdfAttribute(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(name + "=\"");
  return at == std::string::npos ? 0 : std::strtod(line.c_str() + at + name.size() + 2, nullptr);
}

inline std::vector<PdfPage> pdfWords(const std::string& pdf) {
  const ShellResult r = runShell("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
  std::vector<PdfPage> pages;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("<page ") != std::string::npos) pages.emplace_back();
    const std::size_t open = line.find("<word ");
    if (pages.empty() || open == std::string::npos) continue;
    const std::size_t text = line.find('>', open);
    const std::size_t close = line.find("</word>", text);
    if (text == std::string::npos || close == std::string::npos) continue;
    pages.back().push_back({pdfAttribute(line, "xMin"), pdfAttribute(line, "yMin"), pdfAttribute(line, "xMax"),
                            pdfAttribute(line, "yMax"), line.substr(text + 1, close - text - 1)});
  }
  return pages;
}

// Every Latin text of the pages joined by blanks (numbers and codes to look for).
inline std::string pdfText(const std::vector<PdfPage>& pages) {
  std::string all;
  for (const PdfPage& p : pages)
    for (const PdfWord& w : p) all += w.text + " ";
  return all;
}

// Words of one page that lie on top of each other: their boxes share more
// than `across` points of width and more than `down` of the shorter box's
// height. A Thai face's box is as tall as its marks above and below reach,
// about 1.6 times the font size; rows of text set at the usual 1.2 times the
// size touch in their boxes but not in their ink, while a row printed over
// another shares most of its height.
inline std::vector<std::string> overlappingWords(const std::vector<PdfPage>& pages, double across = 0.5,
                                                 double down = 0.3) {
  std::vector<std::string> found;
  for (std::size_t n = 0; n < pages.size(); ++n) {
    const PdfPage& p = pages[n];
    for (std::size_t i = 0; i < p.size(); ++i)
      for (std::size_t j = i + 1; j < p.size(); ++j) {
        const PdfWord& a = p[i];
        const PdfWord& b = p[j];
        const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
        const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
        const double shorter = std::min(a.y1 - a.y0, b.y1 - b.y0);
        if (w > across && h > down * shorter) {
          char where[96];
          std::snprintf(where, sizeof where, "page %zu at (%.0f, %.0f): ", n + 1, a.x0, a.y0);
          found.push_back(where + a.text + " / " + b.text);
        }
      }
  }
  return found;
}

}  // namespace korvan::test
