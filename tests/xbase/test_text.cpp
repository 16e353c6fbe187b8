#include <gtest/gtest.h>

#include "xbase/error.h"
#include "xbase/text/cp874.h"

using namespace korvan;

TEST(Cp874, ThaiBlockAndWindowsExtrasRoundTrip) {
  // ก = 0xA1, ฿ = 0xDF, ๛ = 0xFB, – = 0x96 (a Windows-874 byte TIS-620 lacks).
  const std::string bytes = "\xA1\xDF\xFB\x96 A";
  EXPECT_EQ(cp874::toUtf8(bytes), "ก฿๛– A");
  EXPECT_EQ(cp874::fromUtf8("ก฿๛– A"), bytes);
  EXPECT_EQ(TH("สมชาย"), std::string("\xCA\xC1\xAA\xD2\xC2"));
}

TEST(Cp874, UndefinedBytesAndUnmappableCharactersAreReplaced) {
  EXPECT_EQ(cp874::toUtf8("a\xDB" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(cp874::fromUtf8("a€b日c"), "a\x80" "b?c");
}

TEST(ErrorMessage, BuildsFromTheRecord) {
  ErrorRecord r;
  r.subsystem = "BASE";
  r.subCode = 1003;
  r.description = "Variable does not exist";
  r.operation = "XYZ";
  EXPECT_EQ(ERRORMESSAGE(r), "Error BASE/1003  Variable does not exist: XYZ");
  ErrorRecord w;
  w.severity = 1;
  w.osCode = 32;
  w.fileName = "DATA.DBF";
  EXPECT_EQ(ERRORMESSAGE(w), "(DOS Error 32) ???/???: DATA.DBF");
  w.osCode = 0;
  EXPECT_EQ(ERRORMESSAGE(w), "Warning ???/???: DATA.DBF");
}
