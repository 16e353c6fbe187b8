#include "app/config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <system_error>

#include "app/paths.h"
#include "platform/ini_file.h"
#include "xbase/text/cp874.h"

namespace korvan {
namespace {

// Where a key's value lives in Settings: a text, or a number read from text.
struct Entry {
  ConfigKey key;
  std::function<std::string*(Settings&)> text;
  std::function<double*(Settings&)> number;
};

bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return low(x) == low(y);
  });
}

const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> t;
    auto text = [&t](const char* sec, std::string key, std::string def, std::string Settings::*m) {
      t.push_back({{sec, std::move(key), std::move(def)}, [m](Settings& s) { return &(s.*m); }, nullptr});
    };
    auto textAt = [&t](const char* sec, std::string key, std::string def,
                       auto Settings::*arr, std::size_t i) {
      t.push_back({{sec, std::move(key), std::move(def)}, [arr, i](Settings& s) { return &(s.*arr)[i]; }, nullptr});
    };
    auto num = [&t](const char* sec, std::string key, std::string def, double Settings::*m) {
      t.push_back({{sec, std::move(key), std::move(def)}, nullptr, [m](Settings& s) { return &(s.*m); }});
    };
    using S = Settings;
    // Data: the company. The address lines and tax number are neutral placeholders.
    text("Data", "Name", TH("บริษัท Korvel จำกัด"), &S::CHLINE);
    text("Data", "Address1", TH("เลขที่ 1 ถนนตัวอย่าง"), &S::CHADDR1);
    text("Data", "Address2", TH("ตำบลตัวอย่าง อำเภอตัวอย่าง"), &S::CHADDR2);
    text("Data", "Address3", TH("จังหวัดตัวอย่าง 10000"), &S::CHADDR3);
    text("Data", "Tax ID", "0000000000000", &S::CHTAXID);
    text("Data", "Branch", "000", &S::CHBRANCH);
    // Font: the screen font, report fonts 1-3, document fonts 4-6, pens, ratio.
    textAt("Font", "Font0", "MS Sans Serif", &S::CFONT, 0);
    textAt("Font", "Width0", "0", &S::CWIDTH, 0);
    textAt("Font", "Height0", "-10", &S::CHEIGHT, 0);
    for (int i = 1; i <= 3; ++i) textAt("Font", "Font" + std::to_string(i), "EucrosiaUPC", &S::CFONT, i);
    for (int i = 1; i <= 3; ++i) textAt("Font", "Width" + std::to_string(i), "0", &S::CWIDTH, i);
    for (int i = 1; i <= 3; ++i) textAt("Font", "Height" + std::to_string(i), "-10", &S::CHEIGHT, i);
    for (int i = 4; i <= 6; ++i) textAt("Font", "Font" + std::to_string(i), "EucrosiaUPC", &S::CFONT, i);
    const char* widths[] = {"8", "16", "24"};
    const char* heights[] = {"30", "50", "80"};
    for (int i = 4; i <= 6; ++i) textAt("Font", "Width" + std::to_string(i), widths[i - 4], &S::CWIDTH, i);
    for (int i = 4; i <= 6; ++i) textAt("Font", "Height" + std::to_string(i), heights[i - 4], &S::CHEIGHT, i);
    const char* pens[] = {"1", "3", "6"};
    for (int i = 1; i <= 3; ++i) textAt("Font", "Pen" + std::to_string(i), pens[i - 1], &S::CPEN, i - 1);
    num("Font", "Ratio", "1.5", &S::NFONTRATIO);
    // Path: Windows-form directories.
    text("Path", "Table", ".\\", &S::CDRV1);
    text("Path", "Exe", ".\\", &S::CDRV2);
    text("Path", "BackUp", "A:\\", &S::CDRV3);
    text("Path", "Work", ".\\WORK\\", &S::CDRV4);
    // Comm: the device link. Device names the serial device when it is not COMn.
    text("Comm", "Port", "1,9600,N,8,1", &S::CCPORT);
    text("Comm", "Indicator", "01234", &S::CINDIC);
    text("Comm", "AggInd", "1234", &S::CINDAGG);
    text("Comm", "Model", "QZ77", &S::CMODEL);
    text("Comm", "Device", "", &S::commDevice);
    // Misc.
    text("Misc", "Sound", "Y", &S::CSYSSOUND);
    text("Misc", "PageL", "60", &S::CPAGEL);
    text("Misc", "Printer", "Y", &S::CPRINTER);
    num("Misc", "Factor", "2.0", &S::CPRNFAC);
    text("Misc", "Feed", "5", &S::CPLENGHT);
    text("Misc", "AutoAdj", "N", &S::CAUTOADJ);
    text("Misc", "Machine", "1", &S::CMACHINE);
    text("Misc", "Moisture", "0", &S::CMOIST);
    // Var: labels and order defaults.
    text("Var", "Subcon", TH("สถานที่ส่ง"), &S::CSUBNAME);
    text("Var", "Remark2", TH("หมายเหตุ"), &S::CREMNAME2);
    text("Var", "Remark3", "", &S::CREMNAME3);
    text("Var", "Remark4", "", &S::CREMNAME4);
    text("Var", "VAT", "7.0", &S::CVATRATE);
    // Macro: expression texts.
    text("Macro", "Var1", "", &S::SVAR1);
    text("Macro", "Var2", "", &S::SVAR2);
    text("Macro", "Var3", "", &S::SVAR3);
    // Set: plant and dosing parameters.
    num("Set", "FlowRate", "1", &S::VFLOWRATE);
    text("Set", "MixType", "11111", &S::VMIXTYPE);
    num("Set", "MixCap", "1", &S::VMIXCAP);
    double S::*mixTm[] = {&S::VMIXTM1, &S::VMIXTM2, &S::VMIXTM3, &S::VMIXTM4};
    double S::*cmpAg[] = {&S::VCMPAG1, &S::VCMPAG2, &S::VCMPAG3, &S::VCMPAG4};
    double S::*cmpCm[] = {&S::VCMPCM1, &S::VCMPCM2, &S::VCMPCM3, &S::VCMPCM4};
    double S::*cmpAd[] = {&S::VCMPAD1, &S::VCMPAD2, &S::VCMPAD3, &S::VCMPAD4};
    for (int i = 0; i < 4; ++i) num("Set", "MixTm" + std::to_string(i + 1), "0", mixTm[i]);
    for (int i = 0; i < 4; ++i) num("Set", "CmpAg" + std::to_string(i + 1), "0", cmpAg[i]);
    for (int i = 0; i < 4; ++i) num("Set", "CmpCm" + std::to_string(i + 1), "0", cmpCm[i]);
    num("Set", "CmpWt1", "0", &S::VCMPWT1);
    num("Set", "CmpWt2", "0", &S::VCMPWT2);
    for (int i = 0; i < 4; ++i) num("Set", "CmpAd" + std::to_string(i + 1), "0", cmpAd[i]);
    const char* parts[] = {"Agg", "Cmt", "Wat", "Add"};
    double S::*mins[] = {&S::VMINAGG, &S::VMINCMT, &S::VMINWAT, &S::VMINADD};
    double S::*tims[] = {&S::VTIMAGG, &S::VTIMCMT, &S::VTIMWAT, &S::VTIMADD};
    double S::*wsts[] = {&S::VWSTAGG, &S::VWSTCMT, &S::VWSTWAT, &S::VWSTADD};
    double S::*dlys[] = {&S::VDLYAGG, &S::VDLYCMT, &S::VDLYWAT, &S::VDLYADD};
    for (int i = 0; i < 4; ++i) num("Set", std::string("Min") + parts[i], "0", mins[i]);
    for (int i = 0; i < 4; ++i) num("Set", std::string("Tim") + parts[i], "0", tims[i]);
    for (int i = 0; i < 4; ++i) num("Set", std::string("Wst") + parts[i], "0", wsts[i]);
    for (int i = 0; i < 4; ++i) num("Set", std::string("Dly") + parts[i], "0", dlys[i]);
    num("Set", "Flasher", "2", &S::VFLASH);
    // Process: device timing.
    num("Process", "Active", "100", &S::VACTIVE);
    num("Process", "Retry", "1", &S::VRETRY);
    num("Process", "Delay", "0.2", &S::VDELAY);
    num("Process", "Slow", "0.4", &S::VSLOW);
    num("Process", "Wait", "0.5", &S::VWAIT);
    text("Process", "Water", "10", &S::VWAT_ADJ);
    return t;
  }();
  return table;
}

