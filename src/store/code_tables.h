#pragma once
// The six code tables (customers, mix formulas, delivery sites, trucks,
// employees, reports): the code-table screen (POPCODE) in maintenance and
// pick mode, its actions, and the models of the six edit dialogs. No widgets:
// the views (ui/code_views.h) bind to these.
//
// The screen and its edit dialogs share the table's work area with the
// browse, which moves it to read rows; so the models keep the record numbers
// they work on and never trust the area's position across a redraw.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"
#include "store/lock_wait.h"
#include "store/table_store.h"
#include "xbase/expr/memvars.h"

namespace korvan::store {

struct CodeTableInfo {
  int number = 0;             // 1..6
  std::string table;          // file name and alias
  int rightsFunction = 0;     // position in the rights string
  std::string title;          // screen title
  std::string codeHeading, nameHeading;
  std::string menuText;       // also the name in the "not found" message
};
// nTable 1..6; the third table's texts take CSUBNAME.
CodeTableInfo codeTable(int nTable, const Settings& s);

// What every code-table model works with.
struct CodeEnv {
  TableStore& store;
  const Settings& s;
  Runtime& rt;
  Dialogs& dialogs;
};

// "Record = 1,234".
std::string recordCountText(std::uint32_t n);

// BROWADJ: the row (from 1) on which the current record shows when the rows
// above it are filled with the records before it whose controlling-index key
// begins with cValue, at most `rows`. The area is left on the record.
int BROWADJ(xbase::WorkArea& area, const std::string& cValue, int rows);

// SACTION: 1 first record, 2 last, 3 search forward for cText (trimmed,
// upper-cased) in the upper-cased text `expr` makes of each following record;
// not found: back where it started and the information box. True always.
bool SACTION(xbase::WorkArea& area, Dialogs& dialogs, int nAction, const std::string& cText = {},
             const std::function<std::string(xbase::WorkArea&)>& expr = {});

class CodeScreen {
 public:
  enum class Mode { Maintain = 1, Pick = 2 };
  enum class Opening { Failed, Picked, Show };
  enum class Selected { Nothing, Refused, Edit, Accept };

  CodeScreen(CodeEnv env, Mode mode, int nTable);

  // Steps 1 to 3 of the opening: the table, CTRUSL, the lookup of cCode.
  // Picked: pick mode found the code exactly; the area is on it.
  Opening open(const std::string& cCode);

  Mode mode() const { return mode_; }
  int table() const { return info_.number; }
  const CodeTableInfo& info() const { return info_; }
  xbase::WorkArea& area() const;

  // The screen's state.
  std::string CGET1;  // code filter, 20 characters
  std::string CGET2;  // search text, 20 characters
  bool LPACCEPT = false;
  int CTRUSL = 0;

  bool addEnabled() const { return CTRUSL >= 3; }
  bool editEnabled() const { return CTRUSL >= 4; }
  bool deleteEnabled() const { return CTRUSL >= 5; }
  std::string recordLabel() const;

  // Leaving the filter field (and once when the screen opens).
  void CFILTER();
  // Leaving the search field, or "&ค้นหา".
  void CSEARCH();
  // Enter or a double click: Edit = open the edit dialog (CEDIT), Accept =
  // close the screen with LPACCEPT set.
  Selected CSELECT();
  // "&ตกลง".
  void accept() { LPACCEPT = true; }
  // "&บนสุด" (top) and "ล่าง&สุด".
  void CGOTOP(bool top);
  // "&ลบ": toggles the mark after a Yes. True when the record changed.
  [[nodiscard]] bool CDELETE();
  // The refusal of CEDIT for an edit: no current record, or a marked one.
  bool mayEdit(bool lAdd);

  // Binds CGET1, CGET2, LPACCEPT and CTRUSL by name for as long as `scope`
  // lives (the screen must outlive it).
  void bindState(xbase::Memvars::Scope& scope);

  // When the screen closes: maintenance closes every table; pick mode gives
  // the code chosen (true) or nothing (false).
  bool close(std::string& code);

 private:
  CodeEnv env_;
  Mode mode_;
  CodeTableInfo info_;
};

// One field of an edit dialog. Fields sharing a row are shown on one line;
// only the first field of a label carries its text.
struct EditField {
  std::string label;    // code page 874, "&" marks the mnemonic; empty: under the label above
  std::string field;    // table field
  std::string picture;  // "@!", "9999", "99,999" or empty
  int row = 0;
  bool required = false;  // not empty
  bool numeric = false;
  int width = 0;  // the field's width in the open table
};

// The edit dialog of a code table: CEDIT01 to CEDIT06.
class CodeEdit {
 public:
  enum class Saved { Saved, Cancelled, Duplicate, GaveUp };

  CodeEdit(CodeEnv env, int nTable, bool lAdd);

  const std::string& title() const { return title_; }
  const std::vector<EditField>& fields() const { return fields_; }
  bool adding() const { return add_; }
  // The values the dialog edits, in field order (code page 874; numbers as text).
  std::vector<std::string> values;
  // The employee dialog's password and rights buttons (editing, level 6 at
  // the employee function).
  bool passwordButtons() const { return passwordButtons_; }
  std::uint32_t recno() const { return recno_; }

  // Leaving field i with `text`: the code must not be empty and must pass
  // CODCHK against the code the record had; a required field must not be empty.
  bool fieldValid(std::size_t i, const std::string& text);
  // The duplicate-code validation.
  bool CODCHK(const std::string& cOld, const std::string& cNew);

  // "&บันทึก": a blank code cancels. The duplicate check is repeated under
  // the table lock that the append or the code change is made under, so two
  // stations adding one code at once leave one record.
  Saved save();
  // "&ยกเลิก" and the close box: back to the record of the opening.
  void cancel();

 private:
  xbase::WorkArea& area() const;
  bool codeTaken(const std::string& code, std::uint32_t except);
  void write();
  void restore();

  CodeEnv env_;
  CodeTableInfo info_;
  bool add_;
  std::string title_;
  std::vector<EditField> fields_;
  std::string originalCode_;
  std::uint32_t recno_ = 0;      // the record edited; 0 when adding
  std::uint32_t returnTo_ = 0;   // the record of the opening, 0 = past the end
  bool passwordButtons_ = false;
};

// The fields and titles of the edit dialogs of table nTable.
std::vector<EditField> editFields(int nTable, const Settings& s);
std::string editTitle(int nTable, bool lAdd, const Settings& s);

// The caller's side of pick mode: the field's variable, its redraw, and the
// work area the caller had selected.
struct PickCaller {
  std::string& cVar;
  std::function<void()> redraw;
  std::string cArea;
};

// POPCODE: the code-table screen. `show` runs the screen until it closes.
// Pick mode returns true when a code was chosen (cVar holds it), false when
// none was (cVar holds cCode again); maintenance returns false.
bool POPCODE(CodeEnv env, CodeScreen::Mode nMode, int nTable, const std::string& cCode, PickCaller* caller,
             const std::function<void(CodeScreen&)>& show);

// Messages and captions (code page 874).
const std::string& notFoundCodeText();     // "ไม่พบรหัสที่ระบุ"
const std::string& notFoundSearchText();   // "ไม่พบข้อมูลที่ระบุ !"
const std::string& markedText();           // "ข้อมูลถูกทำเครื่องหมายลบ !"
const std::string& cannotEditText();       // "ไม่สามารถแก้ไขข้อมูลนี้ได้"
const std::string& duplicateText();        // "รหัสนี้มีในตารางข้อมูลแล้ว !"

}  // namespace korvan::store
