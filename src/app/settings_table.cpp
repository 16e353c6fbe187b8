/*
 * Builds, once, the table describing every configuration key: its section, key, default text, the
 * global name texts use, whether SAVEINI writes it, and either a text accessor or a clamped number
 * accessor into Settings. The rest of the code works from that table. findSetting looks keys up.
 * setNumber and setNumberFromText clamp a number and record its decimals in Settings::decimals,
 * and settingText and formatNumber give the text back with at least those decimals. savedSettings
 * fixes SAVEINI's order, and installationName computes the plant's default from the configuration
 * path.
 */
#include "app/settings_table.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>

#include <filesystem>
#include <optional>

#include "app/paths.h"
#include "xbase/text/cp874.h"
#include "platform/strings.h"
#include "xbase/text/number.h"

namespace korvan {

// AtLeast raises a value to bound (Active 50 gives 100). AbsoluteAtLeast drops the sign first
// (Ratio -0.5 gives 1, -2 gives 2). Between pins both ends (Wait 9 gives 5).
double Clamp::apply(double value) const {
  switch (kind) {
    case None: return value;
    case AtLeast: return std::max(value, bound);
    case AbsoluteAtLeast: return std::max(bound, std::fabs(value));
    case Between: return std::clamp(value, bound, upper);
  }
  // Reached only for a kind outside the enum; the value then passes unchanged.
  return value;
}

namespace {

std::vector<SettingDef> buildTable() {
  std::vector<SettingDef> t;
  using S = Settings;
  // A text setting carries an accessor that returns a reference into Settings, so reading and
  // writing go through the same function.
  auto text = [&t](const char* sec, std::string key, std::string def, std::string global, bool saved,
                   std::function<std::string&(Settings&)> where) {
    SettingDef d;
    d.section = sec, d.key = std::move(key), d.defaultText = std::move(def), d.global = std::move(global);
    d.saved = saved, d.text = std::move(where);
    t.push_back(std::move(d));
  };
  // Wraps a member pointer into such an accessor; because the pointer is captured, the accessor
  // works on any Settings object.
  auto member = [](std::string S::*m) { return [m](Settings& s) -> std::string& { return s.*m; }; };
  // Does the same for an element of an array member, capturing the array pointer and the index.
  auto textAt = [&text](const char* sec, std::string key, std::string def, std::string global, bool saved,
                        auto S::*arr, std::size_t i) {
    text(sec, std::move(key), std::move(def), std::move(global), saved,
         [arr, i](Settings& s) -> std::string& { return (s.*arr)[i]; });
  };
  auto num = [&t](const char* sec, std::string key, std::string def, std::string global, bool saved,
                  double S::*m, Clamp clamp = {}) {
    SettingDef d;
    d.section = sec, d.key = std::move(key), d.defaultText = std::move(def), d.global = std::move(global);
    d.saved = saved, d.clamp = clamp;
    d.number = [m](Settings& s) -> double& { return s.*m; };
    t.push_back(std::move(d));
  };
  const bool saved = true, kept = false;  // kept: SAVEINI leaves the key as the file has it
  // n("Font", 2) gives "Font2"; the same helper builds both keys and globals.
  auto n = [](const char* stem, int i) { return stem + std::to_string(i); };

  // Data: the company. The address lines and tax number are neutral placeholders.
  text("Data", "Name", TH("บริษัท Korvel จำกัด"), "CHLINE", saved, member(&S::CHLINE));
  text("Data", "Address1", TH("เลขที่ 1 ถนนตัวอย่าง"), "CHADDR1", saved, member(&S::CHADDR1));
  text("Data", "Address2", TH("ตำบลตัวอย่าง อำเภอตัวอย่าง"), "CHADDR2", saved, member(&S::CHADDR2));
  text("Data", "Address3", TH("จังหวัดตัวอย่าง 10000"), "CHADDR3", saved, member(&S::CHADDR3));
  text("Data", "Tax ID", "0000000000000", "CHTAXID", saved, member(&S::CHTAXID));
  text("Data", "Branch", "000", "CHBRANCH", saved, member(&S::CHBRANCH));
  // Font: the screen font, report fonts 1-3, document fonts 4-6, pens, ratio.
  textAt("Font", "Font0", "MS Sans Serif", "CFONT0", saved, &S::CFONT, 0);
  textAt("Font", "Width0", "0", "CWIDTH0", saved, &S::CWIDTH, 0);
  textAt("Font", "Height0", "-10", "CHEIGHT0", saved, &S::CHEIGHT, 0);
  // Indices 1..3 are the report fonts and 4..6 the document fonts. The digit in the global equals
  // the array index, so CFONT4 is CFONT[4].
  for (int i = 1; i <= 3; ++i) textAt("Font", n("Font", i), "EucrosiaUPC", n("CFONT", i), saved, &S::CFONT, i);
  for (int i = 1; i <= 3; ++i) textAt("Font", n("Width", i), "0", n("CWIDTH", i), saved, &S::CWIDTH, i);
  for (int i = 1; i <= 3; ++i) textAt("Font", n("Height", i), "-10", n("CHEIGHT", i), saved, &S::CHEIGHT, i);
  for (int i = 4; i <= 6; ++i) textAt("Font", n("Font", i), "EucrosiaUPC", n("CFONT", i), saved, &S::CFONT, i);
  const char* widths[] = {"8", "16", "24"};
  const char* heights[] = {"30", "50", "80"};
  // widths[i - 4] maps indices 4..6 onto 0..2, so Width5 defaults to "16".
  for (int i = 4; i <= 6; ++i) textAt("Font", n("Width", i), widths[i - 4], n("CWIDTH", i), saved, &S::CWIDTH, i);
  for (int i = 4; i <= 6; ++i)
    textAt("Font", n("Height", i), heights[i - 4], n("CHEIGHT", i), saved, &S::CHEIGHT, i);
  const char* pens[] = {"1", "3", "6"};
  // Pens are numbered from 1 in keys and globals but stored from index 0: Pen2 is CPEN[1], with
  // default "3".
  for (int i = 1; i <= 3; ++i) textAt("Font", n("Pen", i), pens[i - 1], n("CPEN", i), saved, &S::CPEN, i - 1);
  num("Font", "Ratio", "1.5", "NFONTRATIO", kept, &S::NFONTRATIO, {Clamp::AbsoluteAtLeast, 1});
  // Path: Windows-form directories.
  text("Path", "Table", ".\\", "CDRV1", saved, member(&S::CDRV1));
  text("Path", "Exe", ".\\", "CDRV2", saved, member(&S::CDRV2));
  // mapWindowsPath refuses this drive-letter default, so the backup directory maps to nothing
  // until the file names another.
  text("Path", "BackUp", "A:\\", "CDRV3", saved, member(&S::CDRV3));
  text("Path", "Work", ".\\WORK\\", "CDRV4", saved, member(&S::CDRV4));
  // Comm: the device link. Device names the serial device when it is not
  // the platform's device of the COM port digit; no expression reads it.
  text("Comm", "Port", "1,9600,N,8,1", "CCPORT", saved, member(&S::CCPORT));
  text("Comm", "Indicator", "01234", "CINDIC", kept, member(&S::CINDIC));
  text("Comm", "AggInd", "1234", "CINDAGG", kept, member(&S::CINDAGG));
  text("Comm", "Model", "QZ77", "CMODEL", kept, member(&S::CMODEL));
  text("Comm", "Device", "", "", kept, member(&S::commDevice));
  // Misc.
  text("Misc", "Sound", "Y", "CSYSSOUND", saved, member(&S::CSYSSOUND));
  text("Misc", "PageL", "60", "CPAGEL", saved, member(&S::CPAGEL));
  text("Misc", "Printer", "Y", "CPRINTER", saved, member(&S::CPRINTER));
  num("Misc", "Factor", "2.0", "CPRNFAC", saved, &S::CPRNFAC);
  text("Misc", "Feed", "5", "CPLENGHT", saved, member(&S::CPLENGHT));
  text("Misc", "AutoAdj", "N", "CAUTOADJ", saved, member(&S::CAUTOADJ));
  text("Misc", "Machine", "1", "CMACHINE", kept, member(&S::CMACHINE));
  text("Misc", "Moisture", "0", "CMOIST", kept, member(&S::CMOIST));
  // The plant's name in the group's database; by default the installation
  // directory's name, which the write-back then fixes in the file, so that a
  // directory renamed later does not make the plant a new one.
  text("Misc", "Plant", "", "CPLANT", kept, member(&S::CPLANT));
  // defaultFor takes the place of defaultText; settingDefault calls it with the configuration
  // path.
  t.back().defaultFor = installationName;
  // Var: labels and order defaults.
  text("Var", "Subcon", TH("สถานที่ส่ง"), "CSUBNAME", saved, member(&S::CSUBNAME));
  text("Var", "Remark2", TH("หมายเหตุ"), "CREMNAME2", saved, member(&S::CREMNAME2));
  text("Var", "Remark3", "", "CREMNAME3", saved, member(&S::CREMNAME3));
  text("Var", "Remark4", "", "CREMNAME4", saved, member(&S::CREMNAME4));
  text("Var", "VAT", "7.0", "CVATRATE", saved, member(&S::CVATRATE));
  // Macro: expression texts, changed only by editing the file.
  text("Macro", "Var1", "", "SVAR1", kept, member(&S::SVAR1));
  text("Macro", "Var2", "", "SVAR2", kept, member(&S::SVAR2));
  text("Macro", "Var3", "", "SVAR3", kept, member(&S::SVAR3));
  // Set: plant and dosing parameters.
  num("Set", "FlowRate", "1", "VFLOWRATE", saved, &S::VFLOWRATE);
  text("Set", "MixType", "11111", "VMIXTYPE", saved, member(&S::VMIXTYPE));
  num("Set", "MixCap", "1", "VMIXCAP", saved, &S::VMIXCAP);
  double S::*mixTm[] = {&S::VMIXTM1, &S::VMIXTM2, &S::VMIXTM3, &S::VMIXTM4};
  double S::*cmpAg[] = {&S::VCMPAG1, &S::VCMPAG2, &S::VCMPAG3, &S::VCMPAG4};
  double S::*cmpCm[] = {&S::VCMPCM1, &S::VCMPCM2, &S::VCMPCM3, &S::VCMPCM4};
  double S::*cmpAd[] = {&S::VCMPAD1, &S::VCMPAD2, &S::VCMPAD3, &S::VCMPAD4};
  for (int i = 1; i <= 4; ++i) num("Set", n("MixTm", i), "0", n("VMIXTM", i), saved, mixTm[i - 1]);
  for (int i = 1; i <= 4; ++i) num("Set", n("CmpAg", i), "0", n("VCMPAG", i), saved, cmpAg[i - 1]);
  for (int i = 1; i <= 4; ++i) num("Set", n("CmpCm", i), "0", n("VCMPCM", i), saved, cmpCm[i - 1]);
  num("Set", "CmpWt1", "0", "VCMPWT1", saved, &S::VCMPWT1);
  num("Set", "CmpWt2", "0", "VCMPWT2", saved, &S::VCMPWT2);
  for (int i = 1; i <= 4; ++i) num("Set", n("CmpAd", i), "0", n("VCMPAD", i), saved, cmpAd[i - 1]);
  // Each part holds the key stem and global stem of one material, so each of Min, Tim, Wst and Dly
  // yields four settings: MinAgg is VMINAGG.
  struct Part {
    const char *key, *global;
    double S::*min, S::*tim, S::*wst, S::*dly;
  } parts[] = {
      {"Agg", "AGG", &S::VMINAGG, &S::VTIMAGG, &S::VWSTAGG, &S::VDLYAGG},
      {"Cmt", "CMT", &S::VMINCMT, &S::VTIMCMT, &S::VWSTCMT, &S::VDLYCMT},
      {"Wat", "WAT", &S::VMINWAT, &S::VTIMWAT, &S::VWSTWAT, &S::VDLYWAT},
      {"Add", "ADD", &S::VMINADD, &S::VTIMADD, &S::VWSTADD, &S::VDLYADD},
  };
  // The four loops run one after another, so the table lists MinAgg..MinAdd before TimAgg, and
  // SAVEINI keeps that order within [Set].
  for (const Part& p : parts) num("Set", std::string("Min") + p.key, "0", std::string("VMIN") + p.global, saved, p.min);
  for (const Part& p : parts) num("Set", std::string("Tim") + p.key, "0", std::string("VTIM") + p.global, saved, p.tim);
  for (const Part& p : parts) num("Set", std::string("Wst") + p.key, "0", std::string("VWST") + p.global, saved, p.wst);
  for (const Part& p : parts) num("Set", std::string("Dly") + p.key, "0", std::string("VDLY") + p.global, saved, p.dly);
  num("Set", "Flasher", "2", "VFLASH", saved, &S::VFLASH);
  // Batch tolerances (per cent, ASTM C94) and the least dose of each scale.
  const std::pair<double S::*, const char*> tolerances[] = {
      {&S::VTOLAGG, "2"}, {&S::VTOLCMT, "1"}, {&S::VTOLWAT, "1.5"}, {&S::VTOLADD, "3"}};
  double S::*lows[] = {&S::VLOWAGG, &S::VLOWCMT, &S::VLOWWAT, &S::VLOWADD};
  // tolerances[i] lines up with parts[i], so TolWat defaults to "1.5" and is VTOLWAT; a negative
  // tolerance or least dose becomes 0.
  for (int i = 0; i < 4; ++i) {
    const Part& p = parts[i];
    num("Set", std::string("Tol") + p.key, tolerances[i].second, std::string("VTOL") + p.global, saved,
        tolerances[i].first, {Clamp::AtLeast, 0});
  }
  for (int i = 0; i < 4; ++i)
    num("Set", std::string("Low") + parts[i].key, "0", std::string("VLOW") + parts[i].global, saved, lows[i],
        {Clamp::AtLeast, 0});
  // Process: device timing, changed only by editing the file.
  num("Process", "Active", "100", "VACTIVE", kept, &S::VACTIVE, {Clamp::AtLeast, 100});
  num("Process", "Retry", "1", "VRETRY", kept, &S::VRETRY, {Clamp::AtLeast, 1});
  num("Process", "Delay", "0.2", "VDELAY", kept, &S::VDELAY, {Clamp::AtLeast, 0});
  num("Process", "Slow", "0.4", "VSLOW", kept, &S::VSLOW, {Clamp::AtLeast, 0});
  // An answer never takes seconds; a longer wait would only hold a run
  // that is asked to stop.
  num("Process", "Wait", "0.5", "VWAIT", kept, &S::VWAIT, {Clamp::Between, 0.1, 5});
  text("Process", "Water", "10", "VWAT_ADJ", kept, member(&S::VWAT_ADJ));
  // This check runs only in builds without NDEBUG. setNumber and settingText choose their path by
  // which accessor is set, so each entry must have exactly one.
  for (const SettingDef& d : t) assert(bool(d.text) != bool(d.number) && "a setting is a text or a number");
  return t;
}

// Where a setting stands in SAVEINI's order within its section: the font
// section goes face by face (Font1 Width1 Height1 before Font2), the pens
// after the faces; every other section keeps the order it is read in.
int saveGroup(const SettingDef& d) {
  // Every non-font section gets group 0, and stable_sort keeps those entries in table order.
  if (!equalsNoCase(d.section, "Font")) return 0;
  // Pens get group 8, which follows every face digit 0..6.
  if (d.key.rfind("Pen", 0) == 0) return 8;
  // The key's last character is the face digit: Font3, Width3 and Height3 all get 3 and are
  // written together. Ratio is kept, so it never reaches this sort.
  return d.key.back() - '0';
}

}  // namespace

const std::vector<SettingDef>& settingTable() {
  // Built once, on the first call, and never changed afterwards, so the pointers that
  // savedSettings and findSetting hand out stay valid for the whole run.
  static const std::vector<SettingDef> table = buildTable();
  return table;
}

const std::vector<const SettingDef*>& savedSettings() {
  static const std::vector<const SettingDef*> list = [] {
    const auto& table = settingTable();
    // Sections in the order they are read, then the group within the section.
    auto rank = [&table](const SettingDef* d) {
      std::size_t section = 0;
      while (table[section].section != d->section) ++section;
      return std::pair(section, saveGroup(*d));
    };
    std::vector<const SettingDef*> l;
    for (const SettingDef& d : table)
      if (d.saved) l.push_back(&d);
    // stable_sort keeps table order among equal ranks, so Font0, Width0 and Height0 stay in the
    // order they were added.
    std::stable_sort(l.begin(), l.end(), [&](const SettingDef* a, const SettingDef* b) { return rank(a) < rank(b); });
    return l;
  }();
  return list;
}

std::string settingDefault(const SettingDef& def, const std::string& VARFILE) {
  // Only the Plant entry sets defaultFor; every other setting defaults to its fixed text.
  return def.defaultFor ? def.defaultFor(VARFILE) : def.defaultText;
}

std::string installationName(const std::string& VARFILE) {
  std::optional<std::filesystem::path> path = mapWindowsPath(VARFILE);
  if (!path) return {};
  std::error_code ec;
  // absolute resolves a relative path against the current directory. Normalising and taking the
  // parent gives the directory that holds the configuration: "./PLANT1/SETUP.INI" run from /opt
  // gives "PLANT1".
  std::filesystem::path dir = std::filesystem::absolute(*path, ec).lexically_normal().parent_path();
  // A failing path gives the empty name instead of throwing, because the error_code overload is
  // used.
  if (ec) return {};
  return cp874::fromUtf8(dir.filename().string());
}

const SettingDef* findSetting(std::string_view section, std::string_view key) {
  for (const SettingDef& d : settingTable())
    if (equalsNoCase(d.section, section) && equalsNoCase(d.key, key)) return &d;
  return nullptr;
}

// Counts the digits after the point of the leading number: " 2.50 kg" gives 2, ".5" gives 1, and
// "-3." and "1e5" give 0.
int carriedDecimals(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i >= text.size() || text[i] != '.') return 0;
  int decimals = 0;
  for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++decimals;
  return decimals;
}

