/*
 * Maps the fields of an xbase table to typed columns of a PostgreSQL mirror table and writes each
 * record's values as COPY text lines. mirrorOf() fixes the column list, the key positions and a
 * layout seed, and the other functions then read records through that Mirror. appendValue()
 * converts one field to its column type, or writes NULL and returns false. recordKey(), keyHash(),
 * recordHash() and foldHash() give the key text and the hashes that let a run tell new, changed
 * and unchanged records apart without converting every record.
 */
#include "sync/mirror.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "sync/pg.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::sync {

namespace {

// Raised whenever the conversion of values changes, so that every row is
// written again by the next run.
constexpr uint64_t kConversionVersion = 1;

// Spreads every input bit over the whole word, so that nearby inputs such as consecutive counters
// give unrelated results.
uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// Reads the bytes eight at a time into a word and mixes each word into the running value. The
// length goes into the starting value, so texts that differ only by trailing zero bytes hash
// differently.
uint64_t hashBytes(uint64_t seed, std::string_view s) {
  constexpr uint64_t m = 0x9e3779b97f4a7c15ULL;
  uint64_t h = seed ^ (static_cast<uint64_t>(s.size()) * m);
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ mix(w)) * m;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  // The last one to seven bytes go into the low bytes of a zeroed word. An 11-byte text, for
  // example, gives one full word and a three-byte tail.
  if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
  h = (h ^ mix(tail ^ 0xff)) * m;
  return mix(h);
}

// Bytes as their text will be: every byte code page 874 leaves undefined
// reads as the same replacement character, so they are all alike here; a
// NUL reads as a blank.
const std::array<unsigned char, 256>& textBytes() {
  // Built once on first use by converting each single byte on its own; every byte that comes back
  // as U+FFFD maps to 0xFF.
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      t[static_cast<size_t>(b)] = cp874::toUtf8(std::string_view(&c, 1)) == "\xEF\xBF\xBD" ? 0xFF
                                                                                         : static_cast<unsigned char>(b);
    }
    t[0] = ' ';
    return t;
  }();
  return table;
}

// A field's bytes without trailing blanks and NULs.
std::string_view trimmedField(std::string_view raw) { return trimRight(raw, std::string_view(" \0", 2)); }

// A decimal number as a numeric field holds it: sign, digits, point, digits.
bool plainNumber(std::string_view s) {
  // Accepts "12", "-3.50", "+.5" and "7." but not "", "-", "." or "1.2.3"; only an optional sign,
  // then digits with at most one point.
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      digits = true;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is needed, so a lone sign or point is not a number.
  return digits;
}

}  // namespace

// Any type letter other than N, F, D and L is mirrored as text.
Column::Kind Column::kind() const {
  switch (type) {
    case 'N':
    case 'F': return Kind::Number;
    case 'D': return Kind::Date;
    case 'L': return Kind::Logical;
    default: return Kind::Text;
  }
}

std::string Column::sqlType() const {
  switch (kind()) {
    case Kind::Number:
      // Width 8 with 2 decimals gives "numeric(10,2)"; the clamps keep precision within 1..1000
      // and scale within 0..1000.
      return "numeric(" + std::to_string(std::clamp(width + decimals, 1, 1000)) + "," +
             std::to_string(std::clamp(decimals, 0, 1000)) + ")";
    case Kind::Date: return "date";
    case Kind::Logical: return "boolean";
    case Kind::Text: return "text";
  }
  return "text";
}

Mirror mirrorOf(const xbase::Table& t, const std::string& table, const std::vector<std::string>& keyFields) {
  Mirror m;
  m.table = table;
  // The signature lists every column's name, type, width and decimals after the conversion
  // version. A change to any of them gives a new layoutSeed and so a new hash for every record.
  std::string signature = std::to_string(kConversionVersion);
  for (int f = 0; f < t.fieldCount(); ++f) {
    const xbase::Field& fd = t.field(f);
    Column c;
    c.name = lowerCase(cp874::toUtf8(fd.name));
    c.field = f;
    c.offset = fd.offset;
    c.type = fd.type;
    c.width = fd.width;
    c.decimals = fd.decimals;
    // These names are the mirror's own columns, so a field with one of them would clash in the SQL
    // table.
    if (c.name == kPlantColumn || c.name == kDeletedColumn || c.name == kHashColumn)
      throw LayoutProblem("the field " + fd.name + " of " + t.path() + " has a name the group's table " + table +
                          " uses for itself");
    for (const Column& other : m.columns)
      if (other.name == c.name) throw LayoutProblem(t.path() + " has two fields named " + fd.name);
    signature += "|" + c.name + ":" + c.type + std::to_string(c.width) + "." + std::to_string(c.decimals);
    m.columns.push_back(c);
  }
  for (const std::string& k : keyFields) {
    // Key names are matched after lower-casing, so they compare against the column names as
    // stored.
    auto it = std::find_if(m.columns.begin(), m.columns.end(), [&](const Column& c) { return c.name == lowerCase(k); });
    if (it == m.columns.end()) throw LayoutProblem(t.path() + " has no field " + k);
    m.key.push_back(static_cast<int>(it - m.columns.begin()));
  }
  m.layoutSeed = hashBytes(0x6b6f7276616e3031ULL, signature);
  return m;
}

