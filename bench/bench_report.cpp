// A grouped report (orders by customer with group sums, the sample DAT01)
// over 10,000 and 100,000 orders to PDF, split into its parts:
//   ReadEvaluate: the report run with a painter that draws nothing (reading
//                 the orders, the selection test, groups, every expression);
//   LayOut:       the same run measuring every text in its Qt font and
//                 keeping what is drawn where (minus ReadEvaluate = laying out);
//   WritePdf:     what LayOut kept, drawn into a PDF file;
//   Whole:        the run straight into the PDF;
//   WritingVsPlainQt: pairs of (Whole - ReadEvaluate), what our painter adds
//                 to the run, against a plain Qt program drawing the same
//                 texts with the same fonts at the same places into a PDF
//                 (QStrings made beforehand, font and pen set when they
//                 change): the floor of Qt's PDF writing.
#include <benchmark/benchmark.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bench_support.h"
#include "app/config.h"
#include "app/setting_vars.h"
#include "platform/qt_page_painter.h"
#include "print/report.h"
#include "app/helper_functions.h"
#include "store/layouts.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

namespace {

using namespace korvan;
// Order i belongs to customer (i * 7) % 200; since 7 and 200 share no factor, any 200 consecutive
// orders cover each customer once.
constexpr int kCustomers = 200;

[[maybe_unused]] const bool kContext = korvan::bench::addLoadContext();

// The installation of a size, in a directory of its own.
std::string benchDir(int orders) { return korvan::bench::tempDir("korvan-bench-report") + "/" + std::to_string(orders) + "/"; }

// Created on first call and kept for the process; `argc` and `argv` are static because Qt keeps
// referring to them.
QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication a(argc, argv);
  return a;
}

// Adds `count` records, lets `fill` set the fields of record i, and commits once after the last.
void append(const std::string& dir, const std::string& table, int count,
            const std::function<void(xbase::Table&, int)>& fill) {
  auto a = xbase::WorkArea::open(dir + table + ".DBF", table, true);
  for (int i = 0; i < count; ++i) {
    a->append(false);
    fill(a->table(), i);
  }
  a->commit();
}

// Prefix plus five zero-padded digits, e.g. `code("CUS", 7)` = "CUS00007" and `code("2026121500",
// 42)` = "202612150000042".
std::string code(const char* prefix, int i) {
  char b[32];
  std::snprintf(b, sizeof b, "%s%05d", prefix, i);
  return b;
}

// The installation of a size, made once: code tables, the orders, the template.
void makeInstallation(int orders) {
  // `insert` reports false for a size already made, so each size is built once per process, in its
  // own directory.
  static std::set<int> made;
  if (!made.insert(orders).second) return;
  const std::string dir = benchDir(orders);
  // WORK is made because `CDRV4` points into it.
  std::filesystem::create_directories(dir + "WORK");
  store::createInstallation(dir, dir);
  auto text = [](xbase::Table& t, const char* f, const std::string& v) { t.setText(t.fieldIndex(f), v); };
  append(dir, "Company", kCustomers, [&](xbase::Table& t, int i) {
    text(t, "CODE", code("CUS", i));
    text(t, "NAME", cp874::fromUtf8("บริษัท ก่อสร้าง ") + std::to_string(i));
  });
  append(dir, "Formula", 3, [&](xbase::Table& t, int i) { text(t, "CODE", code("F", i)); });
  append(dir, "Subcon", 20, [&](xbase::Table& t, int i) {
    text(t, "CODE", code("S", i));
    text(t, "NAME", cp874::fromUtf8("หน่วยงาน ") + std::to_string(i));
  });
  append(dir, "Employee", 1, [&](xbase::Table& t, int) { text(t, "CODE", "ADMIN"); });
  // QTY cycles 1..7, product over 3 formulas, remark over 20 subcontractors, all at one date and
  // time.
  append(dir, "Data", orders, [&](xbase::Table& t, int i) {
    text(t, "DOC_NO", code("0", i));
    t.setDate(t.fieldIndex("DOC_DATE"), "20261215");
    text(t, "DOC_TIME", "08:00:00");
    text(t, "COMPANY", code("CUS", (i * 7) % kCustomers));
    text(t, "PRODUCT", code("F", i % 3));
    text(t, "REMARK1", code("S", i % 20));
    text(t, "STAFF", "ADMIN");
    text(t, "INDENT", code("2026121500", i));
    t.setNumber(t.fieldIndex("QTY"), 1 + i % 7);
    t.setNumber(t.fieldIndex("PRICE"), 1950);
  });
  // Only the four code tables are indexed on `code`, after they are filled.
  for (const char* t : {"Company", "Formula", "Subcon", "Employee"}) {
    auto a = xbase::WorkArea::open(dir + t + ".DBF", t, true);
    a->createIndex(dir + t + ".NTX", "code");
  }
  // The template is converted line by line from UTF-8 to CP874, each line ending in CR LF, the
  // last one too.
  std::ifstream in(KORVAN_SOURCE_DIR "/assets/templates/DAT01.txt");
  std::ofstream out(dir + "DAT01.txt", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) out << cp874::fromUtf8(line) << "\r\n";
}

