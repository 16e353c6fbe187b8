// Printing from the screens on a demo installation: the order's ticket and
// batch list through the preview or straight to a printer, the report screen
// opened from the main window, and the printer chosen by name.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <QAction>
#include <QPrintPreviewWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>

#include "app/config.h"
#include "app/expression_session.h"
#include "orders/order_screen.h"
#include "print/template.h"
#include "store/lock_wait.h"
#include "store/table_store.h"
#include "support/pdf_words.h"
#include "support/qt_app.h"
#include "support/recording_sounds.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/code_views.h"
#include "ui/main_window.h"
#include "ui/print_views.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_printing.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

using namespace korvan;
using namespace korvan::ui;

namespace {

// Wraps a UTF-8 literal as a QString so Thai titles and labels can be compared with the text Qt
// widgets hold.
QString T(const char* utf8) { return QString::fromUtf8(utf8); }

// Adds saw() to the scripted dialogs: the fragment is converted to cp874 before searching, because
// the recorded message texts are held in that encoding.
struct Dialogs : test::ScriptedDialogs {
  bool saw(const char* utf8) const {
    // A substring match, so a fragment can stand for a longer message; with no messages shown the
    // answer is false.
    for (const auto& m : shown)
      if (m.text.find(cp874::fromUtf8(utf8)) != std::string::npos) return true;
    return false;
  }
};

// The platform's side of the jobs, scripted: no printer installed unless
// listed, the selection dialog answered, the preview shown and its pages counted.
struct Printing {
  // Returned by the printer-list hook; while it is empty no printer can be matched by name, so the
  // selection dialog is asked for.
  QStringList installed;
  // Counts each call of the selection hook, so tests can check when a printer was, or was not,
  // asked for.
  int selections = 0;
  // Returned from the selection hook; false plays the part of a cancelled dialog.
  bool selectionAnswer = true;
  QString outputFile;  // the chosen "printer" writes this PDF file
  // previewPages stays -1 when no preview was shown or the dialog holds no preview widget.
  int previews = 0, previewPages = -1;
  // What a preview closed without its print button reports, which decides whether the job counts
  // as printed.
  bool printFromPreview = false;
  bool pressPrint = false;  // the preview's own print button
  QString docName;          // what the selection dialog proposes a PDF file from
  // One entry per raw send, holding the file path handed to the hook; nothing is written anywhere.
  std::vector<std::string> raw;
  bool rawAccepted = true;
  bool a4WithoutMargins = false;  // the page korvan-admin writes
  // The hooks are replaced in the constructor and restored in the destructor, so each test's
  // Printing object bounds the fake platform and must not outlive the hooks it refers to.
  PrintHooks& h;
  explicit Printing(PrintHooks& hooks) : h(hooks) {
    h.printers = [this] { return installed; };
    // docName is recorded before anything is changed; a set outputFile turns the chosen printer
    // into a PDF file at that path.
    h.choosePrinter = [this](QPrinter& p, QWidget*) {
      ++selections;
      docName = p.docName();
      if (!outputFile.isEmpty()) p.setOutputFileName(outputFile);
      // A4 portrait with no margins, the layout the admin tool's page uses, so word positions on
      // the two PDFs can be compared.
      if (a4WithoutMargins)
        p.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
      return selectionAnswer;
    };
    // The dialog is shown and events processed so the preview widget lays out its pages before
    // pageCount() is read.
    h.showPreview = [this](QPrintPreviewDialog& dlg) {
      ++previews;
      dlg.show();
      QCoreApplication::processEvents();
      auto* w = dlg.findChild<QPrintPreviewWidget*>();
      previewPages = w ? w->pageCount() : -1;
      // Triggers the preview's own Print action, found by its text; the job's outcome is then
      // whatever result the dialog ended with.
      if (pressPrint) {
        for (QAction* a : dlg.findChildren<QAction*>())
          if (a->text() == QStringLiteral("Print")) a->trigger();
        return dlg.result() == QDialog::Accepted;
      }
      // Without the print button the preview is closed and printFromPreview reports whether
      // printing happened.
      dlg.close();
      return printFromPreview;
    };
    h.sendRaw = [this](const QPrinter&, const std::string& file) {
      raw.push_back(file);
      return rawAccepted;
    };
  }
  // Puts back the system hooks, so later tests and code outside this scope reach the real
  // platform.
  ~Printing() { h = systemPrintHooks(); }
};

// Returns the command's exit status, or -1 when it did not exit normally, so an ASSERT_EQ against
// 0 fails in both cases.
int run(const std::string& command) {
  const int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A demo installation whose order 000001 has three batches. The print jobs
// and the order screen live in one expression session over one table store,
// as in the program: the ticket, printed from the order screen, reads the
// screen's values.
class PrintViews : public ::testing::Test {
 protected:
  // Each test gets a fresh demo installation made by korvan-admin in its own temporary directory.
  void SetUp() override {
    test::qtApp();
    // dir ends in '/', because every path below is built by appending a file name to it.
    dir = (tmp / "demo").string() + "/";
    ASSERT_EQ(run(std::string(KORVAN_BUILD_DIR "/korvan-admin demo ") + dir + " --password demo1 > /dev/null"), 0);
    // The settings file path is passed in cp874, the encoding readSettings is given here.
    ASSERT_TRUE(readSettings(cp874::fromUtf8(dir + "korvan.ini"), s));
    rt.CUSER = "ADMIN";
    // The batches are written before the sessions are made, through work areas of their own.
    addBatches();
    // PrintSession is built on the expression session, so expressions is made first; members are
    // destroyed in reverse order, so session goes before expressions.
    expressions = std::make_unique<ExpressionSession>(s, rt, dialogs);
    session = std::make_unique<PrintSession>(*expressions, s, rt, ws, dialogs, &sounds);
  }
  // Tests that never call openOrder leave screen null, so it is closed only when present.
  void TearDown() override {
    if (screen) screen->close();
  }

  // Gives the first order three batches: for an INDENT read from Data's top record, Detail gets
  // BATCH "01", "02", "03", each QTY 1, CEM_1F 320 and CEM_1A 320, 321 and 322.
  void addBatches() {
    auto data = xbase::WorkArea::open(dir + "Data.DBF", "Data", true);
    data->addIndex(dir + "data.NTX");
    data->goTop();
    const std::string indent = data->table().text(data->table().fieldIndex("INDENT"));
    auto detail = xbase::WorkArea::open(dir + "Detail.DBF", "Detail", true);
    detail->addIndex(dir + "detail.NTX");
    for (int i = 0; i < 3; ++i) {
      // Each record is appended and then committed on its own before the next is added.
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

  // The order screen open on order `docNo`, where the print picture prints.
  void openOrder(const char* docNo = "000001") {
    // The screen uses the fixture's store and expression session, so the ticket printed from it
    // reads this screen's values.
    screen = std::make_unique<orders::OrderScreen>(store, dialogs, s, rt, *expressions);
    // The same 6 is passed to the print calls in the tests.
    ASSERT_TRUE(screen->open(6));
    ASSERT_TRUE(screen->showOrder(docNo));
  }

  // Reads PRINTED from the order record in the shared workspace; the refresh lets a count written
  // by a print job show here.
  double printed() {
    xbase::WorkArea* d = ws.find("Data");
    d->refresh();
    return d->table().number(d->table().fieldIndex("PRINTED"));
  }

  // Declared first, so the temporary directory outlives every member that opened files inside it.
  test::TempDir tmp;
  std::string dir;
  Settings s;
  Runtime rt;
  Dialogs dialogs;
  // Built with dialogs, which is declared above it and so exists already.
  store::TableStore store{dialogs};
  // A reference into the store's workspace; printed() and the print session look tables up in it.
  xbase::Workspace& ws = store.workspace();
  test::RecordingSounds sounds;
  std::unique_ptr<ExpressionSession> expressions;
  std::unique_ptr<PrintSession> session;
  std::unique_ptr<orders::OrderScreen> screen;
};

// For "Ticket": "TICKET" beats "HP Ticket Line" because an exact name, ignoring case, comes first;
// failing that, a name that contains it is taken; otherwise the result is empty.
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
  // From here until the end of the test, the print session reaches the scripted platform.
  Printing p(session->platform.hooks);
  openOrder();
  ASSERT_EQ(printed(), 0);
  // No printer named Ticket: the selection dialog, then the preview of one page.
  EXPECT_EQ(previewTicket(*session, 6, screen->orderKey()), print::JobResult::Printed);
  EXPECT_EQ(p.selections, 1);
  EXPECT_EQ(p.previews, 1);
  EXPECT_EQ(p.previewPages, 1);
  // The job's sounds, recorded in order as value pairs.
  EXPECT_EQ(sounds.beeps, (std::vector<std::pair<int, int>>{{200, 165}, {300, 165}, {400, 165}}));
  EXPECT_EQ(printed(), 0) << "closed without printing";
  EXPECT_TRUE(dialogs.shown.empty());

  // The second run closes the preview as printed, and a printer whose name contains "Ticket" is
  // installed.
  p.printFromPreview = true;
  p.installed = {"Ticket printer"};
  EXPECT_EQ(previewTicket(*session, 6, screen->orderKey()), print::JobResult::Printed);
  EXPECT_EQ(p.selections, 1) << "the named printer needs no choice";
  EXPECT_EQ(printed(), 1);
}

TEST_F(PrintViews, ThePreviewsPrintButtonPrintsWhereThePrinterWasChosen) {
  Printing p(session->platform.hooks);
  // The chosen "printer" writes this PDF, so pressing Print in the preview leaves a file behind.
  p.outputFile = QString::fromStdString((tmp / "ticket.pdf").string());
  p.pressPrint = true;
  openOrder();
  EXPECT_EQ(previewTicket(*session, 6, screen->orderKey()), print::JobResult::Printed);
  EXPECT_EQ(p.selections, 1) << "the printer is asked for once";
  EXPECT_FALSE(p.docName.isEmpty());
  EXPECT_EQ(p.docName, p.docName.trimmed()) << "the proposed file name begins with the title, not blanks";
  // file_size throws when the file is missing, so the test also fails if nothing was written.
  EXPECT_GT(std::filesystem::file_size(tmp / "ticket.pdf"), 0u);
  EXPECT_EQ(printed(), 1);
}

TEST_F(PrintViews, BatchListPreviewAndStraightPrinting) {
  Printing p(session->platform.hooks);
  openOrder();
  // Three batches fit on one page of the batch list.
  EXPECT_EQ(previewBatchList(*session, 6, screen->orderKey()), print::JobResult::Printed);
  EXPECT_EQ(p.previewPages, 1);

  // Straight to a file chosen in the printer dialog: a job the system
  // accepted, so the ticket counts as printed and the reprint question comes.
  s.CPRINTER = "n";
  // With CPRINTER set to "n", the ticket skips the preview (previews stays 1) and is written to
  // this file.
  p.outputFile = QString::fromStdString(dir + "ticket.pdf");
  EXPECT_EQ(previewTicket(*session, 6, screen->orderKey()), print::JobResult::Printed);
  EXPECT_EQ(p.previews, 1);
  // More than 1000 bytes shows that a page was written, not just an empty file.
  EXPECT_GT(std::filesystem::file_size(dir + "ticket.pdf"), 1000u);
  EXPECT_EQ(printed(), 1);
  EXPECT_TRUE(dialogs.questions.empty());
  p.outputFile = QString::fromStdString(dir + "again.pdf");
  // The ticket is already counted, so the reprint question comes; the job ends Stopped and writes
  // no file.
  EXPECT_EQ(previewTicket(*session, 6, screen->orderKey()), print::JobResult::Stopped);
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0].text, cp874::fromUtf8("คุณต้องการพิมพ์เอกสารซ้ำใหม่ใช่หรือไม่"));
  EXPECT_FALSE(std::filesystem::exists(dir + "again.pdf"));

  // A cancelled selection prints nothing and reports nothing.
  p.selectionAnswer = false;
  p.outputFile = QString::fromStdString(dir + "none.pdf");
  // A cancelled selection still returns Printed, with no file and no message.
  EXPECT_EQ(previewBatchList(*session, 6, screen->orderKey()), print::JobResult::Printed);
  EXPECT_FALSE(std::filesystem::exists(dir + "none.pdf"));
  EXPECT_TRUE(dialogs.shown.empty());

  // A printer that refuses the job: said in Thai, the order not counted again.
  p.selectionAnswer = true;
  // A path inside a directory that does not exist makes the write fail; the yes answers the
  // reprint question, since the ticket is already counted.
  p.outputFile = QString::fromStdString(dir + "no/such/dir/x.pdf");
  dialogs.yesNoAnswers = {true};
  EXPECT_EQ(previewTicket(*session, 6, screen->orderKey()), print::JobResult::Failed);
  EXPECT_TRUE(dialogs.saw("พิมพ์เอกสารไม่สำเร็จ"));
  EXPECT_EQ(printed(), 1);
}

TEST_F(PrintViews, RawDataGoesToThePrinterOnlyWhenThePagesDo) {
  Printing p(session->platform.hooks);
  // The ticket passes a file of printer codes through.
  const std::string ticket = print::configuredPath(s.CDRV1, "Ticket.txt");
  std::stringstream text;
  text << std::ifstream(ticket, std::ios::binary).rdbuf();
  std::string t = text.str();
  while (!t.empty() && t.back() == '\x1a') t.pop_back();
  // Appends a line naming raw.prn, whose bytes go to the printer unchanged.
  std::ofstream(ticket, std::ios::binary | std::ios::trunc) << t << "H RAWIM raw.prn\r\n";
  // Writes the file that the added line names.
  std::ofstream(dir + "raw.prn", std::ios::binary) << "\x1b@";
  openOrder();

  EXPECT_EQ(previewTicket(*session, 6, screen->orderKey()), print::JobResult::Printed);
  EXPECT_TRUE(p.raw.empty()) << "a preview closed without printing sends nothing";
  p.printFromPreview = true;
  // This time the preview reports the ticket as printed, so the raw file is sent.
  EXPECT_EQ(previewTicket(*session, 6, screen->orderKey()), print::JobResult::Printed);
  ASSERT_EQ(p.raw.size(), 1u) << "once, though the preview drew the page more than once";
  EXPECT_NE(p.raw[0].find("raw.prn"), std::string::npos);
  EXPECT_TRUE(dialogs.shown.empty());

  // Straight to the printer; a printer that takes no raw data: said once, in Thai.
  s.CPRINTER = "N";
  // Straight to a PDF with the raw send refused; the yes answers the reprint question, since the
  // ticket already counts once.
  p.outputFile = QString::fromStdString(dir + "raw-ticket.pdf");
  p.rawAccepted = false;
  dialogs.yesNoAnswers = {true};
  EXPECT_EQ(previewTicket(*session, 6, screen->orderKey()), print::JobResult::Printed);
  // The raw send is still attempted once more, and its refusal produces exactly one message.
  EXPECT_EQ(p.raw.size(), 2u);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_TRUE(dialogs.saw("ไม่ถึงเครื่องพิมพ์"));
}

// Chooses the report `code` in the pick list.
std::function<void(ReportPickDialog&)> choose(const std::string& code) {
  return [code](ReportPickDialog& pick) {
    ASSERT_TRUE(pick.highlightCode(code)) << code;
    pick.ok->click();
  };
}

TEST_F(PrintViews, ReportScreenBindingsAndPreview) {
  Printing p(session->platform.hooks);
  bool checked = false;
  // The callback runs on the selection dialog of the chosen report; checked proves it ran at all.
  REPORT(*session, 6, todayNumber(), nullptr, [&](ReportDialog& dlg) {
    checked = true;
    EXPECT_EQ(dlg.windowTitle(), T("  ส่วนการจัดทำรายงาน"));
    // Every row's label is the buddy of its first field.
    const QStringList labels{T("บริษัท"), T("สูตรผสม"), T("สถานที่ส่ง"), T("เลขที่"), T("วันที่")};
    const char* fields[] = {"CCODBEG", "CPROBEG", "CSUBBEG", "CDOCBEG", "CDAYBEG"};
    for (int i = 0; i < labels.size(); ++i) {
      QLabel* label = nullptr;
      // If several labels carry the same text, the last one found is checked.
      for (QLabel* l : dlg.findChildren<QLabel*>())
        if (l->text() == labels[i]) label = l;
      ASSERT_TRUE(label) << labels[i].toStdString();
      EXPECT_EQ(label->buddy(), dlg.field(fields[i])) << labels[i].toStdString();
    }
    EXPECT_EQ(dlg.field("CCODBEG")->text(), "CUS001");
    EXPECT_EQ(dlg.field("CDOCBEG")->text(), "000000");
    // The progress bar starts at 0 and reaches 100 only after a run.
    EXPECT_EQ(dlg.progress()->value(), 0);
    // Only the first customer's orders.
    dlg.field("CCODEND")->setText("CUS001");
    dlg.show();
    // The dialog is made active so that the key clicks reach the focused field.
    QApplication::setActiveWindow(&dlg);
    dlg.field("CCODEND")->setFocus();
    QTest::keyClick(dlg.field("CCODEND"), Qt::Key_Return);
    EXPECT_FALSE(dlg.ran()) << "Enter in a field goes on to the next, it does not start the report";
    EXPECT_EQ(dlg.focusWidget(), dlg.field("CPROBEG"));
    dlg.okButton()->setFocus();
    // Return on the OK button, not in a field, starts the report.
    QTest::keyClick(dlg.okButton(), Qt::Key_Return);
    EXPECT_TRUE(dlg.ran());
    EXPECT_EQ(dlg.result(), print::JobResult::Printed);
    EXPECT_EQ(dlg.progress()->value(), 100);
    EXPECT_FALSE(dlg.isVisible());
  }, choose("DAT01"));
  EXPECT_TRUE(checked);
  EXPECT_EQ(p.previews, 1);
  EXPECT_GE(p.previewPages, 1);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(ws.find("detail"), nullptr) << "the run closes its tables";

  // Esc closes the dialog without a run.
  REPORT(
      *session, 6, todayNumber(), nullptr,
      [&](ReportDialog& dlg) {
        dlg.show();
        // Escape closes the dialog before any run, so the preview count stays at 1.
        QTest::keyClick(dlg.field("CCODBEG"), Qt::Key_Escape);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_FALSE(dlg.ran());
      },
      choose("DAT01"));
  EXPECT_EQ(p.previews, 1);
}

TEST_F(PrintViews, CodeTableListAndNoDataMessage) {
  Printing p(session->platform.hooks);
  // COD01 is a code-table list: its dialog has a "รหัส" range and no formula fields.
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
  }, choose("COD01"));
  EXPECT_EQ(p.previews, 0);
  EXPECT_EQ(p.selections, 0) << "no printer is asked for before data is found";
  EXPECT_TRUE(dialogs.saw("ไม่มีข้อมูลตามเงื่อนไขที่ระบุ"));
}

