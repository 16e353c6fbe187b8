#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>

#include "support/temp_dir.h"

using korvan::ini::IniFile;
using korvan::test::readBytes;
using korvan::test::TempDir;
using korvan::test::writeBytes;

namespace {

// A plant's file as hand edits leave it: LF and CRLF mixed, blanks, comments,
// a line without "=", Thai bytes (code page 874), bytes no code page defines.
const std::string kMessy =
    "; plant settings\n"
    "[Data]\r\n"
    "  Name  =  \xbb\xc3\xd0\xa1\xd2\xc8  \r\n"
    "stray line without equals\n"
    "Empty=\r\n"
    "odd=\x80\xdb\xfc\xff\r\n"
    "\r\n"
    "[ set ]\n"
    "MixCap=2.5abc\n"
    "\n"
    "[Data]\n"
    "Name=second section is ignored\n";

TEST(IniRead, FindsKeysAsPrivateProfileDoes) {
  IniFile f = IniFile::parse(kMessy);
  struct Case {
    const char *section, *key;
    std::optional<std::string> value;
  } cases[] = {
      {"Data", "Name", "\xbb\xc3\xd0\xa1\xd2\xc8"},  // blanks around name and value ignored
      {"DATA", "name", "\xbb\xc3\xd0\xa1\xd2\xc8"},  // case-insensitive
      {"Set", "MIXCAP", "2.5abc"},                  // blanks inside the brackets ignored
      {"Data", "Empty", ""},                        // present and empty is not missing
      {"Data", "odd", "\x80\xdb\xfc\xff"},          // bytes pass untouched
      {"Data", "stray line without equals", std::nullopt},
      {"Data", "Missing", std::nullopt},
      {"Nowhere", "Name", std::nullopt},
      {"", "plant settings", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(f.get(c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST(IniRead, ValueIsCutAt1023Bytes) {
  std::string longValue(2000, 'x');
  IniFile f = IniFile::parse("[A]\r\nK=" + longValue + "\r\n");
  EXPECT_EQ(f.get("A", "K"), std::string(1023, 'x'));
}

// Values in quotes, as the Windows profile functions read them: the text
// between a pair of the same quotes; anything else as it stands.
TEST(IniRead, QuotedValuesAreTheTextInside) {
  struct Case {
    const char *line, *value;
  } cases[] = {
      {"K=\"Y\"", "Y"},
      {"K='Y'", "Y"},
      {"K = \"  blanks kept  \" ", "  blanks kept  "},
      {"K=\"\"", ""},
      {"K=\"", "\""},              // a lone quote is text
      {"K=\"Y", "\"Y"},            // no closing quote
      {"K=\"Y'", "\"Y'"},          // quotes that do not pair
      {"K=a\"b\"", "a\"b\""},      // quotes inside
      {"K=\"a\"b\"", "a\"b"},      // outer pair only
      {"K=\"\"Y\"\"", "\"Y\""},    // one pair taken off
  };
  for (const Case& c : cases) EXPECT_EQ(IniFile::parse(std::string("[A]\r\n") + c.line + "\r\n").get("A", "K"), c.value) << c.line;
}

// What is written reads back as it was given.
TEST(IniWrite, ValuesReadBackAsWritten) {
  for (const char* value : {"Y", "", "  leading", "trailing\t", "\"quoted\"", "'single'", "a\"b", "\"", "x = y"}) {
    IniFile f;
    f.set("A", "K", value);
    EXPECT_EQ(f.get("A", "K"), value) << f.bytes();
  }
  IniFile plain;
  plain.set("A", "K", "plain text");
  EXPECT_EQ(plain.bytes(), "[A]\r\nK=plain text\r\n");  // quotes only where they are needed
}

TEST(IniWrite, KeepsEveryOtherLineByteForByte) {
  struct Case {
    const char *name, *section, *key, *value;
    std::string expected;
  } cases[] = {
      {"in place keeps neighbours", "data", "NAME", "New",
       "; plant settings\n[Data]\r\nName=New\r\nstray line without equals\nEmpty=\r\nodd=\x80\xdb\xfc\xff\r\n\r\n"
       "[ set ]\nMixCap=2.5abc\n\n[Data]\nName=second section is ignored\n"},
      {"appended after the last line of its section, before blank lines", "Set", "Flasher", "2",
       "; plant settings\n[Data]\r\n  Name  =  \xbb\xc3\xd0\xa1\xd2\xc8  \r\nstray line without equals\nEmpty=\r\n"
       "odd=\x80\xdb\xfc\xff\r\n\r\n[ set ]\nMixCap=2.5abc\nFlasher=2\r\n\n[Data]\nName=second section is ignored\n"},
      {"new section at the end", "Process", "Active", "100",
       kMessy + "[Process]\r\nActive=100\r\n"},
  };
  for (const Case& c : cases) {
    IniFile f = IniFile::parse(kMessy);
    EXPECT_TRUE(f.set(c.section, c.key, c.value)) << c.name;
    EXPECT_EQ(f.bytes(), c.expected) << c.name;
  }
}

TEST(IniWrite, EdgesOfTheFile) {
  // A last line without a line end is ended before anything follows it.
  IniFile noEnd = IniFile::parse("[A]\nK=1");
  noEnd.set("A", "L", "2");
  EXPECT_EQ(noEnd.bytes(), "[A]\nK=1\r\nL=2\r\n");
  // An empty file gets its first section.
  IniFile empty;
  empty.set("A", "K", "v");
  EXPECT_EQ(empty.bytes(), "[A]\r\nK=v\r\n");
  // Writing the same line again changes nothing; a line break in a value
  // cannot split the line.
  IniFile same = IniFile::parse("[A]\r\nK=v\r\n");
  EXPECT_FALSE(same.set("A", "K", "v"));
  EXPECT_TRUE(same.set("A", "K", "x\r\n[Evil]\r\nK=y"));
  EXPECT_EQ(same.bytes(), "[A]\r\nK=x\r\n");
  // A section heading at the very end with no keys.
  IniFile header = IniFile::parse("[A]");
  header.set("A", "K", "v");
  EXPECT_EQ(header.bytes(), "[A]\r\nK=v\r\n");
}

TEST(IniFileOnDisk, WriteKeyCreatesAndUpdates) {
  TempDir dir;
  auto file = dir / "korvan.ini";
  EXPECT_EQ(korvan::ini::readKey(file, "A", "K"), std::nullopt);
  korvan::ini::writeKey(file, "A", "K", "1");
  korvan::ini::writeKey(file, "a", "k", "2");
  EXPECT_EQ(readBytes(file), "[A]\r\nK=2\r\n");  // the key keeps its spelling
  EXPECT_EQ(korvan::ini::readKey(file, "A", "K"), "2");
}

// The error a failed write throws: the program's write error, naming the
// file and the system's reason, and allowing a retry or the default result.
void expectWriteError(const std::function<void()>& write, const std::filesystem::path& file, int osCode) {
  try {
    write();
    ADD_FAILURE() << "no error thrown for " << file;
  } catch (const korvan::Error& e) {
    EXPECT_EQ(e.record().genCode, korvan::ini::kErrWrite);
    EXPECT_EQ(e.record().osCode, osCode);
    EXPECT_EQ(e.record().fileName, file.string());
    EXPECT_FALSE(e.record().description.empty());
    EXPECT_TRUE(e.record().canRetry);
    EXPECT_TRUE(e.record().canDefault);
  }
}

// Entries of a directory: a failed write leaves no temporary file behind.
std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The write itself fails half-way (a file-size limit stands in for a full
// disk, and binds root as well): the old file is whole and nothing is left
// over.
TEST(IniFileOnDisk, FailedWriteLeavesTheFileWhole) {
  TempDir dir;
  auto file = dir / "korvan.ini";
  writeBytes(file, "[A]\nK=1\n");
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
  rlimit small = old;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  expectWriteError([&] { korvan::ini::writeKey(file, "A", "K", "a value longer than four bytes"); }, file, EFBIG);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(readBytes(file), "[A]\nK=1\n");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"korvan.ini"});
}

TEST(IniFileOnDisk, FailedWriteInMissingDirectory) {
  TempDir dir;
  auto file = dir / "no-such-dir" / "korvan.ini";
  expectWriteError([&] { korvan::ini::writeKey(file, "A", "K", "2"); }, file, ENOENT);
  EXPECT_FALSE(std::filesystem::exists(file));
  // And a directory standing where the file should be is not readable as one.
  auto r = korvan::ini::load(dir.path());
  EXPECT_TRUE(r.exists);
  EXPECT_FALSE(r.readable);
  expectWriteError([&] { korvan::ini::save(dir.path(), IniFile::parse("[A]\r\n")); }, dir.path(), EISDIR);
}

}  // namespace

namespace {

TEST(IniFileOnDisk, LinkToASharedFileStaysALink) {
  TempDir dir;
  auto shared = dir / "shared.ini";
  auto link = dir / "korvan.ini";
  writeBytes(shared, "[A]\r\nK=1\r\n");
  std::filesystem::create_symlink(shared, link);
  korvan::ini::writeKey(link, "A", "K", "2");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readBytes(shared), "[A]\r\nK=2\r\n");
}

TEST(IniFileOnDisk, KeepsThePermissionsOfTheFile) {
  TempDir dir;
  auto file = dir / "korvan.ini";
  writeBytes(file, "[A]\r\n");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  korvan::ini::writeKey(file, "A", "K", "2");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
}

}  // namespace