// A painter that draws nothing.
class NullPainter : public PagePainter {
 public:
  void setDocumentName(const std::string&) override {}
  void setLandscape(bool) override {}
  void setPaperSize(int, int) override {}
  void setFont(int, const PrintFont&) override {}
  void setPen(int, int) override {}
  // 300 dpi with 2480 × 3508 points, the size of A4 at that resolution.
  double dpiX() const override { return 300; }
  double dpiY() const override { return 300; }
  int pageWidth() const override { return 2480; }
  int pageHeight() const override { return 3508; }
  // Counts the page and returns true.
  bool beginPage() override { return ++pages > 0; }
  void endPage() override {}
  bool endJob() override { return true; }
  bool isPrinter() const override { return false; }
  void drawText(int, int, std::string_view, int) override {}
  // 20 units a byte, so the report still lays out without any font.
  int textWidth(std::string_view t, int) override { return static_cast<int>(t.size()) * 20; }
  void drawLine(int, int, int, int, int) override {}
  void drawImage(int, int, int, int, const std::string&) override {}
  void drawMetafile(const std::string&) override {}
  void rawPassThrough(const std::string&) override {}
  int pages = 0;
};

// Measures texts in the PDF's fonts and keeps what is drawn where.
class LayoutRecorder : public NullPainter {
 public:
  // `kind` 'B' starts a page; 'T' is `text` at (x, y) in font `n`; 'L' is a line from (x, y) to
  // (x2, y2) with pen `n`.
  struct Op {
    int kind, x, y, x2, y2, n;
    std::string text;
  };
  explicit LayoutRecorder(QtPagePainter& measure) : measure_(measure) {}
  // Also passed to `measure_`, so `textWidth` measures in the font just set; `fonts` tells
  // `plainQt` which fonts to build.
  void setFont(int n, const PrintFont& f) override {
    measure_.setFont(n, f);
    fonts.insert(n);
  }
  void setPen(int n, int w) override {
    measure_.setPen(n, w);
    // Widths are kept for pens 1 to 3 only (defaults 1, 3, 6; index 0 unused); other numbers are
    // ignored here.
    if (n >= 1 && n <= 3) pens[static_cast<size_t>(n)] = w;
  }
  // Overrides `NullPainter`'s version, so `pages` is not counted; a 'B' marks each page instead.
  bool beginPage() override {
    ops.push_back({'B', 0, 0, 0, 0, 0, {}});
    return true;
  }
  void drawText(int x, int y, std::string_view t, int n) override { ops.push_back({'T', x, y, 0, 0, n, std::string(t)}); }
  // The width comes from the real Qt font, so lines break as they would in the PDF.
  int textWidth(std::string_view t, int n) override { return measure_.textWidth(t, n); }
  void drawLine(int x1, int y1, int x2, int y2, int n) override { ops.push_back({'L', x1, y1, x2, y2, n, {}}); }
  std::vector<Op> ops;
  std::set<int> fonts;  // the font numbers the report set up
  std::array<int, 4> pens{1, 1, 3, 6};

 private:
  QtPagePainter& measure_;
};

