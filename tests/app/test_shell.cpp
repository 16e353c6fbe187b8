// The main window's rules without widgets: the menu and toolbar tables, the
// rights gate of every entry, the picture's hot areas, the exit confirmation,
// the sounds and the spoken numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/shell.h"
#include "app/sound.h"
#include "support/recording_sounds.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "xbase/text/cp874.h"

using namespace korvan;

namespace {

// Turns UTF-8 literals into the code page 874 bytes the model stores and compares.
std::string th(const char* utf8) { return cp874::fromUtf8(utf8); }

// Records each platform action as a string in call order. installed decides what startProgram
// reports, so tests can cover a program that is not installed.
class FakeServices : public ShellServices {
 public:
  void printerSetup() override { calls.push_back("printer"); }
  bool startProgram(const std::string& name) override {
    calls.push_back("start " + name);
    return installed;
  }
  void closeMainWindow() override { calls.push_back("close"); }
  std::vector<std::string> calls;
  bool installed = true;
};

class Shell : public ::testing::Test {
 protected:
  // CDRV1 points at a temporary directory holding system sounds 02, 08 and 09 and number clips 00
  // to 22. Sound tests can then tell a missing file such as TSound03 from a present one. A
  // CSYSSOUND of Y turns sounds on.
  void SetUp() override {
    dir = tmp.path().string() + "/";
    s.CDRV1 = dir;
    s.CSYSSOUND = "Y";
    s.CSUBNAME = th("สถานที่ส่ง");
    std::filesystem::create_directories(dir + "sounds");
    for (const char* f : {"TSound02.wav", "TSound08.wav", "TSound09.wav"}) test::writeBytes(dir + "sounds/" + f, "RIFF");
    for (int n = 0; n <= 22; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "sounds/Number%02d.wav", n);
      test::writeBytes(dir + name, "RIFF");
    }
  }
  test::TempDir tmp;
  std::string dir;
  Settings s;
  Runtime rt;
  test::ScriptedDialogs dialogs;
  test::RecordingSounds sounds;
  FakeServices services;
  // model holds references to the members above. Members initialize in declaration order, so it
  // must stay declared after them.
  MainWindowModel model{s, rt, dialogs, sounds, services};
};

// Flattens the menu tree depth first, each parent before its children.
void collect(const std::vector<MenuEntry>& menu, std::vector<const MenuEntry*>& out) {
  for (const auto& e : menu) {
    out.push_back(&e);
    collect(e.children, out);
  }
}