TEST_F(PrintViews, MainWindowOpensReportsOnlyWithTheRight) {
  Printing p(session->platform.hooks);
  MainWindow w(s, rt, dialogs, sounds);
  installReportScreen(w.model(), *session, &w);
  // Twenty rights digits; only the digit at index 1 changes below, and it alone decides whether
  // reports open.
  rt.CTRUSTEE = "11111111111111111111";
  // Whichever pick list opens is counted and closed.
  int picked = 0;
  // watch queues a zero-delay timer that fires inside the next modal loop, counts the pick list
  // open there and rejects it.
  std::function<void()> watch = [&] {
    QTimer::singleShot(0, [&] {
      if (auto* pick = dynamic_cast<ReportPickDialog*>(QApplication::activeModalWidget())) {
        ++picked;
        EXPECT_GT(pick->browse->model()->rowCount(), 0);
        pick->reject();
      }
    });
  };
  // With '0' neither the menu nor the tool action opens a pick list.
  rt.CTRUSTEE[1] = '0';
  watch();
  w.menuAction(Command::Report)->trigger();
  w.toolAction(Command::Report)->trigger();
  // Drains the pending timer now, so it cannot fire during the second half and count a list there.
  QCoreApplication::processEvents();
  EXPECT_EQ(picked, 0);
  EXPECT_EQ(p.previews, 0);

  rt.CTRUSTEE[1] = '1';
  watch();
  // With '1' the pick list opens modally, and the queued timer runs inside its loop, so picked is
  // 1 by the time trigger returns.
  w.toolAction(Command::Report)->trigger();
  EXPECT_EQ(picked, 1);
  for (const auto& m : dialogs.shown) EXPECT_NE(m.text, notAvailableText());
}

