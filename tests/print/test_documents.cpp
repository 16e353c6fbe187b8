// The delivery ticket and the batch list of an order, printed on a recording
// painter from templates in a temporary installation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "print/documents.h"
#include "print/print_fixture.h"
#include "print/recording_painter.h"
#include "xbase/error.h"
#include "xbase/text/cp874.h"

namespace korvan::print {
namespace {

using test::PrintPlant;
using test::RecordingPainter;
using test::tline;

// A ticket line: section, command, A, B, then what stands from column 21 on.
std::string kline(char section, const std::string& cmd, const std::string& a, const std::string& b,
                  const std::string& rest) {
  std::string s(20, ' ');
  s[0] = section;
  s.replace(2, cmd.size(), cmd);
  s.replace(8, a.size(), a);
  s.replace(14, b.size(), b);
  return s + rest;
}

struct Ticket : PrintPlant {
  Ticket() {
    writeTemplate("Ticket.txt", {kline('H', "SAYC2", "00150", "00400", "TRIM(Data->DOC_NO)"),
                                 kline('D', "SAYC2", "00150", "00400", "'not a ticket line'"),
                                 kline('H', "SAYR1", "00200", "00100", "STR(PSUM[5],6,1)"),
                                 kline('h', "SUM05", "00000", "00000", "Data->QTY"),
                                 kline('H', "SAYL3", "00300", "00100", "STR(PSUM[5],6,1)"),
                                 kline('H', "SUM41", "00000", "00000", "'never evaluated'"),
                                 kline('H', "SAYR4", "00000", "00000", "'bad font'"),
                                 kline('H', "LINE2", "00100", "00050", "00100 00700"),
                                 kline('H', "WMFIM", "logo.emf", "", ""),
                                 kline('H', "RAWIM", "missing.prn", "", "")});
    std::ofstream(dir / "table" / "logo.emf") << "x";
    addOrder("000123", "ORDER-1", "C1", "20261215", 7.5);
    selectOrder("ORDER-1");
  }
};

TEST(Ticket, DrawsItsHeadLinesAtTheirPositionsInTicketFonts) {
  Ticket t;
  RecordingPainter p;
  ASSERT_EQ(PROPRN(t.env, p, "Ticket"), JobResult::Printed);
  std::vector<RecordingPainter::Op> drawn;
  for (const auto& op : p.ops)
    if (op.kind != 'B' && op.kind != 'E' && op.kind != 'J') drawn.push_back(op);
  ASSERT_EQ(drawn.size(), 5u);
  EXPECT_EQ(drawn[0].text, "000123");
  EXPECT_EQ((std::vector<int>{drawn[0].x, drawn[0].y, drawn[0].n}), (std::vector<int>{400 - 30, 150, 5}));
  EXPECT_EQ(drawn[1].text, "   0.0");  // before the SUM05 line; a ticket keeps leading blanks
  EXPECT_EQ(drawn[1].n, 4);
  EXPECT_EQ(drawn[2].text, "   7.5");  // after it; SAYL ends at the column
  EXPECT_EQ(drawn[2].x, 100 - 60);
  EXPECT_EQ(drawn[2].n, 6);
  EXPECT_EQ((std::vector<int>{drawn[3].kind, drawn[3].x, drawn[3].y, drawn[3].x2, drawn[3].y2, drawn[3].n}),
            (std::vector<int>{'L', 50, 100, 700, 100, 2}));
  EXPECT_EQ(drawn[4].kind, 'M');  // the missing raw file is passed over
  EXPECT_EQ(p.documentName, documentTitle());
  EXPECT_EQ(p.fonts[5].face, "EucrosiaUPC");
  EXPECT_EQ(p.fonts[5].height, 50);
  EXPECT_EQ(p.pens[3], 6);
}

TEST(Ticket, PaperSizeAndPicturesFromTheTableDirectory) {
  Ticket t;
  std::ofstream(t.dir / "table" / "logo.bmp") << "BM";
  t.writeTemplate("Paper.txt", {kline('H', "PSIZE", "02100", "01480", ""),
                                kline('H', "IMAGE", "00050", "00100", "00200 00300 logo.bmp"),
                                kline('H', "IMAGE", "00050", "00100", "00200 00300 none.bmp")});
  RecordingPainter p;
  ASSERT_EQ(PROPRN(t.env, p, "Paper"), JobResult::Printed);
  EXPECT_EQ(p.paperWidth, 2100);
  EXPECT_EQ(p.paperLength, 1480);
  std::vector<RecordingPainter::Op> images;
  for (const auto& op : p.ops)
    if (op.kind == 'I') images.push_back(op);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ((std::vector<int>{images[0].x, images[0].y, images[0].x2, images[0].y2}),
            (std::vector<int>{100, 50, 300, 200}));
  EXPECT_EQ(std::filesystem::path(images[0].text).filename(), "logo.bmp");
}

TEST(Ticket, ReprintRule) {
  struct Case {
    double printedBefore;
    int level;
    std::deque<bool> answers;
    bool printer, accept;
    JobResult result;
    std::size_t questions;
    double printedAfter;
  } cases[] = {
      {0, 0, {}, true, true, JobResult::Printed, 0, 1},             // first print: no question
      {1, 4, {true}, true, true, JobResult::Printed, 1, 2},         // reprint confirmed
      {1, 6, {false}, true, true, JobResult::Stopped, 1, 1},        // reprint declined
      {1, 3, {true}, true, true, JobResult::Stopped, 0, 1},         // low level: silently nothing
      {99, 6, {true}, true, true, JobResult::Printed, 1, 99},       // stays at 99
      {0, 6, {}, false, true, JobResult::Printed, 0, 0},            // a PDF file is not a printed ticket
      {0, 6, {}, true, false, JobResult::Failed, 0, 0},             // refused job: reported, not counted
  };
  for (const Case& c : cases) {
    Ticket t;
    t.ws.find("Data")->lockRecord();
    t.ws.find("Data")->table().setNumber(t.ws.find("Data")->table().fieldIndex("PRINTED"), c.printedBefore);
    t.ws.find("Data")->unlockAll();
    t.env.trustLevel = c.level;
    t.dialogs.yesNoAnswers = c.answers;
    RecordingPainter p;
    p.printer = c.printer;
    p.acceptJob = c.accept;
    SCOPED_TRACE(testing::Message() << c.printedBefore << " level " << c.level);
    EXPECT_EQ(PROPRN(t.env, p, "Ticket"), c.result);
    EXPECT_EQ(t.dialogs.questions.size(), c.questions);
    EXPECT_EQ(t.printedCount(), c.printedAfter);
    EXPECT_EQ(t.dialogs.shown.size(), c.result == JobResult::Failed ? 1u : 0u);
    EXPECT_EQ(t.ws.current()->alias(), "Data");
  }
}

TEST(Ticket, StopsWithAMessageBeforePrinting) {
  {
    Ticket t;
    RecordingPainter p;
    EXPECT_EQ(PROPRN(t.env, p, "Missing"), JobResult::Stopped);
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].text, TH("ไม่พบฟอร์ม ") + "Missing");
    EXPECT_TRUE(p.ops.empty());
  }
  {
    Ticket t;
    t.ws.find("Data")->lockRecord();
    t.ws.find("Data")->deleteRecord();
    t.ws.find("Data")->unlockAll();
    RecordingPainter p;
    EXPECT_EQ(PROPRN(t.env, p, "Ticket"), JobResult::Stopped);
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].text, TH("  ข้อมูลถูกสั่งลบ"));
    EXPECT_EQ(t.printedCount(), 0);
  }
}