// Members are built in declaration order, so `scope`, `fns` and `env` can refer to the members
// above them.
struct Run {
  Settings s;
  Runtime rt;
  xbase::Workspace ws;
  xbase::Memvars vars;
  xbase::Memvars::Scope scope{vars};
  xbase::FunctionRegistry fns{&xbase::FunctionRegistry::global()};
  // Messages go to stderr, and every yes/no question is answered No.
  struct Quiet : Dialogs {
    void message(MessageKind, const std::string& t, const std::string&) override {
      std::fprintf(stderr, "%s\n", cp874::toUtf8(t).c_str());
    }
    bool askYesNo(const std::string&, const std::string&) override { return false; }
  } dialogs;
  print::PrintEnv env{s, rt, ws, vars, &fns, dialogs, 6, {}};
  std::string dir;
  explicit Run(int orders) : dir(benchDir(orders)) {
    makeInstallation(orders);
    // Creates an empty korvan.ini (or truncates one) for `readSettings`; the drives are then
    // pointed at this size's directory.
    std::ofstream(dir + "korvan.ini").close();
    readSettings(dir + "korvan.ini", s);
    s.CDRV1 = s.CDRV2 = dir;
    s.CDRV4 = dir + "WORK/";
    rt.CUSER = "ADMIN";
    bindSettings(scope, s, rt);
    registerHelperFunctions(fns, dialogs);
  }
  // Aborts if the report fails to open or print, so a failed run is never timed as a fast one.
  void print(PagePainter& p) {
    print::Report r(env, "DAT01");
    if (!r.open(xbase::dayNumber(2026, 12, 15))) std::abort();
    if (r.REPCREA(p, {}) != print::JobResult::Printed) std::abort();
  }
};

// Wall and processor seconds of this thread (the report runs in it alone);
// processor time carries less of a busy machine's load.
struct Seconds {
  double wall, cpu;
};
Seconds seconds(const std::function<void()>& f) {
  const double w0 = korvan::bench::wallSeconds(), c0 = korvan::bench::threadCpuSeconds();
  f();
  return {korvan::bench::wallSeconds() - w0, korvan::bench::threadCpuSeconds() - c0};
}

// For an even count the two middle values are averaged, e.g. {1, 3, 5, 7} → 4.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void ReadEvaluate(benchmark::State& state) {
  app();
  Run run(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    NullPainter p;
    run.print(p);
    // Pages of the last iteration.
    state.counters["pages"] = p.pages;
  }
  korvan::bench::noteLoad(state);
}

void LayOut(benchmark::State& state) {
  app();
  Run run(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // This PDF painter is used only to measure texts; the recorder draws nothing into it.
    PdfPagePainter measure(QString::fromStdString(run.dir + "measure.pdf"));
    LayoutRecorder p(measure);
    run.print(p);
    state.counters["ops"] = static_cast<double>(p.ops.size());
    std::set<std::pair<int, std::string>> distinct;
    for (const auto& op : p.ops)
      if (op.kind == 'T') distinct.insert({op.n, op.text});
    // Counts distinct (font, text) pairs among the recorded texts.
    state.counters["distinct_texts"] = static_cast<double>(distinct.size());
  }
  korvan::bench::noteLoad(state);
}

void WritePdf(benchmark::State& state) {
  app();
  Run run(static_cast<int>(state.range(0)));
  const std::string dir = run.dir;
  PdfPagePainter measure(QString::fromStdString(dir + "measure.pdf"));
  LayoutRecorder rec(measure);
  // The layout is recorded once, outside the timed loop, and each iteration only replays it.
  run.print(rec);
  for (auto _ : state) {
    PdfPagePainter pdf(QString::fromStdString(dir + "replay.pdf"));
    // The fonts are set up first, since the recorded texts refer to fonts by number.
    print::setUpFonts(pdf, run.s);
    bool first = true;
    for (const auto& op : rec.ops) {
      if (op.kind == 'B') {
        // The first 'B' only begins a page; each later one ends the previous page first, and the
        // last page is ended after the loop.
        if (!first) pdf.endPage();
        first = false;
        pdf.beginPage();
      } else if (op.kind == 'T') {
        pdf.drawText(op.x, op.y, op.text, op.n);
      } else {
        pdf.drawLine(op.x, op.y, op.x2, op.y2, op.n);
      }
    }
    pdf.endPage();
    pdf.endJob();
  }
  // Size of the file written by the last iteration.
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(dir + "replay.pdf")) / 1e6;
  korvan::bench::noteLoad(state);
}

void Whole(benchmark::State& state) {
  app();
  Run run(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    PdfPagePainter pdf(QString::fromStdString(run.dir + "whole.pdf"));
    run.print(pdf);
  }
  korvan::bench::noteLoad(state);
}

