// Upper case under a Latin-1 machine language. Creating the Qt application
// object sets the C library's locale from the environment; under Latin-1 the
// C library's toupper turns bytes 0xE0..0xFE into 0xC0..0xDE, which in code
// page 874 turns Thai vowels (เ แ โ ใ ไ) and marks into other letters. Codes,
// names and configured directories must keep their Thai bytes: only ASCII
// letters have case. The test builds such a locale (the character classes
// only) into its own folder with localedef and runs with it in force.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/config.h"
#include "app/varset.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"

namespace korvan {
namespace {

class Latin1Locale : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::filesystem::path dir = std::filesystem::path(KORVAN_BUILD_DIR) / "tests" / "locale";
    const std::filesystem::path built = dir / "latin1";
    if (!std::filesystem::exists(built / "LC_CTYPE")) {
      std::filesystem::create_directories(dir);
      const std::filesystem::path source = dir / "latin1.src";
      std::ofstream(source) << "LC_CTYPE\ncopy \"i18n\"\nEND LC_CTYPE\n";
      // -c: the categories left out must not stop the build of the locale.
      const std::string cmd =
          "localedef -c -i '" + source.string() + "' -f ISO-8859-1 '" + built.string() + "' >/dev/null 2>&1";
      [[maybe_unused]] const int status = std::system(cmd.c_str());
    }
    ASSERT_TRUE(std::filesystem::exists(built / "LC_CTYPE"))
        << "localedef could not build a Latin-1 locale (Debian package 'locales')";
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_CTYPE, "latin1"), nullptr);
  }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

[[maybe_unused]] ::testing::Environment* const kLocale = ::testing::AddGlobalTestEnvironment(new Latin1Locale);

// เ แ โ ใ ไ, a tone mark and ฿: bytes that Latin-1 gives an upper case.
const std::string& thai() {
  static const std::string t = TH("เแโใไก่ ฿");
  return t;
}

TEST(Latin1Locale, UpperAndLowerCaseChangeAsciiLettersOnly) {
  ASSERT_EQ(std::toupper(0xE0), 0xC0) << "the Latin-1 locale is not in force";
  EXPECT_EQ(upperCase("ab1z" + thai()), "AB1Z" + thai());
  EXPECT_EQ(lowerCase("AB1Z" + thai()), "ab1z" + thai());
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(upperAscii(c), c) << b;
    EXPECT_EQ(lowerAscii(c), c) << b;
  }
}

// The settings dialog upper-cases a Windows-form directory and a Y/N answer.
TEST(Latin1Locale, ADirectoryWithAThaiNameKeepsItsThaiBytes) {
  ASSERT_EQ(std::toupper(0xE0), 0xC0) << "the Latin-1 locale is not in force";
  test::TempDir tmp;
  const std::string ini = (tmp / "korvan.ini").string();
  test::ScriptedDialogs dialogs;
  Settings s;
  loadSettings(ini, s, dialogs);
  SettingsDialogModel m(s, ini, dialogs, nullptr);
  ASSERT_TRUE(m.leave("CDRV4", ".\\work\\" + thai() + "\\"));
  EXPECT_EQ(s.CDRV4, ".\\WORK\\" + thai() + "\\");
}

}  // namespace
}  // namespace korvan