// The site entry's text and status message follow CSUBNAME. seps lists the child indexes whose
// separatorAfter is set. The whole tree holds 31 entries, and an entry has a command exactly when
// it has no children.
TEST_F(Shell, MenuTextsCommandsAndSeparators) {
  auto menu = BUILDMENU(s);
  ASSERT_EQ(menu.size(), 7u);
  std::vector<std::string> top;
  for (const auto& e : menu) top.push_back(cp874::toUtf8(e.text));
  EXPECT_EQ(top, (std::vector<std::string>{"บันทึกการทำงาน", "รายงาน", "ควบคุมการทำงาน", "ตารางรหัส", "จัดการแฟ้มข้อมูล",
                                           "กำหนดค่าระบบ", "ออกจากโปรแกรม"}));
  // The site table's entry follows the configured name.
  EXPECT_EQ(menu[3].children[2].text, th("รหัสสถานที่ส่ง"));
  EXPECT_EQ(menu[3].children[2].message, th("ส่วนกำหนดตารางรหัสสถานที่ส่ง"));
  // Separators: between every two code tables; file menu after maintenance and
  // inside both nested menus; system menu after the five named items.
  auto seps = [](const MenuEntry& m) {
    std::vector<int> at;
    for (std::size_t i = 0; i < m.children.size(); ++i)
      if (m.children[i].separatorAfter) at.push_back(int(i));
    return at;
  };
  EXPECT_EQ(seps(menu[3]), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(seps(menu[4]), (std::vector<int>{0}));
  EXPECT_EQ(seps(menu[4].children[1]), (std::vector<int>{0}));
  EXPECT_EQ(seps(menu[4].children[3]), (std::vector<int>{0}));
  EXPECT_EQ(seps(menu[5]), (std::vector<int>{0, 1, 2, 5, 8}));
  EXPECT_EQ(menu[5].children[9].text, "NotePad");
  // Every entry has a message; every leaf a command.
  std::vector<const MenuEntry*> all;
  collect(menu, all);
  EXPECT_EQ(all.size(), 31u);
  for (const MenuEntry* e : all) {
    EXPECT_FALSE(e->message.empty()) << cp874::toUtf8(e->text);
    EXPECT_EQ(e->children.empty(), e->command != Command::None) << cp874::toUtf8(e->text);
  }
}

// Each button whose newGroup is true starts a group: four single buttons, then two groups of
// three, then a last single one.
TEST_F(Shell, ToolbarTable) {
  const auto& b = toolbarButtons();
  ASSERT_EQ(b.size(), 11u);
  std::vector<bool> groups;
  for (const auto& t : b) groups.push_back(t.newGroup);
  EXPECT_EQ(groups, (std::vector<bool>{true, true, true, true, true, false, false, true, false, false, true}));
  EXPECT_EQ(b[0].picture, "library\\Close.bmp");
  EXPECT_EQ(b[9].tooltip, "Notepad");
  EXPECT_EQ(b[9].command, Command::TextEdit);  // the built-in editor, not the system's
  EXPECT_EQ(b[7].command, Command::Calc);
}

// rightFor gives a command's 1-based position in CTRUSTEE, or 0 when no right is needed. Each pass
// sets all 20 positions to 1 except that command's own. run must refuse it with one message and no
// service call, while commands needing no right still run.
TEST_F(Shell, EveryEntryIsGatedByItsRight) {
  // Level 1 at one function at a time: exactly the commands of that number pass.
  std::vector<const MenuEntry*> all;
  auto menu = BUILDMENU(s);
  collect(menu, all);
  std::set<Command> commands;
  for (const MenuEntry* e : all)
    if (e->command != Command::None) commands.insert(e->command);
  for (const auto& t : toolbarButtons()) commands.insert(t.command);
  for (Command c : commands) {
    const int right = rightFor(c);
    rt.CTRUSTEE = std::string(20, '1');
    if (right > 0) rt.CTRUSTEE[std::size_t(right - 1)] = '0';
    dialogs.shown.clear();
    services.calls.clear();
    const bool ran = model.run(c);
    EXPECT_EQ(ran, right == 0) << int(c);
    if (right > 0) {
      ASSERT_EQ(dialogs.shown.size(), 1u);
      EXPECT_EQ(dialogs.shown[0].text, th("คุณไม่มีอำนาจที่จะใช้คำสั่งนี้"));
      EXPECT_TRUE(services.calls.empty());
    }
  }
}

// setScreen registers the action run calls. A command with no screen (Report here) still returns
// true but shows the not-available text. A startProgram that fails is reported with one message
// per program.
TEST_F(Shell, AllowedCommandsReachTheirAction) {
  rt.CTRUSTEE = "11111111111111";
  int opened = 0;
  model.setScreen(Command::Process, [&] { ++opened; });
  EXPECT_TRUE(model.run(Command::Process));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(dialogs.shown.empty());
  // A screen of a later release: the plain not-available message.
  EXPECT_TRUE(model.run(Command::Report));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, notAvailableText());
  model.run(Command::PrinterSetup);
  model.run(Command::NotePad);
  model.run(Command::Calc);
  model.run(Command::Exit);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"printer", "start notepad", "start Calc", "close"}));
  // Nothing installed: said so, never a silent nothing.
  services.installed = false;
  dialogs.shown.clear();
  model.run(Command::NotePad);
  model.run(Command::Calc);
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[0].text, th("ไม่พบโปรแกรมแก้ไขข้อความในเครื่องนี้"));
  EXPECT_EQ(dialogs.shown[1].text, th("ไม่พบโปรแกรมเครื่องคิดเลขในเครื่องนี้"));
}

