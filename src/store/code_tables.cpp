/*
 * Runs the code-table screen and its edit dialogs over the work area of one of six code tables,
 * which codeTable describes. POPCODE builds a CodeScreen. Its open selects or opens the table and
 * looks up the given code; the screen's actions then move the shared area; and close hands back
 * the chosen code in pick mode. CodeEdit loads a record's fields as text values when it is built.
 * Its save writes them back under a file or record lock, after checking the code again for
 * duplicates.
 */
#include "store/code_tables.h"

#include <algorithm>
#include <stdexcept>

#include "app/rights.h"
#include "errors/call_stack.h"
#include "xbase/db/by_name.h"
#include "xbase/db/key.h"
#include "xbase/db/workarea.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::store {

using xbase::WorkArea;

const std::string& notFoundCodeText() { return TH("ไม่พบรหัสที่ระบุ"); }
const std::string& notFoundSearchText() { return TH("ไม่พบข้อมูลที่ระบุ !"); }
const std::string& markedText() { return TH("ข้อมูลถูกทำเครื่องหมายลบ !"); }
const std::string& cannotEditText() { return TH("ไม่สามารถแก้ไขข้อมูลนี้ได้"); }
const std::string& duplicateText() { return TH("รหัสนี้มีในตารางข้อมูลแล้ว !"); }