struct BatchList : PrintPlant {
  explicit BatchList(int batches, int headLines = 5) {
    std::vector<std::string> lines;
    for (int i = 0; i < headLines; ++i) lines.push_back(tline('H', "LF", "SAYR1", "00000", "'HEAD'"));
    lines.push_back(tline('D', "LF", "SAYR1", "00000", "'B'+LTRIM(STR(Detail->CEM_1A,8,0))"));
    lines.push_back(tline('D', "SM", "     ", "00100", "Detail->CEM_1A"));
    lines.push_back(tline('F', "LF", "SAYR1", "00000", "'FOOT'+LTRIM(STR(NPAGE))"));
    lines.push_back(tline('T', "LF", "SAYR1", "00000", "'TOTAL'+LTRIM(STR(CTOT[1],10,0))+'/'+LTRIM(STR(NITEM))"));
    writeTemplate("Detail.txt", lines);
    addOrder("000001", "OTHER", "C1", "20261214", 1);
    addBatch("OTHER", 1, 5000);
    addOrder("000002", "ORDER-2", "C1", "20261215", 130);
    for (int i = 1; i <= batches; ++i) addBatch("ORDER-2", i, i, i == 7);
    selectOrder("ORDER-2");
  }
};

TEST(BatchList, A130BatchListFillsThreePagesWithHeadsFeetAndTotals) {
  BatchList b(131);  // batch 7 is deleted: 130 printed
  RecordingPainter p;
  ASSERT_EQ(DETPRN(b.env, p), JobResult::Printed);
  EXPECT_EQ(p.pages, 3);
  std::vector<std::vector<std::string>> pages(4);
  for (const auto& op : p.ops)
    if (op.kind == 'T') pages[static_cast<std::size_t>(op.page)].push_back(op.text);
  // 5 head lines, then batches while the line is below 60: 55 a page.
  ASSERT_EQ(pages[1].size(), 5u + 55u + 1u);
  ASSERT_EQ(pages[2].size(), 5u + 55u + 1u);
  ASSERT_EQ(pages[3].size(), 5u + 20u + 1u);
  for (int pg = 1; pg <= 3; ++pg)
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pages[static_cast<std::size_t>(pg)][static_cast<std::size_t>(i)], "HEAD");
  EXPECT_EQ(pages[1].back(), "FOOT1");
  EXPECT_EQ(pages[2].back(), "FOOT2");
  const int total = 131 * 132 / 2 - 7;
  EXPECT_EQ(pages[3].back(), "TOTAL" + std::to_string(total) + "/130");
  EXPECT_EQ(p.findText("B7"), nullptr);
  EXPECT_EQ(p.findText("B5000"), nullptr);  // another order's batch
  // The foot line falls into the room below the lines per page.
  const int pitch = 1300 / 65;
  for (const auto& op : p.ops)
    if (op.kind == 'T' && op.text.rfind("FOOT", 0) == 0) {
      EXPECT_EQ(op.y, 61 * pitch);
    }
  EXPECT_EQ(p.ops.back().kind, 'J');
  EXPECT_EQ(b.printedCount(), 0);  // the batch list does not count as a printed ticket
  EXPECT_EQ(b.ws.current()->alias(), "Data");
}

