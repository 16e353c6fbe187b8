/*
 * Builds the settings dialog's field table once and edits the shared Settings through it, then
 * writes the configuration file; a second model picks the print fonts. Fields are found by their
 * global name: text() shows a value, leave() checks typed input through take() and stores it in
 * the setting at once, refusal() gives the warning, and close() trims texts, writes the counter
 * only when it changed and calls SAVEINI. FontSelectModel scales heights by NFONTRATIO, falls back
 * to the first installed Thai face, and rewrites the Font keys of the file.
 */
#include "app/varset.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "app/config.h"
#include "app/paths.h"
#include "platform/ini_file.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan {

namespace {

using Kind = VarsetField::Kind;

// Whole kilograms and seconds, as the grid always had them; the additive
// scale weighs fractions of a kilogram, so its compensations and residue
// take two decimals; tolerances are per cent with one decimal; the least
// doses are kilograms with two decimals.
const char* gridPicture(int row, int column) {
  // Rows follow gridRows(): row 5 is the tolerance row, row 6 the least doses, and column 3 is the
  // additives column. Row 0 column 3 gives "999.99" (width 6); row 2 column 0 gives "999" (width
  // 3).
  if (row == 5) return "99.9";
  if (row == 6) return "9999.99";
  if (column == 3 && row <= 1) return "999.99";
  return "999";
}

// CPLENGHT is the only field built with trimmed false, so it keeps its blank-filled form. Grid
// fields go on page 2, labelled "row column", with the picture's length as their width.
std::vector<VarsetField> buildFields() {
  std::vector<VarsetField> f;
  auto add = [&](int page, const std::string& label, const char* global, Kind kind, const char* picture, int width,
                 bool trimmed = true) { f.push_back({page, label, global, kind, picture, width, trimmed}); };
  add(0, TH("ตารางรหัส"), "CDRV1", Kind::Directory, "@!", 60);
  add(0, TH("โปรแกรม"), "CDRV2", Kind::Directory, "@!", 60);
  add(0, TH("สำเนา"), "CDRV3", Kind::Directory, "@!", 60);
  add(0, TH("ทำงาน"), "CDRV4", Kind::Directory, "@!", 60);
  add(0, TH("ตารางพิเศษ"), "CSUBNAME", Kind::Text, "", 60);
  add(0, TH("หมายเหตุ 1"), "CREMNAME2", Kind::Text, "", 60);
  add(0, TH("หมายเหตุ 2"), "CREMNAME3", Kind::Text, "", 60);
  add(0, TH("หมายเหตุ 3"), "CREMNAME4", Kind::Text, "", 60);
  add(1, TH("เลขลำดับ"), "CSNO", Kind::Counter, "99999999", 8);
  add(1, TH("เสียงพูด"), "CSYSSOUND", Kind::YesNo, "!", 1);
  add(1, TH("บรรทัด"), "CPAGEL", Kind::Digits, "99999", 5);
  add(1, "Preview", "CPRINTER", Kind::YesNo, "!", 1);
  add(1, TH("อัตราภาษี"), "CVATRATE", Kind::Digits, "999.99", 6);
  add(1, TH("ปรับอัตโนมัติ"), "CAUTOADJ", Kind::YesNo, "!", 1);
  add(1, TH("ประเภท"), "VMIXTYPE", Kind::Digits, "99999", 5);
  add(1, TH("ขนาด Mixer"), "VMIXCAP", Kind::Number, "99.99", 5);
  add(1, TH("เวลาเปิด 1"), "VMIXTM1", Kind::Number, "999.9", 5);
  add(1, TH("รอเปิด 2"), "VMIXTM2", Kind::Number, "999.9", 5);
  add(1, TH("เปิดปกติ"), "VMIXTM3", Kind::Number, "999.9", 5);
  add(1, TH("เปิดสุดท้าย"), "VMIXTM4", Kind::Number, "999.9", 5);
  add(1, "Com.Port", "CCPORT", Kind::Text, "", 60);
  add(1, "Line Feed", "CPLENGHT", Kind::Digits, "99999", 4, false);
  add(1, "Flow Rate", "VFLOWRATE", Kind::Number, "999.999", 7);
  add(1, "Flasher", "VFLASH", Kind::Number, "999.9", 5);
  const std::vector<std::string> columns = SettingsDialogModel::gridColumns();
  const std::vector<std::string> rows = SettingsDialogModel::gridRows();
  // Each global of a cell becomes its own field: row 0 gives 4, 4, 2 and 4 fields per column, and
  // every later row gives one per column.
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    std::vector<std::vector<std::string>> cells = SettingsDialogModel::gridCell(r);
    for (size_t c = 0; c < cells.size(); ++c) {
      const char* picture = gridPicture(r, static_cast<int>(c));
      for (const std::string& g : cells[c])
        f.push_back({2, rows[r] + " " + columns[c], g, Kind::Number, picture, static_cast<int>(std::strlen(picture)), true});
    }
  }
  return f;
}