std::string fieldText(std::string_view raw) {
  std::string bytes(trimmedField(raw));
  std::replace(bytes.begin(), bytes.end(), '\0', ' ');
  return cp874::toUtf8(bytes);
}

namespace {

std::string_view fieldOf(std::string_view record, const Column& c) {
  // The field's bytes as the column's offset and width place them inside the record, deletion mark
  // included.
  return record.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.width));
}

// A text field into COPY's text format; plain ASCII goes as it is.
void appendText(std::string& out, std::string_view raw) {
  std::string_view t = trimmedField(raw);
  // Printable ASCII other than backslash needs neither code page conversion nor COPY escaping;
  // anything else, tabs included, is converted and escaped.
  bool plain = std::all_of(t.begin(), t.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f && ch != '\\'; });
  if (plain)
    out.append(t);
  else
    pg::appendCopyEscaped(out, fieldText(t));
}

}  // namespace

bool appendValue(std::string& out, std::string_view record, const Column& c) {
  std::string_view raw = fieldOf(record, c);
  switch (c.kind()) {
    case Column::Kind::Text: appendText(out, raw); return true;
    case Column::Kind::Number: {
      std::string_view s = trim(raw);
      // A blank number is written as 0 and counts as a valid value.
      if (s.empty()) {
        out += '0';
        return true;
      }
      // Text that is not a plain number, such as the asterisks of an overflow, becomes NULL and is
      // reported as a bad value.
      if (!plainNumber(s)) {
        out += "\\N";
        return false;
      }
      out += s;
      return true;
    }
    case Column::Kind::Date: {
      if (trim(raw).empty()) {
        out += "\\N";
        return true;
      }
      // Only eight digits in year, month, day order are read as a date; any other non-blank text
      // becomes NULL.
      bool digits = raw.size() == 8 && std::all_of(raw.begin(), raw.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
      if (digits) {
        using namespace std::chrono;
        auto num = [&](size_t at, size_t n) {
          int v = 0;
          for (size_t i = at; i < at + n; ++i) v = v * 10 + (raw[i] - '0');
          return v;
        };
        const int y = num(0, 4);
        // year_month_day::ok() rejects impossible dates, so 20240230 gives NULL. Year 0 is refused
        // as well.
        if (y >= 1 && year_month_day{year{y}, month{static_cast<unsigned>(num(4, 2))},
                                     day{static_cast<unsigned>(num(6, 2))}}
                          .ok()) {
          out.append(raw.substr(0, 4)).append("-").append(raw.substr(4, 2)).append("-").append(raw.substr(6, 2));
          return true;
        }
      }
      out += "\\N";
      return false;
    }
    case Column::Kind::Logical: {
      const char ch = raw.empty() ? ' ' : raw[0];
      if (ch == 'T' || ch == 't' || ch == 'Y' || ch == 'y') {
        out += 't';
      } else if (ch == 'F' || ch == 'f' || ch == 'N' || ch == 'n') {
        out += 'f';
      } else {
        out += "\\N";
        // A blank or '?' is an honest NULL and returns true; any other letter, 'X' for example,
        // also writes NULL but returns false.
        return ch == ' ' || ch == '?';
      }
      return true;
    }
  }
  return true;
}

std::string recordKey(const Mirror& m, std::string_view record) {
  std::string key;
  for (size_t i = 0; i < m.key.size(); ++i) {
    std::string_view raw = fieldOf(record, m.columns[static_cast<size_t>(m.key[i])]);
    // A blank first key field gives an empty key, matching keyHash() returning 0 for the same
    // record.
    if (i == 0 && trimmedField(raw).empty()) return {};
    if (i) key += '\t';
    appendText(key, raw);
  }
  return key;
}

uint64_t keyHash(const Mirror& m, std::string_view record) {
  const auto& bytes = textBytes();
  uint64_t h = 0x6b6579ULL;
  for (size_t i = 0; i < m.key.size(); ++i) {
    std::string_view raw = trimmedField(fieldOf(record, m.columns[static_cast<size_t>(m.key[i])]));
    if (i == 0 && raw.empty()) return 0;
    // Wider keys than this hash by their start; equal hashes are compared as texts anyway.
    char buf[256];
    const size_t n = std::min(raw.size(), sizeof buf);
    for (size_t j = 0; j < n; ++j) buf[j] = static_cast<char>(bytes[static_cast<unsigned char>(raw[j])]);
    // Each key field's bytes pass through textBytes(), so bytes that read as the same text hash
    // alike. Adding the field position means the same text in another key field changes the hash.
    h = hashBytes(h, std::string_view(buf, n)) + i;
  }
  // 0 is kept for a blank order key, so a real hash that comes out as 0 is moved to 1.
  return h ? h : 1;
}

// Hashes every byte of the record, so a toggled deletion mark gives a new hash too.
uint64_t recordHash(const Mirror& m, std::string_view record) { return hashBytes(m.layoutSeed, record); }

// The result depends on the order of the hashes folded in, so two records swapping places changes
// a block's hash.
uint64_t foldHash(uint64_t folded, uint64_t next) { return mix(folded ^ (next + 0x9e3779b97f4a7c15ULL)) * 3 + 1; }

}  // namespace korvan::sync
