#pragma once
// Two small tools of the main window without Qt: setting the computer's date
// (DTSET) and the text editor for the program's code-page-874 text files
// (TEXTEDIT).
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/dialogs.h"
#include "app/settings.h"
#include "platform/env.h"
#include "platform/system_date.h"

namespace korvan {

using Date = std::chrono::year_month_day;

class DateSetModel {
 public:
  using Setter = std::function<platform::DateChange(Date)>;
  DateSetModel(Dialogs& dialogs, platform::Env& env, Setter setter = platform::setLocalDate);

  static const std::string& caption();  // "  ตั้งวันและเวลา"
  // Today's local date: the calendar's preset.
  Date today() const;
  // The calendar closed with `picked` (nullopt: closed without a pick).
  // A day other than today becomes the computer's date, its time of day
  // kept; when the system refuses (a missing privilege) the operator is told
  // in Thai. Returns true when the date was changed.
  bool apply(std::optional<Date> picked);

 private:
  Dialogs& dialogs_;
  platform::Env& env_;
  Setter setter_;
};

class TextEditModel {
 public:
  TextEditModel(Dialogs& dialogs, const Settings& s) : dialogs_(dialogs), s_(s) {}

  static const std::string& openTitle();  // "  KORV Text Editot"
  static const std::string& filter();     // "TextFile (*.txt)"

  // Asks for the file (starting in the data directory CDRV2) and reads it.
  // False when the choice was cancelled.
  bool open();
  // Reads `path` (this system's form, UTF-8): one trailing 0x1A is dropped;
  // a file that cannot be read opens as an empty text.
  void openPath(const std::string& path);
  // The editor dialog's title: the full path of the file.
  const std::string& path() const { return path_; }
  // The text to edit, as Unicode (UTF-8), lines ending in "\n".
  std::string textUtf8() const;
  // "SAVE": the edited text in code page 874 followed by one 0x1A, the
  // file's line ends kept. A character code page 874 cannot hold is refused
  // with a message naming it, and nothing is written; so is a failed write.
  // True when the file was written.
  bool save(const std::string& utf8);

 private:
  Dialogs& dialogs_;
  const Settings& s_;
  std::string path_;
  std::string text_;  // code page 874, lines ending in "\n"
  bool crlf_ = false;
};

}  // namespace korvan