// A linear search of settingTable(); nullptr when no definition has that name, which text() shows
// as empty and take() refuses.
const SettingDef* byGlobal(const std::string& global) {
  for (const SettingDef& d : settingTable())
    if (d.global == global) return &d;
  return nullptr;
}

// Only lengthens: a text already longer than `width` comes back whole, not cut.
std::string padded(std::string s, int width) {
  if (static_cast<int>(s.size()) < width) s.resize(static_cast<size_t>(width), ' ');
  return s;
}

// Digits, at most one point, no more digits before and after it than the
// picture has ("999.9": 3 and 1). Blanks around are allowed.
bool fitsPicture(const std::string& typed, const std::string& picture) {
  // For "999.9": intMax 3, decMax 1; " 12.5 " passes, "12." passes with an empty fraction, "1234"
  // fails. With "999" any point fails because decMax is 0. A sign is never a digit, so negatives
  // fail. An empty entry passes because both parts are empty.
  const std::string t = trimmed(typed);
  const size_t pp = picture.find('.');
  const size_t intMax = pp == std::string::npos ? picture.size() : pp;
  const size_t decMax = pp == std::string::npos ? 0 : picture.size() - pp - 1;
  const size_t tp = t.find('.');
  const std::string ip = t.substr(0, tp), dp = tp == std::string::npos ? "" : t.substr(tp + 1);
  auto digits = [](const std::string& s) {
    for (char c : s)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
  };
  return digits(ip) && digits(dp) && ip.size() <= intMax && dp.size() <= decMax &&
         (tp == std::string::npos || decMax > 0);
}

}  // namespace

// Built on the first call and kept for the program's life, so the pointers field() returns stay
// valid.
const std::vector<VarsetField>& SettingsDialogModel::fields() {
  static const std::vector<VarsetField> f = buildFields();
  return f;
}

const VarsetField* SettingsDialogModel::field(const std::string& global) {
  for (const VarsetField& f : fields())
    if (f.global == global) return &f;
  return nullptr;
}

const std::string& SettingsDialogModel::title() { return TH("  ส่วนการกำหนดค่าตัวแปรต่างๆ"); }
std::vector<std::string> SettingsDialogModel::tabs() { return {"&Path", "&Misc.", "&Setting"}; }
const std::string& SettingsDialogModel::okLabel() { return TH("&ตกลง"); }

std::vector<std::string> SettingsDialogModel::gridColumns() {
  return {TH("หิน/ทราย"), TH("ปูนซีเมนต์"), TH("น้ำ"), TH("น้ำยา")};
}
std::vector<std::string> SettingsDialogModel::gridRows() {
  return {TH("ค่าชดเชย"), TH("นน.ค้าง"), TH("หน่วง"), TH("รอนิ่ง"), TH("ปล่อย"), TH("เกณฑ์ %"), TH("ชั่งต่ำสุด")};
}
std::vector<std::vector<std::string>> SettingsDialogModel::gridCell(int row) {
  if (row == 0)
    return {{"VCMPAG1", "VCMPAG2", "VCMPAG3", "VCMPAG4"},
            {"VCMPCM1", "VCMPCM2", "VCMPCM3", "VCMPCM4"},
            {"VCMPWT1", "VCMPWT2"},
            {"VCMPAD1", "VCMPAD2", "VCMPAD3", "VCMPAD4"}};
  static const char* prefixes[] = {"", "VMIN", "VTIM", "VWST", "VDLY", "VTOL", "VLOW"};
  const std::string p = prefixes[row];
  return {{p + "AGG"}, {p + "CMT"}, {p + "WAT"}, {p + "ADD"}};
}

// The counter is read once here. Without a source, or when read() fails, counter_ and counterRead_
// both stay 0, so counterChanged() is false until the user types a number.
SettingsDialogModel::SettingsDialogModel(Settings& s, std::string VARFILE, Dialogs& dialogs, DocumentCounter* counter)
    : s_(s), VARFILE_(std::move(VARFILE)), dialogs_(dialogs), counterSource_(counter) {
  if (counterSource_) {
    if (std::optional<double> n = counterSource_->read()) {
      counter_ = counterRead_ = *n;
      counterReadable_ = true;
    }
  }
  // The indicator list is left as it is: positions past its end already
  // count as indicators without an address, and blank-filling it would
  // rewrite a line of the file the user never touched.
}

