/*
 * Checks the configuration layer against a real korvan.ini on disk: the number parsing and
 * formatting helpers, the mapping of Windows-form paths, loading with defaults, clamps and
 * write-back, the keys SAVEINI owns and the decimals it keeps, and the binding of each setting as
 * an expression variable. The ConfigFile fixture gives each test a fresh temporary directory, a
 * ScriptedDialogs that records every message instead of showing it, and a Settings to fill. Tests
 * write raw bytes, call loadSettings, readSettings or SAVEINI, then reread the exact bytes or
 * parse them with IniFile. Several checks walk settingTable() or savedSettings(), so a key added
 * to the table is covered without editing the test.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include "app/paths.h"
#include "app/setting_vars.h"
#include "platform/ini_file.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "xbase/text/cp874.h"

using namespace korvan;
using korvan::test::readBytes;
using korvan::test::ScriptedDialogs;
using korvan::test::TempDir;
using korvan::test::writeBytes;

namespace {

// Keys of a file in their order, as "Section/Key".
std::vector<std::string> keyOrder(const std::string& bytes) {
  // Splits only on CR LF, so a file whose lines end in a bare LF reads as one long line; both
  // callers pass files written by the program, which end each line with CR LF.
  std::vector<std::string> out;
  std::string section;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // When no CR LF remains, nl is npos, substr takes the rest of the bytes and pos jumps to the
    // end, so a last line with no terminator is still read and the loop stops.
    std::size_t nl = bytes.find("\r\n", pos);
    std::string line = bytes.substr(pos, nl - pos);
    pos = nl == std::string::npos ? bytes.size() : nl + 2;
    // A line starting with '[' becomes the current section by dropping its first and last byte
    // ("[Set]" gives "Set"). A line with no '=' is skipped, and the key is everything before the
    // first '=' with no trimming, which is why "Data/Tax ID" keeps its blank.
    if (!line.empty() && line[0] == '[')
      section = line.substr(1, line.size() - 2);
    else if (auto eq = line.find('='); eq != std::string::npos)
      out.push_back(section + "/" + line.substr(0, eq));
  }
  return out;
}

// The cases fix how a number is read from the front of a text: leading blanks and tabs are
// skipped, reading stops at the first byte that cannot continue the number ("1.2.3" gives 1.2), a
// sign followed by a blank gives 0, and text with no digits gives 0.
TEST(Numbers, LeadingNumberReadsAsTheSettingsDo) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"2.5abc", 2.5}, {"abc", 0},    {"", 0},      {"  -3", -3},  {"+4.", 4},
               {".5", 0.5},     {"-.25x", -0.25}, {"1.2.3", 1.2}, {"- 5", 0}, {"\t7", 7}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.value) << c.text;
}

// Without a decimals count, the text is the shortest decimal that reads back as the same double,
// never in exponent form. So 0.1 + 0.2 keeps all 17 digits because 0.3 is a different double, 1e20
// is written out in full, and -0.0 prints as "0".
TEST(Numbers, FormatIsPlainShortestDecimal) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{1.5, "1.5"},  {2, "2"},        {0.1 + 0.2, "0.30000000000000004"}, {0.3, "0.3"},
               {-0.0, "0"},   {-12.25, "-12.25"}, {1e20, "100000000000000000000"}, {0.0001, "0.0001"}};
  for (const Case& c : cases) EXPECT_EQ(formatNumber(c.value), c.text) << c.value;
  // Every text a plant types comes back as typed.
  for (const char* typed : {"1.5", "0.2", "0.4", "2.675", "10.1", "1234567.89"})
    EXPECT_EQ(formatNumber(leadingNumber(typed)), typed);
}

// With a decimals count the value is padded to at least that many places but, in the cases shown,
// never cut below its shortest form: 1.125 at 2 stays "1.125". carriedDecimals counts the digits
// after the point in a text's leading number, so "  7.250x" carries 3, "2." carries 0 and "1.2.3"
// carries 1.
TEST(Numbers, SavedWithTheDecimalsTheyCarry) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {{2.5, 2, "2.50"},  {2.5, 0, "2.5"},    {2.5, 1, "2.5"},     {2, 3, "2.000"},
               {0, 1, "0.0"},     {-0.0, 2, "0.00"},  {-1.5, 2, "-1.50"},  {1.125, 2, "1.125"},
               {100, 0, "100"},   {0.1 + 0.2, 2, "0.30000000000000004"}};
  for (const Case& c : cases) EXPECT_EQ(formatNumber(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
  struct Carried {
    const char* text;
    int decimals;
  } carried[] = {{"2.50", 2}, {"1", 0}, {"  7.250x", 3}, {"-0.5", 1}, {"2.", 0},
                 {".25", 2},  {"abc", 0}, {"", 0},        {"1.2.3", 1}, {"- 5.5", 0}};
  for (const Carried& c : carried) EXPECT_EQ(carriedDecimals(c.text), c.decimals) << c.text;
}

// Backslashes become slashes, and a path already in slash form is left alone. A drive letter, with
// or without a backslash, or a UNC share gives nullopt. A Thai name held in code page 874 comes
// out in UTF-8, so it is compared with the plain UTF-8 literal.
TEST(Paths, WindowsFormMapsToThisSystem) {
  struct Case {
    std::string windows;
    std::optional<std::string> mapped;
  } cases[] = {
      {".\\", "./"},
      {".\\WORK\\", "./WORK/"},
      {".\\korvan.ini", "./korvan.ini"},
      {"\\PLANT\\DATA\\", "/PLANT/DATA/"},
      {"DATA\\", "DATA/"},
      {"/srv/plant/", "/srv/plant/"},
      {"", ""},
      {"A:\\", std::nullopt},
      {"c:\\korvan\\", std::nullopt},
      {"C:DATA", std::nullopt},
      {"\\\\server\\share\\", std::nullopt},
      {cp874::fromUtf8(".\\ข้อมูล\\"), "./ข้อมูล/"},
  };
  for (const Case& c : cases) {
    auto p = mapWindowsPath(c.windows);
    // Presence is asserted first, so *c.mapped is dereferenced only when both sides hold a value.
    ASSERT_EQ(p.has_value(), c.mapped.has_value()) << c.windows;
    if (p) {
      EXPECT_EQ(p->string(), *c.mapped) << c.windows;
    }
  }
  // configuredFile joins a file name to a mapped directory and is empty when the directory cannot
  // be mapped.
  EXPECT_EQ(configuredFile(".\\WORK\\", "TMP.DBF")->string(), "./WORK/TMP.DBF");
  EXPECT_FALSE(configuredFile("A:\\", "DATA.DBF"));
}

// file(), write() and bytes() all name the same korvan.ini inside the test's own directory. A test
// can therefore seed exact bytes, run a load or save, and read back exactly what reached the disk.
class ConfigFile : public ::testing::Test {
 protected:
  std::string file() const { return (dir / "korvan.ini").string(); }
  void write(const std::string& bytes) { writeBytes(dir / "korvan.ini", bytes); }
  std::string bytes() const { return readBytes(dir / "korvan.ini"); }
  TempDir dir;
  // Collects every message shown by the code under test, so a test can check how many there were
  // and their kind and text.
  ScriptedDialogs dialogs;
  Settings s;
};

// A missing file is no error: no dialog is shown, and the file is created from settingTable() with
// each key's default, in table order.
TEST_F(ConfigFile, MissingFileIsCreatedWithEveryDefault) {
  LoadOutcome out = loadSettings(file(), s, dialogs);
  EXPECT_FALSE(out.fileExisted);
  EXPECT_TRUE(dialogs.shown.empty());
  const std::string written = bytes();
  // CR LF everywhere, every key once, in the order read, with its default.
  EXPECT_EQ(written.find('\n'), written.find("\r\n") + 1);
  for (std::size_t i = 0; i < written.size(); ++i)
    if (written[i] == '\n') {
      ASSERT_EQ(written[i - 1], '\r') << "at byte " << i;
    }
  std::vector<std::string> expected;
  ini::IniFile f = ini::IniFile::parse(written);
  for (const SettingDef& k : settingTable()) {
    expected.push_back(k.section + "/" + k.key);
    // settingDefault takes the file's path because at least one default depends on where the file
    // lies: the plant name in the next test.
    EXPECT_EQ(f.get(k.section, k.key), settingDefault(k, file())) << k.section << "/" << k.key;
  }
  // keyOrder lists keys in file order, so this also rules out any key written twice.
  EXPECT_EQ(keyOrder(written), expected);
  // The company name default is stored as code page 874 bytes, not UTF-8.
  EXPECT_NE(written.find("Name=" + cp874::fromUtf8("บริษัท Korvel จำกัด") + "\r\n"), std::string::npos);
  EXPECT_EQ(s.VACTIVE, 100);
  EXPECT_EQ(s.VRETRY, 1);
  EXPECT_EQ(s.VWAIT, 0.5);
  EXPECT_EQ(s.NFONTRATIO, 1.5);
  // batch tolerances of ASTM C94, per cent: aggregates, cement, water, additives
  EXPECT_EQ(f.get("Set", "TolAgg"), "2");
  EXPECT_EQ(f.get("Set", "TolCmt"), "1");
  EXPECT_EQ(f.get("Set", "TolWat"), "1.5");
  EXPECT_EQ(f.get("Set", "TolAdd"), "3");
  EXPECT_EQ(s.CDRV4, ".\\WORK\\");
  EXPECT_EQ(s.commDevice, "");
}

// The plant's name defaults to the installation directory's name and is
// then kept in the file: renaming the directory later keeps the name.
TEST_F(ConfigFile, PlantDefaultsToTheDirectoryNameOnce) {
  // The directory's name gives the default, and loadSettings writes it into Misc/Plant. After the
  // rename the name therefore comes from the file, not from the new directory.
  const std::filesystem::path inst = dir / "plant-north";
  std::filesystem::create_directory(inst);
  const std::string ini = (inst / "korvan.ini").string();
  loadSettings(ini, s, dialogs);
  EXPECT_EQ(s.CPLANT, "plant-north");
  EXPECT_EQ(ini::IniFile::parse(readBytes(inst / "korvan.ini")).get("Misc", "Plant"), "plant-north");
  std::filesystem::rename(inst, dir / "renamed");
  Settings again;
  loadSettings((dir / "renamed" / "korvan.ini").string(), again, dialogs);
  EXPECT_EQ(again.CPLANT, "plant-north");
  // A name set by hand wins; the tools read it without writing.
  writeBytes(dir / "renamed" / "korvan.ini", "[Misc]\r\nPlant=" + cp874::fromUtf8("โรงงาน 2") + "\r\n");
  Settings read;
  // readSettings fills the struct from the file without writing to it and returns true for this
  // existing file.
  EXPECT_TRUE(readSettings((dir / "renamed" / "korvan.ini").string(), read));
  EXPECT_EQ(read.CPLANT, cp874::fromUtf8("โรงงาน 2"));
  Settings fresh;
  readSettings((dir / "other.ini").string(), fresh);  // no file: the directory's name
  EXPECT_EQ(fresh.CPLANT, dir.path().filename().string());
  EXPECT_TRUE(dialogs.shown.empty());
}

// Each case writes a one-key file and loads it into a fresh Settings, so the value goes through
// the same read path as a plant's file while every other member keeps its default. The expected
// values show the clamps: Active below 100 gives 100, Retry is at least 1, Wait stays within
// 0.1..5, Delay, Slow and TolAdd are not negative, and a font ratio of -2 gives 2 but 0.5 gives 1.
TEST_F(ConfigFile, ConversionsAndClamps) {
  struct Case {
    const char *section, *key, *text;
    // A pointer to the double member the key fills, so one table drives every numeric field.
    double Settings::*member;
    double expected;
  } cases[] = {
      {"Process", "Active", "50", &Settings::VACTIVE, 100},
      {"Process", "Active", "abc", &Settings::VACTIVE, 100},
      {"Process", "Active", "250", &Settings::VACTIVE, 250},
      {"Process", "Retry", "0", &Settings::VRETRY, 1},
      {"Process", "Retry", "3", &Settings::VRETRY, 3},
      {"Process", "Wait", "0", &Settings::VWAIT, 0.1},
      {"Process", "Wait", "", &Settings::VWAIT, 0.1},
      // an answer never takes seconds: a longer wait only holds a stopped run
      {"Process", "Wait", "60", &Settings::VWAIT, 5},
      {"Process", "Wait", "2.5", &Settings::VWAIT, 2.5},
      {"Process", "Delay", "-3", &Settings::VDELAY, 0},
      {"Process", "Slow", "-0.5", &Settings::VSLOW, 0},
      {"Font", "Ratio", "-2", &Settings::NFONTRATIO, 2},
      {"Font", "Ratio", "0.5", &Settings::NFONTRATIO, 1},
      {"Set", "MixCap", "2.5abc", &Settings::VMIXCAP, 2.5},
      {"Set", "CmpAg3", "  -1.5", &Settings::VCMPAG3, -1.5},  // compensations may be negative
      {"Set", "DlyAdd", "x", &Settings::VDLYADD, 0},
      {"Set", "TolWat", "", &Settings::VTOLWAT, 0},
      {"Set", "TolAdd", "-3", &Settings::VTOLADD, 0},
      {"Set", "LowAdd", "0.25", &Settings::VLOWADD, 0.25},
      {"Misc", "Factor", "1.25", &Settings::CPRNFAC, 1.25},
  };
  for (const Case& c : cases) {
    write(std::string("[") + c.section + "]\r\n" + c.key + "=" + c.text + "\r\n");
    Settings fresh;
    loadSettings(file(), fresh, dialogs);
    EXPECT_DOUBLE_EQ(fresh.*c.member, c.expected) << c.section << "/" << c.key << "=" << c.text;
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

// The original uses bare LF, a comment line, a padded value, an empty value and a line with no
// '='. Loading must keep all of these byte for byte and only add the keys that are missing.
TEST_F(ConfigFile, WriteBackAddsMissingKeysAndLeavesOthersAlone) {
  const std::string original =
      "; hand-written notes\n"
      "[Data]\n"
      "Name = Plant One \n"
      "Branch=\n"
      "garbage without equals\n"
      "[Misc]\n"
      "Sound=yes\n"
      "Printer=n\n"
      "[Extra]\n"
      "Keep=me\n";
  write(original);
  loadSettings(file(), s, dialogs);
  const std::string after = bytes();
  // The lines the program does not own stay byte for byte, in place.
  EXPECT_EQ(after.rfind("; hand-written notes\n[Data]\nName = Plant One \nBranch=\n", 0), 0u);
  EXPECT_NE(after.find("garbage without equals\n"), std::string::npos);
  EXPECT_NE(after.find("Sound=yes\nPrinter=n\n"), std::string::npos);
  EXPECT_NE(after.find("[Extra]\nKeep=me\n"), std::string::npos);
  // An empty value stays empty and is not rewritten; a missing key is added.
  EXPECT_EQ(s.CHBRANCH, "");
  // The value is trimmed when read ("Name = Plant One " gives "Plant One") while the line in the
  // file stays as typed.
  EXPECT_EQ(s.CHLINE, "Plant One");
  ini::IniFile f = ini::IniFile::parse(after);
  EXPECT_EQ(f.get("Data", "Branch"), "");
  // Tax ID was missing, so its table default was appended.
  EXPECT_EQ(f.get("Data", "Tax ID"), "0000000000000");
  EXPECT_EQ(f.get("Process", "Active"), "100");
  // Texts are held as read: the sound test is for a leading capital Y.
  EXPECT_EQ(s.CSYSSOUND, "yes");
  EXPECT_EQ(s.CPRINTER, "n");
  // A second start finds everything and writes nothing.
  loadSettings(file(), s, dialogs);
  EXPECT_EQ(bytes(), after);
}

// The file holds keys that loadSettings reads but SAVEINI does not write, with padding and values
// outside the clamps. After members are changed in memory, only SAVEINI's own keys may differ in
// the file.
TEST_F(ConfigFile, SaveIniWritesItsKeysInOrderAndNothingElse) {
  const std::string untouched =
      "[Comm]\r\nIndicator = 98765 \r\nDevice=/dev/ttyUSB0\r\n"
      "[Misc]\r\nMachine=0\r\nMoisture=2\r\n"
      "[Macro]\r\nVar1 = CUSTOMER->NAME\r\n"
      "[Process]\r\nActive=50\r\nWait=0\r\n"
      "[Font]\r\nRatio=-2\r\n";
  write(untouched);
  loadSettings(file(), s, dialogs);
  // These four members belong to saved keys and must reach the file. 0.1 + 0.2 shows SAVEINI uses
  // the shortest text that reads back exactly.
  s.VMIXCAP = 1.5;
  s.VFLASH = 2;
  s.CPRNFAC = 0.1 + 0.2;
  s.VMIXTYPE = "22131";
  s.CINDIC = "00000";    // SAVEINI does not write these
  s.commDevice = "/dev/null";
  s.VACTIVE = 500;
  s.SVAR1 = "changed";
  s.NFONTRATIO = 3;
  // Taken after loadSettings has appended any missing keys, so the comparison below sees only what
  // SAVEINI itself changed.
  const std::string before = bytes();
  ASSERT_TRUE(SAVEINI(file(), s, dialogs));
  ini::IniFile f = ini::IniFile::parse(bytes());
  EXPECT_EQ(f.get("Set", "MixCap"), "1.5");
  EXPECT_EQ(f.get("Set", "Flasher"), "2");
  EXPECT_EQ(f.get("Misc", "Factor"), "0.30000000000000004");
  EXPECT_EQ(f.get("Set", "MixType"), "22131");
  // Keys SAVEINI does not own keep exactly what the file held.
  ini::IniFile old = ini::IniFile::parse(before);
  for (auto [sec, key] : std::vector<std::pair<const char*, const char*>>{{"Comm", "Indicator"},
                                                                          {"Comm", "Device"},
                                                                          {"Misc", "Machine"},
                                                                          {"Misc", "Moisture"},
                                                                          {"Macro", "Var1"},
                                                                          {"Process", "Active"},
                                                                          {"Process", "Wait"},
                                                                          {"Font", "Ratio"}})
    EXPECT_EQ(f.get(sec, key), old.get(sec, key)) << sec << "/" << key;
  // The spacing inside an untouched line survives, not only its parsed value.
  EXPECT_NE(bytes().find("Indicator = 98765 \r\n"), std::string::npos);
  EXPECT_TRUE(dialogs.shown.empty());
}

// On an empty file SAVEINI writes exactly its own keys in the order listed. Keys that are read but
// not saved, such as Process/Active or Comm/Device, do not appear.
TEST_F(ConfigFile, SaveIniOrderOnAnEmptyFile) {
  write("");
  ASSERT_TRUE(SAVEINI(file(), s, dialogs));
  std::vector<std::string> order = keyOrder(bytes());
  std::string joined;
  for (auto& k : order) joined += k + " ";
  EXPECT_EQ(joined,
            "Data/Name Data/Address1 Data/Address2 Data/Address3 Data/Tax ID Data/Branch "
            "Font/Font0 Font/Width0 Font/Height0 Font/Font1 Font/Width1 Font/Height1 Font/Font2 Font/Width2 "
            "Font/Height2 Font/Font3 Font/Width3 Font/Height3 Font/Font4 Font/Width4 Font/Height4 Font/Font5 "
            "Font/Width5 Font/Height5 Font/Font6 Font/Width6 Font/Height6 Font/Pen1 Font/Pen2 Font/Pen3 "
            "Path/Table Path/Exe Path/BackUp Path/Work Comm/Port "
            "Misc/Sound Misc/PageL Misc/Printer Misc/Factor Misc/Feed Misc/AutoAdj "
            "Var/Subcon Var/Remark2 Var/Remark3 Var/Remark4 Var/VAT "
            "Set/FlowRate Set/MixType Set/MixCap Set/MixTm1 Set/MixTm2 Set/MixTm3 Set/MixTm4 "
            "Set/CmpAg1 Set/CmpAg2 Set/CmpAg3 Set/CmpAg4 Set/CmpCm1 Set/CmpCm2 Set/CmpCm3 Set/CmpCm4 "
            "Set/CmpWt1 Set/CmpWt2 Set/CmpAd1 Set/CmpAd2 Set/CmpAd3 Set/CmpAd4 "
            "Set/MinAgg Set/MinCmt Set/MinWat Set/MinAdd Set/TimAgg Set/TimCmt Set/TimWat Set/TimAdd "
            "Set/WstAgg Set/WstCmt Set/WstWat Set/WstAdd Set/DlyAgg Set/DlyCmt Set/DlyWat Set/DlyAdd "
            "Set/Flasher Set/TolAgg Set/TolCmt Set/TolWat Set/TolAdd Set/LowAgg Set/LowCmt Set/LowWat Set/LowAdd ");
  // Defaults as SAVEINI writes them: numbers in plain decimal.
  ini::IniFile f = ini::IniFile::parse(bytes());
  EXPECT_EQ(f.get("Misc", "Factor"), "2");
  EXPECT_EQ(f.get("Set", "FlowRate"), "1");
  // The table says the same: exactly these keys are saved.
  std::string fromTable;
  // savedSettings() is the list compared here, so the literal above and the table must name the
  // same keys in the same order.
  for (const SettingDef* d : savedSettings()) fromTable += d->section + "/" + d->key + " ";
  EXPECT_EQ(fromTable, joined);
}

// A plant's file read and saved again: numbers keep the decimals they were
// typed with, quoted values are the text inside the quotes.
TEST_F(ConfigFile, SaveIniKeepsTheDecimalsAndDropsTheQuotes) {
  // Each case loads a one-key file and saves it again. A typed number keeps its decimals ("2.50"
  // stays "2.50"). Text after the number and quotes around it are dropped. A point with no digits
  // after it goes ("10." gives "10"), and a leading point gains a zero (".50" gives "0.50").
  struct Case {
    const char *key, *typed, *saved;
  } cases[] = {
      {"MixCap", "2.50", "2.50"},     {"MixCap", "1.5", "1.5"},         {"MixCap", "1", "1"},
      {"MixCap", "2.5abc", "2.5"},    {"MixCap", "abc", "0"},           {"MixCap", "0.0", "0.0"},
      {"CmpAg1", "-3.00", "-3.00"},   {"CmpAg1", " 7.250 ", "7.250"},   {"FlowRate", "\"1.20\"", "1.20"},
      {"Flasher", "'2.0'", "2.0"},    {"Flasher", "10.", "10"},         {"MixTm1", ".50", "0.50"},
  };
  for (const Case& c : cases) {
    write(std::string("[Set]\r\n") + c.key + "=" + c.typed + "\r\n");
    Settings fresh;
    loadSettings(file(), fresh, dialogs);
    ASSERT_TRUE(SAVEINI(file(), fresh, dialogs));
    EXPECT_EQ(ini::IniFile::parse(bytes()).get("Set", c.key), c.saved) << c.key << "=" << c.typed;
  }
  // A value changed in memory is written with what it needs, and never with
  // fewer decimals than it was typed with.
  write("[Set]\r\nMixCap=2.50\r\n[Misc]\r\nFactor=2.0\r\n");
  loadSettings(file(), s, dialogs);
  // 1.125 needs three decimals, more than the two typed, so it gets three. The 3 typed as "2.0"
  // keeps its one decimal and becomes "3.0".
  s.VMIXCAP = 1.125;
  s.CPRNFAC = 3;
  ASSERT_TRUE(SAVEINI(file(), s, dialogs));
  ini::IniFile f = ini::IniFile::parse(bytes());
  EXPECT_EQ(f.get("Set", "MixCap"), "1.125");
  EXPECT_EQ(f.get("Misc", "Factor"), "3.0");

  // Quoted texts: Sound="Y" means Y (sounds on).
  write("[Misc]\r\nSound=\"Y\"\r\nPrinter='n'\r\n[Var]\r\nRemark3=\"  two blanks\"\r\n");
  Settings quoted;
  loadSettings(file(), quoted, dialogs);
  EXPECT_EQ(quoted.CSYSSOUND, "Y");
  EXPECT_EQ(quoted.CPRINTER, "n");
  // Quotes are stripped on read, and the blanks inside them are kept.
  EXPECT_EQ(quoted.CREMNAME3, "  two blanks");
  ASSERT_TRUE(SAVEINI(file(), quoted, dialogs));
  Settings again;
  loadSettings(file(), again, dialogs);
  EXPECT_EQ(again.CREMNAME3, "  two blanks");  // written in quotes, so it survives
  EXPECT_TRUE(dialogs.shown.empty());
}

// Code that runs without a configuration file sees the numbers the file
// would have given (texts start empty, or at their default).
TEST(SettingsTable, TheStructStartsWithTheTableDefaults) {
  // built takes the struct's own initial values. fromTable is filled from each defaultText through
  // the same conversion the file uses, so every number must agree.
  Settings built, fromTable;
  for (const SettingDef& d : settingTable()) {
    if (d.isNumber())
      setNumberFromText(d, fromTable, d.defaultText);
    else
      d.text(fromTable) = d.defaultText;
  }
  for (const SettingDef& d : settingTable()) {
    if (d.isNumber()) {
      EXPECT_EQ(d.number(built), d.number(fromTable)) << d.key;
    } else if (!d.text(built).empty()) {
      EXPECT_EQ(d.text(built), d.text(fromTable)) << d.key;
    }
  }
}

// The scope lives for the whole test, so each bound name stays tied to the live Settings and
// Runtime while it is read and assigned.
TEST(SettingsTable, EverySettingIsBoundUnderItsName) {
  xbase::Memvars vars;
  Settings s;
  Runtime rt;
  xbase::Memvars::Scope scope(vars);
  bindSettings(scope, s, rt);
  for (const SettingDef& d : settingTable()) {
    if (d.key == "Device") {
      EXPECT_TRUE(d.global.empty());  // the device path is no global of the expressions
      continue;
    }
    ASSERT_TRUE(vars.has(d.global)) << d.key;
    // Reading the name reads the member, assigning it writes the member.
    if (d.isNumber()) {
      EXPECT_EQ(vars.get(d.global).num(), d.number(s)) << d.global;
      // The assignment passes through the setting's clamp, so a bounded setting stores
      // clamp.apply(1234.5), for example 5 for Wait, not 1234.5.
      vars.assign(d.global, xbase::Value::number(1234.5, 1));
      EXPECT_EQ(d.number(s), d.clamp.apply(1234.5)) << d.global;
    } else {
      EXPECT_EQ(vars.get(d.global).str(), d.text(s)) << d.global;
      vars.assign(d.global, xbase::Value::character("changed"));
      EXPECT_EQ(d.text(s), "changed") << d.global;
    }
  }
  // Runtime values and other names outside the table are bound as well.
  for (const char* name : {"VARFILE", "CCOMMSTAT", "COUT", "CINP", "CIND", "NWEIGHT", "AGWEIGHT", "CUSER", "CTRUSTEE"})
    EXPECT_TRUE(vars.has(name)) << name;
}

// An assignment by name converts and clamps as reading the file does.
TEST(SettingsTable, AssignmentsAreClampedAsTheFileIs) {
  xbase::Memvars vars;
  Settings s;
  Runtime rt;
  xbase::Memvars::Scope scope(vars);
  bindSettings(scope, s, rt);
  using xbase::Value;
  // The cases mirror ConversionsAndClamps. "vactive" shows that names match whatever their case.
  struct Case {
    const char* name;
    Value value;
    double Settings::*member;
    double expected;
  } cases[] = {
      {"VACTIVE", Value::number(0), &Settings::VACTIVE, 100},
      {"vactive", Value::number(-5), &Settings::VACTIVE, 100},
      {"VACTIVE", Value::number(250), &Settings::VACTIVE, 250},
      {"VRETRY", Value::number(0), &Settings::VRETRY, 1},
      {"VWAIT", Value::number(0), &Settings::VWAIT, 0.1},
      {"VWAIT", Value::number(3600), &Settings::VWAIT, 5},
      {"VDELAY", Value::number(-3), &Settings::VDELAY, 0},
      {"VSLOW", Value::number(-0.5, 1), &Settings::VSLOW, 0},
      {"NFONTRATIO", Value::number(-2), &Settings::NFONTRATIO, 2},
      {"NFONTRATIO", Value::number(0.5, 1), &Settings::NFONTRATIO, 1},
      {"VMIXCAP", Value::number(2.5, 1), &Settings::VMIXCAP, 2.5},
      {"VCMPAG1", Value::number(-1.5, 1), &Settings::VCMPAG1, -1.5},  // no bound: compensations may be negative
  };
  for (const Case& c : cases) {
    vars.assign(c.name, c.value);
    EXPECT_DOUBLE_EQ(s.*c.member, c.expected) << c.name;
    // Reading the name back gives the clamped member, not the assigned value.
    EXPECT_DOUBLE_EQ(vars.get(c.name).num(), c.expected) << c.name;
  }
  // A logical value, or a character "50", raises Error instead of being converted, and the member
  // keeps 300.
  s.VACTIVE = 300;
  for (const Value& wrong : {Value::logical(true), Value::character("50")})
    EXPECT_THROW(vars.assign("VACTIVE", wrong), Error);
  EXPECT_EQ(s.VACTIVE, 300);
  // An assigned number is saved with its own decimals.
  vars.assign("VMIXCAP", Value::number(2.5, 2));
  // Value::number(2.5, 2) carries two decimals, so the saved text is "2.50".
  EXPECT_EQ(settingText(*findSetting("Set", "MixCap"), s), "2.50");
}


TEST_F(ConfigFile, AFileThatCannotBeWrittenIsReportedOnce) {
  // The configuration path names a directory: nothing can be read or written.
  std::filesystem::create_directory(dir / "korvan.ini");
  LoadOutcome out = loadSettings(file(), s, dialogs);
  EXPECT_TRUE(out.readFailed);
  EXPECT_FALSE(out.writeFailed);  // not attempted: a file we could not read is never overwritten
  // The failed read gives exactly one Warning, and the defaults stay in force.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Warning);
  EXPECT_EQ(s.VACTIVE, 100);  // defaults apply

  ScriptedDialogs second;
  // A file in a missing directory reads as absent, so loading tries to create it, fails, and shows
  // one Stop message with the save-failure text.
  std::string missingDir = (dir / "gone" / "korvan.ini").string();
  out = loadSettings(missingDir, s, second);
  EXPECT_TRUE(out.writeFailed);
  ASSERT_EQ(second.shown.size(), 1u);
  EXPECT_EQ(second.shown[0].kind, MessageKind::Stop);
  EXPECT_NE(second.shown[0].text.find(cp874::fromUtf8("บันทึกแฟ้มกำหนดค่าไม่ได้")), std::string::npos);
  // SAVEINI returns false and adds a further message, so each failing call is reported once.
  EXPECT_FALSE(SAVEINI(missingDir, s, second));
  EXPECT_EQ(second.shown.size(), 2u);
}

// A 2000-byte value is cut to 1023 bytes when read, and bytes above 0x7F pass through unchanged.
// The file keeps the original lines in full at its start.
TEST_F(ConfigFile, LongValuesAndForeignBytesSurvive) {
  const std::string longValue(2000, 'Q');
  const std::string original = "[Var]\nSubcon=" + longValue + "\nRemark2=\x80\xdb\xfc\n";
  write(original);
  loadSettings(file(), s, dialogs);
  EXPECT_EQ(s.CSUBNAME, std::string(1023, 'Q'));
  EXPECT_EQ(s.CREMNAME2, "\x80\xdb\xfc");
  EXPECT_EQ(bytes().rfind(original, 0), 0u);  // kept as it was; the defaults come after
}

}  // namespace
