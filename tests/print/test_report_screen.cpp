// The report screen's model: the ranges each kind of report asks for, the
// values shown, and how typed values become the selection, without widgets.
#include <gtest/gtest.h>

#include "print/print_fixture.h"
#include "print/report.h"
#include "print/report_screen.h"
#include "xbase/text/cp874.h"

namespace korvan::print {
namespace {

using Picture = ReportScreen::Picture;

const std::int32_t kScreenToday = xbase::dayNumber(2026, 12, 15);

// Company codes of two lengths, C1 and C22, and three templates holding only settings lines. That
// is enough for open and for the screen to build its ranges.
struct Plant : test::PrintPlant {
  Plant() {
    addCode("Company", "C1", "ALPHA");
    addCode("Company", "C22", "BETA");
    addCode("Formula", "F1", "MIX");
    ws.closeAll();
    writeTemplate("DAT01.txt", {"I,FILES  DATA", "I,FORMS  2", "I,INDEX  DOC_NO", "I,GROUP  ''", "I,BLOCK  ''"});
    writeTemplate("COD04.txt", {"I,FILES  EMPLOYEE", "I,FORMS  1", "I,INDEX  CODE", "I,GROUP  ''", "I,BLOCK  ''"});
    writeTemplate("COD09.txt", {"I,FILES  COMPANY", "I,FORMS  1", "I,INDEX  CODE", "I,GROUP  ''", "I,BLOCK  ''"});
  }
};

TEST(ReportScreen, RangesOfAnOrderReportAndOfACodeTableList) {
  Plant p;
  Report orders(p.env, "DAT01");
  ASSERT_TRUE(orders.open(kScreenToday));
  // The second argument labels the third range; an empty one falls back to a built-in label, as
  // the last check below shows.
  ReportScreen m(orders, TH("หน่วยงาน"));
  ASSERT_EQ(m.ranges().size(), 5u);
  const ReportScreen::Range& company = m.ranges()[0];
  EXPECT_EQ(company.label, TH("บริษัท"));
  EXPECT_EQ(company.from, "CCODBEG");
  EXPECT_EQ(company.to, "CCODEND");
  EXPECT_EQ(company.picture, Picture::Code);
  EXPECT_EQ(company.codeTable, 1);
  // A code range is as wide as the selection's starting code.
  EXPECT_EQ(company.width, static_cast<int>(orders.selection().CCODBEG.size()));
  EXPECT_EQ(m.ranges()[1].codeTable, 2);
  EXPECT_EQ(m.ranges()[2].label, TH("หน่วยงาน"));  // the configured name of the sites
  EXPECT_EQ(m.ranges()[2].codeTable, 3);
  EXPECT_EQ(m.ranges()[3].picture, Picture::DocNo);
  EXPECT_EQ(m.ranges()[3].codeTable, 0);
  EXPECT_EQ(m.ranges()[4].picture, Picture::Date);
  // A date range is ten characters wide, the length of 15/12/2026.
  EXPECT_EQ(m.ranges()[4].width, 10);
  EXPECT_EQ(ReportScreen(orders, "").ranges()[2].label, TH("สถานที่ส่ง"));

  // A code-table list asks for codes only, of the table its code numbers.
  for (const auto& [code, table] : {std::pair{"COD04", 4}, std::pair{"COD09", 0}}) {
    SCOPED_TRACE(code);
    Report list(p.env, code);
    ASSERT_TRUE(list.open(kScreenToday));
    ReportScreen c(list, "");
    ASSERT_EQ(c.ranges().size(), 1u);
    EXPECT_EQ(c.ranges()[0].label, TH("รหัส"));
    // COD04 asks for codes of table 4 and COD09 for codes of table 0; neither has a document
    // range.
    EXPECT_EQ(c.ranges()[0].codeTable, table);
    EXPECT_EQ(c.range("CDOCBEG"), nullptr);
  }
}

TEST(ReportScreen, ValuesShownWithoutTheirFillAndTakenPaddedAndInUpperCase) {
  Plant p;
  Report r(p.env, "DAT01");
  ASSERT_TRUE(r.open(kScreenToday));
  ReportScreen m(r, "");
  ReportSelection& sel = r.selection();
  // The ranges begin as wide as the table's first and last codes.
  EXPECT_EQ(m.shown("CCODBEG"), "C1");
  EXPECT_EQ(m.shown("CCODEND"), "C22");
  // The document range starts at six zeros, and the end date defaults to the day given to open.
  EXPECT_EQ(m.shown("CDOCBEG"), "000000");
  EXPECT_EQ(m.shown("CDAYEND"), "15/12/2026");
  sel.CDAYBEG = xbase::Value::date(0);
  EXPECT_EQ(m.shown("CDAYBEG"), "/  /");  // the empty date, as its field shows it
  EXPECT_EQ(m.shown("NOSUCH"), "");

  const std::string thai = TH("กข");
  struct Case {
    const char* field;
    std::string typed;
    std::string* into;
    std::string taken;
  };
  // Codes are compared as the field's own text: blank-filled to the width.
  const std::size_t w = static_cast<std::size_t>(m.range("CCODBEG")->width);
  ASSERT_GE(w, 3u);
  const std::size_t formula = static_cast<std::size_t>(m.range("CPROBEG")->width);
  // A code is trimmed, upper-cased and padded to the width. The two Thai letters count as two, so
  // z plus them leaves w - 3 blanks, and an empty code becomes all blanks. A document number is
  // zero-filled to six, stays empty when typed empty, and is kept whole at seven digits.
  for (const Case& c : {Case{"CCODBEG", " c2 ", &sel.CCODBEG, "C2" + std::string(w - 2, ' ')},
                        Case{"CCODEND", "z" + thai, &sel.CCODEND, "Z" + thai + std::string(w - 3, ' ')},
                        Case{"CPROBEG", "", &sel.CPROBEG, std::string(formula, ' ')},
                        Case{"CDOCBEG", " 12 ", &sel.CDOCBEG, "000012"}, Case{"CDOCEND", "", &sel.CDOCEND, ""},
                        Case{"CDOCEND", "1234567", &sel.CDOCEND, "1234567"}}) {
    m.take(c.field, c.typed);
    EXPECT_EQ(*c.into, c.taken) << c.field << " '" << c.typed << "'";
  }
  m.take("CDAYBEG", "01/12/2026");
  EXPECT_EQ(sel.CDAYBEG.day(), xbase::dayNumber(2026, 12, 1));
  // A date typed as blanks around its slashes is the empty date, day 0.
  m.take("CDAYEND", "  /  /    ");
  EXPECT_EQ(sel.CDAYEND.day(), 0);
}

TEST(ReportScreen, PreviewSettingAndCodesOfThePickList) {
  // Preview is on for Y and for an empty setting, and off for n with blanks around it.
  EXPECT_TRUE(withPreview("Y"));
  EXPECT_TRUE(withPreview(""));
  EXPECT_FALSE(withPreview(" n "));
  // Every blank is removed, including those inside the code.
  EXPECT_EQ(blanksRemoved(" C O D01 "), "COD01");
  // A code typed for the pick list is trimmed and upper-cased, and the Thai letter stays.
  EXPECT_EQ(ReportScreen::codeTyped(" ab" + TH("ก") + " "), "AB" + TH("ก"));
}

}  // namespace
}  // namespace korvan::print