TEST(BatchList, AnOrderWithoutBatchesHasNoPage) {
  BatchList b(0);
  RecordingPainter p;
  EXPECT_EQ(DETPRN(b.env, p), JobResult::Stopped);
  EXPECT_EQ(p.pages, 0);
  EXPECT_TRUE(b.dialogs.shown.empty());
}

TEST(BatchList, AHeadWithNoRoomForBatchesIsRefusedByName) {
  BatchList b(3, 60);
  RecordingPainter p;
  EXPECT_EQ(DETPRN(b.env, p), JobResult::Stopped);
  EXPECT_EQ(p.pages, 0);
  ASSERT_EQ(b.dialogs.shown.size(), 1u);
  EXPECT_NE(b.dialogs.shown[0].text.find("Detail.txt"), std::string::npos);
}

// A head that grows with the page passes the first page's check; every
// page is checked, and the list stops with the template's name instead of
// adding empty pages for ever.
TEST(BatchList, AHeadGrowingWithThePageStopsTheListByName) {
  BatchList b(200);
  std::vector<std::string> lines{tline('H', "LF", "SAYR1", "00000", "IIF(NPAGE > 1, REPLINE(70), 'HEAD')"),
                                 tline('D', "LF", "SAYR1", "00000", "'B'")};
  b.writeTemplate("Detail.txt", lines);
  RecordingPainter p;
  EXPECT_EQ(DETPRN(b.env, p), JobResult::Stopped);
  EXPECT_EQ(p.pages, 2);
  ASSERT_EQ(b.dialogs.shown.size(), 1u);
  EXPECT_EQ(b.dialogs.shown[0].text, noRoomMessage("Detail.txt"));
  EXPECT_NE(p.ops.back().kind, 'J') << "nothing is handed to the printer";
}

