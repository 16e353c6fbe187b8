// The expression language: an index key over a million records against the
// same concatenation by hand, and the parse rate of report-line expressions.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <string>
#include <vector>

#include "xbase/expr/expr.h"
#include "xbase/expr/fields.h"
#include "xbase/expr/memvars.h"
#include "xbase/text/ascii.h"

using namespace korvan::xbase;
using korvan::upperCase;

namespace {

// Run during static initialisation only for its side effect; the flag is unused.
[[maybe_unused]] const bool kContext = korvan::bench::addLoadContext();

struct Record {
  std::int32_t docDate;
  // Width taken by this text: HH:MM:SS is 8 characters.
  std::string docTime;  // C(8)
  std::string indent;   // C(15)
};

// For i=3725 the time is 01:02:05 (3725/3600=1, 62%60=2, 3725%60=5). The key is "2024" + "0032"
// (3725%1231) + "0003725", 15 characters. The date is base + i%2000 days, and times repeat every
// 86,400 records.
std::vector<Record> makeRecords(std::size_t n) {
  std::vector<Record> r(n);
  const std::int32_t base = dayNumber(2020, 1, 1);
  for (std::size_t i = 0; i < n; ++i) {
    char t[16], k[24];
    std::snprintf(t, sizeof t, "%02zu:%02zu:%02zu", i / 3600 % 24, i / 60 % 60, i % 60);
    std::snprintf(k, sizeof k, "2024%04zu%07zu", i % 1231, i % 10000000);
    r[i] = {base + static_cast<std::int32_t>(i % 2000), t, k};
  }
  return r;
}

// One work area over the records, as the table engine will offer it.
class RecordSource : public FieldSource {
 public:
  // Holds a reference only, so the vector must outlive the source. The static from records() does.
  explicit RecordSource(const std::vector<Record>& recs) : recs_(recs) {}
  // Selects the record that read() returns; the caller sets it before each eval.
  std::size_t pos = 0;

  // Only unaliased names resolve. Names are upper-cased before comparison, so doc_date matches
  // DOC_DATE, and the position i in kNames becomes the field number that read() switches on.
  Resolve resolve(std::string_view alias, std::string_view name, FieldRef& out) override {
    if (!alias.empty()) return Resolve::NoAlias;
    static const char* const kNames[] = {"DOC_DATE", "DOC_TIME", "INDENT"};
    for (int i = 0; i < 3; ++i)
      if (upperCase(name) == kNames[i]) {
        out = {0, i};
        return Resolve::Ok;
      }
    return Resolve::NoField;
  }
  void read(const FieldRef& ref, Value& out) override {
    const Record& r = recs_[pos];
    switch (ref.field) {
      case 0:
        out.setDate(r.docDate);
        break;
      case 1:
        out.setCharacter(r.docTime);
        break;
      default:
        out.setCharacter(r.indent);
        break;
    }
  }
  std::uint64_t layoutVersion() const override { return 1; }
  int currentArea() const override { return 0; }
  bool flag(Flag) override { return false; }
  // Answers pos + 1 for every Count kind, a 1-based position of the current record.
  long count(Count) override { return static_cast<long>(pos + 1); }

 private:
  const std::vector<Record>& recs_;
};

// Built on first call. Each benchmark calls it before its timed loop, so the million records are
// never timed.
const std::vector<Record>& records() {
  static const std::vector<Record> r = makeRecords(1000000);
  return r;
}

void BM_KeyCompiled(benchmark::State& state) {
  const auto& recs = records();
  RecordSource src(recs);
  Context ctx;
  ctx.fields = &src;
  // Compiled once, outside the loop, so the timing covers evaluation only.
  const Expr key = Expr::compile("dtos(doc_date)+doc_time+indent");
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (src.pos = 0; src.pos < recs.size(); ++src.pos) {
      Value v = key.eval(ctx);
      bytes += v.str().size();
      benchmark::DoNotOptimize(v);
    }
  }
  // With kIsIterationInvariantRate the count is multiplied by iterations and divided by time,
  // giving records per second.
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(recs.size()), benchmark::Counter::kIsIterationInvariantRate);
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_KeyCompiled)->Unit(benchmark::kMillisecond);

// The same key built directly, as the baseline for BM_KeyCompiled.
void BM_KeyByHand(benchmark::State& state) {
  const auto& recs = records();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Record& r : recs) {
      std::string k = dtos(r.docDate);
      k += r.docTime;
      k += r.indent;
      bytes += k.size();
      benchmark::DoNotOptimize(k);
    }
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(recs.size()), benchmark::Counter::kIsIterationInvariantRate);
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_KeyByHand)->Unit(benchmark::kMillisecond);

// Template lines as the reports write them, each made distinct by its numbers.
std::vector<std::string> reportLines(std::size_t n) {
  static const char* const kShapes[] = {
      "TRANSFORM(CSUM[%zu],'999,999.99')",
      "detail->code+' '+SUBSTR(detail->name,1,%zu)",
      "IIF(EMPTY(data->remark),SPACE(%zu),ALLTRIM(data->remark))",
      "STR(data->qty*data->price,12,2)+REPLINE(%zu)",
      "DTOC(data->doc_date)+' '+SEC2TIME(data->doc_time+%zu)",
      "PADL(ALLTRIM(STR(NPAGE+%zu)),5)+'/'+CHLINE",
      "BAHT(ROUND(CTOT[%zu]*(1+VAL(CVATRATE)/100),2))",
      "LEFT(CDNAME[2]+SPACE(30),%zu)+IIF(NITEM>0,'*',' ')",
  };
  std::vector<std::string> out;
  out.reserve(n);
  char buf[256];
  for (std::size_t i = 0; i < n; ++i) {
    // The argument is i%30+1, because the second term is always zero. For example, i=9 uses shape
    // 1 with 10, giving SUBSTR(detail->name,1,10).
    std::snprintf(buf, sizeof buf, kShapes[i % 8], i % 30 + 1 + i / 8 * 0);
    // The appended STR(i) makes all n texts differ, although shapes and widths repeat every 120
    // lines.
    out.push_back(std::string(buf) + "+STR(" + std::to_string(i) + ")");
  }
  return out;
}

void BM_ParseReportLines(benchmark::State& state) {
  // Built before timing, so only compilation is measured.
  const auto lines = reportLines(10000);
  for (auto _ : state)
    for (const std::string& l : lines) benchmark::DoNotOptimize(Expr::compile(l));
  state.counters["expressions/s"] =
      benchmark::Counter(static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseReportLines)->Unit(benchmark::kMillisecond);

}  // namespace