void setNumber(const SettingDef& def, Settings& s, double value, int decimals) {
  assert(def.isNumber());
  // The value is clamped before it is stored, so a number read from the file and one assigned by a
  // text obey the same bound.
  def.number(s) = def.clamp.apply(value);
  // Negative decimals are stored as 0. The entry is keyed by the global name, or by the key when a
  // setting has no global.
  s.decimals[def.global.empty() ? def.key : def.global] = std::max(decimals, 0);
}

void setNumberFromText(const SettingDef& def, Settings& s, std::string_view text) {
  // The text "2.50" stores 2.5 with decimals 2.
  setNumber(def, s, leadingNumber(text), carriedDecimals(text));
}

std::string formatNumber(double value, int decimals) {
  // Zero, negative zero, NaN and infinities all print as "0".
  if (!std::isfinite(value) || value == 0) value = 0;  // no "-0", no "inf"
  char buf[400];
  // The shortest text that reads back as the same number...
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string_view shortest(buf, std::size_t(r.ptr - buf));
  auto point = shortest.find('.');
  int needed = point == std::string_view::npos ? 0 : int(shortest.size() - point - 1);
  // A shortest form with enough decimals is kept whole, so digits are never cut:
  // formatNumber(2.125, 1) gives "2.125".
  if (needed >= decimals) return std::string(shortest);
  // ...padded to the decimals the number carries.
  decimals = std::min(decimals, 60);
  r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

std::string settingText(const SettingDef& def, const Settings& s) {
  Settings& m = const_cast<Settings&>(s);  // the accessors only read here
  if (def.text) return def.text(m);
  auto it = s.decimals.find(def.global.empty() ? def.key : def.global);
  // A number with no decimals entry prints in its shortest form, so MixCap 1 gives "1".
  return formatNumber(def.number(m), it == s.decimals.end() ? 0 : it->second);
}

}  // namespace korvan