const Entry& entry(std::string_view section, std::string_view key) {
  for (const Entry& e : entries())
    if (sameName(e.key.section, section) && sameName(e.key.key, key)) return e;
  throw std::logic_error("unknown configuration key " + std::string(section) + "/" + std::string(key));
}

// `reason` is code page 874 text.
void reportWriteFailure(Dialogs& dialogs, const std::string& VARFILE, const std::string& reason) {
  dialogs.stop(TH("บันทึกแฟ้มกำหนดค่าไม่ได้: ") + VARFILE + "\r\n" + reason + "\r\n" +
                   TH("ค่าที่ตั้งไว้ใช้ได้เฉพาะครั้งนี้ แฟ้มเดิมไม่ถูกแก้ไข"),
               TH("  ส่วนกำหนดค่า"));
}

}  // namespace

const std::vector<ConfigKey>& configKeys() {
  static const std::vector<ConfigKey> keys = [] {
    std::vector<ConfigKey> k;
    for (const Entry& e : entries()) k.push_back(e.key);
    return k;
  }();
  return keys;
}

const std::vector<ConfigKey>& saveIniKeys() {
  static const std::vector<ConfigKey> keys = [] {
    std::vector<std::pair<const char*, std::string>> names;
    for (const char* k : {"Name", "Address1", "Address2", "Address3", "Tax ID", "Branch"}) names.push_back({"Data", k});
    for (int i = 0; i <= 6; ++i)
      for (const char* k : {"Font", "Width", "Height"}) names.push_back({"Font", k + std::to_string(i)});
    for (int i = 1; i <= 3; ++i) names.push_back({"Font", "Pen" + std::to_string(i)});
    for (const char* k : {"Table", "Exe", "BackUp", "Work"}) names.push_back({"Path", k});
    names.push_back({"Comm", "Port"});
    for (const char* k : {"Sound", "PageL", "Printer", "Factor", "Feed", "AutoAdj"}) names.push_back({"Misc", k});
    for (const char* k : {"Subcon", "Remark2", "Remark3", "Remark4", "VAT"}) names.push_back({"Var", k});
    for (const char* k : {"FlowRate", "MixType", "MixCap"}) names.push_back({"Set", k});
    for (const char* k : {"MixTm", "CmpAg", "CmpCm"})
      for (int i = 1; i <= 4; ++i) names.push_back({"Set", k + std::to_string(i)});
    names.push_back({"Set", "CmpWt1"});
    names.push_back({"Set", "CmpWt2"});
    for (int i = 1; i <= 4; ++i) names.push_back({"Set", "CmpAd" + std::to_string(i)});
    for (const char* k : {"Min", "Tim", "Wst", "Dly"})
      for (const char* p : {"Agg", "Cmt", "Wat", "Add"}) names.push_back({"Set", std::string(k) + p});
    names.push_back({"Set", "Flasher"});
    std::vector<ConfigKey> k;
    for (auto& [sec, key] : names) k.push_back(entry(sec, key).key);
    return k;
  }();
  return keys;
}

