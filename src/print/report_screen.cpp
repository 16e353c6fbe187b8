/*
 * Builds the ranges the report's selection dialog asks for, and moves values between the dialog's
 * text and the Report's selection. The constructor chooses the ranges from the report's form.
 * shown and take reach a field's storage through text or day, which point into report.selection(),
 * so each edit changes the very values that open bound for the templates.
 */
#include "print/report_screen.h"

#include <algorithm>
#include <utility>

#include "xbase/expr/value.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::print {

// Any other value after trimming, including an empty one, means preview.
bool withPreview(const std::string& CPRINTER) { return upperCase(trim(CPRINTER)) != "N"; }

std::string blanksRemoved(const std::string& code) {
  std::string out;
  for (char c : code)
    if (c != ' ') out += c;
  return out;
}

ReportScreen::ReportScreen(Report& report, std::string CSUBNAME) : report_(report) {
  const ReportSelection& sel = report.selection();
  // A code field is as wide as the wider of its two present values, which open set to the first
  // and last codes.
  auto width = [](const std::string& a, const std::string& b) { return int(std::max(a.size(), b.size())); };
  if (report.form() == 1) {
    // Characters 4 and 5 of the report code number the code table listed.
    const std::string& code = report.code();
    int table = 0;
    // Digits 4 and 5 give the table number, so a code COD03 gives 3. Non-digits, or a number
    // outside 1 to 6, give 0, meaning no lookup table.
    if (code.size() >= 5 && code[3] >= '0' && code[3] <= '9' && code[4] >= '0' && code[4] <= '9')
      table = (code[3] - '0') * 10 + (code[4] - '0');
    ranges_.push_back({TH("รหัส"), "CCODBEG", "CCODEND", Picture::Code, width(sel.CCODBEG, sel.CCODEND),
                       table >= 1 && table <= 6 ? table : 0});
  } else {
    // The other forms look up company, formula and site codes in tables 1 to 3. Document number
    // and date have fixed widths and no table.
    ranges_.push_back({TH("บริษัท"), "CCODBEG", "CCODEND", Picture::Code, width(sel.CCODBEG, sel.CCODEND), 1});
    ranges_.push_back({TH("สูตรผสม"), "CPROBEG", "CPROEND", Picture::Code, width(sel.CPROBEG, sel.CPROEND), 2});
    ranges_.push_back({CSUBNAME.empty() ? TH("สถานที่ส่ง") : CSUBNAME, "CSUBBEG", "CSUBEND", Picture::Code,
                       width(sel.CSUBBEG, sel.CSUBEND), 3});
    ranges_.push_back({TH("เลขที่"), "CDOCBEG", "CDOCEND", Picture::DocNo, 6, 0});
    ranges_.push_back({TH("วันที่"), "CDAYBEG", "CDAYEND", Picture::Date, 10, 0});
  }
}

const ReportScreen::Range* ReportScreen::range(const std::string& field) const {
  for (const Range& r : ranges_)
    if (r.from == field || r.to == field) return &r;
  return nullptr;
}

std::string* ReportScreen::text(const std::string& field) const {
  ReportSelection& s = report_.selection();
  const std::pair<const char*, std::string*> texts[] = {
      {"CCODBEG", &s.CCODBEG}, {"CCODEND", &s.CCODEND}, {"CPROBEG", &s.CPROBEG}, {"CPROEND", &s.CPROEND},
      {"CSUBBEG", &s.CSUBBEG}, {"CSUBEND", &s.CSUBEND}, {"CDOCBEG", &s.CDOCBEG}, {"CDOCEND", &s.CDOCEND}};
  for (const auto& [name, value] : texts)
    if (field == name) return value;
  return nullptr;
}

xbase::Value* ReportScreen::day(const std::string& field) const {
  ReportSelection& s = report_.selection();
  if (field == "CDAYBEG") return &s.CDAYBEG;
  if (field == "CDAYEND") return &s.CDAYEND;
  return nullptr;
}

std::string ReportScreen::shown(const std::string& field) const {
  if (const std::string* t = text(field)) return trimmed(*t);
  const xbase::Value* d = day(field);
  if (d && d->isDate()) return trimmed(xbase::dtoc(d->day(), xbase::DateSettings{}));
  return {};
}

std::string ReportScreen::codeTyped(const std::string& typed) { return upperCase(trim(typed)); }

void ReportScreen::take(const std::string& field, const std::string& typed) {
  const Range* r = range(field);
  if (!r) return;
  if (r->picture == Picture::Date) {
    const std::int32_t d = xbase::ctod(typed, xbase::DateSettings{});
    *day(field) = xbase::Value::date(d ? d : 0);
    return;
  }
  // A code is upper-cased and padded to the range width, so " ab" at width 4 gives "AB  "; a
  // longer code is kept whole. A document number gets leading zeros, so "42" becomes "000042", and
  // an empty one stays empty.
  std::string v = r->picture == Picture::Code ? codeTyped(typed) : trimmed(typed);
  if (r->picture == Picture::Code) {
    const auto w = static_cast<std::size_t>(r->width);
    if (v.size() < w) v.append(w - v.size(), ' ');
  } else if (!v.empty() && v.size() < 6) {
    // Document numbers are six digits with their leading zeros.
    v.insert(0, 6 - v.size(), '0');
  }
  *text(field) = v;
}

}  // namespace korvan::print
