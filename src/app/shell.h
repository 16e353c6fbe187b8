#pragma once
// The main window without its widgets: the menu of BUILDMENU, the toolbar, the
// main picture's hot areas (MAPSEL), the build marker (SAYTEXT), the exit
// confirmation (FINISH) and the announcement (WELMESS). Every command that
// opens a function of the program passes the rights check first.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"
#include "app/sound.h"

namespace korvan {

enum class Command {
  None,  // a submenu
  Process, Report, SemiProc, IoTest,
  PopCode1, PopCode2, PopCode3, PopCode4, PopCode5, PopCode6,
  FgIndex, FgBackup1, FgBackup2, FgDelete, FgRestore1, FgRestore2,
  DtSet, VarSet, PrinterSetup,
  FontSel1, FontSel2, FontSel3, FontSel4, FontSel5, FontSel6,
  NotePad, Calc, TextEdit, Exit,
};

// The function number a command is checked at (level 1), 0 for none.
int rightFor(Command c);

struct MenuEntry {
  std::string text;     // code page 874, "&" marks the mnemonic when present
  std::string message;  // shown in the message bar while the item is under the pointer
  Command command = Command::None;
  std::vector<MenuEntry> children;
  bool separatorAfter = false;
};

// The menu bar; texts with CSUBNAME take its value now.
std::vector<MenuEntry> BUILDMENU(const Settings& s);

struct ToolButton {
  std::string picture;  // file under CDRV1 ("library\Close.bmp")
  std::string tooltip, message;
  bool newGroup = false;
  Command command = Command::None;
};
const std::vector<ToolButton>& toolbarButtons();

// Main picture geometry and hot areas, in pixels of the picture.
inline constexpr int kMainPictureWidth = 600;
inline constexpr int kMainPictureHeight = 400;
std::optional<Command> mainPictureCommand(int row, int column);
// Top-left corner of the main picture in a screen of that size.
int mainPictureTop(int screenHeight);
int mainPictureLeft(int screenWidth);

// The build marker painted on the main picture.
struct BuildMarker {
  std::string text;
  int left = 440, top = 375;
  unsigned rgb = 0xFFFF00;  // yellow
};
BuildMarker SAYTEXT();

// The main window's title: "  โปรแกรมควบการผสมคอนกรีตสำเร็จ สำหรับ " + CHLINE.
std::string mainWindowTitle(const Settings& s);

// What the main window asks of the platform and of the screens.
class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // The platform's printer set-up dialog.
  virtual void printerSetup() = 0;
  // Starts the system's text editor ("notepad") or calculator ("Calc"); false
  // when none is installed.
  virtual bool startProgram(const std::string& name) = 0;
  // Closes the main window (which asks FINISH).
  virtual void closeMainWindow() = 0;
};

// The message for a screen that is not part of this build yet.
const std::string& notAvailableText();
void notAvailableYet(Dialogs& dialogs);

class MainWindowModel {
 public:
  MainWindowModel(Settings& s, Runtime& rt, Dialogs& dialogs, SoundPlayer& sounds, ShellServices& services)
      : s_(s), rt_(rt), dialogs_(dialogs), sounds_(sounds), services_(services) {}

  // A screen of the program for a command; commands without one show the
  // not-available message.
  void setScreen(Command c, std::function<void()> open) { screens_[c] = std::move(open); }

  // A menu item, toolbar button or picture area: the rights check (level 1)
  // and then the action. False when refused.
  bool run(Command c);
  // Left click on the main picture.
  void MAPSEL(int row, int column);
  // When the window is first shown.
  void shown();
  // The level handed to the order screen: the first position of CTRUSTEE.
  int trustLevel() const;

 private:
  Settings& s_;
  Runtime& rt_;
  Dialogs& dialogs_;
  SoundPlayer& sounds_;
  ShellServices& services_;
  std::map<Command, std::function<void()>> screens_;
};

// The exit dialog's operator side.
class ExitPrompt {
 public:
  virtual ~ExitPrompt() = default;
  // Shows the dialog, calling `shown` once it is on screen; true for "&ตกลง".
  virtual bool confirm(const std::function<void()>& shown) = 0;
};
// True when the operator confirms leaving; the goodbye sound is played to its
// end first.
bool FINISH(const Settings& s, SoundPlayer& sounds, ExitPrompt& prompt);
const std::string& exitTitle();     // "  ออกจากโปรแกรม"
const std::string& exitQuestion();  // "คุณต้องการออกจากโปรแกรม"

// The announcement text DocFile.TXT of the table directory (one trailing 0x1A
// dropped), nullopt when the file is missing.
std::optional<std::string> announcementText(const Settings& s);
// WELMESS: shows the announcement through `show` when there is one; false always.
bool WELMESS(const Settings& s, const std::function<void(const std::string&)>& show);
const std::string& announcementTitle();  // "  ประกาศ"

}  // namespace korvan