// The report pick list: headings, the search field and the top, bottom and
// search buttons, reports marked deleted in red; Enter chooses.
TEST_F(PrintViews, ReportPickListFindsAndMarksDeletedReports) {
  {
    auto list = xbase::WorkArea::open(print::configuredPath(s.CDRV1, "Replist.DBF"), "Replist", true);
    list->addIndex(print::configuredPath(s.CDRV1, "Replist.NTX"));
    for (list->goTop(); !list->eof(); list->skip())
      if (list->table().text(list->table().fieldIndex("CODE")).rfind("DET01", 0) == 0) {
        list->deleteRecord();
        list->commit();
      }
  }
  Printing p(session->platform.hooks);
  std::string chosen;
  REPORT(
      *session, 6, todayNumber(), nullptr, [&](ReportDialog& dlg) { chosen = dlg.windowTitle().toStdString(); },
      [&](ReportPickDialog& pick) {
        EXPECT_EQ(pick.windowTitle(), T("  กรุณาเลือกรายงานที่ต้องการ"));
        QAbstractItemModel* m = pick.browse->model();
        EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), T("รหัสรายงาน"));
        EXPECT_EQ(m->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), T("ชื่อรายงาน"));
        for (QPushButton* b : {pick.ok, pick.top, pick.bottom, pick.find}) EXPECT_FALSE(b->text().isEmpty());
        EXPECT_EQ(pick.search->accessibleName(), T("ค้นหา"));
        EXPECT_EQ(pick.search->maxLength(), 40);
        int deletedRow = -1;
        // Keeps the last row whose code begins with DET01.
        for (int r = 0; r < m->rowCount(); ++r)
          if (m->data(m->index(r, 0), Qt::DisplayRole).toString().startsWith("DET01")) deletedRow = r;
        ASSERT_GE(deletedRow, 0) << "a report marked deleted stays in the list";
        EXPECT_EQ(m->data(m->index(deletedRow, 0), Qt::ForegroundRole).value<QColor>(), rowTextColour(true));
        pick.bottom->click();
        EXPECT_EQ(pick.browse->currentIndex().row(), m->rowCount() - 1);
        pick.top->click();
        EXPECT_EQ(pick.browse->currentIndex().row(), 0);
        // The search looks forward from the highlighted report in code and name.
        pick.search->setText("det02");
        pick.find->click();
        EXPECT_TRUE(m->data(m->index(pick.browse->currentIndex().row(), 0)).toString().startsWith("DET02"));
        // A text that is not found shows a message and leaves the highlight on DET02.
        pick.search->setText("no such report");
        pick.find->click();
        EXPECT_TRUE(dialogs.saw("ไม่พบข้อความที่ระบุ"));
        EXPECT_TRUE(m->data(m->index(pick.browse->currentIndex().row(), 0)).toString().startsWith("DET02"));
        pick.show();
        // Return in the browse accepts the dialog, choosing DET02, whose selection dialog then
        // opens.
        QTest::keyClick(pick.browse, Qt::Key_Return);
        EXPECT_EQ(pick.result(), QDialog::Accepted);
      });
  EXPECT_EQ(chosen, T("  ส่วนการจัดทำรายงาน").toStdString()) << "DET02 chosen, its selection dialog opened";
}

