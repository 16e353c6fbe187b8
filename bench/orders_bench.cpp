// The order screen over a Data table of 100,000 orders (ten batches each for
// the last thousand): opening on the latest order, moving, searching,
// re-totalling on display and counting the position after a cancel; the
// order search list opening on the latest order and searching through it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "support/qt_app.h"
#include "orders/order_screen.h"
#include "ui/orders_views.h"
#include "store/layouts.h"
#include "xbase/db/workarea.h"

using namespace korvan;

namespace {

constexpr int kOrders = 100000;

[[maybe_unused]] const bool kContext = korvan::bench::addLoadContext();

struct NoDialogs final : Dialogs {
  void message(MessageKind, const std::string&, const std::string&) override {}
  bool askYesNo(const std::string&, const std::string&) override { return false; }
};

std::string installation() {
  static std::string d = [] {
    std::string dir = korvan::bench::tempDir("korvan-orders-bench") + "/";
    store::createInstallation(dir, dir);
    {
      auto a = xbase::WorkArea::open(dir + "Data.DBF", "data", true);
      xbase::Table& t = a->table();
      for (int i = 0; i < kOrders; ++i) {
        a->append(false);
        char no[16], time[16], key[32];
        std::snprintf(no, sizeof no, "%06d", i + 1);
        const int day = i / 200, sec = 6 * 3600 + (i % 200) * 120;
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", sec / 3600, sec / 60 % 60, sec % 60);
        const std::string date = "2025" + std::string(day / 28 % 12 + 1 < 10 ? "0" : "") +
                                 std::to_string(day / 28 % 12 + 1) + (day % 28 + 1 < 10 ? "0" : "") +
                                 std::to_string(day % 28 + 1);
        const std::string year = std::to_string(2010 + day / 336);
        std::snprintf(key, sizeof key, "%s%s%05d00", year.c_str(), date.substr(4).c_str(), sec);
        t.setText(t.fieldIndex("DOC_NO"), no);
        t.setDate(t.fieldIndex("DOC_DATE"), year + date.substr(4));
        t.setText(t.fieldIndex("DOC_TIME"), time);
        t.setText(t.fieldIndex("TRUCK"), "T" + std::to_string(i % 50));
        t.setText(t.fieldIndex("COMPANY"), "C" + std::to_string(i % 300));
        t.setText(t.fieldIndex("PRODUCT"), "F1");
        t.setNumber(t.fieldIndex("QTY"), 1 + i % 9);
        t.setText(t.fieldIndex("INDENT"), key);
        a->commit();
      }
      a->createIndex(dir + "data.NTX", "dtos(doc_date)+doc_time+indent");
      auto b = xbase::WorkArea::open(dir + "Detail.DBF", "detail", true);
      for (a->goBottom(); !a->bof() && a->recno() > kOrders - 1000; a->skip(-1)) {
        const std::string key = a->table().text(a->table().fieldIndex("INDENT"));
        for (int n = 1; n <= 10; ++n) {
          b->append(false);
          b->table().setText(b->table().fieldIndex("INDENT"), key);
          b->table().setText(b->table().fieldIndex("BATCH"), n < 10 ? "0" + std::to_string(n) : "10");
          b->table().setNumber(b->table().fieldIndex("AGG_1A"), 1000 + n);
          b->commit();
        }
      }
      b->createIndex(dir + "detail.NTX", "indent+batch");
    }
    return dir;
  }();
  return d;
}

struct Screen {
  NoDialogs dialogs;
  store::TableStore store{dialogs};
  Settings settings;
  Runtime runtime;
  xbase::Memvars vars;
  orders::OrderScreen screen{store, dialogs, settings, runtime, vars};
  Screen() {
    settings.CDRV1 = settings.CDRV2 = installation();
    settings.CMACHINE = "1";
  }
};

void BM_OpenOnLatest(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    s.screen.open(6);
    benchmark::DoNotOptimize(s.screen.CRECP);
    s.screen.close();
  }
}
BENCHMARK(BM_OpenOnLatest)->Unit(benchmark::kMillisecond);

