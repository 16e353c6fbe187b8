/*
 * Turns a comma-separated control text into line settings. The text is split at every comma, and
 * the first field must be a positive whole baud rate. Each later field that is present and not
 * blank is trimmed, checked and stored.
 */
#include "platform/serial_port.h"

#include <charconv>
#include <vector>

#include "platform/strings.h"

namespace korvan::platform {

namespace {

// Succeeds only when the whole trimmed text is a decimal int, so "96x", a blank field or a value
// beyond int range give false.
bool toInt(std::string_view s, int& out) {
  s = trim(s, kBlanks);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

bool parseControlText(std::string_view text, LineSettings& out) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (fields.size() > 4) return false;
  // An empty field (the text was cut off after its comma) keeps the default.
  if (!toInt(fields[0], out.baud) || out.baud <= 0) return false;
  if (fields.size() > 1 && !trim(fields[1], kBlanks).empty()) {
    std::string_view p = trim(fields[1], kBlanks);
    if (p.size() != 1) return false;
    // Clearing bit 0x20 upper-cases an ASCII letter, so "e" is taken as E.
    char c = static_cast<char>(p[0] & ~0x20);  // upper case
    if (c != 'N' && c != 'E' && c != 'O' && c != 'M' && c != 'S') return false;
    out.parity = c;
  }
  if (fields.size() > 2 && !trim(fields[2], kBlanks).empty()) {
    if (!toInt(fields[2], out.dataBits) || out.dataBits < 5 || out.dataBits > 8) return false;
  }
  if (fields.size() > 3 && !trim(fields[3], kBlanks).empty()) {
    if (!toInt(fields[3], out.stopBits) || (out.stopBits != 1 && out.stopBits != 2)) return false;
  }
  return true;
}

}  // namespace korvan::platform