namespace {

// The width of the CGET1 and CGET2 texts, and the key width used when the table has no CODE field.
constexpr std::size_t kGetWidth = 20;

// Pads on the right only; longer text is kept whole.
std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

// Where the area stands: a record, or past the end.
struct Position {
  std::uint32_t recno = 0;  // 0 = past the end
};

// Past the end is stored as 0, which goBack turns back into the end position.
Position where(WorkArea& a) { return {a.eof() ? 0u : a.recno()}; }

// A record number of 0, or one beyond recCount, leaves the area past the end: goBottom and then
// skip(1) reach eof.
void goBack(WorkArea& a, Position p) {
  if (p.recno != 0 && p.recno <= a.recCount()) {
    a.goTo(p.recno);
  } else {
    a.goBottom();
    a.skip(1);
  }
}

// The code as the index holds it: upper-cased, padded to the field's width,
// so that a lookup finds exactly this code and not a longer one beginning with it.
std::string exactKey(WorkArea& a, const std::string& code) {
  int f = a.table().fieldIndex("CODE");
  std::size_t w = f < 0 ? kGetWidth : std::size_t(a.table().field(f).width);
  // Example: with a CODE width of 6, the code "ab1 " gives "AB1   ", so the seek finds AB1 and not
  // AB10.
  std::string k = upperCase(rtrimmed(code));
  if (k.size() > w) k.resize(w);
  return padded(k, w);
}

bool seekExact(WorkArea& a, const std::string& code) {
  std::string k = exactKey(a, code);
  // A blank code never counts as found, so open and CODCHK treat it as absent.
  if (trimmed(k).empty()) return false;
  return a.seek(k) && !a.eof();
}

std::string withThousands(std::uint32_t n) {
  std::string d = std::to_string(n), out;
  for (std::size_t i = 0; i < d.size(); ++i) {
    // Puts a comma before each group of three digits counted from the right. For 1234567 the size
    // is 7; commas go in at i=1 (6%3==0) and at i=4 (3%3==0), giving "1,234,567".
    if (i > 0 && (d.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(d[i]);
  }
  return out;
}

}  // namespace

// Maps the table number to its file and alias, its rights position (4 to 9) and its texts. Any
// other number throws out_of_range, which passes out of the CodeScreen and CodeEdit constructors.
CodeTableInfo codeTable(int nTable, const Settings& s) {
  const std::string& sub = s.CSUBNAME;
  switch (nTable) {
    case 1:
      return {1, "Company", 4, TH("  ส่วนจัดการตารางรหัสบริษัท"), TH("  รหัสลูกค้า"), TH("  ชื่อลูกค้า"),
              TH("รหัสบริษัท")};
    case 2:
      return {2, "Formula", 5, TH("  ส่วนจัดการตารางรหัสสูตรการผสม"), TH("  รหัสสูตร"), TH("  ชื่อสูตร"),
              TH("รหัสสูตรการผสม")};
    case 3:
      return {3, "Subcon", 6, TH("  ส่วนจัดการตารางรหัส") + sub, TH("  รหัส") + sub, TH("  ชื่อ") + sub,
              TH("รหัส") + sub};
    case 4:
      return {4, "TruckDt", 7, TH("  ส่วนจัดการตารางรหัสทะเบียนรถ"), TH("  รหัสทะเบียนรถ"), TH("  ชื่อทะเบียนรถ"),
              TH("รหัสทะเบียนรถ")};
    case 5:
      return {5, "Employee", 8, TH("  ส่วนจัดการตารางรหัสพนักงาน"), TH("  รหัสพนักงาน"), TH("  ชื่อพนักงาน"),
              TH("รหัสพนักงาน")};
    case 6:
      return {6, "Replist", 9, TH("  ส่วนจัดการตารางรหัสรายงาน"), TH("  รหัสรายงาน"), TH("  ชื่อรายงาน"),
              TH("รหัสรายงาน")};
    default: throw std::out_of_range("code table number " + std::to_string(nTable));
  }
}

std::string recordCountText(std::uint32_t n) { return "Record = " + withThousands(n); }

int BROWADJ(WorkArea& a, const std::string& cValue, int rows) {
  // Returns 1 when there is no current record, no index or no key function. The controlling index
  // is used, or index 1 when the order is 0.
  if (a.eof() || a.indexCount() == 0 || !a.index(a.order() > 0 ? a.order() : 1).key) return 1;
  xbase::KeyFunction& key = *a.index(a.order() > 0 ? a.order() : 1).key;
  const std::uint32_t at = a.recno();
  int k = 0;
  // Counts the current record and the records before it whose key starts with cValue, stopping at
  // `rows` or at the start. Example: three matching records before this one and rows 10 give 4.
  while (!a.bof() && key.key(a.table()).starts_with(cValue) && k < rows) {
    ++k;
    a.skip(-1);
  }
  // Goes back to the starting record by number; max puts a non-matching current record on row 1.
  a.goTo(at);
  return std::max(k, 1);
}

// An nAction other than 1 to 3 leaves the area unchanged; the result is true in every case.
bool SACTION(WorkArea& a, Dialogs& dialogs, int nAction, const std::string& cText,
             const std::function<std::string(WorkArea&)>& expr) {
  if (nAction == 1) {
    a.goTop();
  } else if (nAction == 2) {
    a.goBottom();
  } else if (nAction == 3) {
    const std::string text = trimmed(upperCase(cText));
    const Position start = where(a);
    for (;;) {
      // The search starts at the record after the current one, so the current record itself is
      // never matched.
      a.skip(1);
      if (a.eof()) {
        goBack(a, start);
        dialogs.info(TH("ไม่พบข้อความที่ระบุ"), TH("  ส่วนค้นหาข้อมูล"));
        break;
      }
      // Without expr every record gives an empty string, which matches only when the search text
      // is empty too.
      if (upperCase(expr ? expr(a) : std::string()).find(text) != std::string::npos) break;
    }
  }
  return true;
}

// ---- the screen ----

CodeScreen::CodeScreen(CodeEnv env, Mode mode, int nTable)
    : CGET1(kGetWidth, ' '), CGET2(kGetWidth, ' '), env_(env), mode_(mode), info_(codeTable(nTable, env.s)) {}

// Looks the table up by alias on each call, and throws logic_error when it is not open, for
// example after close has closed every table in maintenance mode.
WorkArea& CodeScreen::area() const {
  WorkArea* a = env_.store.workspace().find(info_.table);
  if (!a) throw std::logic_error("code table " + info_.table + " is not open");
  return *a;
}

CodeScreen::Opening CodeScreen::open(const std::string& cCode) {
  KORVAN_FRAME("POPCODE");
  // CTRUSL is the user's rights level at this table's function; addEnabled, editEnabled,
  // deleteEnabled and CSELECT compare against it.
  CTRUSL = users::rightsLevel(env_.rt.CTRUSTEE, info_.rightsFunction);
  if (env_.store.workspace().find(info_.table)) {
    env_.store.select(info_.table);
  } else if (!env_.store.OPEN(env_.s.CDRV1, info_.table, "code", false, info_.menuText, info_.table)) {
    env_.store.closeAll();
    return Opening::Failed;
  }
  WorkArea& a = area();
  std::string filter;
  // An exact match leaves the area on the code. Pick mode then returns Picked without showing the
  // screen; maintenance shows the screen on that record with an empty filter.
  if (seekExact(a, cCode)) {
    if (mode_ == Mode::Pick) return Opening::Picked;
  } else {
    const std::string t = trimmed(upperCase(cCode));
    // Otherwise a partial seek on the trimmed, upper-cased code is tried. A hit becomes the filter
    // shown in CGET1; a miss or a blank code starts at the top.
    if (!t.empty() && a.seek(t) && !a.eof()) {
      filter = t;
    } else {
      a.goTop();
    }
  }
  CGET1 = padded(filter, kGetWidth);
  CGET2 = std::string(kGetWidth, ' ');
  LPACCEPT = false;
  return Opening::Show;
}

std::string CodeScreen::recordLabel() const { return recordCountText(area().recCount()); }

// Upper-cases the filter in place, so the field shows what is sought. A blank filter goes to the
// top; an unmatched one stays where it was and shows the not-found message.
void CodeScreen::CFILTER() {
  CGET1 = padded(upperCase(CGET1), kGetWidth);
  WorkArea& a = area();
  const std::string t = trimmed(CGET1);
  if (t.empty()) {
    a.goTop();
    return;
  }
  const Position here = where(a);
  if (a.seek(t) && !a.eof()) return;
  goBack(a, here);
  env_.dialogs.info(notFoundCodeText(), TH("ตารางรหัส"));
}

void CodeScreen::CSEARCH() {
  const std::string text = trimmed(upperCase(CGET2));
  if (text.empty()) return;
  WorkArea& a = area();
  const std::string filter = trimmed(upperCase(CGET1));
  const Position start = where(a);
  // Steps forward only while CODE still begins with the filter, so the search stays inside the
  // filtered block; the text may match anywhere in CODE followed by NAME.
  for (;;) {
    a.skip(1);
    if (a.eof()) break;
    const std::string code = xbase::fieldText(a.table(), "CODE");
    if (!code.starts_with(filter)) break;
    if (upperCase(code + xbase::fieldText(a.table(), "NAME")).find(text) != std::string::npos) return;
  }
  goBack(a, start);
  env_.dialogs.warning(notFoundSearchText(), TH("  ส่วนทำการค้นหา"));
}

CodeScreen::Selected CodeScreen::CSELECT() {
  // Below level 3 Enter does nothing. A marked record is refused in both modes, before the mode is
  // looked at.
  if (CTRUSL < 3) return Selected::Nothing;
  WorkArea& a = area();
  if (!a.eof() && a.deleted()) {
    env_.dialogs.info(markedText(), TH("  ส่วนตารางรหัส"));
    return Selected::Refused;
  }
  // Maintenance asks for the edit dialog even past the end; mayEdit refuses editing there.
  if (mode_ == Mode::Maintain) return Selected::Edit;
  if (a.eof()) return Selected::Nothing;
  LPACCEPT = true;
  return Selected::Accept;
}

void CodeScreen::CGOTOP(bool top) {
  WorkArea& a = area();
  if (top)
    a.goTop();
  else
    a.goBottom();
}

// Returns false when there is no record, on No, or when the record lock fails; otherwise it
// toggles the deletion mark and commits.
bool CodeScreen::CDELETE() {
  WorkArea& a = area();
  if (a.eof()) return false;
  const std::uint32_t r = a.recno();
  const bool marked = a.deleted();
  if (!env_.dialogs.yesNo(marked ? TH("ยกเลิกเครื่องหมายลบ") : TH("สั่งทำเครื่องหมายลบ"), TH("กรุณายืนยันการทำงาน")))
    return false;
  // The dialog may let the browse move the area, so the table is selected again and the saved
  // record number is used.
  env_.store.select(info_.table);
  a.goTo(r);
  if (!env_.store.REC_LOCK(0)) return false;
  // Read again under the lock: another station may have toggled it meanwhile.
  a.goTo(r);
  if (a.deleted())
    a.recall();
  else
    a.deleteRecord();
  a.commit();
  a.unlockAll();
  return true;
}

// Adding is always allowed here; editing needs a current, unmarked record in a table that is not
// empty.
bool CodeScreen::mayEdit(bool lAdd) {
  if (lAdd) return true;
  WorkArea& a = area();
  if (a.eof() || a.recCount() == 0 || a.deleted()) {
    env_.dialogs.info(cannotEditText(), TH("ส่วนทำการแก้ไขรหัสข้อมูล"));
    return false;
  }
  return true;
}

void CodeScreen::bindState(xbase::Memvars::Scope& scope) {
  scope.bindRef("CGET1", CGET1);
  scope.bindRef("CGET2", CGET2);
  scope.bindRef("LPACCEPT", LPACCEPT);
  scope.bindRef("CTRUSL", CTRUSL);
}

// Maintenance closes every table and returns false. Pick mode gives the CODE of the current
// record, and only when LPACCEPT is set.
bool CodeScreen::close(std::string& code) {
  if (mode_ == Mode::Maintain) {
    env_.store.closeAll();
    return false;
  }
  WorkArea& a = area();
  // An accept past the end (an empty table) has no code to give.
  if (LPACCEPT && !a.eof()) {
    code = xbase::fieldText(a.table(), "CODE");
    return true;
  }
  return false;
}

bool POPCODE(CodeEnv env, CodeScreen::Mode nMode, int nTable, const std::string& cCode, PickCaller* caller,
             const std::function<void(CodeScreen&)>& show) {
  // Pick behaviour needs both Pick mode and a caller; without a caller the screen runs in
  // maintenance mode.
  const bool pick = nMode == CodeScreen::Mode::Pick && caller;
  auto backToCaller = [&](bool chosen, const std::string& code) {
    if (!pick) return chosen;
    // With no choice, the caller's variable gets cCode back. The caller's redraw then runs, and
    // its own area is selected again.
    caller->cVar = chosen ? code : cCode;
    if (caller->redraw) caller->redraw();
    if (!caller->cArea.empty()) env.store.select(caller->cArea);
    return chosen;
  };
  CodeScreen screen(env, pick ? nMode : CodeScreen::Mode::Maintain, nTable);
  switch (screen.open(cCode)) {
    // In maintenance mode, Failed returns false without touching any caller.
    case CodeScreen::Opening::Failed: return pick ? backToCaller(false, {}) : false;
    case CodeScreen::Opening::Picked:
      return backToCaller(true, xbase::fieldText(screen.area().table(), "CODE"));
    case CodeScreen::Opening::Show: break;
  }
  show(screen);
  std::string code;
  // close reads CODE from wherever show left the area.
  bool chosen = screen.close(code);
  return backToCaller(chosen, code);
}

// ---- the edit dialogs ----

std::vector<EditField> editFields(int nTable, const Settings& s) {
  // CODE is required and upper-cased by the @! picture. NAME is required; the other fields are
  // optional, and num fields use the 9999 picture by default.
  auto code = [](std::string label) { return EditField{std::move(label), "CODE", "@!", 0, true, false}; };
  auto name = [](std::string label) { return EditField{std::move(label), "NAME", "", 1, true, false}; };
  auto text = [](std::string label, const char* f, int row) { return EditField{std::move(label), f, "", row, false, false}; };
  auto num = [](std::string label, const char* f, int row, const char* pic = "9999") {
    return EditField{std::move(label), f, pic, row, false, true};
  };
  switch (nTable) {
    case 1:
      return {code(TH("&รหัสบริษัท")), name(TH("&ชื่อบริษัท")), text(TH("&ที่อยู่"), "ADDR1", 2), text("", "ADDR2", 3),
              text("", "ADDR3", 4), text(TH("&หมายเหตุ"), "REMARK1", 5), text("", "REMARK2", 6),
              text("", "REMARK3", 7)};
    case 2:
      return {code(TH("&รหัสสูตร")), name(TH("&ชื่อสูตร")),
              num(TH("หิน/ทราย "), "AGG1", 2), num("", "AGG2", 2), num("", "AGG3", 2), num("", "AGG4", 2),
              num(TH("ปูนซิเมนต์"), "CEMENT1", 3), num("", "CEMENT2", 3), num("", "CEMENT3", 3), num("", "CEMENT4", 3),
              num(TH("น้ำ"), "WATER1", 4),
              num(TH("น้ำยา"), "ADDIT1", 5), num("", "ADDIT2", 5), num("", "ADDIT3", 5), num("", "ADDIT4", 5),
              num(TH("เวลาผสม"), "MIX_TIME", 6), num(TH("ราคา"), "PRICE", 7), text(TH("หมายเหตุ"), "REMARKS", 8)};
    case 3:
      return {code(TH("&รหัส") + s.CSUBNAME), name(TH("&ชื่อ") + s.CSUBNAME), text(TH("&หมายเหตุ"), "REMARKS", 2)};
    case 4:
      return {code(TH("&รหัสทะเบียนรถ")), name(TH("&ชื่อทะเบียนรถ")), text(TH("&คนขับรถ"), "DRIVER", 2),
              num(TH("&น้ำหนักรถ"), "WEIGHT", 3, "99,999"), text(TH("&หมายเหตุ"), "REMARKS", 4)};
    case 5: return {code(TH("&รหัสพนักงาน")), name(TH("&ชื่อพนักงาน"))};
    case 6: return {code(TH("&รหัสรายงาน")), name(TH("&ชื่อรายงาน"))};
    default: throw std::out_of_range("code table number " + std::to_string(nTable));
  }
}

std::string editTitle(int nTable, bool lAdd, const Settings& s) {
  switch (nTable) {
    case 1: return lAdd ? TH("  เพิ่มข้อมูลรหัสบริษัท") : TH("  แก้ไขข้อมูลรหัสบริษัทเดิม");
    case 2: return lAdd ? TH("  เพิ่มข้อมูลรหัสสูตรผสม") : TH("  แก้ไขข้อมูลรหัสสูตรผสม");
    case 3: return lAdd ? TH("  เพิ่มข้อมูลรหัส") + s.CSUBNAME : TH("  แก้ไขข้อมูลรหัส") + s.CSUBNAME + TH("เดิม");
    case 4: return lAdd ? TH("  เพิ่มข้อมูลรหัสทะเบียนรถ") : TH("  แก้ไขข้อมูลรหัสทะเบียนรถเดิม");
    case 5: return lAdd ? TH("  เพิ่มข้อมูลรหัสพนักงานใหม่") : TH("  แก้ไขข้อมูลรหัสพนักงานเดิม");
    case 6: return lAdd ? TH("  เพิ่มข้อมูลรหัสรายงานใหม่") : TH("  แก้ไขข้อมูลรหัสรายงานเดิม");
    default: throw std::out_of_range("code table number " + std::to_string(nTable));
  }
}

namespace {

// Formats with the field's decimals: 12.5 with 2 decimals gives "12.50".
std::string numberText(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

CodeEdit::CodeEdit(CodeEnv env, int nTable, bool lAdd)
    : env_(env), info_(codeTable(nTable, env.s)), add_(lAdd), title_(editTitle(nTable, lAdd, env.s)),
      fields_(editFields(nTable, env.s)) {
  KORVAN_FRAME("CEDIT");
  WorkArea& a = area();
  // returnTo_ keeps the opening record for restore (0 when past the end). recno_ is 0 when adding,
  // even if the area stood on a record.
  returnTo_ = a.eof() ? 0 : a.recno();
  recno_ = lAdd ? 0 : returnTo_;
  if (recno_ != 0) a.goTo(recno_);
  for (EditField& f : fields_) {
    int i = a.table().fieldIndex(f.field);
    // Widths come from the open table. A field that the table lacks keeps width 0 and starts as ""
    // or "0".
    if (i >= 0) f.width = a.table().field(i).width;
    if (recno_ == 0 || i < 0) {
      values.push_back(f.numeric ? "0" : "");
    } else if (f.numeric) {
      values.push_back(numberText(a.table().number(i), a.table().field(i).decimals));
    } else {
      values.push_back(rtrimmed(a.table().text(i)));
    }
  }
  originalCode_ = recno_ == 0 ? std::string() : rtrimmed(xbase::fieldText(a.table(), "CODE"));
  // The password buttons appear only when editing employees (table 5) at rights level 6 or higher.
  passwordButtons_ = nTable == 5 && !lAdd && users::rightsLevel(env.rt.CTRUSTEE, info_.rightsFunction) >= 6;
}

WorkArea& CodeEdit::area() const {
  WorkArea* a = env_.store.workspace().find(info_.table);
  if (!a) throw std::logic_error("code table " + info_.table + " is not open");
  return *a;
}

bool CodeEdit::CODCHK(const std::string& cOld, const std::string& cNew) {
  // An unchanged code passes without a lookup, compared without case and without trailing blanks,
  // so a record can keep its own code.
  if (rtrimmed(upperCase(cOld)) == rtrimmed(upperCase(cNew))) return true;
  WorkArea& a = area();
  const Position here = where(a);
  const bool taken = seekExact(a, cNew);
  // The lookup moves the area, so the area is put back before any warning.
  goBack(a, here);
  if (taken) env_.dialogs.warning(duplicateText(), TH("คำเตือน"));
  return !taken;
}

bool CodeEdit::fieldValid(std::size_t i, const std::string& text) {
  const EditField& f = fields_.at(i);
  if (f.field == "CODE") {
    if (trimmed(text).empty()) return false;
    // The code must not be blank, and it is upper-cased before CODCHK checks it for duplicates.
    return CODCHK(originalCode_, upperCase(text));
  }
  return !f.required || !trimmed(text).empty();
}

// Seeks the padded key and scans the records with an equal code. Any record other than `except`
// counts as taken, so an edit does not collide with its own record. When adding, except is 0,
// which no record has.
bool CodeEdit::codeTaken(const std::string& code, std::uint32_t except) {
  WorkArea& a = area();
  const std::string k = exactKey(a, code);
  if (!a.seek(k)) return false;
  for (; !a.eof() && a.table().text(a.table().fieldIndex("CODE")) == k; a.skip(1))
    if (a.recno() != except) return true;
  return false;
}

void CodeEdit::write() {
  WorkArea& a = area();
  xbase::Table& t = a.table();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    int f = t.fieldIndex(fields_[i].field);
    if (f < 0) continue;
    const std::string& v = values[i];
    if (fields_[i].numeric) {
      std::string digits;
      // Keeps only digits, points and minus signs, so picture commas drop out: "12,345" becomes
      // 12345. A value left with no digits, such as "-", makes stod throw.
      for (char c : v)
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') digits.push_back(c);
      t.setNumber(f, digits.empty() ? 0.0 : std::stod(digits));
    } else {
      // CODE is written trimmed and upper-cased; other text is written as edited.
      t.setText(f, fields_[i].field == "CODE" ? upperCase(trimmed(v)) : v);
    }
  }
  a.commit();
}

void CodeEdit::restore() {
  WorkArea& a = area();
  env_.store.select(info_.table);
  goBack(a, {returnTo_});
}

CodeEdit::Saved CodeEdit::save() {
  KORVAN_FRAME("CEDIT");
  // values[0] is the code, because editFields lists CODE first for every table.
  const std::string code = upperCase(trimmed(values.at(0)));
  if (code.empty()) {
    restore();
    return Saved::Cancelled;
  }
  WorkArea& a = area();
  env_.store.select(info_.table);
  // A new record or a changed code takes the table lock, so the duplicate check and the write
  // happen together; an unchanged code needs only the record lock.
  const bool codeChanged = add_ || code != upperCase(originalCode_);
  if (codeChanged) {
    // The check and the write under one table lock, so that no other station
    // can add or change to this code in between.
    if (!env_.store.FIL_LOCK(0)) {
      restore();
      return Saved::GaveUp;
    }
    // On a duplicate the lock is dropped and the area goes back to the opening record before the
    // warning.
    if (codeTaken(code, recno_)) {
      a.unlockAll();
      restore();
      env_.dialogs.warning(duplicateText(), TH("คำเตือน"));
      return Saved::Duplicate;
    }
    if (add_) {
      if (!env_.store.ADD_REC(0)) {
        a.unlockAll();
        restore();
        return Saved::GaveUp;
      }
      // ADD_REC leaves the area on the new record; its number is kept for the write and for the
      // final goTo.
      recno_ = a.recno();
    } else {
      a.goTo(recno_);
    }
  } else {
    a.goTo(recno_);
    if (!env_.store.REC_LOCK(0)) {
      restore();
      return Saved::GaveUp;
    }
    // Positioned again after locking, so that the record is read again under the lock.
    a.goTo(recno_);
  }
  write();
  a.unlockAll();
  // Leaves the area on the saved record rather than on the opening one.
  a.goTo(recno_);
  return Saved::Saved;
}

void CodeEdit::cancel() { restore(); }

}  // namespace korvan::store
