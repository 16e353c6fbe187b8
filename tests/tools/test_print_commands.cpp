// korvan-admin ticket, batchlist and report on the demo installation: an
// order with batches written as a run writes them, then PDFs whose text
// holds the order's numbers and weights.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/pdf_words.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "xbase/db/workarea.h"

namespace korvan {
namespace {

using Result = test::ShellResult;
using test::runShell;

const std::string kAdmin = KORVAN_BUILD_DIR "/korvan-admin";

// Three batches of order 000001 with their actual weights, and the order's
// totals, as a run leaves them; the second batch's cement 2 % over target.
void writeBatches(const std::string& dir) {
  auto data = xbase::WorkArea::open(dir + "/Data.DBF", "Data", true);
  data->addIndex(dir + "/data.NTX");
  data->goTop();
  xbase::Table& d = data->table();
  ASSERT_EQ(d.text(d.fieldIndex("DOC_NO")), "000001    ");
  const std::string indent = d.text(d.fieldIndex("INDENT"));
  auto detail = xbase::WorkArea::open(dir + "/Detail.DBF", "Detail", true);
  detail->addIndex(dir + "/detail.NTX");
  const double cement[] = {320.0, 326.4, 320.5};
  double total = 0;
  for (int i = 0; i < 3; ++i) {
    detail->append(false);
    xbase::Table& t = detail->table();
    t.setText(t.fieldIndex("INDENT"), indent);
    t.setText(t.fieldIndex("BATCH"), "0" + std::to_string(i + 1));
    t.setText(t.fieldIndex("TIME"), "10:0" + std::to_string(i) + ":00");
    t.setNumber(t.fieldIndex("QTY"), 1);
    t.setNumber(t.fieldIndex("CEM_1F"), 320);
    t.setNumber(t.fieldIndex("CEM_1A"), cement[i]);
    t.setNumber(t.fieldIndex("AGG_1F"), 803.4);
    t.setNumber(t.fieldIndex("AGG_1A"), 805.2);
    t.setNumber(t.fieldIndex("WAT_1F"), 110.6);
    t.setNumber(t.fieldIndex("WAT_1A"), 110.0);
    detail->commit();
    total += cement[i];
  }
  d.setNumber(d.fieldIndex("CEM_1A"), total);
  d.setNumber(d.fieldIndex("MIXED"), 3);
  data->commit();
}

std::string pdfText(const std::string& pdf) { return runShell("pdftotext -layout " + pdf + " -").out; }

TEST(PrintCommands, TicketBatchListAndReportsOfTheDemo) {
  test::TempDir tmp;
  const std::string dir = (tmp / "demo").string();
  ASSERT_EQ(runShell(kAdmin + " demo " + dir + " --password demo").status, 0);
  writeBatches(dir);
  const std::string ini = dir + "/korvan.ini";

  const Result ticket = runShell(kAdmin + " ticket " + ini + " 000001 --out " + dir + "/t.pdf 2>&1");
  ASSERT_EQ(ticket.status, 0) << ticket.out;
  std::string text = pdfText(dir + "/t.pdf");
  for (const char* want : {"000001", "966.90", "CUS001", "TRK-01", "C240", "2.50"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  // A PDF is not a printer: the ticket still counts as never printed.
  const Result again = runShell(kAdmin + " ticket " + ini + " 000001 --out " + dir + "/t2.pdf 2>&1");
  EXPECT_EQ(again.status, 0) << again.out;
  {
    auto data = xbase::WorkArea::open(dir + "/Data.DBF", "Data", false);
    data->goTop();
    EXPECT_EQ(data->table().number(data->table().fieldIndex("PRINTED")), 0);
  }

  const Result list = runShell(kAdmin + " batchlist " + ini + " 000001 --out " + dir + "/b.pdf 2>&1");
  ASSERT_EQ(list.status, 0) << list.out;
  text = pdfText(dir + "/b.pdf");
  for (const char* want : {"000001", "320.00", "326.40", "320.50", "805.20", "966.90", "2415.60"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

  const Result orders = runShell(kAdmin + " report " + ini + " DAT01 --out " + dir + "/r.pdf 2>&1");
  ASSERT_EQ(orders.status, 0) << orders.out;
  EXPECT_NE(orders.out.find("100%"), std::string::npos) << orders.out;
  text = pdfText(dir + "/r.pdf");
  for (const char* want : {"000001", "000002", "CUS001", "4,875.00"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

  const Result tolerance = runShell(kAdmin + " report " + ini + " DET02 --out " + dir + "/k.pdf 2>&1");
  ASSERT_EQ(tolerance.status, 0) << tolerance.out;
  text = pdfText(dir + "/k.pdf");
  EXPECT_NE(text.find("2.00*"), std::string::npos) << text;   // 326.4 against 320: beyond 1 %
  EXPECT_NE(text.find("0.16 "), std::string::npos) << text;   // 320.5: within
  EXPECT_NE(text.find("-0.54"), std::string::npos) << text;  // water 110.0 against 110.6: within 1.5 %

  for (const char* code : {"DET01", "COD01"}) {
    const Result r = runShell(kAdmin + " report " + ini + " " + code + " --out " + dir + "/" + code + ".pdf 2>&1");
    EXPECT_EQ(r.status, 0) << code << r.out;
  }
  EXPECT_NE(pdfText(dir + "/COD01.pdf").find("CUS003"), std::string::npos);
  EXPECT_NE(runShell(kAdmin + " dump " + dir + "/Replist.DBF").out.find("DET02"), std::string::npos);
  // The Thai text is drawn in an embedded Thai face.
  const std::string fonts = runShell("pdffonts " + dir + "/t.pdf").out;
  EXPECT_NE(fonts.find("yes"), std::string::npos) << fonts;
}

// Two batches of order 000003, whose formula uses two cements and two
// additives and whose order carries the discount 5%+50, with the order's
// totals as a run leaves them.
void writeBatchesOfOrder3(const std::string& dir) {
  auto data = xbase::WorkArea::open(dir + "/Data.DBF", "Data", true);
  data->addIndex(dir + "/data.NTX");
  xbase::Table& d = data->table();
  for (data->goTop(); !data->eof(); data->skip())
    if (d.text(d.fieldIndex("DOC_NO")).rfind("000003", 0) == 0) break;
  ASSERT_FALSE(data->eof());
  const std::string indent = d.text(d.fieldIndex("INDENT"));
  auto detail = xbase::WorkArea::open(dir + "/Detail.DBF", "Detail", true);
  detail->addIndex(dir + "/detail.NTX");
  const char* fields[] = {"AGG_1", "AGG_2", "CEM_1", "CEM_2", "WAT_1", "ADD_1", "ADD_2"};
  const double targets[] = {556.20, 783.75, 285.00, 15.00, 85.05, 3.00, 0.75};
  const double actual[2][7] = {{556.10, 783.90, 285.40, 15.20, 85.30, 3.10, 0.74},
                               {556.40, 783.40, 284.70, 14.90, 84.90, 2.95, 0.76}};
  double totals[7] = {};
  for (int b = 0; b < 2; ++b) {
    detail->append(false);
    xbase::Table& t = detail->table();
    t.setText(t.fieldIndex("INDENT"), indent);
    t.setText(t.fieldIndex("BATCH"), "0" + std::to_string(b + 1));
    t.setText(t.fieldIndex("TIME"), "11:0" + std::to_string(b) + ":00");
    t.setNumber(t.fieldIndex("QTY"), 0.75);
    for (int m = 0; m < 7; ++m) {
      t.setNumber(t.fieldIndex(std::string(fields[m]) + "F"), targets[m]);
      t.setNumber(t.fieldIndex(std::string(fields[m]) + "A"), actual[b][m]);
      totals[m] += actual[b][m];
    }
    detail->commit();
  }
  for (int m = 0; m < 7; ++m) d.setNumber(d.fieldIndex(std::string(fields[m]) + "A"), totals[m]);
  d.setNumber(d.fieldIndex("MIXED"), 1);
  data->commit();
}

void expectAll(const std::string& text, std::initializer_list<const char*> wanted, const char* what) {
  for (const char* w : wanted) EXPECT_NE(text.find(w), std::string::npos) << what << ": " << w << "\n" << text;
}

// The ticket, the batch list and every shipped report of the demo's order
// with a discount, two cements and two additives, printed where there is no
// display (even with the X platform named): every material, the order
// screen's amounts, and no word printed on another.
TEST(PrintCommands, EveryShippedFormShowsEveryMaterialAndTheScreensAmountsWithoutADisplay) {
  test::TempDir tmp;
  const std::string dir = (tmp / "demo").string();
  ASSERT_EQ(runShell(kAdmin + " demo " + dir + " --password demo").status, 0);
  writeBatchesOfOrder3(dir);
  const std::string ini = dir + "/korvan.ini";
  const std::string headless = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " + kAdmin;
  auto print = [&](const std::string& args, const std::string& pdf) {
    const Result r = runShell(headless + " " + args + " --out " + dir + "/" + pdf + " 2>&1");
    EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
    const std::vector<test::PdfPage> pages = test::pdfWords(dir + "/" + pdf);
    EXPECT_FALSE(pages.empty()) << args;
    for (const std::string& o : test::overlappingWords(pages)) ADD_FAILURE() << pdf << ": " << o;
    return test::pdfText(pages);
  };

  // The ticket: targets and actual totals of all seven materials, and the
  // amounts as the order screen has them (3,450.00 less 222.50, VAT 225.93).
  std::string text = print("ticket " + ini + " 000003", "t.pdf");
  expectAll(text, {"1112.40", "1567.50", "570.00", "30.00", "170.10", "6.00", "1.50"}, "ticket targets");
  expectAll(text, {"1112.50", "1567.30", "570.10", "30.10", "170.20", "6.05", "3457.50", "3457.75"}, "ticket actuals");
  expectAll(text, {"5%+50", "3,450.00", "222.50", "225.93", "3,453.43"}, "ticket amounts");
  EXPECT_EQ(text.find("3,691.50"), std::string::npos) << "the amount without the discount";

  text = print("batchlist " + ini + " 000003", "b.pdf");
  expectAll(text, {"556.10", "783.90", "285.40", "15.20", "85.30", "3.10", "0.74"}, "batch 1");
  expectAll(text, {"556.40", "783.40", "284.70", "14.90", "84.90", "2.95", "0.76"}, "batch 2");
  expectAll(text, {"1112.50", "1567.30", "570.10", "30.10", "170.20", "6.05", "1.50"}, "batch list totals");

  text = print("report " + ini + " DAT01", "dat01.pdf");
  expectAll(text, {"000003", "3,450.00", "222.50", "225.93", "3,453.43"}, "DAT01");
  text = print("report " + ini + " DET01", "det01.pdf");
  expectAll(text, {"556.10", "15.20", "0.74", "14.90", "2.95", "0.76", "30.10", "1.50"}, "DET01");
  text = print("report " + ini + " DET02", "det02.pdf");
  expectAll(text, {"1.33*", "-1.33", "0.67"}, "DET02");  // cement 2 beyond 1 %, additive 2 within 3 %
  text = print("report " + ini + " COD01", "cod01.pdf");
  expectAll(text, {"CUS001", "CUS003"}, "COD01");
}

// A print job that cannot be written, or that an error stops half-way,
// leaves no file behind and says so.
TEST(PrintCommands, AJobThatCannotEndLeavesNoFile) {
  test::TempDir tmp;
  const std::string dir = (tmp / "demo").string();
  ASSERT_EQ(runShell(kAdmin + " demo " + dir + " --password demo").status, 0);
  Result r = runShell(kAdmin + " ticket " + dir + "/korvan.ini 000001 --user 'A/../../X' --out " + dir +
                      "/t.pdf 2>&1");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("not a user code"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir + "/t.pdf"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "X.DBF"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "P_A"));

  std::ofstream(dir + "/Ticket.txt", std::ios::trunc) << "H SAYR1 00100 00100 'first'\r\n"
                                                       << "H SAYR1 00200 00100 NOSUCHFUNCTION()\r\n";
  r = runShell(kAdmin + " ticket " + dir + "/korvan.ini 000001 --out " + dir + "/t.pdf 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("NOSUCHFUNCTION"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("nothing was written"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir + "/t.pdf"));
}

TEST(PrintCommands, InitInstallsTheTemplatesButKeepsAPlantsOwn) {
  test::TempDir tmp;
  const std::string dir = (tmp / "plant").string();
  std::filesystem::create_directories(dir);
  { std::ofstream(dir + "/TICKET.TXT") << "H SAYR1 00100 00100 'our own'\r\n"; }
  ASSERT_EQ(runShell("printf 'ADMIN\\nsecret\\nsecret\\n' | " + kAdmin + " init " + dir + " 2>&1").status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/Ticket.txt"));
  std::ifstream own(dir + "/TICKET.TXT");
  std::string line;
  std::getline(own, line);
  EXPECT_NE(line.find("our own"), std::string::npos);
  for (const char* t : {"Detail.txt", "DAT01.txt", "DET01.txt", "DET02.txt", "COD01.txt"})
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + t)) << t;
  // Installed in code page 874, as a plant's templates are.
  std::ifstream detail(dir + "/Detail.txt", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(detail)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("\xC3\xD2\xC2\xC5\xD0\xE0\xCD\xD5\xC2\xB4"), std::string::npos);  // "รายละเอียด"
}

}  // namespace
}  // namespace korvan
