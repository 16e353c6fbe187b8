#pragma once
// The configuration file: every key read at start-up with its default, the
// default write-back, the conversions and clamps, and SAVEINI.
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"
#include "xbase/text/number.h"

namespace korvan {

// One key of the configuration file as start-up reads it.
struct ConfigKey {
  std::string section;
  std::string key;
  std::string defaultText;  // code page 874
};

// Every key in the order start-up reads it.
const std::vector<ConfigKey>& configKeys();
// The keys SAVEINI writes, in its order.
const std::vector<ConfigKey>& saveIniKeys();

// Plain decimal text without blanks, the shortest that reads back as the same
// number: 1.5 -> "1.5", 2 -> "2", 0.3 -> "0.3", 1e20 -> "100000000000000000000".
std::string formatNumber(double value);

// The text of a key as the global holds it now (numbers through formatNumber).
std::string settingText(const Settings& s, std::string_view section, std::string_view key);

struct LoadOutcome {
  bool fileExisted = false;
  bool readFailed = false;   // the file exists but could not be read
  bool writeFailed = false;  // the default write-back could not be written
  std::vector<std::string> keysWritten;  // "Section/Key" of each key written back
};

// Start-up steps 3 to 5: reads every key of `VARFILE` with its default into
// `s`, writes back each key whose text equals its default (one write for all;
// never when the file could not be read), then converts and clamps the
// numbers. A failure is shown once through `dialogs`; defaults still apply.
LoadOutcome loadSettings(const std::string& VARFILE, Settings& s, Dialogs& dialogs);

// Converts and clamps in the order start-up does, from the texts read.
void applyClamps(Settings& s);

// Every key of `VARFILE` with its default into `s`, converted and clamped,
// without writing anything and without messages: for the tools, which must
// leave a plant's file alone. False when the file could not be read.
bool readSettings(const std::string& VARFILE, Settings& s);

// Writes the SAVEINI keys from `s` into `VARFILE`, every other line of the
// file kept as it was. Returns false (after one stop box) when it failed.
bool SAVEINI(const std::string& VARFILE, const Settings& s, Dialogs& dialogs);

}  // namespace korvan
