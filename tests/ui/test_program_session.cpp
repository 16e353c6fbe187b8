// The program's session built offscreen on a demo installation: an order
// saved through the order screen's model, run against korvan-plantsim on a
// pseudo-terminal and its ticket printed to PDF, with nothing but the
// order's key handed from one step to the next.
#include <gtest/gtest.h>

#include <QPrinter>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "batching/clock.h"
#include "orders/order_screen.h"
#include "platform/ini_file.h"
#include "support/pdf_words.h"
#include "support/qt_app.h"
#include "support/recording_sounds.h"
#include "support/scripted_dialogs.h"
#include "support/quick_demo.h"
#include "support/simulator_process.h"
#include "support/temp_dir.h"
#include "ui/program_session.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

namespace korvan {
namespace {

using orders::FormField;


std::string text(xbase::WorkArea& a, const char* field) { return a.table().text(a.table().fieldIndex(field)); }
double number(xbase::WorkArea& a, const char* field) { return a.table().number(a.table().fieldIndex(field)); }
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}


TEST(ProgramSession, AnOrderSavedRunAndPrintedByItsKeyAlone) {
  test::qtApp();
  test::TempDir tmp;
  const std::string dir = test::quickDemo(tmp.path());
  ASSERT_FALSE(dir.empty());
  const std::string ini = dir + "/korvan.ini";
  const std::string pdf = (tmp / "ticket.pdf").string();
  // The plant and the run share a fast pace.
  test::SimulatorProcess sim(ini, dir + "/plant-link", test::kQuickPlant);
  ASSERT_TRUE(sim.ready());
  batching::ScaledClock pace(20);

  test::ScriptedDialogs dialogs;
  test::RecordingSounds sounds;
  ui::ProgramSession session(dialogs, sounds, nullptr, {.startupOnly = false, .runClock = &pace});
  session.start(cp874::fromUtf8(ini));
  ASSERT_EQ(session.settings().CMOIST, "1") << "the installation's settings are the session's";
  // Logged in as the demo's administrator.
  session.runtime().CUSER = "ADMIN";
  session.runtime().CTRUSTEE = std::string(20, '6');
  // Straight to a "printer" that writes a PDF file.
  session.settings().CPRINTER = "N";
  ui::PrintHooks& hooks = session.printPlatform().hooks;
  hooks.printers = [] { return QStringList(); };
  hooks.choosePrinter = [&pdf](QPrinter& p, QWidget*) {
    p.setOutputFileName(QString::fromStdString(pdf));
    return true;
  };

  // The order screen of the session: a new order, saved.
  orders::OrderScreen screen(session.store(), dialogs, session.settings(), session.runtime(), session.expressions());
  ASSERT_TRUE(screen.open(session.trustLevel()));
  screen.PROCEDIT(true);
  screen.CTRUCK = "TRK-02";
  screen.CCOMPANY = "CUS003";
  screen.CPRODUCT = "C240";
  screen.CSUBCON = "SITE01";
  screen.CQTY = 1;
  for (FormField f : {FormField::Truck, FormField::Company, FormField::Product, FormField::Subcon, FormField::Qty})
    ASSERT_TRUE(screen.leaveField(f)) << (dialogs.shown.empty() ? "" : dialogs.shown.back().text);
  ASSERT_TRUE(screen.PROCSAVE()) << (dialogs.shown.empty() ? "" : dialogs.shown.back().text);
  const std::string docNo = trimmed(screen.CDOC_NO);
  const std::string key = screen.orderKey();
  ASSERT_FALSE(trimmed(key).empty());

  // The work areas stand elsewhere: the run finds the order by its key.
  xbase::WorkArea* data = session.store().workspace().find("data");
  ASSERT_TRUE(data);
  data->goTop();
  ASSERT_NE(text(*data, "INDENT"), key);
  EXPECT_EQ(session.runOrder(key, nullptr), batching::Engine::Opened::Running);
  EXPECT_TRUE(dialogs.questions.empty()) << dialogs.questions.front().text;

  // Its batches under its key, its totals and its mark in Data.
  std::vector<double> cement;
  {
    auto detail = xbase::WorkArea::open(dir + "/Detail.DBF", "d", false, true);
    for (detail->goTop(); !detail->eof(); detail->skip(1))
      if (text(*detail, "INDENT") == key) cement.push_back(number(*detail, "CEM_1A"));
  }
  ASSERT_FALSE(cement.empty());
  double cementTotal = 0;
  for (double c : cement) {
    EXPECT_NEAR(c, 320.0 / double(cement.size()), 20) << "each batch weighs its share of the 320 kg";
    cementTotal += c;
  }
  double stored = 0;
  {
    auto d = xbase::WorkArea::open(dir + "/Data.DBF", "d", false, true);
    for (d->goTop(); !d->eof(); d->skip(1))
      if (text(*d, "INDENT") == key) {
        EXPECT_EQ(number(*d, "MIXED"), 1);
        stored = number(*d, "CEM_1A");
      }
  }
  EXPECT_NEAR(stored, cementTotal, 0.01);

  // The ticket, again by the key alone while Data stands elsewhere.
  data->goTop();
  ASSERT_EQ(session.printOrder(key, false, nullptr), print::JobResult::Printed)
      << (dialogs.shown.empty() ? "" : dialogs.shown.back().text);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string ticket = test::pdfText(test::pdfWords(pdf));
  char cementText[32];
  std::snprintf(cementText, sizeof cementText, "%.2f", stored);
  for (const std::string& want : {docNo, std::string("TRK-02"), std::string("CUS003"), std::string("C240"),
                                  std::string(cementText)})
    EXPECT_NE(ticket.find(want), std::string::npos) << want << " in\n" << ticket;
  {
    auto d = xbase::WorkArea::open(dir + "/Data.DBF", "d", false, true);
    for (d->goTop(); !d->eof(); d->skip(1))
      if (text(*d, "INDENT") == key) {
        EXPECT_EQ(number(*d, "PRINTED"), 1);
      }
  }
  // A key no order has (another station deleted the order meanwhile): the
  // run and the ticket are refused, and say so.
  for (int step = 0; step < 2; ++step) {
    const std::size_t before = dialogs.shown.size();
    if (step == 0)
      EXPECT_EQ(session.runOrder("NOSUCHKEY000000", nullptr), batching::Engine::Opened::Refused);
    else
      EXPECT_EQ(session.printOrder("NOSUCHKEY000000", false, nullptr), print::JobResult::Stopped);
    ASSERT_EQ(dialogs.shown.size(), before + 1) << step;
    EXPECT_EQ(cp874::toUtf8(dialogs.shown.back().text), "ไม่พบข้อมูลที่ระบุ !");
  }
  screen.close();
  sim.stop();
}

}  // namespace
}  // namespace korvan