// Every code range of the selection dialog is checked against its code
// table: a mistyped code opens the table's list, and the code chosen there
// is taken; a cancelled list keeps the field refused.
TEST_F(PrintViews, ReportCodeRangesArePickedFromTheirCodeTables) {
  // With code views attached, the report's range fields are checked against their code tables.
  CodeViewEnv codes{{store, s, rt, dialogs}, sounds};
  PrintSession& printing = *session;
  printing.codes = &codes;
  // Every rights digit is '6' while this test runs.
  rt.CTRUSTEE = std::string(20, '6');
  Printing p(session->platform.hooks);
  bool checked = false;
  REPORT(
      printing, 6, todayNumber(), nullptr,
      [&](ReportDialog& dlg) {
        checked = true;
        int lists = 0;
        PictureEdit* to = dlg.field("CCODEND");
        // Queued before setText: the mistyped code opens the list modally during validation, the
        // timer runs inside its loop, and top then OK picks the first code, CUS001.
        QTimer::singleShot(0, [&] {
          auto* list = dynamic_cast<CodeScreenDialog*>(QApplication::activeModalWidget());
          ASSERT_NE(list, nullptr);
          ++lists;
          EXPECT_EQ(list->windowTitle(), T("  ส่วนจัดการตารางรหัสบริษัท"));
          list->top->click();
          list->ok->click();
        });
        to->setText("CUS00X");
        EXPECT_TRUE(to->valid());
        EXPECT_EQ(lists, 1);
        EXPECT_EQ(to->text(), "CUS001");
        // CUS002 exists in the table, so no list opens and lists stays 1.
        to->setText("CUS002");
        EXPECT_TRUE(to->valid()) << "a code of the table needs no list";
        EXPECT_EQ(lists, 1);
        // The second list, for the formula table, is rejected, so ZZZ stays in the field and the
        // field stays invalid.
        QTimer::singleShot(0, [&] {
          auto* list = dynamic_cast<CodeScreenDialog*>(QApplication::activeModalWidget());
          ASSERT_NE(list, nullptr);
          ++lists;
          EXPECT_EQ(list->windowTitle(), T("  ส่วนจัดการตารางรหัสสูตรการผสม"));
          list->reject();
        });
        dlg.field("CPROEND")->setText("ZZZ");
        EXPECT_FALSE(dlg.field("CPROEND")->valid());
        EXPECT_EQ(lists, 2);
        EXPECT_EQ(dlg.field("CPROEND")->text(), "ZZZ");
      },
      choose("DAT01"));
  EXPECT_TRUE(checked);
}

