/*
 * Moves print templates between text files and a one-field work table. readTemplateFile splits a
 * file into lines, createWorkTable rebuilds the work table and fills its CODE field with those
 * lines, and workTableLines reads them back in record order. templateNumber and columns then pick
 * values out of a line by 1-based column positions. createWorkTable restores the caller's selected
 * area and leaves the new area unlocked and at its top.
 */
#include "print/template.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "store/layouts.h"
#include "xbase/db/by_name.h"
#include "xbase/db/dbf.h"

namespace korvan::print {

std::optional<std::vector<std::string>> readTemplateFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Drops one trailing carriage return, so a CRLF file gives the same lines as an LF file.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // A final line feed ends the last line; it does not start an empty one.
  return lines;
}

xbase::WorkArea* createWorkTable(xbase::Workspace& ws, const std::string& path, const std::string& alias,
                                 int width, const std::vector<std::string>& lines, int seconds) {
  if (xbase::WorkArea* old = ws.find(alias)) {
    (void)old;
    // A table already open under the alias is closed first, so that its file can be removed and
    // created again.
    ws.close(alias);
  }
  const int previous = ws.selectedArea();
  std::error_code ec;
  // The error_code overload keeps a missing file from throwing.
  std::filesystem::remove(path, ec);
  try {
    xbase::Table::create(path, store::workTableLayout(width));
  } catch (const std::exception&) {
    return nullptr;
  }
  // A free area, so that the caller's selected table stays open.
  xbase::selectFreeArea(ws);
  xbase::WorkArea* area = nullptr;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Retries the exclusive open every 100 ms until it succeeds or `seconds` pass; with seconds of 0
  // there is exactly one attempt.
  for (;;) {
    area = ws.open(path, alias, true);
    if (area || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (area) {
    const int code = area->table().fieldIndex("CODE");
    const std::size_t w = static_cast<std::size_t>(width);
    for (const std::string& l : lines) {
      area->append(true);
      // Each line becomes exactly `width` characters: with width 5, "AB" becomes "AB   " and
      // "ABCDEFG" becomes "ABCDE".
      std::string s = l.substr(0, w);
      s.resize(w, ' ');
      area->table().setText(code, s);
      area->commit();
    }
    area->unlockAll();
    area->goTop();
  }
  ws.selectArea(previous);
  return area;
}

std::vector<std::string> workTableLines(xbase::WorkArea& area) {
  std::vector<std::string> out;
  const int code = area.table().fieldIndex("CODE");
  if (code < 0) return out;
  const uint32_t n = area.recCount();
  out.reserve(n);
  // Visits records 1 to recCount by number, so the lines come out in record order whatever index
  // controls the area; the area then ends at the top.
  for (uint32_t r = 1; r <= n; ++r) {
    area.goTo(r);
    out.push_back(area.table().text(code));
  }
  area.goTop();
  return out;
}

// Reads the leading number and stops at the first other character: "  -12.5kg" gives -12.5,
// "1.2.3" gives 1.2, and blank text gives 0.
double templateNumber(std::string_view f) {
  std::size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  std::string num;
  if (i < f.size() && (f[i] == '-' || f[i] == '+')) num += f[i++];
  bool point = false;
  for (; i < f.size(); ++i) {
    const char c = f[i];
    if (c >= '0' && c <= '9') {
      num += c;
    } else if (c == '.' && !point) {
      point = true;
      num += c;
    } else {
      break;
    }
  }
  return num.empty() ? 0 : std::strtod(num.c_str(), nullptr);
}

std::string_view columns(std::string_view line, std::size_t from, std::size_t count) {
  // from counts from 1: columns("ABCDEF", 2, 3) is "BCD". from 0, or from past the end, gives
  // empty; a count past the end is clipped by substr.
  if (from == 0 || from > line.size()) return {};
  return line.substr(from - 1, count);
}

}  // namespace korvan::print
