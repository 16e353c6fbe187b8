// The settings dialog, the print-font choice, the date setting and the text
// editor, on real configuration and text files.
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/config.h"
#include "app/date_text_tools.h"
#include "app/varset.h"
#include "platform/ini_file.h"
#include "support/fake_env.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "xbase/text/cp874.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::ScriptedDialogs;
using test::TempDir;
using namespace std::chrono;

// Splits at each newline only, so every line of a CRLF file keeps its trailing carriage return;
// that is why expected lines below end in \r.
std::vector<std::string> lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::istringstream in(bytes);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// read reports value (41 unless a test changes it) and each write is recorded, so tests can tell
// whether closing the dialog touched the stored counter.
struct FakeCounter : DocumentCounter {
  std::optional<double> read() override { return value; }
  bool write(double next) override {
    writes.push_back(next);
    return true;
  }
  std::optional<double> value = 41;
  std::vector<double> writes;
};

class ConfigFile : public ::testing::Test {
 protected:
  // Loading from a missing path must create the file from defaults. The file is then wrapped with
  // a comment line and a [Local] key the program does not know. before keeps those exact bytes, so
  // later tests can show that nothing else is rewritten. Settings are reset and read back so that
  // s reflects the file.
  void SetUp() override {
    // A plant's file: the program's keys, a comment and a key of its own.
    ASSERT_TRUE(loadSettings(ini, s, dialogs).fileExisted == false);
    std::string bytes = test::readBytes(ini);
    bytes = "; plant configuration\r\n" + bytes + "[Local]\r\nOwn=" + TH("ค่าเดิม") + "\r\n";
    test::writeBytes(ini, bytes);
    before = test::readBytes(ini);
    s = Settings{};
    ASSERT_TRUE(readSettings(ini, s));
  }
  TempDir tmp;
  // The file lives in this fixture's temporary directory, so each test starts from a freshly
  // created configuration.
  std::string ini = (tmp / "korvan.ini").string();
  std::string before;
  Settings s;
  ScriptedDialogs dialogs;
  FakeCounter counter;
};

// The counter field shows the stored 41. Closing without edits must leave the file byte-identical
// and make no counter write.
TEST_F(ConfigFile, OpenedAndClosedAtOnceRewritesNothingAndLeavesTheCounter) {
  SettingsDialogModel m(s, ini, dialogs, &counter);
  EXPECT_EQ(m.text("CSNO"), "41");
  ASSERT_TRUE(m.close());
  EXPECT_EQ(test::readBytes(ini), before);
  EXPECT_TRUE(counter.writes.empty());  // another PC may have taken numbers meanwhile
}

// leave trims blanks and applies the value to s at once. close writes the counter only because
// CSNO was edited, and rewrites exactly the two edited settings lines in code page 874, keeping
// the line count and every other line.
TEST_F(ConfigFile, AChangedValueIsLiveAndInTheFileInCodePage874WithEveryOtherLineKept) {
  SettingsDialogModel m(s, ini, dialogs, &counter);
  const std::string thai = TH("ที่ตั้งงาน");
  ASSERT_TRUE(m.leave("CSUBNAME", "  " + thai + "   "));
  EXPECT_EQ(s.CSUBNAME, thai);  // in force at once
  ASSERT_TRUE(m.leave("VMIXCAP", "2.50"));
  EXPECT_EQ(s.VMIXCAP, 2.5);
  ASSERT_TRUE(m.leave("CSNO", "120"));
  ASSERT_TRUE(m.close());
  EXPECT_EQ(counter.writes, std::vector<double>{120});
  const std::vector<std::string> was = lines(before), now = lines(test::readBytes(ini));
  ASSERT_EQ(was.size(), now.size());
  int changed = 0;
  for (size_t i = 0; i < was.size(); ++i) {
    if (was[i] == now[i]) continue;
    ++changed;
    EXPECT_TRUE(now[i] == "Subcon=" + thai + "\r" || now[i] == "MixCap=2.50\r") << cp874::toUtf8(now[i]);
  }
  EXPECT_EQ(changed, 2);
}

