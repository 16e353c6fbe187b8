// Printing from the screens on a demo installation: the order's ticket and
// batch list through the preview or straight to a printer, the report screen
// opened from the main window, and the printer chosen by name.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>

#include "app/config.h"
#include "print/template.h"
#include "support/qt_app.h"
#include "support/recording_sounds.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/print_views.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_printing.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

using namespace korvan;
using namespace korvan::ui;

namespace {

QString T(const char* utf8) { return QString::fromUtf8(utf8); }

// Records the pick list's items and chooses the first whose text begins with `want`.
struct Dialogs : test::ScriptedDialogs {
  std::string want;
  int pickLists = 0;
  std::vector<std::string> items;
  std::optional<std::size_t> pickList(const std::string&, const std::vector<std::string>& list, std::size_t) override {
    ++pickLists;
    items = list;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!want.empty() && list[i].rfind(want, 0) == 0) return i;
    return std::nullopt;
  }
  bool saw(const char* utf8) const {
    for (const auto& m : shown)
      if (m.text.find(cp874::fromUtf8(utf8)) != std::string::npos) return true;
    return false;
  }
};

// The platform's side of the jobs, scripted: no printer installed unless
// listed, the selection dialog answered, the preview shown and its pages counted.
struct Printing {
  QStringList installed;
  int selections = 0;
  bool selectionAnswer = true;
  QString outputFile;  // the chosen "printer" writes this PDF file
  int previews = 0, previewPages = -1;
  bool printFromPreview = false;
  std::vector<std::string> raw;
  bool rawAccepted = true;
  Printing() {
    PrintHooks& h = printHooks();
    h.printers = [this] { return installed; };
    h.choosePrinter = [this](QPrinter& p, QWidget*) {
      ++selections;
      if (!outputFile.isEmpty()) p.setOutputFileName(outputFile);
      return selectionAnswer;
    };
    h.showPreview = [this](QPrintPreviewDialog& dlg) {
      ++previews;
      dlg.show();
      QCoreApplication::processEvents();
      auto* w = dlg.findChild<QPrintPreviewWidget*>();
      previewPages = w ? w->pageCount() : -1;
      dlg.close();
      return printFromPreview;
    };
    h.sendRaw = [this](const QPrinter&, const std::string& file) {
      raw.push_back(file);
      return rawAccepted;
    };
  }
  ~Printing() { resetPrintHooks(); }
};

int run(const std::string& command) {
  const int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A demo installation whose order 000001 has three batches, and the order
// screen's tables open on it.
class PrintViews : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    dir = (tmp / "demo").string() + "/";
    ASSERT_EQ(run(std::string(KORVAN_BUILD_DIR "/korvan-admin demo ") + dir + " --password demo1 > /dev/null"), 0);
    ASSERT_TRUE(readSettings(cp874::fromUtf8(dir + "korvan.ini"), s));
    rt.CUSER = "ADMIN";
    addBatches();
    session = std::make_unique<PrintSession>(s, rt, ws, dialogs, &sounds);
  }

  void addBatches() {
    auto data = xbase::WorkArea::open(dir + "Data.DBF", "Data", true);
    data->addIndex(dir + "data.NTX");
    data->goTop();
    const std::string indent = data->table().text(data->table().fieldIndex("INDENT"));
    auto detail = xbase::WorkArea::open(dir + "Detail.DBF", "Detail", true);
    detail->addIndex(dir + "detail.NTX");
    for (int i = 0; i < 3; ++i) {
      detail->append(false);
      xbase::Table& t = detail->table();
      t.setText(t.fieldIndex("INDENT"), indent);
      t.setText(t.fieldIndex("BATCH"), "0" + std::to_string(i + 1));
      t.setNumber(t.fieldIndex("QTY"), 1);
      t.setNumber(t.fieldIndex("CEM_1F"), 320);
      t.setNumber(t.fieldIndex("CEM_1A"), 320 + i);
      detail->commit();
    }
  }

  // The tables as the order screen has them, Data on order 000001.
  void openOrder() {
    auto open = [&](const char* table, const char* index) {
      int n = 1;
      while (ws.area(n)) ++n;
      ws.selectArea(n);
      xbase::WorkArea* a = ws.open(print::configuredPath(s.CDRV1, std::string(table) + ".DBF"), table, false);
      if (a) a->addIndex(print::configuredPath(s.CDRV1, std::string(index) + ".NTX"));
      return a;
    };
    xbase::WorkArea* data = open("Data", "data");
    ASSERT_TRUE(data && open("Detail", "detail"));
    for (const auto& [table, field] : {std::pair{"Company", "COMPANY"}, std::pair{"Formula", "PRODUCT"},
                                       std::pair{"Subcon", "REMARK1"}, std::pair{"Employee", "STAFF"},
                                       std::pair{"TruckDt", "TRUCK"}})
      if (xbase::WorkArea* a = open(table, table)) data->setRelation(*a, field);
    data->goTop();
    ws.select("Data");
  }

  double printed() {
    xbase::WorkArea* d = ws.find("Data");
    d->refresh();
    return d->table().number(d->table().fieldIndex("PRINTED"));
  }

  test::TempDir tmp;
  std::string dir;
  Settings s;
  Runtime rt;
  xbase::Workspace ws;
  Dialogs dialogs;
  test::RecordingSounds sounds;
  std::unique_ptr<PrintSession> session;
};

