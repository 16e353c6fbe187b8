// The table engine against SQLite doing the same work on the same data, at
// 10,000, 100,000 and 1,000,000 rows of `indent+batch` keys (stored out of
// key order), each goal as pairs run in turn (ours, SQLite, ours, ...), so
// that the ratio holds while the machine's speed drifts:
//   Build:  an index built from the whole table (SQLite: CREATE INDEX);
//   Seek:   random seeks, each reading its row;
//   Append: locked records with the index kept, one commit each;
//   Walk:   the whole table in key order, shared, each row read.
// Counters: ours and SQLite's wall and processor time (medians of the pairs),
// their ratios (medians of the pairs' ratios) and the one-minute load average.
// One size at a time: --benchmark_filter='/100000(/|$)' and so on.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "xbase/db/workarea.h"

using namespace korvan::xbase;
namespace kb = korvan::bench;

namespace {

[[maybe_unused]] const bool kContext = kb::addLoadContext();

const std::string& dir() { return kb::tempDir("korvan-bench-db"); }

// Key of row i of n: a 15-character order key and a 2-digit batch.
std::string indentOf(long i, long n) {
  long v = (i * 7919L) % n;
  char b[32];
  std::snprintf(b, sizeof b, "2024%04ld%07ld", (v / 40) % 10000, v / 40);
  return std::string(b, 15);
}
std::string batchOf(long i, long n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02ld", ((i * 7919L) % n) % 40);
  return b;
}

struct Data {
  long rows;
  std::string dbf, ntx;
  sqlite3* db = nullptr;
};

void exec(sqlite3* d, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(d, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
    std::abort();
  }
}

// The table of n rows with its index, and the same rows in SQLite with
// theirs: made once per size.
Data& data(long n) {
  static std::map<long, Data> made;
  auto it = made.find(n);
  if (it != made.end()) return it->second;
  Data d;
  d.rows = n;
  const std::string base = dir() + "/D" + std::to_string(n);
  d.dbf = base + ".DBF";
  d.ntx = base + ".NTX";
  Table::create(d.dbf, {{"INDENT", 'C', 15, 0}, {"BATCH", 'C', 2, 0}, {"QTY", 'N', 6, 2}});
  {
    auto t = Table::open(d.dbf, Table::Mode::Exclusive);
    std::string all;
    all.reserve(static_cast<size_t>(n) * 24 + 1);
    for (long i = 0; i < n; ++i) all += " " + indentOf(i, n) + batchOf(i, n) + "  1.00";
    all += '\x1A';
    t->file().writeAt(static_cast<uint64_t>(t->headerLen()), all.data(), all.size());
    unsigned char cnt[4] = {static_cast<unsigned char>(n & 0xFF), static_cast<unsigned char>((n >> 8) & 0xFF),
                            static_cast<unsigned char>((n >> 16) & 0xFF), 0};
    t->file().writeAt(4, cnt, 4);
  }
  {
    auto a = WorkArea::open(d.dbf, "D", true);
    a->createIndex(d.ntx, "indent+batch");
  }
  sqlite3_open((base + ".sqlite").c_str(), &d.db);
  exec(d.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
  exec(d.db, "CREATE TABLE detail(indent TEXT, batch TEXT, qty REAL)");
  exec(d.db, "BEGIN");
  sqlite3_stmt* ins;
  sqlite3_prepare_v2(d.db, "INSERT INTO detail VALUES(?,?,1.0)", -1, &ins, nullptr);
  for (long i = 0; i < n; ++i) {
    std::string a = indentOf(i, n), b = batchOf(i, n);
    sqlite3_bind_text(ins, 1, a.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, b.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  exec(d.db, "COMMIT");
  exec(d.db, "CREATE INDEX ix ON detail(indent, batch)");
  return made.emplace(n, d).first->second;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// One side's time: wall and processor seconds of this thread.
struct Time {
  double wall = 0, cpu = 0;
};

template <class F>
Time timed(F f) {
  const double w0 = kb::wallSeconds(), c0 = kb::threadCpuSeconds();
  f();
  return {kb::wallSeconds() - w0, kb::threadCpuSeconds() - c0};
}

// Times of pairs (ours, SQLite's); `scale` turns seconds into the unit of
// the counters (per operation when the pair did several). Wall time is what
// a user waits; processor time says the same with less of the machine's
// load in it.
struct Pairs {
  std::vector<double> ours, theirs, ratio, oursCpu, theirsCpu, cpuRatio;
  void add(benchmark::State& state, Time a, Time b) {
    ours.push_back(a.wall);
    theirs.push_back(b.wall);
    ratio.push_back(a.wall / b.wall);
    oursCpu.push_back(a.cpu);
    theirsCpu.push_back(b.cpu);
    cpuRatio.push_back(a.cpu / b.cpu);
    state.SetIterationTime(a.wall);
  }
  void report(benchmark::State& state, double scale, const char* unit) {
    state.counters[std::string("ntx_") + unit] = median(ours) * scale;
    state.counters[std::string("sqlite_") + unit] = median(theirs) * scale;
    state.counters["ratio"] = median(ratio);
    state.counters[std::string("ntx_cpu_") + unit] = median(oursCpu) * scale;
    state.counters[std::string("sqlite_cpu_") + unit] = median(theirsCpu) * scale;
    state.counters["cpu_ratio"] = median(cpuRatio);
    kb::noteLoad(state);
  }
};

void BM_Build(benchmark::State& state) {
  Data& d = data(state.range(0));
  Pairs p;
  for (auto _ : state) {
    Time a = timed([&] {
      auto w = WorkArea::open(d.dbf, "D", true);
      w->createIndex(d.ntx, "indent+batch");
    });
    exec(d.db, "DROP INDEX IF EXISTS ix");
    Time b = timed([&] { exec(d.db, "CREATE INDEX ix ON detail(indent, batch)"); });
    p.add(state, a, b);
  }
  p.report(state, 1e3, "ms");
}

constexpr int kSeeks = 20000;

void BM_Seek(benchmark::State& state) {
  Data& d = data(state.range(0));
  const long n = d.rows;
  auto w = WorkArea::open(d.dbf, "D", false);
  w->addIndex(d.ntx);
  sqlite3_stmt* q;
  sqlite3_prepare_v2(d.db, "SELECT indent, batch, qty FROM detail WHERE indent=? AND batch=? LIMIT 1", -1, &q,
                     nullptr);
  std::mt19937 rng(1);
  Pairs p;
  long hits = 0, seeks = 0;
  double sum = 0;
  for (auto _ : state) {
    std::vector<std::string> keys;
    for (int i = 0; i < kSeeks; ++i) {
      long r = static_cast<long>(rng() % static_cast<unsigned long>(n));
      keys.push_back(indentOf(r, n) + batchOf(r, n));
    }
    Time a = timed([&] {
      for (const std::string& k : keys) {
        if (w->seek(k)) {
          ++hits;
          sum += w->table().number(2);  // the row as read
        }
      }
    });
    Time b = timed([&] {
      for (const std::string& k : keys) {
        sqlite3_bind_text(q, 1, k.data(), 15, SQLITE_STATIC);
        sqlite3_bind_text(q, 2, k.data() + 15, 2, SQLITE_STATIC);
        if (sqlite3_step(q) == SQLITE_ROW) {
          ++hits;
          sum += sqlite3_column_double(q, 2);
        }
        sqlite3_reset(q);
      }
    });
    seeks += 2 * kSeeks;
    p.add(state, a, b);
  }
  sqlite3_finalize(q);
  if (hits != seeks || sum != static_cast<double>(seeks)) state.SkipWithError("a seek missed its row");
  p.report(state, 1e6 / kSeeks, "us");
}

constexpr int kAppends = 10000;

// Appends go to copies of the table and of the SQLite file, made again for
// every pair (not timed), so that each size keeps its row count.
void BM_Append(benchmark::State& state) {
  Data& d = data(state.range(0));
  const long n = d.rows;
  const std::string base = dir() + "/A" + std::to_string(n);
  sqlite3_wal_checkpoint_v2(d.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  Pairs p;
  long i0 = n;
  for (auto _ : state) {
    state.PauseTiming();
    namespace fs = std::filesystem;
    const auto over = fs::copy_options::overwrite_existing;
    fs::copy_file(d.dbf, base + ".DBF", over);
    fs::copy_file(d.ntx, base + ".NTX", over);
    fs::remove(base + ".sqlite-wal");
    fs::copy_file(dir() + "/D" + std::to_string(n) + ".sqlite", base + ".sqlite", over);
    auto w = WorkArea::open(base + ".DBF", "A", false);
    w->addIndex(base + ".NTX");
    sqlite3* s = nullptr;
    sqlite3_open((base + ".sqlite").c_str(), &s);
    exec(s, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
    sqlite3_stmt* ins;
    sqlite3_prepare_v2(s, "INSERT INTO detail VALUES(?,?,1.5)", -1, &ins, nullptr);
    state.ResumeTiming();
    Time a = timed([&] {
      for (long i = i0; i < i0 + kAppends; ++i) {
        w->append(true);
        w->table().setText(0, indentOf(i, 2 * n));
        w->table().setText(1, batchOf(i, 2 * n));
        w->table().setNumber(2, 1.5);
        w->unlockAll();
      }
    });
    Time b = timed([&] {
      for (long i = i0; i < i0 + kAppends; ++i) {  // one transaction per record, as each append is committed
        std::string x = indentOf(i, 2 * n), y = batchOf(i, 2 * n);
        sqlite3_bind_text(ins, 1, x.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, y.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
      }
    });
    state.PauseTiming();
    sqlite3_finalize(ins);
    sqlite3_close(s);
    w.reset();
    state.ResumeTiming();
    p.add(state, a, b);
  }
  p.report(state, 1e6 / kAppends, "us");
}

// Arg 2: 0 shared, 1 exclusive (ours only; SQLite the same both times).
void BM_Walk(benchmark::State& state) {
  Data& d = data(state.range(0));
  const long n = d.rows;
  auto w = WorkArea::open(d.dbf, "D", state.range(1) == 1);
  w->addIndex(d.ntx);
  sqlite3_stmt* q;
  sqlite3_prepare_v2(d.db, "SELECT indent, batch, qty FROM detail INDEXED BY ix ORDER BY indent, batch", -1, &q,
                     nullptr);
  Pairs p;
  bool lost = false;
  for (auto _ : state) {
    long na = 0, nb = 0;
    double qa = 0, qb = 0;
    Time a = timed([&] {
      for (w->goTop(); !w->eof(); w->skip()) {
        ++na;
        qa += w->table().number(2);
      }
    });
    Time b = timed([&] {
      while (sqlite3_step(q) == SQLITE_ROW) {
        ++nb;
        qb += sqlite3_column_double(q, 2);
      }
      sqlite3_reset(q);
    });
    lost = lost || na != n || nb != n || qa != qb;
    p.add(state, a, b);
  }
  sqlite3_finalize(q);
  if (lost) state.SkipWithError("a walk lost rows");
  p.report(state, 1e3, "ms");
}

// Ours only: korvan-admin check's comparison of the index with the table.
void BM_CheckIndex(benchmark::State& state) {
  Data& d = data(state.range(0));
  auto w = WorkArea::open(d.dbf, "D", false, true);
  w->addIndex(d.ntx);
  for (auto _ : state)
    if (!w->checkIndex(1).empty()) state.SkipWithError("check found damage");
  kb::noteLoad(state);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (long n : {10000L, 100000L, 1000000L}) b->Arg(n);
}

BENCHMARK(BM_Build)->Apply(sizes)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek)->Apply(sizes)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append)->Apply(sizes)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckIndex)->Apply(sizes)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