// Each field's picture limits what leave accepts, and refused text returns false. Backslash paths
// must end in a separator and are upper-cased, while a slash path keeps its case. Flags take only
// their letters. Numbers are bounded in whole and decimal digits: 99.99 passes but 100 and 1.55 do
// not.
TEST_F(ConfigFile, FieldsRefuseWhatTheirPictureDoesNotTake) {
  SettingsDialogModel m(s, ini, dialogs, &counter);
  struct Case {
    const char* global;
    const char* typed;
    bool taken;
  } cases[] = {
      {"CDRV1", ".\\data\\", true}, {"CDRV2", ".\\DATA", false}, {"CDRV3", "   ", false},
      {"CSYSSOUND", "y", true},     {"CPRINTER", "X", false},    {"CAUTOADJ", "", false},
      {"VMIXCAP", "99.99", true},   {"VMIXCAP", "100", false},   {"VMIXTM1", "12.25", false},
      {"VMINAGG", "999", true},     {"VMINAGG", "1000", false},  {"VMINAGG", "0.5", false},
      {"VMIXTYPE", "21111", true},  {"VMIXTYPE", "2a111", false}, {"CVATRATE", "7.00", true},
      {"CPAGEL", "66", true},       {"CSNO", "-1", false},       {"VCMPWT2", "12", true},
      {"CDRV4", "/srv/Plant/Work/", true}, {"CDRV4", "/srv/Plant/Work", false},
      // the additive scale weighs fractions of a kilogram; tolerances are per cent
      {"VCMPAD2", "0.25", true},    {"VCMPAG2", "0.25", false},  {"VMINADD", "0.5", true},
      {"VTOLWAT", "1.5", true},     {"VTOLWAT", "1.55", false},  {"VTOLCMT", "100", false},
      {"VLOWADD", "0.35", true},    {"VLOWAGG", "12.5", true},
  };
  for (const Case& c : cases) EXPECT_EQ(m.leave(c.global, c.typed), c.taken) << c.global << " " << c.typed;
  EXPECT_EQ(s.CDRV1, ".\\DATA\\");
  EXPECT_EQ(s.CDRV4, "/srv/Plant/Work/");  // this system's form keeps its case
  EXPECT_EQ(s.CSYSSOUND, "Y");
  EXPECT_EQ(s.VMIXCAP, 99.99);
  EXPECT_EQ(s.VCMPWT2, 12);
  EXPECT_EQ(s.VCMPAD2, 0.25);
  EXPECT_EQ(s.VTOLWAT, 1.5);
  EXPECT_EQ(s.VLOWADD, 0.35);
  // A path field's dialog text is 60 characters long, whatever the value's length.
  EXPECT_EQ(m.text("CDRV1").size(), 60u);
  ASSERT_TRUE(m.leave("CPLENGHT", "12"));
  ASSERT_TRUE(m.close());
  EXPECT_EQ(s.CPLENGHT, "12  ");  // Line Feed keeps its blanks
}

// Three tabs hold 8, 16 and 14 + 6 * 4 fields. gridCell(r)[c] lists the globals edited in one
// cell, and a cell may hold two. The loop fails for any field except the counter CSNO that has no
// entry in settingTable.
TEST(SettingsDialog, PagesRowsAndGrid) {
  EXPECT_EQ(SettingsDialogModel::tabs(), (std::vector<std::string>{"&Path", "&Misc.", "&Setting"}));
  int perPage[3] = {};
  for (const VarsetField& f : SettingsDialogModel::fields()) ++perPage[f.page];
  EXPECT_EQ(perPage[0], 8);
  EXPECT_EQ(perPage[1], 16);
  EXPECT_EQ(perPage[2], 14 + 6 * 4);
  EXPECT_EQ(SettingsDialogModel::gridCell(0)[2], (std::vector<std::string>{"VCMPWT1", "VCMPWT2"}));
  // Below the grid the batch tolerances and the least doses, one per material.
  EXPECT_EQ(SettingsDialogModel::gridRows().size(), 7u);
  EXPECT_EQ(SettingsDialogModel::gridRows()[5], cp874::fromUtf8("เกณฑ์ %"));
  EXPECT_EQ(SettingsDialogModel::gridCell(5)[1], std::vector<std::string>{"VTOLCMT"});
  EXPECT_EQ(SettingsDialogModel::gridCell(6)[3], std::vector<std::string>{"VLOWADD"});
  // Every field but the counter is a setting of the settings table.
  for (const VarsetField& f : SettingsDialogModel::fields()) {
    if (f.global == "CSNO") continue;
    bool known = false;
    for (const SettingDef& d : settingTable()) known = known || d.global == f.global;
    EXPECT_TRUE(known) << f.global;
  }
}

