#pragma once
// The settings dialog (VARSET) and the choice of the print fonts (FONTSEL)
// without Qt. Both change the settings in memory at once (the program reads
// the same Settings object, so a value left in its field is in force) and
// write the configuration file before they return.
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"
#include "app/settings_table.h"

namespace korvan {

// The document-number counter of table Consec. The settings dialog shows it;
// the table store gives the implementation.
class DocumentCounter {
 public:
  virtual ~DocumentCounter() = default;
  // The next number; nullopt (after its own message) when it cannot be read.
  virtual std::optional<double> read() = 0;
  // Sets the next number; false (after its own message) when it failed.
  virtual bool write(double next) = 0;
};

// One field of the dialog.
struct VarsetField {
  enum class Kind {
    Directory,  // 60 characters, "@!", trimmed, ends with "\"
    Text,       // `width` characters, trimmed
    YesNo,      // "!", Y or N
    Digits,     // a text of digits (and a point where the picture has one)
    Number,     // a number setting with the picture's digits
    Counter,    // the document counter
  };
  int page;             // 0 "&Path", 1 "&Misc.", 2 "&Setting"
  std::string label;    // code page 874
  std::string global;   // the setting's name; "CSNO" for the counter
  Kind kind;
  std::string picture;  // "@!", "!", "99999", "999.99"...
  int width;            // characters edited
  bool trimmed = true;
};

class SettingsDialogModel {
 public:
  // Reads the counter; texts are shown blank-filled to their width.
  SettingsDialogModel(Settings& s, std::string VARFILE, Dialogs& dialogs, DocumentCounter* counter);

  static const std::string& title();               // "  ส่วนการกำหนดค่าตัวแปรต่างๆ"
  static std::vector<std::string> tabs();          // "&Path", "&Misc.", "&Setting"
  static const std::string& okLabel();             // "&ตกลง"
  // The fields of the Path and Misc pages in their order, then the grid of
  // the Setting page row by row.
  static const std::vector<VarsetField>& fields();
  static const VarsetField* field(const std::string& global);
  // The grid of the Setting page: column headings, row labels, and the
  // globals of each cell (the compensation row has several per column).
  static std::vector<std::string> gridColumns();
  static std::vector<std::string> gridRows();
  static std::vector<std::vector<std::string>> gridCell(int row);  // per column

  // The field's text as it is edited (texts blank-filled to their width,
  // numbers as plain decimals).
  std::string text(const std::string& global) const;
  // The user leaves the field with `typed`: checked, and when valid written
  // to the setting at once. False: refused with a message saying what the
  // field takes ("\" at the end of a directory, Y or N, digits of the
  // picture); the field keeps the focus.
  bool leave(const std::string& global, const std::string& typed);
  // That message for a field (empty for free text, which is never refused).
  static std::string refusal(const VarsetField& f);
  // "&ตกลง", the close box or Escape: trims the texts, writes the counter
  // when the user changed it, and writes the configuration file (SAVEINI).
  // Returns false when the file could not be written (already reported).
  bool close();

  double counter() const { return counter_; }
  bool counterChanged() const { return counter_ != counterRead_; }

 private:
  bool take(const VarsetField& f, const std::string& typed);
  Settings& s_;
  std::string VARFILE_;
  Dialogs& dialogs_;
  DocumentCounter* counterSource_;
  double counter_ = 0, counterRead_ = 0;
  bool counterReadable_ = false;
};

// The choice of print font n (1..6).
struct FontChoice {
  std::string face;  // code page 874
  int height = 0;    // as the font dialog shows it
  int width = 0;
};

class FontSelectModel {
 public:
  // `installedThai`: the faces of this system that draw Thai, best first.
  FontSelectModel(Settings& s, std::string VARFILE, int n, std::vector<std::string> installedThai);

  // The dialog's preset: face, the stored height divided by NFONTRATIO (the
  // fraction dropped, made positive) and the width.
  FontChoice preset() const;
  // The face drawing and printing use: the configured one when it is
  // installed, else the first installed Thai face. The configured name stays.
  std::string drawingFace() const;
  // What the dialog says when the configured face is not installed; empty
  // when it is.
  std::string fallbackNote() const;
  // The user confirmed (a choice) or cancelled (nullopt). A confirmed font
  // with a non-zero height becomes font n (the stand-in face of a configured
  // one that is not installed leaves the configured name as it is); in every case the 18 face, width
  // and height keys are written, every other line of the file unchanged.
  void choose(const std::optional<FontChoice>& chosen);

 private:
  Settings& s_;
  std::string VARFILE_;
  int n_;
  std::vector<std::string> installed_;
};

// The menu entries of FONTSEL 1..6.
std::string fontMenuEntry(int n);

}  // namespace korvan