// An unknown global, or one with no SettingDef, shows as empty. The counter comes from the model,
// not from Settings.
std::string SettingsDialogModel::text(const std::string& global) const {
  const VarsetField* f = field(global);
  if (!f) return {};
  if (f->kind == Kind::Counter) return formatNumber(counter_);
  const SettingDef* d = byGlobal(global);
  if (!d) return {};
  if (d->isNumber()) return formatNumber(d->number(s_), 0);
  return padded(d->text(s_), f->width);
}

std::string SettingsDialogModel::refusal(const VarsetField& f) {
  switch (f.kind) {
    case Kind::Directory: return TH("กรุณาระบุไดเรกทอรีให้ลงท้ายด้วยเครื่องหมาย \\ (หรือ / ของเครื่องนี้)");
    case Kind::YesNo: return TH("กรุณาระบุ Y (ใช่) หรือ N (ไม่ใช่)");
    case Kind::Text: return {};
    default: return TH("กรุณาระบุตัวเลขตามรูปแบบ ") + f.picture;
  }
}

// An unknown global is refused without a message. Text fields never fail in take(), so refusal()
// has nothing to say for them.
bool SettingsDialogModel::leave(const std::string& global, const std::string& typed) {
  const VarsetField* f = field(global);
  if (!f) return false;
  if (take(*f, typed)) return true;
  // Refused: the operator is told what the field takes; it keeps the focus.
  if (const std::string why = refusal(*f); !why.empty()) dialogs_.warning(why, title());
  return false;
}

// The counter is handled first because it has no SettingDef; it stays in the model until close().
bool SettingsDialogModel::take(const VarsetField& field, const std::string& typed) {
  const VarsetField* f = &field;
  const std::string& global = f->global;
  if (f->kind == Kind::Counter) {
    if (!fitsPicture(typed, f->picture)) return false;
    counter_ = std::strtod(trimmed(typed).c_str(), nullptr);
    return true;
  }
  const SettingDef* d = byGlobal(global);
  if (!d) return false;
  switch (f->kind) {
    case Kind::Directory: {
      // "c:\data" becomes "C:\DATA" and is refused for its missing trailing "\"; "c:\data\" is
      // stored as "C:\DATA\". A path that starts with "/" keeps its case and may end with "/" or
      // "\".
      std::string v = trimmed(typed);
      // A directory in this system's form ("/srv/plant/", as korvan-admin
      // writes it) names case-sensitive directories and ends with its own
      // separator: kept as typed. Windows-form directories are upper case.
      const bool native = !v.empty() && v.front() == '/';
      if (!native) v = upperCase(v);
      if (v.empty() || (v.back() != '\\' && !(native && v.back() == '/'))) return false;
      d->text(s_) = v;
      return true;
    }
    case Kind::YesNo: {
      std::string v = trimmed(typed);
      // "y" is stored as "Y"; "yes" is refused by its length.
      if (v.size() != 1) return false;
      const char c = upperAscii(v[0]);
      if (c != 'Y' && c != 'N') return false;
      d->text(s_) = std::string(1, c);
      return true;
    }
    // Trimmed fields store the trimmed text. CPLENGHT is cut to width 4 and blank-filled, so "12"
    // is stored as "12  ".
    case Kind::Digits:
      if (!fitsPicture(typed, f->picture)) return false;
      d->text(s_) = f->trimmed ? trimmed(typed) : padded(typed.substr(0, static_cast<size_t>(f->width)), f->width);
      return true;
    case Kind::Number: {
      if (!fitsPicture(typed, f->picture)) return false;
      const std::string t = trimmed(typed);
      // fitsPicture has already allowed only digits and at most one point, so strtod reads the
      // whole trimmed text.
      setNumber(*d, s_, std::strtod(t.c_str(), nullptr), carriedDecimals(t));
      return true;
    }
    case Kind::Text:
      d->text(s_) = f->trimmed ? trimmed(typed) : typed;
      return true;
    // Listed so the switch covers every Kind; it falls through to the refusal below.
    case Kind::Counter: break;
  }
  return false;
}

