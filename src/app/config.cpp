#include "app/config.h"

#include "app/paths.h"
#include "platform/ini_file.h"
#include "xbase/text/cp874.h"

namespace korvan {
namespace {

// `reason` is code page 874 text.
void reportWriteFailure(Dialogs& dialogs, const std::string& VARFILE, const std::string& reason) {
  dialogs.stop(TH("บันทึกแฟ้มกำหนดค่าไม่ได้: ") + VARFILE + "\r\n" + reason + "\r\n" +
                   TH("ค่าที่ตั้งไว้ใช้ได้เฉพาะครั้งนี้ แฟ้มเดิมไม่ถูกแก้ไข"),
               TH("  ส่วนกำหนดค่า"));
}

// Every key into `s` with its default, numbers converted and clamped. Each key whose text
// equals its default is set in `file` (the write-back) and named in `written`.
// True when the file's text changed.
bool fillSettings(const std::string& VARFILE, ini::LoadResult& file, Settings& s,
                  std::vector<std::string>* written) {
  bool changed = false;
  for (const SettingDef& d : settingTable()) {
    const std::string def = settingDefault(d, VARFILE);
    std::string value = file.file.get(d.section, d.key).value_or(def);
    if (value == def && written) {
      if (file.file.set(d.section, d.key, value) || !file.exists) changed = true;
      written->push_back(d.section + "/" + d.key);
    }
    if (d.isNumber())
      setNumberFromText(d, s, value);
    else
      d.text(s) = value;
  }
  return changed;
}

// Replaces the file; false after one stop box when that failed.
bool saveReported(const std::filesystem::path& path, const ini::IniFile& file, const std::string& VARFILE,
                  Dialogs& dialogs) {
  try {
    ini::save(path, file);
    return true;
  } catch (const Error& e) {
    // The configuration reports its own failures: the values stay in force
    // for this run and the operator is told once, at start-up and on saving.
    reportWriteFailure(dialogs, VARFILE, cp874::fromUtf8(e.record().description));
    return false;
  }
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

  bool changed = fillSettings(VARFILE, file, s, &out.keysWritten);

  if (changed && !out.readFailed) {
    if (!path) {
      out.writeFailed = true;
      reportWriteFailure(dialogs, VARFILE, TH("ไดรฟ์นี้ใช้ไม่ได้ในเครื่องนี้"));
    } else {
      out.writeFailed = !saveReported(*path, file.file, VARFILE, dialogs);
    }
  }
  return out;
}

bool readSettings(const std::string& VARFILE, Settings& s) {
  auto path = mapWindowsPath(VARFILE);
  ini::LoadResult file;
  if (path) file = ini::load(*path);
  fillSettings(VARFILE, file, s, nullptr);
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
  for (const SettingDef* d : savedSettings()) file.file.set(d->section, d->key, settingText(*d, s));
  return saveReported(*path, file.file, VARFILE, dialogs);
}

}  // namespace korvan