void BM_MovePreviousAndDisplay(benchmark::State& state) {
  Screen s;
  s.screen.open(6);
  for (auto _ : state) {
    s.screen.PROCMOVE(2);
    s.screen.PRODISP();
  }
}
BENCHMARK(BM_MovePreviousAndDisplay)->Unit(benchmark::kMicrosecond);

void BM_FirstThenLast(benchmark::State& state) {
  Screen s;
  s.screen.open(6);
  for (auto _ : state) {
    s.screen.PROCMOVE(4);
    s.screen.PRODISP();
    s.screen.PROCMOVE(3);
    s.screen.PRODISP();
  }
}
BENCHMARK(BM_FirstThenLast)->Unit(benchmark::kMicrosecond);

// A display that re-totals ten batches and finds the totals changed (so it
// writes them) every other time.
void BM_RetotalTenBatches(benchmark::State& state) {
  Screen s;
  s.screen.open(6);
  for (auto _ : state) {
    s.screen.CA[0] = 0;
    s.screen.saveMixDetail();  // spoil the stored totals
    s.screen.PRODISP();        // re-totals from the batches and writes them back
  }
}
BENCHMARK(BM_RetotalTenBatches)->Unit(benchmark::kMicrosecond);

// Search from the first order for a text no order holds: every order read.
void BM_SearchWholeTable(benchmark::State& state) {
  Screen s;
  s.screen.open(6);
  for (auto _ : state) {
    s.screen.PROCMOVE(4);
    benchmark::DoNotOptimize(s.screen.searchNext("NO SUCH TEXT"));
  }
}
BENCHMARK(BM_SearchWholeTable)->Unit(benchmark::kMillisecond);

// Search for the next order of one truck (about 50 orders on).
void BM_SearchNextOfATruck(benchmark::State& state) {
  Screen s;
  s.screen.open(6);
  s.screen.PROCMOVE(4);
  for (auto _ : state) {
    if (!s.screen.searchNext("T17 ")) s.screen.PROCMOVE(4);
  }
}
BENCHMARK(BM_SearchNextOfATruck)->Unit(benchmark::kMicrosecond);

// The position counted afresh (after a cancel) for the middle order: the
// worst case of counting from the nearer end.
void BM_PositionOfTheMiddleOrder(benchmark::State& state) {
  Screen s;
  s.screen.open(6);
  s.screen.PROCMOVE(4);
  for (int i = 0; i < kOrders / 2; ++i) s.screen.PROCMOVE(1);
  s.screen.PRODISP();
  for (auto _ : state) {
    s.screen.PROCEDIT(false);
    s.screen.PCANCEL();
  }
  state.SetLabel(s.screen.CRECP);
}
BENCHMARK(BM_PositionOfTheMiddleOrder)->Unit(benchmark::kMillisecond);

QApplication& app() { return korvan::test::qtApp(); }

void showAndPaint(QWidget& w) {
  w.show();
  while (!(w.windowHandle() && w.windowHandle()->isExposed())) QApplication::processEvents();
  QApplication::processEvents();
}

// The order search list from the latest order: built, shown and painted on
// the rows around it, then closed on it.
void BM_SearchListOpensOnLatest(benchmark::State& state) {
  app();
  Screen s;
  s.screen.open(6);
  for (auto _ : state) {
    ui::OrderSearchDialog d(s.screen);
    showAndPaint(d);
    d.reject();
  }
}
BENCHMARK(BM_SearchListOpensOnLatest)->Unit(benchmark::kMillisecond);

// "&ค้นหา" in the list for the next order of one truck (about 50 orders on),
// the highlight moved there and painted.
void BM_SearchListFindsNextOfATruck(benchmark::State& state) {
  app();
  Screen s;
  s.screen.open(6);
  s.screen.PROCMOVE(4);
  ui::OrderSearchDialog d(s.screen);
  showAndPaint(d);
  d.text->setText("T17 ");
  for (auto _ : state) {
    if (d.currentRow() > kOrders - 100) d.top->click();
    d.find->click();
    QApplication::processEvents();
  }
  state.SetLabel("row " + std::to_string(d.currentRow()));
  d.reject();
}
BENCHMARK(BM_SearchListFindsNextOfATruck)->Unit(benchmark::kMillisecond);

}  // namespace
