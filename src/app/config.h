#pragma once
// The configuration file: every key read at start-up with its default, the
// default write-back, the conversions and clamps, and SAVEINI. Which keys
// there are, their defaults and clamps come from the settings table.
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"
#include "app/settings_table.h"
#include "xbase/text/number.h"

namespace korvan {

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

// Every key of `VARFILE` with its default into `s`, converted and clamped,
// without writing anything and without messages: for the tools, which must
// leave a plant's file alone. False when the file could not be read.
bool readSettings(const std::string& VARFILE, Settings& s);

// Writes the SAVEINI keys from `s` into `VARFILE`, every other line of the
// file kept as it was. Returns false (after one stop box) when it failed.
bool SAVEINI(const std::string& VARFILE, const Settings& s, Dialogs& dialogs);

}  // namespace korvan
