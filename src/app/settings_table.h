#pragma once
// The one list of the global settings: for each, its section and key in the
// configuration file, its default text, the global name expression texts read
// it by, whether it is held as text or as a (clamped) number, and whether
// SAVEINI writes it. Reading the file, the default write-back, SAVEINI and the
// name bindings are all driven by this list, so a setting is added in one
// place.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"

namespace korvan {

// The lower bound of a number setting, applied when it is read from the file
// and whenever it is assigned by name.
struct Clamp {
  enum Kind { None, AtLeast, AbsoluteAtLeast, Between } kind = None;
  double bound = 0;
  double upper = 0;  // Between only: the largest value
  double apply(double value) const;
};

struct SettingDef {
  std::string section;
  std::string key;
  std::string defaultText;  // code page 874
  // When set, the default depends on where the configuration file lies
  // (VARFILE as given): it replaces defaultText, also for the write-back.
  std::string (*defaultFor)(const std::string& VARFILE) = nullptr;
  std::string global;       // the name expressions read it by; empty: not bound
  bool saved = false;       // SAVEINI writes it
  Clamp clamp;              // numbers only
  // Exactly one of these is set: where the text or the number lives.
  std::function<std::string&(Settings&)> text;
  std::function<double&(Settings&)> number;

  bool isNumber() const { return bool(number); }
};

// Every setting in the order start-up reads them.
const std::vector<SettingDef>& settingTable();
// The default of a setting for the configuration file VARFILE.
std::string settingDefault(const SettingDef& def, const std::string& VARFILE);
// The name of the directory that holds VARFILE (code page 874; empty for the
// root directory or a path that cannot be reached from here).
std::string installationName(const std::string& VARFILE);

// The settings SAVEINI writes, in the order it writes them: the font section
// face by face (Font0 Width0 Height0, Font1 ...), the rest as they are read.
const std::vector<const SettingDef*>& savedSettings();
// The setting of a section and key (names compare without regard to case);
// nullptr when there is none.
const SettingDef* findSetting(std::string_view section, std::string_view key);

// The decimals a number carries in the text it was read from: the digits
// after the point of its leading number ("2.50" -> 2, "1" -> 0, "x" -> 0).
int carriedDecimals(std::string_view text);

// Sets a number setting from a text as start-up does: its leading number,
// clamped, remembering the decimals the text carried. REQUIRES: def.isNumber().
void setNumberFromText(const SettingDef& def, Settings& s, std::string_view text);
// Sets a number setting from a number (an assignment by name, the settings
// dialog): clamped, carrying at least `decimals` decimals. REQUIRES:
// def.isNumber().
void setNumber(const SettingDef& def, Settings& s, double value, int decimals);

// The text SAVEINI writes for a setting: texts as held; numbers in plain
// decimal with as many decimals as the number carries (at least those of the
// text it was read from, more when its value needs them).
std::string settingText(const SettingDef& def, const Settings& s);

// Plain decimal text without blanks with at least `decimals` decimals, and
// more when the value needs them to read back the same: (2.5, 2) -> "2.50",
// (1.25, 0) -> "1.25", (2, 0) -> "2", (0.1+0.2, 0) -> "0.30000000000000004".
// Independent of the process locale.
std::string formatNumber(double value, int decimals = 0);

}  // namespace korvan