TEST_F(ConfigFile, FontChoice) {
  s.NFONTRATIO = 1.5;
  s.CHEIGHT[4] = "-10";
  FontSelectModel m(s, ini, 4, {"Noto Sans Thai", "Garuda"});
  EXPECT_EQ(m.preset().height, 6);  // 10 / 1.5, the fraction dropped
  EXPECT_EQ(m.drawingFace(), "Noto Sans Thai");
  EXPECT_NE(m.fallbackNote().find("EucrosiaUPC"), std::string::npos);
  EXPECT_NE(m.fallbackNote().find("Noto Sans Thai"), std::string::npos);

  // Confirming the stand-in face changes the size, not the configured name.
  m.choose(FontChoice{"Noto Sans Thai", 12, 0});
  EXPECT_EQ(s.CFONT[4], "EucrosiaUPC");
  EXPECT_EQ(s.CHEIGHT[4], "-18");
  EXPECT_EQ(m.drawingFace(), "Noto Sans Thai");

  // A listed face is matched regardless of case and stored as typed. It becomes the drawn face and
  // clears the note.
  m.choose(FontChoice{"garuda", 13, 5});
  EXPECT_EQ(s.CHEIGHT[4], "-19.5");
  EXPECT_EQ(s.CWIDTH[4], "5");
  EXPECT_EQ(m.drawingFace(), "Garuda");
  EXPECT_TRUE(m.fallbackNote().empty());
  // The choice is already in the file after choose, under [Font] keys numbered by the font slot.
  EXPECT_EQ(ini::readKey(ini, "Font", "Height4"), "-19.5");
  EXPECT_EQ(ini::readKey(ini, "Font", "Font4"), "garuda");

  // Cancelled or a zero height: nothing changes, the 18 keys are written as
  // they are, every other line kept.
  const std::string was = test::readBytes(ini);
  m.choose(std::nullopt);
  m.choose(FontChoice{"Loma", 0, 0});
  EXPECT_EQ(test::readBytes(ini), was);
  // Menu entries number the slots across two groups: slot 1 is the first of the first group and
  // slot 6 the third of the second.
  EXPECT_EQ(fontMenuEntry(1), TH("อักษรรายงาน 1"));
  EXPECT_EQ(fontMenuEntry(6), TH("อักษรเอกสาร 3"));
}

// apply returns false without calling the setter when the pick is today or absent. Otherwise it
// calls the setter with the date. A refusal shows one Stop message that carries both the program's
// text and the system's reason. asked therefore ends with the refused attempt and the accepted
// one.
TEST(DateSetting, TodayOrNoPickChangesNothingARefusalIsSaid) {
  ScriptedDialogs dialogs;
  test::FakeEnv env;
  env.wall = system_clock::now();
  std::vector<Date> asked;
  bool allow = false;
  DateSetModel m(dialogs, env, [&](Date d) {
    asked.push_back(d);
    return allow ? platform::DateChange{true, {}} : platform::DateChange{false, "Operation not permitted"};
  });
  const Date today = m.today();
  EXPECT_FALSE(m.apply(today));
  EXPECT_FALSE(m.apply(std::nullopt));
  EXPECT_TRUE(asked.empty());
  const Date other = sys_days(today) + days(3);
  EXPECT_FALSE(m.apply(other));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Stop);
  EXPECT_NE(dialogs.shown[0].text.find(TH("ไม่อนุญาต")), std::string::npos);
  EXPECT_NE(dialogs.shown[0].text.find("Operation not permitted"), std::string::npos);
  allow = true;
  EXPECT_TRUE(m.apply(other));
  EXPECT_EQ(asked, (std::vector<Date>{other, other}));
  EXPECT_EQ(dialogs.shown.size(), 1u);
}

// On disk the text is code page 874 with CRLF ends and one 0x1A end mark; the model works in UTF-8
// with plain newlines. Opening strips the mark, and saving puts back exactly one.
TEST(TextEditor, CodePage874RoundTripOneEndMarkAndRefusedCharacters) {
  TempDir tmp;
  const fs::path file = tmp / "Ticket.txt";
  const std::string body = TH("ใบส่งของ") + "\r\n" + "{CUSTOMER}\r\n";
  test::writeBytes(file, body + "\x1A");
  ScriptedDialogs dialogs;
  Settings s;
  s.CDRV2 = tmp.path().string() + "/";
  TextEditModel m(dialogs, s);
  dialogs.fileAnswers = {file.string()};
  ASSERT_TRUE(m.open());
  EXPECT_EQ(m.path(), file.string());
  EXPECT_EQ(m.textUtf8(), "ใบส่งของ\n{CUSTOMER}\n");
  ASSERT_TRUE(m.save(m.textUtf8() + "ราคา €\n"));
  EXPECT_EQ(test::readBytes(file), body + TH("ราคา €") + "\r\n\x1A");
  m.openPath(file.string());
  ASSERT_TRUE(m.save(m.textUtf8()));
  EXPECT_EQ(test::readBytes(file), body + TH("ราคา €") + "\r\n\x1A");  // one end mark

  const std::string kept = test::readBytes(file);
  // A character with no code page 874 form refuses the whole save. One message names its code
  // point and line, and the file stays as it was.
  EXPECT_FALSE(m.save("ok\nสินค้า 中\n"));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_NE(dialogs.shown[0].text.find("U+4E2D"), std::string::npos);
  EXPECT_NE(dialogs.shown[0].text.find(TH("บรรทัดที่ 2")), std::string::npos);
  EXPECT_EQ(test::readBytes(file), kept);

  // A missing file opens empty; saving creates it. Cancelled: nothing.
  m.openPath((tmp / "New.txt").string());
  EXPECT_EQ(m.textUtf8(), "");
  ASSERT_TRUE(m.save("x\n"));
  // The new file gets a bare newline, unlike the CRLF file above, so CRLF is not forced onto a
  // file that was missing when opened.
  EXPECT_EQ(test::readBytes(tmp / "New.txt"), "x\n\x1A");
  EXPECT_FALSE(m.open());
}

}  // namespace
}  // namespace korvan