// Printing from the order screen, whose values the ticket reads.
using ProgramPrinting = PrintViews;

TEST_F(ProgramPrinting, TheProgramsTicketIsThePageKorvanAdminWrites) {
  // The admin tool writes its own PDF of order 000003 for the comparison below.
  ASSERT_EQ(run(std::string(KORVAN_BUILD_DIR "/korvan-admin ticket ") + dir + "korvan.ini 000003 --out " + dir +
                "admin.pdf > /dev/null 2>&1"),
            0);
  openOrder("000003");
  Printing p(session->platform.hooks);
  // The same page as the admin tool's, sent straight to this PDF.
  p.a4WithoutMargins = true;
  p.outputFile = QString::fromStdString(dir + "program.pdf");
  s.CPRINTER = "N";
  ASSERT_EQ(previewTicket(*session, 6, screen->orderKey()), print::JobResult::Printed);
  EXPECT_EQ(printed(), 1) << "a PDF chosen in the printer dialog counts";
  const auto admin = test::pdfWords(dir + "admin.pdf");
  const auto program = test::pdfWords(dir + "program.pdf");
  // Each PDF is expected to hold a single page of words.
  ASSERT_EQ(admin.size(), 1u);
  ASSERT_EQ(program.size(), 1u);
  // The order screen's total, discount and VAT, read by the template.
  const std::string text = test::pdfText(program);
  for (const char* want : {"3,453.43", "222.50", "225.93", "5%+50"}) EXPECT_NE(text.find(want), std::string::npos) << want;
  // Same words in the same order, each box within 1.0 of the admin tool's on every edge.
  ASSERT_EQ(program[0].size(), admin[0].size());
  for (std::size_t i = 0; i < admin[0].size(); ++i) {
    const test::PdfWord& a = admin[0][i];
    const test::PdfWord& b = program[0][i];
    SCOPED_TRACE(a.text);
    EXPECT_EQ(a.text, b.text);
    EXPECT_NEAR(a.x0, b.x0, 1.0);
    EXPECT_NEAR(a.y0, b.y0, 1.0);
    EXPECT_NEAR(a.x1, b.x1, 1.0);
    EXPECT_NEAR(a.y1, b.y1, 1.0);
  }
}

