// A grouped report (orders by customer with group sums, the sample DAT01)
// over 100,000 orders to PDF, split into its parts:
//   ReadEvaluate: the report run with a painter that draws nothing (reading
//                 the orders, the selection test, groups, every expression);
//   LayOut:       the same run measuring every text in its Qt font and
//                 keeping what is drawn where (minus ReadEvaluate = laying out);
//   WritePdf:     what LayOut kept, drawn into a PDF file;
//   Whole:        the run straight into the PDF.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/setting_vars.h"
#include "platform/qt_page_painter.h"
#include "print/report.h"
#include "store/helper_functions.h"
#include "store/layouts.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

namespace {

using namespace korvan;
constexpr int kOrders = 100000;
constexpr int kCustomers = 200;

std::string benchDir() {
  static std::string d = [] {
    char tmpl[] = "/tmp/korvan-bench-report-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(benchDir(), ec);
    });
    return dir + "/";
  }();
  return d;
}

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication a(argc, argv);
  return a;
}

void append(const std::string& table, int count, const std::function<void(xbase::Table&, int)>& fill) {
  auto a = xbase::WorkArea::open(benchDir() + table + ".DBF", table, true);
  for (int i = 0; i < count; ++i) {
    a->append(false);
    fill(a->table(), i);
  }
  a->commit();
}

std::string code(const char* prefix, int i) {
  char b[32];
  std::snprintf(b, sizeof b, "%s%05d", prefix, i);
  return b;
}

// The installation, made once: code tables, 100,000 orders, the template.
void makeInstallation() {
  static bool made = false;
  if (made) return;
  made = true;
  const std::string dir = benchDir();
  store::createInstallation(dir, dir);
  std::filesystem::create_directories(dir + "WORK");
  auto text = [](xbase::Table& t, const char* f, const std::string& v) { t.setText(t.fieldIndex(f), v); };
  append("Company", kCustomers, [&](xbase::Table& t, int i) {
    text(t, "CODE", code("CUS", i));
    text(t, "NAME", cp874::fromUtf8("บริษัท ก่อสร้าง ") + std::to_string(i));
  });
  append("Formula", 3, [&](xbase::Table& t, int i) { text(t, "CODE", code("F", i)); });
  append("Subcon", 20, [&](xbase::Table& t, int i) {
    text(t, "CODE", code("S", i));
    text(t, "NAME", cp874::fromUtf8("หน่วยงาน ") + std::to_string(i));
  });
  append("Employee", 1, [&](xbase::Table& t, int) { text(t, "CODE", "ADMIN"); });
  append("Data", kOrders, [&](xbase::Table& t, int i) {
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
  for (const char* t : {"Company", "Formula", "Subcon", "Employee"}) {
    auto a = xbase::WorkArea::open(dir + t + ".DBF", t, true);
    a->createIndex(dir + t + ".NTX", "code");
  }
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
  double dpiX() const override { return 300; }
  double dpiY() const override { return 300; }
  int pageWidth() const override { return 2480; }
  int pageHeight() const override { return 3508; }
  bool beginPage() override { return ++pages > 0; }
  void endPage() override {}
  bool endJob() override { return true; }
  bool isPrinter() const override { return false; }
  void drawText(int, int, std::string_view, int) override {}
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
  struct Op {
    int kind, x, y, x2, y2, n;
    std::string text;
  };
  explicit LayoutRecorder(QtPagePainter& measure) : measure_(measure) {}
  void setFont(int n, const PrintFont& f) override { measure_.setFont(n, f); }
  void setPen(int n, int w) override { measure_.setPen(n, w); }
  bool beginPage() override {
    ops.push_back({'B', 0, 0, 0, 0, 0, {}});
    return true;
  }
  void drawText(int x, int y, std::string_view t, int n) override { ops.push_back({'T', x, y, 0, 0, n, std::string(t)}); }
  int textWidth(std::string_view t, int n) override { return measure_.textWidth(t, n); }
  void drawLine(int x1, int y1, int x2, int y2, int n) override { ops.push_back({'L', x1, y1, x2, y2, n, {}}); }
  std::vector<Op> ops;

 private:
  QtPagePainter& measure_;
};

struct Run {
  Settings s;
  Runtime rt;
  xbase::Workspace ws;
  xbase::Memvars vars;
  xbase::Memvars::Scope scope{vars};
  xbase::FunctionRegistry fns{&xbase::FunctionRegistry::global()};
  struct Quiet : Dialogs {
    void message(MessageKind, const std::string& t, const std::string&) override {
      std::fprintf(stderr, "%s\n", cp874::toUtf8(t).c_str());
    }
    bool askYesNo(const std::string&, const std::string&) override { return false; }
  } dialogs;
  print::PrintEnv env{s, rt, ws, vars, &fns, dialogs, 6, {}};
  Run() {
    makeInstallation();
    std::ofstream(benchDir() + "korvan.ini").close();
    readSettings(benchDir() + "korvan.ini", s);
    s.CDRV1 = s.CDRV2 = benchDir();
    s.CDRV4 = benchDir() + "WORK/";
    rt.CUSER = "ADMIN";
    bindSettings(scope, s, rt);
    registerHelperFunctions(fns, dialogs);
  }
  void print(PagePainter& p) {
    print::Report r(env, "DAT01");
    if (!r.open(xbase::dayNumber(2026, 12, 15))) std::abort();
    if (r.REPCREA(p, {}) != print::JobResult::Printed) std::abort();
  }
};

void ReadEvaluate(benchmark::State& state) {
  app();
  Run run;
  for (auto _ : state) {
    NullPainter p;
    run.print(p);
    state.counters["pages"] = p.pages;
  }
}

void LayOut(benchmark::State& state) {
  app();
  Run run;
  for (auto _ : state) {
    PdfPagePainter measure(QString::fromStdString(benchDir() + "measure.pdf"));
    LayoutRecorder p(measure);
    run.print(p);
    state.counters["ops"] = static_cast<double>(p.ops.size());
  }
}

void WritePdf(benchmark::State& state) {
  app();
  Run run;
  PdfPagePainter measure(QString::fromStdString(benchDir() + "measure.pdf"));
  LayoutRecorder rec(measure);
  run.print(rec);
  for (auto _ : state) {
    PdfPagePainter pdf(QString::fromStdString(benchDir() + "replay.pdf"));
    print::setUpFonts(pdf, run.s);
    bool first = true;
    for (const auto& op : rec.ops) {
      if (op.kind == 'B') {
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
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(benchDir() + "replay.pdf")) / 1e6;
}

void Whole(benchmark::State& state) {
  app();
  Run run;
  for (auto _ : state) {
    PdfPagePainter pdf(QString::fromStdString(benchDir() + "whole.pdf"));
    run.print(pdf);
  }
}

BENCHMARK(ReadEvaluate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LayOut)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WritePdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Whole)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
