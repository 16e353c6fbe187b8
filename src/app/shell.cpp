/*
 * Builds the main window's menu tree and toolbar list, maps each command to the function number it
 * is checked at, and turns clicks on the main picture into commands. MainWindowModel::run serves
 * menu items, toolbar buttons and picture clicks alike, with MAPSEL going through it. It gets the
 * right from rightFor and checks it with AUTHCHK at level 1. It then runs a screen registered with
 * setScreen, or else a built-in action or the not-available message. FINISH handles the exit
 * confirmation and its sounds, and WELMESS shows the announcement read from DocFile.TXT.
 */
#include "app/shell.h"

#include <fstream>
#include <sstream>

#include "app/paths.h"
#include "app/rights.h"
#include "errors/call_stack.h"
#include "xbase/db/path.h"
#include "xbase/text/cp874.h"

#ifndef KORVAN_VERSION
#define KORVAN_VERSION "0"
#endif
#ifndef KORVAN_BUILD_DATE
#define KORVAN_BUILD_DATE ""
#endif

namespace korvan {

// Commands that share a number share one right: SemiProc and IoTest, both backups, both restores,
// and the date, variable and font settings. Anything not listed (PrinterSetup, NotePad, Calc,
// TextEdit, Exit, None) returns 0, and run performs it without asking.
int rightFor(Command c) {
  switch (c) {
    case Command::Process: return 1;
    case Command::Report: return 2;
    case Command::SemiProc:
    case Command::IoTest: return 3;
    case Command::PopCode1: return 4;
    case Command::PopCode2: return 5;
    case Command::PopCode3: return 6;
    case Command::PopCode4: return 7;
    case Command::PopCode5: return 8;
    case Command::PopCode6: return 9;
    case Command::FgIndex: return 10;
    case Command::FgBackup1:
    case Command::FgBackup2: return 11;
    case Command::FgDelete: return 12;
    case Command::FgRestore1:
    case Command::FgRestore2: return 13;
    case Command::DtSet:
    case Command::VarSet:
    case Command::FontSel1:
    case Command::FontSel2:
    case Command::FontSel3:
    case Command::FontSel4:
    case Command::FontSel5:
    case Command::FontSel6: return 14;
    default: return 0;
  }
}

namespace {

MenuEntry item(const std::string& text, const std::string& message, Command c, bool separatorAfter = false) {
  MenuEntry e;
  e.text = text;
  e.message = message;
  e.command = c;
  e.separatorAfter = separatorAfter;
  return e;
}

MenuEntry submenu(const std::string& text, const std::string& message, std::vector<MenuEntry> children) {
  // A submenu carries Command::None, so run does nothing when its heading is chosen.
  MenuEntry e = item(text, message, Command::None);
  e.children = std::move(children);
  return e;
}

}  // namespace

std::vector<MenuEntry> BUILDMENU(const Settings& s) {
  KORVAN_FRAME("BUILDMENU");
  // CSUBNAME is read once here and ends the third code-table item and its message, so a later
  // change shows only in a rebuilt menu.
  const std::string sub = s.CSUBNAME;
  std::vector<MenuEntry> m;
  m.push_back(item(TH("บันทึกการทำงาน"), TH("ส่วนบันทึกข้อมูลการทำงาน"), Command::Process));
  m.push_back(item(TH("รายงาน"), TH("ส่วนการทำรายงานต่างๆ"), Command::Report));
  m.push_back(item(TH("ควบคุมการทำงาน"), TH("ส่วนควบคุมการทำงานของอุปกรณ์ต่างๆ"), Command::SemiProc));
  // Every code-table item but the last is followed by a separator.
  m.push_back(submenu(TH("ตารางรหัส"), TH("ส่วนกำหนดรหัสข้อมูลต่างๆ"),
                      {
                          item(TH("รหัสบริษัท"), TH("ส่วนกำหนดตารางรหัสบริษัท"), Command::PopCode1, true),
                          item(TH("รหัสสูตรการผสม"), TH("ส่วนกำหนดตารางรหัสสูตรการผสม"), Command::PopCode2, true),
                          item(TH("รหัส") + sub, TH("ส่วนกำหนดตารางรหัส") + sub, Command::PopCode3, true),
                          item(TH("รหัสทะเบียนรถ"), TH("ส่วนกำหนดตารางรหัสทะเบียนรถ"), Command::PopCode4, true),
                          item(TH("รหัสพนักงาน"), TH("ส่วนกำหนดตารางรหัสพนักงาน"), Command::PopCode5, true),
                          item(TH("รหัสรายงาน"), TH("ส่วนกำหนดตารางรหัสรายงาน"), Command::PopCode6),
                      }));
  m.push_back(submenu(
      TH("จัดการแฟ้มข้อมูล"), TH("ส่วนจัดการระบบแฟ้มข้อมูล"),
      {
          item(TH("บำรุงรักษาแฟ้มข้อมูล"), TH("ส่วนบำรุงรักษาแฟ้มข้อมูล"), Command::FgIndex, true),
          submenu(TH("ทำสำเนาข้อมูล"), TH("ส่วนการทำสำเนาแฟ้มข้อมูล"),
                  {
                      item(TH("สำเนาบันทึกการทำงาน"), TH("ทำสำเนาแฟ้มข้อมูลบันทึกการทำงานต่างๆ"), Command::FgBackup1, true),
                      item(TH("สำเนาข้อมูลตารางรหัส"), TH("ส่วนการทำสำเนาแฟ้มข้อมูลตารางรหัสต่างๆ"), Command::FgBackup2),
                  }),
          item(TH("ลบข้อมูลออก"), TH("ส่วนการสั่งลบข้อมูลต่างๆ"), Command::FgDelete),
          submenu(TH("อ่านข้อมูลกลับ"), TH("ส่วนการอ่านข้อมูลการชั่งจากสำเนา"),
                  {
                      item(TH("อ่านบันทึกการทำงาน"), TH("อ่านแฟ้มข้อมูลบันทึกการทำงานต่างๆ"), Command::FgRestore1, true),
                      item(TH("อ่านข้อมูลตารางรหัส"), TH("ส่วนการอ่านแฟ้มข้อมูลตารางรหัสต่างๆ"), Command::FgRestore2),
                  }),
      }));
  m.push_back(submenu(TH("กำหนดค่าระบบ"), TH("ส่วนการกำหนดและตั้งค่าตัวแปรต่างๆ"),
                      {
                          item(TH("วันที่/เวลา"), TH("ส่วนกำหนดค่าวันที่และเวลาของระบบ"), Command::DtSet, true),
                          item(TH("กำหนดค่าระบบ"), TH("ส่วนกำหนดค่าตัวแปรของระบบ"), Command::VarSet, true),
                          item(TH("เครื่องพิมพ์"), TH("ส่วนการตั้งค่าเครื่องพิมพ์"), Command::PrinterSetup, true),
                          item(TH("อักษรรายงาน 1"), TH("ส่วนกำหนดรูปแบบอักษรข้อมูลรายงาน"), Command::FontSel1),
                          item(TH("อักษรรายงาน 2"), TH("ส่วนกำหนดรูปแบบอักษรกลุ่มรายงาน"), Command::FontSel2),
                          item(TH("อักษรรายงาน 3"), TH("ส่วนกำหนดรูปแบบอักษรหัวรายงาน"), Command::FontSel3, true),
                          item(TH("อักษรเอกสาร 1"), TH("ส่วนกำหนดรูปแบบอักษรเอกสาร #1"), Command::FontSel4),
                          item(TH("อักษรเอกสาร 2"), TH("ส่วนกำหนดรูปแบบอักษรเอกสาร #2"), Command::FontSel5),
                          item(TH("อักษรเอกสาร 3"), TH("ส่วนกำหนดรูปแบบอักษรเอกสาร #3"), Command::FontSel6, true),
                          item("NotePad", TH("ส่วนเรียกใช้ Text editor"), Command::NotePad),
                      }));
  m.push_back(item(TH("ออกจากโปรแกรม"), TH("เสร็จการทำงานและออกจากโปรแกรม"), Command::Exit));
  return m;
}

const std::vector<ToolButton>& toolbarButtons() {
  // Built on the first call and shared by every later caller. TextEdit has no action of its own in
  // run, so unless a screen is set for it this button shows the not-available message.
  static const std::vector<ToolButton> buttons{
      {"library\\Close.bmp", TH("บันทึกการทำงาน"), TH("ส่วนบันทึกการทำงาน"), true, Command::Process},
      {"library\\Report2.bmp", TH("รายงาน"), TH("ส่วนจัดทำรายงาน"), true, Command::Report},
      {"library\\Control.bmp", TH("ควบคุม"), TH("ส่วนควบคุมการทำงาน"), true, Command::SemiProc},
      {"library\\TEST.bmp", TH("ทดสอบ I/O"), TH("ทดสอบการทำงานของ I/O"), true, Command::IoTest},
      {"library\\Prjadd.bmp", TH("บำรุงรักษา"), TH("ส่วนซ่อมบำรุงรักษาแฟ้มข้อมูล"), true, Command::FgIndex},
      {"library\\Timer.bmp", TH("ตั้งวันและเวลา"), TH("ส่วนกำหนดวันที่และเวลาของระบบ"), false, Command::DtSet},
      {"library\\Folder.bmp", TH("ตั้งค่าตัวแปร"), TH("ส่วนกำหนดค่าตัวแปรของระบบ"), false, Command::VarSet},
      {"library\\Calc.bmp", TH("เครื่องคิดเลข"), TH("เรียกใช้เครื่องคิดเลข"), true, Command::Calc},
      {"library\\report.bmp", TH("ตั้งค่าเครื่องพิมพ์"), TH("กำหนดและตั้งค่าเครื่องพิมพ์"), false, Command::PrinterSetup},
      {"library\\newfile.bmp", "Notepad", TH("เรียกใช้ Text Editor"), false, Command::TextEdit},
      {"library\\door.bmp", TH("ออกจากโปรแกรม"), TH("เสร็จการทำงานและออกจากโปรแกรม"), true, Command::Exit},
  };
  return buttons;
}

std::optional<Command> mainPictureCommand(int row, int column) {
  // Both areas include their edges and are in picture pixels, row down and column across: (200,
  // 200) opens Process, (350, 500) opens Report, and any other point gives nullopt.
  if (column >= 130 && column <= 280 && row >= 130 && row <= 260) return Command::Process;
  if (column >= 460 && column <= 570 && row >= 310 && row <= 380) return Command::Report;
  return std::nullopt;
}

// Integer division centres the picture across and puts a third of the spare height above it: a
// 1024 by 768 screen gives top 122 and left 212. A screen smaller than the picture gives a
// negative offset.
int mainPictureTop(int screenHeight) { return (screenHeight - kMainPictureHeight) / 3; }
int mainPictureLeft(int screenWidth) { return (screenWidth - kMainPictureWidth) / 2; }

BuildMarker SAYTEXT() {
  BuildMarker m;
  // Without the build macros the text is "Korvan 0 " with a trailing blank.
  m.text = std::string("Korvan ") + KORVAN_VERSION + " " + KORVAN_BUILD_DATE;
  return m;
}

std::string mainWindowTitle(const Settings& s) { return TH("  โปรแกรมควบการผสมคอนกรีตสำเร็จ สำหรับ ") + s.CHLINE; }

const std::string& notAvailableText() { return TH("ส่วนนี้ยังไม่พร้อมใช้งานในรุ่นนี้"); }
void notAvailableYet(Dialogs& dialogs) { dialogs.info(notAvailableText()); }

bool MainWindowModel::run(Command c) {
  KORVAN_FRAME("MAINMENU");
  // The rights check comes before any action and is skipped for right 0. A refusal returns false
  // without touching screens or services.
  if (int right = rightFor(c); right > 0 && !users::AUTHCHK(rt_, dialogs_, right, 1)) return false;
  // A registered screen overrides the built-in actions below; an entry holding an empty function
  // is passed over as if unset.
  if (auto it = screens_.find(c); it != screens_.end() && it->second) {
    it->second();
    return true;
  }
  switch (c) {
    case Command::PrinterSetup: services_.printerSetup(); break;
    case Command::NotePad:
      if (!services_.startProgram("notepad")) dialogs_.info(TH("ไม่พบโปรแกรมแก้ไขข้อความในเครื่องนี้"));
      break;
    case Command::Calc:
      if (!services_.startProgram("Calc")) dialogs_.info(TH("ไม่พบโปรแกรมเครื่องคิดเลขในเครื่องนี้"));
      break;
    case Command::Exit: services_.closeMainWindow(); break;
    case Command::None: break;
    default: notAvailableYet(dialogs_); break;
  }
  // True whenever the rights check passed, even when a program could not be started.
  return true;
}

void MainWindowModel::MAPSEL(int row, int column) {
  // Points outside both hot areas are ignored, and run's result is dropped.
  if (auto c = mainPictureCommand(row, column)) run(*c);
}

// Sound 2 in mode 1, so showing the window does not wait for it.
void MainWindowModel::shown() { TSOUND(s_, sounds_, 2); }

int MainWindowModel::trustLevel() const { return users::rightsLevel(rt_.CTRUSTEE, 1); }

const std::string& exitTitle() { return TH("  ออกจากโปรแกรม"); }
const std::string& exitQuestion() { return TH("คุณต้องการออกจากโปรแกรม"); }

bool FINISH(const Settings& s, SoundPlayer& sounds, ExitPrompt& prompt) {
  KORVAN_FRAME("FINISH");
  // Sound 8 starts without waiting once the dialog is on screen; declining returns false with no
  // further sound.
  if (!prompt.confirm([&] { TSOUND(s, sounds, 8); })) return false;
  // Mode 0 blocks until the goodbye sound has ended, so the program does not close over it.
  TSOUND(s, sounds, 9, 0);
  return true;
}

std::optional<std::string> announcementText(const Settings& s) {
  auto p = configuredFile(s.CDRV1, "DocFile.TXT");
  if (!p) return std::nullopt;
  std::string file = xbase::findFileNoCase(p->string());
  std::ifstream in(file, std::ios::binary);
  // An unreachable table directory or a file that cannot be opened gives nullopt, while an empty
  // file gives an empty text.
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // Only one trailing 0x1A is removed; any before it stays in the text.
  if (!text.empty() && text.back() == '\x1A') text.pop_back();
  return text;
}

bool WELMESS(const Settings& s, const std::function<void(const std::string&)>& show) {
  // An empty file still calls show, with an empty text.
  if (auto text = announcementText(s)) show(*text);
  return false;
}

const std::string& announcementTitle() { return TH("  ประกาศ"); }

}  // namespace korvan