std::string formatNumber(double value) {
  if (value == 0 || !std::isfinite(value)) return "0";
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string settingText(const Settings& s, std::string_view section, std::string_view key) {
  const Entry& e = entry(section, key);
  Settings& m = const_cast<Settings&>(s);  // the accessors only read here
  return e.text ? *e.text(m) : formatNumber(*e.number(m));
}

void applyClamps(Settings& s) {
  s.VACTIVE = std::max(s.VACTIVE, 100.0);
  s.VRETRY = std::max(s.VRETRY, 1.0);
  s.VDELAY = std::max(s.VDELAY, 0.0);
  s.VSLOW = std::max(s.VSLOW, 0.0);
  s.VWAIT = std::max(s.VWAIT, 0.1);
  s.NFONTRATIO = std::max(1.0, std::fabs(s.NFONTRATIO));
}

namespace {

// Every key into `s` with its default, then the clamps. Each key whose text
// equals its default is set in `file` (the write-back) and named in `written`.
// True when the file's text changed.
bool fillSettings(ini::LoadResult& file, Settings& s, std::vector<std::string>* written) {
  bool changed = false;
  for (const Entry& e : entries()) {
    std::string value = file.file.get(e.key.section, e.key.key).value_or(e.key.defaultText);
    if (value == e.key.defaultText && written) {
      if (file.file.set(e.key.section, e.key.key, value) || !file.exists) changed = true;
      written->push_back(e.key.section + "/" + e.key.key);
    }
    if (e.text)
      *e.text(s) = value;
    else
      *e.number(s) = leadingNumber(value);
  }
  applyClamps(s);
  return changed;
}

}  // namespace

LoadOutcome loadSettings(const std::string& VARFILE, Settings& s, Dialogs& dialogs) {
  LoadOutcome out;
  auto path = mapWindowsPath(VARFILE);
  ini::LoadResult file;
  if (path) file = ini::load(*path);
  out.fileExisted = file.exists;
  out.readFailed = file.exists && !file.readable;
  if (out.readFailed) {
    dialogs.warning(TH("อ่านแฟ้มกำหนดค่าไม่ได้: ") + VARFILE + "\r\n" + cp874::fromUtf8(file.error) + "\r\n" +
                        TH("ใช้ค่าตั้งต้นแทน และไม่เขียนทับแฟ้มนี้"),
                    TH("  ส่วนกำหนดค่า"));
  }

  bool changed = fillSettings(file, s, &out.keysWritten);

  if (changed && !out.readFailed) {
    std::string err = path ? cp874::fromUtf8(ini::save(*path, file.file)) : TH("ไดรฟ์นี้ใช้ไม่ได้ในเครื่องนี้");
    if (!err.empty()) {
      out.writeFailed = true;
      reportWriteFailure(dialogs, VARFILE, err);
    }
  }
  return out;
}

bool readSettings(const std::string& VARFILE, Settings& s) {
  auto path = mapWindowsPath(VARFILE);
  ini::LoadResult file;
  if (path) file = ini::load(*path);
  fillSettings(file, s, nullptr);
  return file.exists && file.readable;
}

bool SAVEINI(const std::string& VARFILE, const Settings& s, Dialogs& dialogs) {
  auto path = mapWindowsPath(VARFILE);
  if (!path) {
    reportWriteFailure(dialogs, VARFILE, TH("ไดรฟ์นี้ใช้ไม่ได้ในเครื่องนี้"));
    return false;
  }
  ini::LoadResult file = ini::load(*path);
  if (file.exists && !file.readable) {
    reportWriteFailure(dialogs, VARFILE, cp874::fromUtf8(file.error));
    return false;
  }
  for (const ConfigKey& k : saveIniKeys()) file.file.set(k.section, k.key, settingText(s, k.section, k.key));
  std::string err = ini::save(*path, file.file);
  if (!err.empty()) {
    reportWriteFailure(dialogs, VARFILE, cp874::fromUtf8(err));
    return false;
  }
  return true;
}

}  // namespace korvan