// What a plain Qt program does to draw the report's texts and lines.
void plainQt(const std::string& file, const LayoutRecorder& rec, QtPagePainter& fontsFrom,
             const std::vector<QString>& texts) {
  // 300 dpi, A4 and no margins, the same geometry as the recorded coordinates.
  QPdfWriter writer(QString::fromStdString(file));
  writer.setResolution(300);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  // Indexed by font number; only the numbers the report set up are filled.
  std::array<QFont, 7> fonts;
  std::array<int, 7> ascent{};
  for (int n : rec.fonts) {
    fonts[static_cast<size_t>(n)] = fontsFrom.qfont(n);
    // `drawText` at a point places the baseline, so the font's ascent is added to the recorded y.
    ascent[static_cast<size_t>(n)] = QFontMetrics(fonts[static_cast<size_t>(n)], &writer).ascent();
  }
  QPainter p;
  int font = -1, pen = -1;
  bool first = true;
  size_t t = 0;
  for (const auto& op : rec.ops) {
    if (op.kind == 'B') {
      // The painter begins on the first page; each later 'B' turns to a new page.
      if (first) p.begin(&writer);
      else writer.newPage();
      first = false;
    } else if (op.kind == 'T') {
      // The font and pen are set only when they change, as the plain Qt program being compared
      // would do.
      if (font != op.n) {
        p.setFont(fonts[static_cast<size_t>(op.n)]);
        font = op.n;
      }
      if (pen != 1) {
        p.setPen(QPen(Qt::black));
        pen = 1;
      }
      // `texts` holds one string per 'T' op in the same order, so `t` walks them together.
      p.drawText(QPointF(op.x, op.y + ascent[static_cast<size_t>(op.n)]), texts[t++]);
    } else {
      // Pen numbers outside 1..3 use pen 1's width. `pen` holds the last width set, and text uses
      // width 1, so a width-1 line after a text keeps the current pen.
      const int w = rec.pens[static_cast<size_t>(op.n >= 1 && op.n <= 3 ? op.n : 1)];
      if (pen != w) {
        QPen q(Qt::black);
        q.setWidth(w);
        p.setPen(q);
        pen = w;
      }
      p.drawLine(op.x, op.y, op.x2, op.y2);
    }
  }
  p.end();
}

void WritingVsPlainQt(benchmark::State& state) {
  app();
  Run run(static_cast<int>(state.range(0)));
  const std::string dir = run.dir;
  PdfPagePainter measure(QString::fromStdString(dir + "measure.pdf"));
  LayoutRecorder rec(measure);
  run.print(rec);
  // The QStrings are made before the loop, so their conversion is not part of the plain Qt time.
  std::vector<QString> texts;
  for (const auto& op : rec.ops)
    if (op.kind == 'T') texts.push_back(QString::fromUtf8(cp874::toUtf8(op.text)));
  std::vector<double> ours, plain, ratio, oursCpu, plainCpu, cpuRatio;
  for (auto _ : state) {
    // Each iteration times the whole run, the run with a null painter, and plain Qt. Our writing
    // is whole minus reading, and that difference is also the iteration's manual time.
    const Seconds whole = seconds([&] {
      PdfPagePainter pdf(QString::fromStdString(dir + "whole.pdf"));
      run.print(pdf);
    });
    const Seconds reading = seconds([&] {
      NullPainter p;
      run.print(p);
    });
    const Seconds floor = seconds([&] { plainQt(dir + "plain.pdf", rec, measure, texts); });
    ours.push_back(whole.wall - reading.wall);
    plain.push_back(floor.wall);
    ratio.push_back((whole.wall - reading.wall) / floor.wall);
    oursCpu.push_back(whole.cpu - reading.cpu);
    plainCpu.push_back(floor.cpu);
    cpuRatio.push_back((whole.cpu - reading.cpu) / floor.cpu);
    state.SetIterationTime(whole.wall - reading.wall);
  }
  state.counters["texts"] = static_cast<double>(texts.size());
  state.counters["ours_s"] = median(ours);
  state.counters["plain_qt_s"] = median(plain);
  state.counters["ratio"] = median(ratio);
  state.counters["ours_cpu_s"] = median(oursCpu);
  state.counters["plain_qt_cpu_s"] = median(plainCpu);
  state.counters["cpu_ratio"] = median(cpuRatio);
  korvan::bench::noteLoad(state);
}

// One run per size: 10,000 and 100,000 orders.
void sizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(100000); }

BENCHMARK(ReadEvaluate)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LayOut)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WritePdf)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Whole)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WritingVsPlainQt)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