// Row comes first, then column. The cases probe one step inside and outside each edge. Process
// covers rows 130..260 and columns 130..280, and Report covers rows 310..380 and columns 460..570,
// bounds included.
TEST_F(Shell, PictureAreasWithTheirBounds) {
  struct Case {
    int row, col;
    std::optional<Command> c;
  } cases[] = {
      {260, 130, Command::Process}, {130, 280, Command::Process}, {200, 129, std::nullopt},
      {261, 200, std::nullopt},     {129, 200, std::nullopt},     {200, 281, std::nullopt},
      {310, 460, Command::Report},  {380, 570, Command::Report},  {309, 500, std::nullopt},
      {381, 500, std::nullopt},     {350, 459, std::nullopt},     {350, 571, std::nullopt},
      {0, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mainPictureCommand(c.row, c.col), c.c) << c.row << "," << c.col;
  // A user whose rights begin with 0 is refused from the picture too.
  rt.CTRUSTEE = "01";
  int opened = 0;
  model.setScreen(Command::Process, [&] { ++opened; });
  // MAPSEL sends a picture click through the same rights gate as run. A refused click shows a
  // message, and a click outside every area shows nothing.
  model.MAPSEL(260, 130);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(dialogs.shown.size(), 1u);
  model.MAPSEL(200, 129);
  EXPECT_EQ(dialogs.shown.size(), 1u);
  rt.CTRUSTEE = "11";
  model.MAPSEL(260, 130);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(model.trustLevel(), 1);
  EXPECT_EQ(mainPictureTop(1080), 226);
  EXPECT_EQ(mainPictureLeft(1920), 660);
}

// Calls shown before answering, so sounds tied to the prompt's appearance play before the answer
// is known.
class ScriptedExit : public ExitPrompt {
 public:
  explicit ScriptedExit(bool answer) : answer_(answer) {}
  bool confirm(const std::function<void()>& shown) override {
    shown();
    return answer_;
  }
  bool answer_;
};

// FINISH plays TSound08 when the prompt appears and returns the answer. Only after yes does it
// play TSound09 and wait for it to end. Sounds are on only for exactly Y; model.shown, which
// otherwise plays TSound02, is silent too.
TEST_F(Shell, FinishPlaysItsSoundsAndWaitsForTheLast) {
  ScriptedExit no(false), yes(true);
  EXPECT_FALSE(FINISH(s, sounds, no));
  ASSERT_EQ(sounds.played.size(), 1u);
  EXPECT_EQ(sounds.played[0].file, "TSound08.wav");
  EXPECT_TRUE(FINISH(s, sounds, yes));
  ASSERT_EQ(sounds.played.size(), 3u);
  EXPECT_EQ(sounds.played[2].file, "TSound09.wav");
  EXPECT_TRUE(sounds.played[2].wait);
  // Sounds off ("yes" is not a capital Y): nothing plays, the answer still counts.
  s.CSYSSOUND = "yes";
  sounds.played.clear();
  EXPECT_TRUE(FINISH(s, sounds, yes));
  model.shown();
  EXPECT_TRUE(sounds.played.empty());
}

// TSOUND returns true even when the numbered file is missing or the directory cannot be reached,
// and plays nothing then. The TSound02 clip from shown does not wait.
TEST_F(Shell, SoundsPlayOnlyExistingFiles) {
  model.shown();
  EXPECT_TRUE(TSOUND(s, sounds, 3));  // missing: nothing, still true
  EXPECT_EQ(sounds.names(), (std::vector<std::string>{"TSound02.wav"}));
  EXPECT_FALSE(sounds.played[0].wait);
  s.CDRV1 = "A:\\";  // a drive this system cannot reach
  EXPECT_TRUE(TSOUND(s, sounds, 2));
  EXPECT_EQ(sounds.played.size(), 1u);
}

// The cases show that fractions are ignored, that zero and negative numbers give the same
// sequence, and that 21 ends every sequence unless flag is 1. They also show that 11000000 is the
// sequence for 11 followed by 15.
TEST_F(Shell, SpokenNumbers) {
  struct Case {
    double n;
    int flag;
    std::vector<int> seq;
  } cases[] = {
      {21, 0, {22, 10, 16, 21}},
      {101, 0, {1, 11, 1, 21}},
      {10000000, 0, {10, 15, 21}},
      {0, 0, {0, 21}},
      {-5, 0, {0, 21}},
      {21, 1, {22, 10, 16}},
      {11, 0, {10, 16, 21}},
      {1, 0, {1, 21}},
      {15.75, 0, {10, 5, 21}},  // decimals are not spoken
      {1000000, 0, {1, 15, 21}},
      {11000000, 0, {10, 16, 15, 21}},
      {123456789, 0, {1, 11, 22, 10, 3, 15, 4, 14, 5, 13, 6, 12, 7, 11, 8, 10, 9, 21}},
  };
  for (const Case& c : cases) EXPECT_EQ(numberSounds(c.n, c.flag), c.seq) << c.n;
  // NSOUND plays each number of the sequence as NumberNN.wav in order, waiting on each.
  NSOUND(s, sounds, 21);
  EXPECT_EQ(sounds.names(), (std::vector<std::string>{"Number22.wav", "Number10.wav", "Number16.wav", "Number21.wav"}));
  for (const auto& p : sounds.played) EXPECT_TRUE(p.wait);
}

// WELMESS returns false whether or not DOCFILE.TXT exists in CDRV1. When it exists, the file is
// shown once through the callback without its 0x1A mark. The title joins a fixed prefix to CHLINE,
// and SAYTEXT gives the build marker's fixed position, yellow colour and program-name prefix.
TEST_F(Shell, AnnouncementAndTitle) {
  std::vector<std::string> shown;
  EXPECT_FALSE(WELMESS(s, [&](const std::string& t) { shown.push_back(t); }));
  EXPECT_TRUE(shown.empty());
  test::writeBytes(dir + "DOCFILE.TXT", th("ประกาศ\r\nวันหยุด") + "\x1A");
  EXPECT_FALSE(WELMESS(s, [&](const std::string& t) { shown.push_back(t); }));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], th("ประกาศ\r\nวันหยุด"));
  s.CHLINE = th("บริษัท ทดสอบ จำกัด");
  EXPECT_EQ(cp874::toUtf8(mainWindowTitle(s)), "  โปรแกรมควบการผสมคอนกรีตสำเร็จ สำหรับ บริษัท ทดสอบ จำกัด");
  BuildMarker m = SAYTEXT();
  EXPECT_EQ(m.left, 440);
  EXPECT_EQ(m.top, 375);
  EXPECT_EQ(m.rgb, 0xFFFF00u);
  EXPECT_EQ(m.text.rfind("Korvan ", 0), 0u);
}

}  // namespace
