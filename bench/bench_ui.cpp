// The desktop program's figures: a browse over 100,000 records opened, paged
// through and jumped about. (The start to the login: bench_startup.)
// Run offscreen (QT_QPA_PLATFORM=offscreen) or under Xvfb.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <filesystem>

#include "support/qt_app.h"
#include "ui/browse.h"
#include "xbase/db/workarea.h"

namespace {

// Evaluated during static initialisation, so addLoadContext runs before any benchmark starts; the
// flag itself is never read.
[[maybe_unused]] const bool kContext = korvan::bench::addLoadContext();

namespace fs = std::filesystem;

// Each benchmark calls this first so that a QApplication exists before any widget is built.
QApplication& app() { return korvan::test::qtApp(); }
constexpr int kRecords = 100000;

// Builds the test table once per process, through the function-local static, and returns its
// directory with a trailing slash. An existing BIG.NTX means the table is reused across runs.
// Without it, any BIG.DBF left over is removed and both files are rebuilt. The index is written
// last, so a run stopped part-way leaves no BIG.NTX and is rebuilt next time.
const std::string& bigTable() {
  static std::string dir = [] {
    fs::path d = fs::temp_directory_path() / "korvan-bench-browse";
    fs::create_directories(d);
    const std::string p = d.string() + "/";
    if (!fs::exists(p + "BIG.NTX")) {
      fs::remove(p + "BIG.DBF");
      korvan::xbase::Table::create(p + "BIG.DBF", {{"CODE", 'C', 10, 0}, {"NAME", 'C', 40, 0}, {"QTY", 'N', 9, 2}});
      auto a = korvan::xbase::WorkArea::open(p + "BIG.DBF", "b", true);
      for (int i = 0; i < kRecords; ++i) {
        a->append(false);
        char code[16];
        // 7919 shares no factor with 100000, so i*7919 mod 100000 visits every code exactly once.
        // For example, i=1 gives C00007919 and i=13 gives C00002947.
        std::snprintf(code, sizeof code, "C%08d", int((i * 7919LL) % kRecords));  // stored out of key order
        a->table().setText(0, code);
        a->table().setText(1, "customer name for the benchmark");
        a->table().setNumber(2, i % 1000);
        a->commit();
      }
      // Built only after every record is committed, so the index covers all 100,000 codes.
      a->createIndex(p + "BIG.NTX", "code");
    }
    return p;
  }();
  return dir;
}

// Members are destroyed in reverse order: the view goes before the model it shows, and the model
// before the work area owned by ws. Reordering the fields would break this.
struct BrowseRig {
  korvan::xbase::Workspace ws;
  korvan::xbase::WorkArea* area;
  std::unique_ptr<korvan::ui::BrowseModel> model;
  std::unique_ptr<korvan::ui::Browse> view;
  BrowseRig() {
    area = ws.open(bigTable() + "BIG.DBF", "Big", false);
    area->addIndex(bigTable() + "BIG.NTX");
    // Must follow addIndex, so that an index is attached when the order is chosen.
    area->setOrder(1);
    model = std::make_unique<korvan::ui::BrowseModel>(
        *area, std::vector<korvan::ui::BrowseColumn>{korvan::ui::fieldColumn(*area, "Code", "CODE"),
                                                     korvan::ui::fieldColumn(*area, "Name", "NAME"),
                                                     korvan::ui::fieldColumn(*area, "Qty", "QTY")});
    view = std::make_unique<korvan::ui::Browse>();
    view->resize(800, 600);
    view->setBrowseModel(model.get());
    view->show();
    while (!(view->windowHandle() && view->windowHandle()->isExposed())) QApplication::processEvents();
    QApplication::processEvents();
  }
};

// Opening: the table and its index, the model, the view shown and painted.
void BM_BrowseOpen100k(benchmark::State& state) {
  // Both calls come before the timed loop, so creating the application and building the table are
  // not counted.
  app();
  bigTable();
  for (auto _ : state) {
    BrowseRig rig;
    benchmark::DoNotOptimize(rig.model->rowCount());
    // Overwritten on every iteration, so it reports the last rig's read count.
    state.counters["rowsRead"] = double(rig.model->rowsRead());
  }
}
BENCHMARK(BM_BrowseOpen100k)->Unit(benchmark::kMillisecond);

// Paging through every record with Page Down, each page painted.
void BM_BrowsePageThrough100k(benchmark::State& state) {
  app();
  BrowseRig rig;
  for (auto _ : state) {
    rig.view->setCurrentIndex(rig.model->index(0, 0));
    int pages = 0;
    // Each Page Down is followed by a forced synchronous repaint, so painting is timed. The loop
    // ends once the current row reaches row 99,999, the last one.
    while (rig.view->currentIndex().row() < kRecords - 1) {
      QTest::keyClick(rig.view.get(), Qt::Key_PageDown);
      rig.view->viewport()->repaint();
      ++pages;
    }
    state.counters["pages"] = pages;
    state.counters["msPerPage"] = 0;  // filled below
  }
  // With kIsRate the value is divided by elapsed time, and kInvert flips that, giving elapsed time
  // divided by (iterations × pages).
  state.counters["msPerPage"] = benchmark::Counter(double(state.iterations()) * state.counters["pages"],
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rowsRead"] = double(rig.model->rowsRead());
}
// Fixed at one iteration because a single pass already pages through all 100,000 records.
BENCHMARK(BM_BrowsePageThrough100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// Jumps: the end, the middle by the scroll bar, the top; each painted.
void BM_BrowseJumps100k(benchmark::State& state) {
  app();
  BrowseRig rig;
  for (auto _ : state) {
    // Each iteration ends at the top after Ctrl+Home, so every pass makes the same three jumps.
    QTest::keyClick(rig.view.get(), Qt::Key_End, Qt::ControlModifier);
    rig.view->viewport()->repaint();
    rig.view->verticalScrollBar()->setValue(rig.view->verticalScrollBar()->maximum() / 2);
    rig.view->viewport()->repaint();
    QTest::keyClick(rig.view.get(), Qt::Key_Home, Qt::ControlModifier);
    rig.view->viewport()->repaint();
  }
}
BENCHMARK(BM_BrowseJumps100k)->Unit(benchmark::kMillisecond);

}  // namespace