// Every expression of the program sees the program's functions: the order
// screen's remark texts call them as templates do.
TEST_F(ProgramPrinting, TheScreensRemarkTextsCallTheProgramsFunctions) {
  // Worked: ZERO(7,3) gives "007", SPLIT picks "b", DISC(1000,'10%') is 100, STR(…,6,1) pads it to
  // " 100.0" and LTRIM leaves "100.0", so the remark reads "007/b/100.0".
  s.SVAR1 = "ZERO(7,3) + '/' + TRIM(SPLIT('a;b', 2, ';', 'C')) + '/' + LTRIM(STR(DISC(1000, '10%'), 6, 1))";
  openOrder();
  screen->PROCEDIT(false);
  // Leaving the Truck field evaluates SVAR1 into CREMARK2.
  ASSERT_TRUE(screen->leaveField(orders::FormField::Truck));
  EXPECT_EQ(screen->CREMARK2, "007/b/100.0");
  screen->PCANCEL();
}

// Templates and the screen's texts read the login, the rights, the settings
// and the screen's state, but change none of them: who the user is stays.
TEST_F(ProgramPrinting, NoTemplateOrScreenTextChangesTheLoginOrTheSettings) {
  openOrder();
  // Rights are set after the screen is open, so the final check shows that no template or text
  // changed them.
  rt.CTRUSTEE = "21111111111111111111";
  const Settings before = s;
  const double total = screen->CTOTAL;
  const std::string ticket = print::configuredPath(s.CDRV1, "Ticket.txt");
  for (const char* assignment : {"CTRUSTEE := '66666666666666666666'", "CUSER := 'ROOT'", "VARFILE := 'x.ini'",
                                 "CDRV4 := '/tmp/'", "CTRUSLEVEL := 6", "CTOTAL := 1", "NWEIGHT[1] := 5"}) {
    SCOPED_TRACE(assignment);
    // The first line only reads values; the second attempts one assignment per pass, and that
    // assignment must be refused.
    std::ofstream(ticket, std::ios::binary | std::ios::trunc)
        << "H SAYR1 00100 00100 'read ' + CUSER + CTRUSTEE + CDRV4 + STR(CTOTAL)\r\n"
        << "H SAYR1 00200 00100 (" << assignment << ", 'x')\r\n";
    Printing p(session->platform.hooks);
    try {
      previewTicket(*session, 6, screen->orderKey());
      // Reached only if the preview returned without throwing.
      ADD_FAILURE() << "the assignment was carried out";
    } catch (const Error& e) {
      EXPECT_NE(e.record().description.find("may read it but not change it"), std::string::npos)
          << e.record().description;
    }
    // The same assignment in a screen remark text must throw as well.
    s.SVAR1 = std::string("(") + assignment + ", 'x')";
    screen->PROCEDIT(false);
    EXPECT_THROW(screen->leaveField(orders::FormField::Truck), Error);
    screen->PCANCEL();
    // Cleared so the next pass opens the edit without the previous assignment.
    s.SVAR1.clear();
  }
  EXPECT_EQ(rt.CTRUSTEE, "21111111111111111111");
  EXPECT_EQ(rt.CUSER, "ADMIN");
  EXPECT_EQ(s.CDRV4, before.CDRV4);
  EXPECT_EQ(rt.NWEIGHT[0], 0);
  EXPECT_EQ(screen->CTRUSLEVEL, 6);
  EXPECT_EQ(screen->CTOTAL, total);
}

}  // namespace