// The counter and untrimmed fields are skipped, and number settings are not texts, so they are
// left as they are. A failed counter write does not change the result, which is SAVEINI's alone.
bool SettingsDialogModel::close() {
  for (const VarsetField& f : fields()) {
    if (!f.trimmed || f.kind == Kind::Counter) continue;
    const SettingDef* d = byGlobal(f.global);
    if (d && !d->isNumber()) d->text(s_) = trimmed(d->text(s_));
  }
  // Writing back a number read when the dialog opened would hand out again
  // the numbers other computers took meanwhile: only a number the user
  // changed is written.
  if (counterSource_ && counterChanged()) counterSource_->write(counter_);
  return SAVEINI(VARFILE_, s_, dialogs_);
}

FontSelectModel::FontSelectModel(Settings& s, std::string VARFILE, int n, std::vector<std::string> installedThai)
    : s_(s), VARFILE_(std::move(VARFILE)), n_(n), installed_(std::move(installedThai)) {}

// An NFONTRATIO below 1, including 0 or a negative value, counts as 1, so there is no division by
// zero. CHEIGHT "-25" with ratio 2 gives 25 / 2 = 12.5, truncated to 12.
FontChoice FontSelectModel::preset() const {
  FontChoice c;
  c.face = s_.CFONT[static_cast<size_t>(n_)];
  const double ratio = s_.NFONTRATIO >= 1 ? s_.NFONTRATIO : 1;
  c.height = static_cast<int>(std::trunc(std::fabs(std::strtod(s_.CHEIGHT[static_cast<size_t>(n_)].c_str(), nullptr)) / ratio));
  c.width = static_cast<int>(std::fabs(std::strtod(s_.CWIDTH[static_cast<size_t>(n_)].c_str(), nullptr)));
  return c;
}

// A case-insensitive match returns the installed spelling. With no match the first installed face
// is used; with an empty list, the configured name trimmed.
std::string FontSelectModel::drawingFace() const {
  const std::string face = trimmed(s_.CFONT[static_cast<size_t>(n_)]);
  for (const std::string& f : installed_)
    if (strcasecmp(f.c_str(), face.c_str()) == 0) return f;
  return installed_.empty() ? face : installed_.front();
}

// Empty whenever drawingFace() matches the configured name ignoring case, which includes an empty
// installed list.
std::string FontSelectModel::fallbackNote() const {
  const std::string face = trimmed(s_.CFONT[static_cast<size_t>(n_)]);
  const std::string used = drawingFace();
  if (strcasecmp(used.c_str(), face.c_str()) == 0) return {};
  return TH("ไม่มีแบบอักษร ") + face + TH(" ในเครื่องนี้ จึงใช้ ") + used + TH(" แทน");
}

// A cancel or a zero height leaves the settings alone, but the Font keys are still written. Height
// 12 with ratio 2 is stored as "-24", and preset() turns that back into 12. The width is stored
// positive.
void FontSelectModel::choose(const std::optional<FontChoice>& chosen) {
  const size_t n = static_cast<size_t>(n_);
  if (chosen && chosen->height != 0) {
    const double ratio = s_.NFONTRATIO >= 1 ? s_.NFONTRATIO : 1;
    // The dialog opens on the face that stands in for a configured one that
    // is not installed here; confirming it keeps the configured name, so
    // that the file still names the plant's face on the computers that have it.
    const bool standIn = !fallbackNote().empty() && strcasecmp(chosen->face.c_str(), drawingFace().c_str()) == 0;
    s_.CHEIGHT[n] = formatNumber(-std::abs(chosen->height) * ratio, 0);
    s_.CWIDTH[n] = std::to_string(std::abs(chosen->width));
    if (!standIn) s_.CFONT[n] = chosen->face;
  }
  // Nothing is written when the path cannot be mapped, or when a file exists but cannot be read.
  // Only entries 1 to 6 of the font arrays are written.
  std::optional<std::filesystem::path> path = mapWindowsPath(VARFILE_);
  if (!path) return;
  ini::LoadResult file = ini::load(*path);
  if (file.exists && !file.readable) return;
  for (int i = 1; i <= 6; ++i) {
    const size_t k = static_cast<size_t>(i);
    file.file.set("Font", "Font" + std::to_string(i), s_.CFONT[k]);
    file.file.set("Font", "Width" + std::to_string(i), s_.CWIDTH[k]);
    file.file.set("Font", "Height" + std::to_string(i), s_.CHEIGHT[k]);
  }
  ini::save(*path, file.file);
}

// n up to 3 gets the first label with n; above that, the second label with n - 3, so n = 5 gives
// the second label with 2.
std::string fontMenuEntry(int n) {
  return (n <= 3 ? TH("อักษรรายงาน ") : TH("อักษรเอกสาร ")) + std::to_string(n <= 3 ? n : n - 3);
}

}  // namespace korvan
