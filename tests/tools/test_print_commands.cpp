// korvan-admin ticket, batchlist and report on the demo installation: an
// order with batches written as a run writes them, then PDFs whose text
// holds the order's numbers and weights.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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