// What a ticket keeps in globals counts for the whole job: lines that each
// keep a megabyte end the job with the memory error; a text far wider than
// the page reaches the painter only as far as it can show.
TEST(Ticket, AJobsMemoryIsBoundedAcrossItsLines) {
  {
    Ticket t;
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i)
      lines.push_back(kline('H', "SAYR1", "00100", "00100", "(V" + std::to_string(i) + " := SPACE(1000000), '')"));
    t.writeTemplate("Ticket.txt", lines);
    RecordingPainter p;
    try {
      PROPRN(t.env, p, "Ticket");
      ADD_FAILURE() << "a hundred megabytes were kept";
    } catch (const Error& e) {
      EXPECT_EQ(e.record().genCode, 11);
    }
  }
  Ticket t;
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) lines.push_back(kline('H', "SAYL1", "00100", "00500", "REPLICATE('W', 300000)"));
  t.writeTemplate("Ticket.txt", lines);
  RecordingPainter p;
  ASSERT_EQ(PROPRN(t.env, p, "Ticket"), JobResult::Printed);
  ASSERT_EQ(p.texts().size(), 100u);
  for (const RecordingPainter::Op& op : p.ops)
    if (op.kind == 'T') {
      EXPECT_LE(op.text.size(), 1024u);
      EXPECT_GE(op.text.size() * 10, 2u * 850u) << "still twice the page's width";
      EXPECT_EQ(op.x, 0) << "ending at its column, the whole text would start at the page's edge too";
    }
}

// Pictures are read only from regular files inside the installation: a
// pipe would hang the job, and a template reads nothing from elsewhere.
TEST(Ticket, PicturesOnlyFromRegularFilesOfTheInstallation) {
  Ticket t;
  ASSERT_EQ(::mkfifo((t.dir / "table" / "pipe.bmp").c_str(), 0600), 0);
  std::ofstream(t.dir / "outside.bmp") << "BM";
  std::ofstream(t.dir / "table" / "logo.bmp") << "BM";
  std::filesystem::create_symlink(t.dir / "outside.bmp", t.dir / "table" / "link.bmp");
  t.writeTemplate("Ticket.txt", {kline('H', "IMAGE", "00050", "00100", "00200 00300 pipe.bmp"),
                                 kline('H', "IMAGE", "00050", "00100", "00200 00300 ../outside.bmp"),
                                 kline('H', "IMAGE", "00050", "00100", "00200 00300 ..\\outside.bmp"),
                                 kline('H', "IMAGE", "00050", "00100", "00200 00300 link.bmp"),
                                 kline('H', "WMFIM", "pipe.bmp", "", ""),
                                 kline('H', "RAWIM", "../outside.bmp", "", ""),
                                 kline('H', "IMAGE", "00050", "00100", "00200 00300 logo.bmp")});
  RecordingPainter p;
  ASSERT_EQ(PROPRN(t.env, p, "Ticket"), JobResult::Printed);
  std::vector<std::string> files;
  for (const auto& op : p.ops)
    if (op.kind == 'I' || op.kind == 'M' || op.kind == 'R') files.push_back(op.text);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename(), "logo.bmp");
}

// A user code that is a path names no work table: the job stops before
// writing anything outside the work directory.
TEST(Ticket, AUserCodeThatIsAPathNamesNoWorkTable) {
  Ticket t;
  t.rt.CUSER = "A/../../X";
  RecordingPainter p;
  EXPECT_EQ(PROPRN(t.env, p, "Ticket"), JobResult::Stopped);
  ASSERT_EQ(t.dialogs.shown.size(), 1u);
  EXPECT_EQ(t.dialogs.shown[0].text, TH("  แฟ้มการพิมพ์ไม่พร้อม"));
  EXPECT_FALSE(std::filesystem::exists(t.dir / "X.DBF"));
  EXPECT_FALSE(std::filesystem::exists(t.dir.path().parent_path() / "X.DBF"));
}

TEST(BatchList, AFailedJobIsReportedInThai) {
  BatchList b(3);
  RecordingPainter p;
  p.refuse = true;
  EXPECT_EQ(DETPRN(b.env, p), JobResult::Failed);
  ASSERT_EQ(b.dialogs.shown.size(), 1u);
  EXPECT_EQ(b.dialogs.shown[0].text, TH("พิมพ์เอกสารไม่สำเร็จ"));
}

}  // namespace
}  // namespace korvan::print