TEST(PrinterChoice, ExactNameFirstThenAContainedOne) {
  const struct {
    QStringList installed;
    const char* want;
  } cases[] = {
      {{"HP Ticket Line", "TICKET"}, "TICKET"},
      {{"HP Ticket Line", "Office"}, "HP Ticket Line"},
      {{"Office", "Reports-2"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(matchPrinter("Ticket", c.installed), QString::fromUtf8(c.want)) << c.want;
}

TEST_F(PrintViews, TicketPreviewCountsOnlyWhenPrintedFromIt) {
  Printing p;
  openOrder();
  ASSERT_EQ(printed(), 0);
  // No printer named Ticket: the selection dialog, then the preview of one page.
  EXPECT_EQ(previewTicket(*session, 6), print::JobResult::Printed);
  EXPECT_EQ(p.selections, 1);
  EXPECT_EQ(p.previews, 1);
  EXPECT_EQ(p.previewPages, 1);
  EXPECT_EQ(sounds.beeps, (std::vector<std::pair<int, int>>{{200, 165}, {300, 165}, {400, 165}}));
  EXPECT_EQ(printed(), 0) << "closed without printing";
  EXPECT_TRUE(dialogs.shown.empty());

  p.printFromPreview = true;
  p.installed = {"Ticket printer"};
  EXPECT_EQ(previewTicket(*session, 6), print::JobResult::Printed);
  EXPECT_EQ(p.selections, 1) << "the named printer needs no choice";
  EXPECT_EQ(printed(), 1);
}

TEST_F(PrintViews, BatchListPreviewAndStraightPrinting) {
  Printing p;
  openOrder();
  EXPECT_EQ(previewBatchList(*session, 6), print::JobResult::Printed);
  EXPECT_EQ(p.previewPages, 1);

  // Straight to a "printer" that writes a file: printed, but not a ticket printed.
  s.CPRINTER = "n";
  p.outputFile = QString::fromStdString(dir + "ticket.pdf");
  EXPECT_EQ(previewTicket(*session, 6), print::JobResult::Printed);
  EXPECT_EQ(p.previews, 1);
  EXPECT_GT(std::filesystem::file_size(dir + "ticket.pdf"), 1000u);
  EXPECT_EQ(printed(), 0);

  // A cancelled selection prints nothing and reports nothing.
  p.selectionAnswer = false;
  p.outputFile = QString::fromStdString(dir + "none.pdf");
  EXPECT_EQ(previewBatchList(*session, 6), print::JobResult::Printed);
  EXPECT_FALSE(std::filesystem::exists(dir + "none.pdf"));
  EXPECT_TRUE(dialogs.shown.empty());

  // A printer that refuses the job: said in Thai, the order not counted.
  p.selectionAnswer = true;
  p.outputFile = QString::fromStdString(dir + "no/such/dir/x.pdf");
  EXPECT_EQ(previewTicket(*session, 6), print::JobResult::Failed);
  EXPECT_TRUE(dialogs.saw("พิมพ์เอกสารไม่สำเร็จ"));
  EXPECT_EQ(printed(), 0);
}

TEST_F(PrintViews, RawDataGoesToThePrinterOnlyWhenThePagesDo) {
  Printing p;
  // The ticket passes a file of printer codes through.
  const std::string ticket = print::configuredPath(s.CDRV1, "Ticket.txt");
  std::stringstream text;
  text << std::ifstream(ticket, std::ios::binary).rdbuf();
  std::string t = text.str();
  while (!t.empty() && t.back() == '\x1a') t.pop_back();
  std::ofstream(ticket, std::ios::binary | std::ios::trunc) << t << "H RAWIM raw.prn\r\n";
  std::ofstream(dir + "raw.prn", std::ios::binary) << "\x1b@";
  openOrder();

  EXPECT_EQ(previewTicket(*session, 6), print::JobResult::Printed);
  EXPECT_TRUE(p.raw.empty()) << "a preview closed without printing sends nothing";
  p.printFromPreview = true;
  EXPECT_EQ(previewTicket(*session, 6), print::JobResult::Printed);
  ASSERT_EQ(p.raw.size(), 1u) << "once, though the preview drew the page more than once";
  EXPECT_NE(p.raw[0].find("raw.prn"), std::string::npos);
  EXPECT_TRUE(dialogs.shown.empty());

  // Straight to the printer; a printer that takes no raw data: said once, in Thai.
  s.CPRINTER = "N";
  p.outputFile = QString::fromStdString(dir + "raw-ticket.pdf");
  p.rawAccepted = false;
  dialogs.yesNoAnswers = {true};
  EXPECT_EQ(previewTicket(*session, 6), print::JobResult::Printed);
  EXPECT_EQ(p.raw.size(), 2u);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_TRUE(dialogs.saw("ไม่ถึงเครื่องพิมพ์"));
}

TEST_F(PrintViews, ReportScreenBindingsAndPreview) {
  Printing p;
  dialogs.want = "DAT01";
  bool checked = false;
  REPORT(*session, 6, todayNumber(), nullptr, [&](ReportDialog& dlg) {
    checked = true;
    EXPECT_EQ(dlg.windowTitle(), T("  ส่วนการจัดทำรายงาน"));
    // Every row's label is the buddy of its first field.
    const QStringList labels{T("บริษัท"), T("สูตรผสม"), T("สถานที่ส่ง"), T("เลขที่"), T("วันที่")};
    const char* fields[] = {"CCODBEG", "CPROBEG", "CSUBBEG", "CDOCBEG", "CDAYBEG"};
    for (int i = 0; i < labels.size(); ++i) {
      QLabel* label = nullptr;
      for (QLabel* l : dlg.findChildren<QLabel*>())
        if (l->text() == labels[i]) label = l;
      ASSERT_TRUE(label) << labels[i].toStdString();
      EXPECT_EQ(label->buddy(), dlg.field(fields[i])) << labels[i].toStdString();
    }
    EXPECT_EQ(dlg.field("CCODBEG")->text(), "CUS001");
    EXPECT_EQ(dlg.field("CDOCBEG")->text(), "000000");
    EXPECT_EQ(dlg.progress()->value(), 0);
    // Only the first customer's orders.
    dlg.field("CCODEND")->setText("CUS001");
    dlg.show();
    QTest::keyClick(dlg.field("CCODEND"), Qt::Key_Return);
    EXPECT_TRUE(dlg.ran());
    EXPECT_EQ(dlg.result(), print::JobResult::Printed);
    EXPECT_EQ(dlg.progress()->value(), 100);
    EXPECT_FALSE(dlg.isVisible());
  });
  EXPECT_TRUE(checked);
  EXPECT_EQ(p.previews, 1);
  EXPECT_GE(p.previewPages, 1);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(ws.find("detail"), nullptr) << "the run closes its tables";

  // Esc closes the dialog without a run.
  REPORT(*session, 6, todayNumber(), nullptr, [&](ReportDialog& dlg) {
    dlg.show();
    QTest::keyClick(dlg.field("CCODBEG"), Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.ran());
  });
  EXPECT_EQ(p.previews, 1);
}

TEST_F(PrintViews, CodeTableListAndNoDataMessage) {
  Printing p;
  dialogs.want = "COD01";
  REPORT(*session, 6, todayNumber(), nullptr, [&](ReportDialog& dlg) {
    QLabel* code = nullptr;
    for (QLabel* l : dlg.findChildren<QLabel*>())
      if (l->text() == T("รหัส")) code = l;
    ASSERT_TRUE(code);
    EXPECT_EQ(code->buddy(), dlg.field("CCODBEG"));
    EXPECT_EQ(dlg.field("CPROBEG"), nullptr);
    // A range with no codes in it.
    dlg.field("CCODBEG")->setText("ZZZ");
    dlg.field("CCODEND")->setText("ZZZZ");
    dlg.okButton()->click();
  });
  EXPECT_EQ(p.previews, 0);
  EXPECT_EQ(p.selections, 0) << "no printer is asked for before data is found";
  EXPECT_TRUE(dialogs.saw("ไม่มีข้อมูลตามเงื่อนไขที่ระบุ"));
}

TEST_F(PrintViews, MainWindowOpensReportsOnlyWithTheRight) {
  Printing p;
  MainWindow w(s, rt, dialogs, sounds);
  installReportScreen(w.model(), *session, &w);
  rt.CTRUSTEE = "11111111111111111111";
  rt.CTRUSTEE[1] = '0';
  w.menuAction(Command::Report)->trigger();
  w.toolAction(Command::Report)->trigger();
  EXPECT_EQ(dialogs.pickLists, 0);
  EXPECT_EQ(p.previews, 0);

  rt.CTRUSTEE[1] = '1';
  w.toolAction(Command::Report)->trigger();
  EXPECT_EQ(dialogs.pickLists, 1);
  EXPECT_FALSE(dialogs.items.empty());
  for (const auto& m : dialogs.shown) EXPECT_NE(m.text, notAvailableText());
}

}  // namespace
