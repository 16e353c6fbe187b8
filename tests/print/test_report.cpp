// The report engine: settings lines, selection, groups and blocks, page
// breaks, progress, on a recording painter over a temporary installation.
#include <gtest/gtest.h>

#include <filesystem>

#include "print/print_fixture.h"
#include "print/recording_painter.h"
#include "print/report.h"
#include "xbase/text/cp874.h"

namespace korvan::print {
namespace {

using test::PrintPlant;
using test::RecordingPainter;
using test::tline;

// A fixed day passed to open, so the dates the report defaults to do not depend on the clock.
const std::int32_t kToday = xbase::dayNumber(2026, 12, 15);

// Settings lines come first, then any extra settings, then one line per section. Each section line
// prints its own letter, so the expected texts show which sections ran and in what order. The D
// line also sums QTY into slot 1, and the G line stores the company's name as CDNAME[1]. E, S and
// T print slot 1 of CSUB, CSUM and CTOT.
std::vector<std::string> sectionsTemplate(const std::string& group, const std::string& block,
                                          const std::vector<std::string>& extra = {}) {
  // INDEX COMPANY+DOC_NO orders the records C1/000001, C1/000002, C2/000003, whatever order they
  // were added in.
  std::vector<std::string> t{"I,FILES  DATA", "I,FORMS  2", "I,INDEX  COMPANY+DOC_NO", "I,GROUP  " + group,
                             "I,BLOCK  " + block};
  t.insert(t.end(), extra.begin(), extra.end());
  for (const std::string& l :
       {tline('H', "LF", "SAYR1", "00000", "'H'+LTRIM(STR(NPAGE))+'/'+LTRIM(STR(NPGNO))"),
        tline('G', "LF", "SAYR1", "00000", "'G'+TRIM(detail->COMPANY)"),
        tline('G', "NA", "     ", "00100", "TRIM(Company->NAME)"), tline('B', "LF", "SAYR1", "00000", "'B'"),
        tline('D', "LF", "SAYR1", "00000", "'D'+TRIM(detail->DOC_NO)"),
        tline('D', "SM", "     ", "00100", "detail->QTY"),
        tline('E', "LF", "SAYR1", "00000", "'E'+LTRIM(STR(CSUB[1],8,1))"),
        tline('S', "LF", "SAYR1", "00000", "'S'+CDNAME[1]+LTRIM(STR(CSUM[1],8,1))"),
        tline('T', "LF", "SAYR1", "00000", "'T'+LTRIM(STR(CTOT[1],8,1))"),
        tline('F', "LF", "SAYR1", "00000", "'F'")})
    t.push_back(l);
  return t;
}

// Three orders across two companies, added out of document order, plus the code tables the
// sections read through. closeAll leaves every table for the report to open itself.
struct Reports : PrintPlant {
  Reports() {
    addCode("Company", "C1", "ALPHA");
    addCode("Company", "C2", "BETA");
    addCode("Formula", "F1", "MIX");
    addCode("Subcon", "S1", "SITE");
    addCode("Employee", "E1", "STAFF");
    addOrder("000003", "K3", "C2", "20261215", 3);
    addOrder("000001", "K1", "C1", "20261215", 1);
    addOrder("000002", "K2", "C1", "20261214", 2);
    ws.closeAll();
  }
  JobResult run(const std::string& code, RecordingPainter& p, std::vector<int>* progress = nullptr,
                const std::function<void(ReportSelection&)>& select = {}) {
    Report r(env, code);
    // A report that fails to open stops here, before REPCREA; RefusalsAndTheirMessages expects its
    // message and an untouched painter.
    if (!r.open(kToday)) return JobResult::Stopped;
    // A start of December 1 takes in both order dates, the 14th and the 15th. A select hook runs
    // after this default and may narrow it.
    r.selection().CDAYBEG = xbase::Value::date(xbase::dayNumber(2026, 12, 1));
    if (select) select(r.selection());
    // Progress values are kept only when the caller passed a vector for them.
    return r.REPCREA(p, [&](int v) {
      if (progress) progress->push_back(v);
    });
  }
};

TEST(Report, SectionsInTheirOrderWithGroupSumsAndStoredValues) {
  Reports r;
  r.writeTemplate("DAT01.txt", sectionsTemplate("COMPANY", "COMPANY"));
  RecordingPainter p;
  std::vector<int> progress;
  ASSERT_EQ(r.run("DAT01", p, &progress), JobResult::Printed);
  // E3.0 is 1 + 2 for C1's two orders, S adds the stored ALPHA, and T6.0 totals all three
  // quantities. H shows NPAGE/NPGNO as 1/1.
  EXPECT_EQ(p.texts(), (std::vector<std::string>{"H1/1", "GC1", "B", "D000001", "D000002", "E3.0", "SALPHA3.0",
                                                  "GC2", "B", "D000003", "E3.0", "SBETA3.0", "T6.0"}));
  EXPECT_EQ(p.pages, 1);
  EXPECT_FALSE(p.landscape);
  EXPECT_EQ(p.documentName, "Korvan Report");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // detail is the alias the report opens, and after the job it is no longer found.
  EXPECT_TRUE(r.ws.find("detail") == nullptr);  // every table closed
}

TEST(Report, ABlockThatStaysHidesTheGroupChange) {
  Reports r;
  r.writeTemplate("DAT02.txt", sectionsTemplate("COMPANY", "'ALL'"));
  RecordingPainter p;
  ASSERT_EQ(r.run("DAT02", p), JobResult::Printed);
  // The block expression 'ALL' never changes, so the company change from C1 to C2 opens no new
  // group: there is one E and one S with 6.0, still naming ALPHA.
  EXPECT_EQ(p.texts(), (std::vector<std::string>{"H1/1", "GC1", "B", "D000001", "D000002", "D000003", "E6.0",
                                                  "SALPHA6.0", "T6.0"}));
}

TEST(Report, SelectionRangesAndConditionSkipRecords) {
  Reports r;
  r.writeTemplate("DAT03.txt", sectionsTemplate("COMPANY", "COMPANY", {"I,CONDI  detail->QTY < 3"}));
  RecordingPainter p;
  std::vector<int> progress;
  ASSERT_EQ(r.run("DAT03", p, &progress,
                  [](ReportSelection& s) { s.CDAYBEG = xbase::Value::date(xbase::dayNumber(2026, 12, 15)); }),
            JobResult::Printed);
  // 000002 is dated the day before, 000003 fails the condition.
  EXPECT_EQ(p.texts(), (std::vector<std::string>{"H1/1", "GC1", "B", "D000001", "E1.0", "SALPHA1.0", "T1.0"}));
  EXPECT_EQ(progress.back(), 100);  // also when the first records were passed over before counting
}

TEST(Report, PageBreaksInsideAGroupAndNewPagesPerGroup) {
  {
    Reports r;
    r.s.CPAGEL = "3";  // the head and two records a page
    r.writeTemplate("DAT04.txt", sectionsTemplate("COMPANY", "COMPANY"));
    RecordingPainter p;
    ASSERT_EQ(r.run("DAT04", p), JobResult::Printed);
    // Pages break between records only: the group change after the second
    // record runs on into the foot room of page 2.
    EXPECT_EQ(p.texts(), (std::vector<std::string>{"H1/1", "GC1", "B", "D000001", "F", "H2/2", "D000002", "E3.0",
                                                    "SALPHA3.0", "GC2", "B", "D000003", "E3.0", "SBETA3.0",
                                                    "T6.0"}));
    EXPECT_EQ(p.pages, 2);
  }
  {
    Reports r;
    r.writeTemplate("DAT05.txt", sectionsTemplate("COMPANY", "COMPANY"));
    RecordingPainter p;
    ASSERT_EQ(r.run("DAT05", p, nullptr, [](ReportSelection& s) { s.CEJECT = "Y"; }), JobResult::Printed);
    // H2/1: NPAGE goes on counting across the job, while NPGNO starts again at 1 on the group's
    // new page. No F line precedes that page, unlike the break inside a group above.
    EXPECT_EQ(p.texts(), (std::vector<std::string>{"H1/1", "GC1", "B", "D000001", "D000002", "E3.0", "SALPHA3.0",
                                                    "H2/1", "GC2", "B", "D000003", "E3.0", "SBETA3.0", "T6.0"}));
    EXPECT_EQ(p.pages, 2);
  }
}

TEST(Report, RefusalsAndTheirMessages) {
  // DAT10 and COD10 lack a BLOCK line and are incomplete. SUM10 has the same complete template as
  // the printing reports yet is refused by its code. DAT11's condition matches nothing. DAT12 has
  // no template file.
  struct Case {
    const char* code;
    std::vector<std::string> lines;
    std::string message;
  } cases[] = {
      {"DAT10", {"I,FILES  DATA", "I,FORMS  2", "I,INDEX  COMPANY", "I,GROUP  COMPANY"},
       TH("รูปแบบรายงานระบุเงื่อนไขไม่ครบ")},
      {"COD10", {"I,FILES  COMPANY", "I,FORMS  1", "I,INDEX  CODE", "I,GROUP  CODE"}, TH("รูปแบบรายงานระบุเงื่อนไขไม่ครบ")},
      {"SUM10", sectionsTemplate("COMPANY", "COMPANY"), TH("ไม่พบเงื่อนไขรายงานที่ระบุ")},
      {"DAT11", sectionsTemplate("COMPANY", "COMPANY", {"I,CONDI  .F."}), TH("ไม่มีข้อมูลตามเงื่อนไขที่ระบุ")},
      {"DAT12", {}, TH("ไม่พบรูปแบบรายงาน ") + "DAT12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Reports r;
    // An empty list writes no file, which is what DAT12 needs.
    if (!c.lines.empty()) r.writeTemplate(std::string(c.code) + ".txt", c.lines);
    RecordingPainter p;
    EXPECT_EQ(r.run(c.code, p), JobResult::Stopped);
    // Each refusal comes before the painter is touched and shows exactly one message.
    EXPECT_TRUE(p.ops.empty());
    ASSERT_EQ(r.dialogs.shown.size(), 1u);
    EXPECT_EQ(r.dialogs.shown[0].text, c.message);
  }
  {
    Reports r;
    auto t = sectionsTemplate("COMPANY", "COMPANY");
    // REPLINE(60) makes the head as tall as the page's 60 lines, leaving no room for a record. The
    // job stops before any page, naming the template's file.
    t.push_back(tline('H', "LF", "SAYR1", "00000", "REPLINE(60)"));
    r.writeTemplate("DAT13.txt", t);
    RecordingPainter p;
    EXPECT_EQ(r.run("DAT13", p), JobResult::Stopped);
    EXPECT_EQ(p.pages, 0);
    ASSERT_EQ(r.dialogs.shown.size(), 1u);
    EXPECT_NE(r.dialogs.shown[0].text.find("DAT13.txt"), std::string::npos);
  }
}

// A head that grows with the page is checked on every page: the report
// stops with the template's name instead of adding empty pages for ever.
TEST(Report, AHeadGrowingWithThePageStopsTheReportByName) {
  Reports r;
  // A hundred more C1 orders give the report more than one page of records, so the head is
  // measured again on page 2.
  for (int i = 0; i < 100; ++i) r.addOrder("1" + std::to_string(100 + i), "L" + std::to_string(i), "C1", "20261215", 1);
  r.ws.closeAll();
  auto t = sectionsTemplate("COMPANY", "COMPANY");
  // On page 1 this head line is empty; from page 2 on it takes 60 lines and no record fits.
  t.push_back(tline('H', "LF", "SAYR1", "00000", "IIF(NPAGE > 1, REPLINE(60), '')"));
  r.writeTemplate("DAT14.txt", t);
  RecordingPainter p;
  EXPECT_EQ(r.run("DAT14", p), JobResult::Stopped);
  // Page 1 printed, page 2 was begun, and the job stopped with the template's name.
  EXPECT_EQ(p.pages, 2);
  ASSERT_EQ(r.dialogs.shown.size(), 1u);
  EXPECT_EQ(r.dialogs.shown[0].text, noRoomMessage("DAT14.txt"));
}

// A code-table list reads a table of the table directory only: a name that
// leads elsewhere is refused before anything is opened or indexed there.
TEST(Report, ACodeTableListReadsOnlyTheTableDirectory) {
  Reports r;
  std::filesystem::create_directories(r.dir / "elsewhere");
  // A copy of the Company table outside the table directory, as the target of the names below.
  std::filesystem::copy_file(r.dir / "table" / "Company.DBF", r.dir / "elsewhere" / "Secret.DBF");
  // A backslash path, a slash path and an absolute path, each leading out of the table directory.
  for (const char* files : {"..\\elsewhere\\SECRET", "../elsewhere/SECRET", "/etc/passwd"}) {
    SCOPED_TRACE(files);
    // The same plant is reused across the loop, so the previous pass's message is cleared first.
    r.dialogs.shown.clear();
    r.writeTemplate("COD07.txt", {std::string("I,FILES  ") + files, "I,FORMS  1", "I,INDEX  CODE", "I,GROUP  ''",
                                  "I,BLOCK  ''", tline('D', "LF", "SAYR1", "00000", "TRIM(detail->CODE)")});
    RecordingPainter p;
    EXPECT_EQ(r.run("COD07", p), JobResult::Stopped);
    EXPECT_TRUE(p.ops.empty());
    ASSERT_EQ(r.dialogs.shown.size(), 1u);
    EXPECT_NE(r.dialogs.shown[0].text.find(TH("ไม่อยู่ในไดเรกทอรีตารางรหัส")), std::string::npos);
    // Any index built over Secret.DBF would leave a second file in this directory.
    for (const auto& e : std::filesystem::directory_iterator(r.dir / "elsewhere"))
      EXPECT_EQ(e.path().filename(), "Secret.DBF") << "nothing indexed there";
  }
}

TEST(Report, LandscapeAndLeftMarginFromTheSettings) {
  Reports r;
  r.writeTemplate("DAT20.txt", sectionsTemplate("COMPANY", "COMPANY", {"I,STYLE  0", "I,LEFTM  050"}));
  RecordingPainter p;
  ASSERT_EQ(r.run("DAT20", p), JobResult::Printed);
  // STYLE 0 turns the page to landscape; without STYLE the settings are portrait, as
  // SettingsLinesAndValueComparison shows.
  EXPECT_TRUE(p.landscape);
  // LEFTM 050 moves a line at column 00000 to x 50.
  EXPECT_EQ(p.ops[1].x, 50);
}

TEST(Report, ACodeTableListAndABatchReport) {
  Reports r;
  r.writeTemplate("COD01.txt", {"I,FILES  COMPANY", "I,FORMS  1", "I,INDEX  CODE", "I,GROUP  ''", "I,BLOCK  ''",
                                tline('D', "LF", "SAYR1", "00000", "TRIM(detail->CODE)+' '+TRIM(detail->NAME)")});
  RecordingPainter p;
  // CCODBEG C2 leaves C1 out of the list.
  ASSERT_EQ(r.run("COD01", p, nullptr, [](ReportSelection& s) { s.CCODBEG = "C2"; }), JobResult::Printed);
  EXPECT_EQ(p.texts(), (std::vector<std::string>{"C2 BETA"}));

  r.addBatch("K1", 1, 100);
  r.addBatch("K3", 1, 300);
  r.addBatch("K3", 2, 301);
  r.ws.closeAll();
  // A batch report over DETAIL, grouped by the order's company through data. The C2 start keeps
  // only K3's two batches and leaves K1's batch 100 out.
  r.writeTemplate("DET01.txt",
                  {"I,FILES  DETAIL", "I,FORMS  3", "I,INDEX  INDENT", "I,GROUP  data->COMPANY",
                   "I,BLOCK  data->COMPANY", tline('G', "LF", "SAYR1", "00000", "TRIM(Company->NAME)"),
                   tline('D', "LF", "SAYR1", "00000", "TRIM(data->DOC_NO)+' '+LTRIM(STR(detail->CEM_1A,8,0))")});
  RecordingPainter q;
  ASSERT_EQ(r.run("DET01", q, nullptr, [](ReportSelection& s) { s.CCODBEG = "C2"; }), JobResult::Printed);
  EXPECT_EQ(q.texts(), (std::vector<std::string>{"BETA", "000003 300", "000003 301"}));
}

TEST(Report, SettingsLinesAndValueComparison) {
  // Keys and values are read upper-cased and trimmed, a later GROUP replaces an earlier one, and
  // the D line is not taken as a setting.
  const ReportSettings s =
      readReportSettings({"i,files  data", "I,GROUP  company+'x'", "I,GROUP  product  ", "D LF", "I,LEFTM 10"});
  EXPECT_EQ(s.get("FILES"), "DATA");
  EXPECT_EQ(s.get("GROUP"), "PRODUCT");
  // There is no FORMS, INDEX or BLOCK line, so the settings are incomplete.
  EXPECT_FALSE(s.complete());
  EXPECT_TRUE(s.portrait());
  using V = xbase::Value;
  struct Case {
    V prev, now;
    bool differs;
  } cases[] = {{V::character("ABC"), V::character("AB"), false},  {V::character("AB"), V::character("AB  "), false},
               {V::character("AB"), V::character("ABC"), true},   {V::character("AB"), V::character(""), false},
               {V::number(1), V::number(2), true},                {V::date(5), V::date(5), false},
               {V::character("1"), V::number(1), true}};
  // Character values are compared only as far as the new value reaches, with its trailing blanks
  // ignored. ABC then AB, AB then AB with blanks, and AB then empty do not differ, while AB then
  // ABC does. A character 1 against a number 1 differs.
  for (const Case& c : cases) EXPECT_EQ(valueDiffers(c.prev, c.now), c.differs);
}

}  // namespace
}  // namespace korvan::print
