// The code-table screen over a table of 100,000 codes: opening it (model,
// browse and dialog exposed on screen) and the filter moving it to a code in
// the middle and near the end. Run offscreen (QT_QPA_PLATFORM=offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWindow>
#include <cstdio>
#include <filesystem>

#include "support/qt_app.h"
#include "support/recording_sounds.h"
#include "support/scripted_dialogs.h"
#include "store/code_tables.h"
#include "store/layouts.h"
#include "ui/code_views.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRecords = 100000;

QApplication& app() { return korvan::test::qtApp(); }
// Questions answer No; what is shown or played is only recorded.
using Silent = korvan::test::ScriptedDialogs;
using Mute = korvan::test::RecordingSounds;

// A customer table of kRecords codes C000000.. with Thai names, and its index.
const std::string& installation() {
  static std::string dir = [] {
    fs::path d = fs::temp_directory_path() / "korvan-bench-codes";
    fs::remove_all(d);
    fs::create_directories(d);
    std::string s = d.string() + "/";
    korvan::store::createInstallation(s, s);
    auto a = korvan::xbase::WorkArea::open(s + "Company.DBF", "C", true);
    const std::string name = korvan::cp874::fromUtf8("บริษัท ลูกค้า ");
    char code[16];
    for (int i = 0; i < kRecords; ++i) {
      a->append(true);
      std::snprintf(code, sizeof code, "C%06d", i);
      a->table().setText(0, code);
      a->table().setText(1, name + std::to_string(i));
      a->table().commit();
    }
    a->createIndex(s + "Company.NTX", "code");
    return s;
  }();
  return dir;
}

struct Screen {
  Silent dialogs;
  Mute sounds;
  korvan::Settings s;
  korvan::Runtime rt;
  korvan::store::EndlessWait wait;
  korvan::store::TableStore store{dialogs};
  korvan::ui::CodeViewEnv venv{{store, s, rt, dialogs, wait}, sounds};
  Screen() {
    s.CDRV1 = installation();
    rt.CTRUSTEE = std::string(20, '6');
  }
};

void exposed(QWidget& w) {
  w.show();
  while (!(w.windowHandle() && w.windowHandle()->isExposed())) QApplication::processEvents();
  QApplication::processEvents();
}

// The menu entry to the screen painted: table and index opened, the filter's
// first run, the browse's first rows.
void BM_CodeScreenOpen(benchmark::State& state) {
  app();
  Screen sc;
  long rows = 0;
  for (auto _ : state) {
    korvan::store::CodeScreen model(sc.venv.env, korvan::store::CodeScreen::Mode::Maintain, 1);
    model.open("");
    korvan::ui::CodeScreenDialog dlg(model, sc.venv);
    exposed(dlg);
    rows = dlg.browse->browseModel()->rowsRead();
    std::string unused;
    model.close(unused);
  }
  state.counters["rows_read"] = double(rows);
}
BENCHMARK(BM_CodeScreenOpen)->Unit(benchmark::kMillisecond);

// The filter on the open screen: to a code `state.range(0)` records down,
// the browse highlighting it and repainted.
void BM_CodeScreenFilter(benchmark::State& state) {
  app();
  Screen sc;
  korvan::store::CodeScreen model(sc.venv.env, korvan::store::CodeScreen::Mode::Maintain, 1);
  model.open("");
  korvan::ui::CodeScreenDialog dlg(model, sc.venv);
  exposed(dlg);
  char code[16];
  std::snprintf(code, sizeof code, "C%06d", int(state.range(0)));
  bool back = false;
  for (auto _ : state) {
    // Alternate between the target and the top so that every pass moves.
    dlg.toArea();
    model.CGET1 = back ? "C000001" : code;
    model.CFILTER();
    dlg.fromArea();
    QApplication::processEvents();
    back = !back;
  }
  std::string unused;
  model.close(unused);
}
BENCHMARK(BM_CodeScreenFilter)->Arg(50000)->Arg(99990)->Unit(benchmark::kMillisecond);

}  // namespace
