// Numbers on disk do not follow the machine's language. Creating the Qt
// application object sets the C library's locale from the environment; under
// a comma-decimal language printf writes "12,50" and strtod stops at the
// point of "12.50". The test builds such a locale (de_DE) into its own folder
// with localedef and runs with it in force.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/amounts.h"
#include "db_test_util.h"
#include "xbase/db/dbf.h"
#include "xbase/db/key.h"
#include "xbase/db/workarea.h"
#include "xbase/expr/expr.h"
#include "xbase/text/number.h"

using namespace korvan::xbase;

namespace {

class CommaLocale : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::filesystem::path dir = std::filesystem::path(KORVAN_BUILD_DIR) / "tests" / "locale";
    const std::filesystem::path built = dir / "de_DE.UTF-8";
    if (!std::filesystem::exists(built / "LC_NUMERIC")) {
      std::filesystem::create_directories(dir);
      // -c: a warning about the source must not stop the build of the locale.
      const std::string cmd = "localedef -c -i de_DE -f UTF-8 '" + built.string() + "' >/dev/null 2>&1";
      [[maybe_unused]] const int status = std::system(cmd.c_str());
    }
    ASSERT_TRUE(std::filesystem::exists(built / "LC_NUMERIC"))
        << "localedef could not build de_DE (Debian package 'locales')";
    setenv("LOCPATH", dir.c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    static int argc = 1;
    static char name[] = "test_db_locale";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the comma-decimal locale is not in force";
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QCoreApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kLocale = ::testing::AddGlobalTestEnvironment(new CommaLocale);

}  // namespace

TEST(CommaLocale, NumberFieldsAndKeysAreWrittenAndReadWithAPoint) {
  dbtest::TempDir d;
  const std::string path = d.file("ORD.DBF");
  Table::create(path, {{"CODE", 'C', 4, 0}, {"QTY", 'N', 8, 2}, {"BIG", 'N', 16, 4}});
  Workspace ws;
  WorkArea* a = ws.open(path, "Ord", true);
  ASSERT_TRUE(a);
  a->createIndex(d.file("QTY.NTX"), "QTY");
  const double quantities[] = {12.5, 2.5, -3.25};
  for (double q : quantities) {
    ASSERT_NE(a->append(true), 0u);
    a->table().setNumber(1, q);
    a->table().setNumber(2, 1000000000.1234);
    a->commit();
  }
  a->goTo(1);
  EXPECT_EQ(a->table().text(1), "   12.50");
  EXPECT_EQ(a->table().text(2), " 1000000000.1234");
  EXPECT_EQ(a->table().number(1), 12.5);
  // A record written by another program reads back whole.
  a->lockRecord();
  a->table().setRaw(1, "    2.75");
  a->commit();
  EXPECT_EQ(a->table().number(1), 2.75);
  // Numeric keys: written with a point, sought by value.
  EXPECT_EQ(encodeNumericKey(12.5, 8, 2), "00012.50");
  EXPECT_EQ(decodeNumericKey("00012.50"), 12.5);
  EXPECT_TRUE(a->seekNumber(2.75));
  EXPECT_EQ(a->recno(), 1u);
  EXPECT_TRUE(a->seekNumber(-3.25));
  EXPECT_EQ(a->recno(), 3u);
  ws.closeAll();
  const std::string bytes = dbtest::readAll(path);
  EXPECT_NE(bytes.find("    2.75 1000000000.1234"), std::string::npos);
  EXPECT_EQ(bytes.find(','), std::string::npos);
}

TEST(CommaLocale, ExpressionsAmountsAndTextsUseAPoint) {
  Context ctx;
  EXPECT_EQ(evaluate("STR(12.5, 8, 2)", ctx).str(), "   12.50");
  EXPECT_EQ(evaluate("TRANSFORM(1234.5, '999,999.99')", ctx).str(), "  1,234.50");
  EXPECT_EQ(evaluate("VAL('12.50') * 2", ctx).num(), 25);
  EXPECT_EQ(evaluate("2.5 * 2", ctx).num(), 5);
  EXPECT_EQ(korvan::XROUND(2.675, 2), 2.68);
  EXPECT_EQ(korvan::BAHT(12.5), korvan::BAHT(12.50001));
  EXPECT_NE(korvan::BAHT(12.5).find("\xCA\xB5\xD2\xA7\xA4\xEC"), std::string::npos);  // "satang": 50 was read
  EXPECT_EQ(korvan::leadingNumber("12.50"), 12.5);
  EXPECT_EQ(korvan::formatFixed(12.5, 8, 2), "   12.50");
}
