// The table engine against SQLite doing the same work on the same data:
// building an index of 1,000,000 `indent+batch` keys, 100,000 random seeks,
// appending 100,000 records with the index kept, walking the whole index.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "xbase/db/workarea.h"

using namespace korvan::xbase;

namespace {

constexpr int kRows = 1000000;

std::string benchDir() {
  static std::string d = [] {
    char tmpl[] = "/tmp/korvan-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(benchDir(), ec);
    });
    return dir;
  }();
  return d;
}

// Key of row i: 15-character order key + 2-digit batch, rows in scrambled order.
std::string indentOf(long i) {
  long v = (i * 7919L) % kRows;
  char b[32];
  std::snprintf(b, sizeof b, "2024%04ld%07ld", (v / 40) % 10000, v / 40);
  return std::string(b, 15);
}
std::string batchOf(long i) {
  char b[8];
  std::snprintf(b, sizeof b, "%02ld", ((i * 7919L) % kRows) % 40);
  return b;
}

// The 1,000,000-record table, written once.
const std::string& bigTable() {
  static std::string path = [] {
    std::string p = benchDir() + "/DETAIL.DBF";
    Table::create(p, {{"INDENT", 'C', 15, 0}, {"BATCH", 'C', 2, 0}, {"QTY", 'N', 6, 2}});
    auto t = Table::open(p, Table::Mode::Exclusive);
    std::string all;
    all.reserve(static_cast<size_t>(kRows) * 24 + 1);
    for (long i = 0; i < kRows; ++i) all += " " + indentOf(i) + batchOf(i) + "  1.00";
    all += '\x1A';
    t->file().writeAt(static_cast<uint64_t>(t->headerLen()), all.data(), all.size());
    unsigned char cnt[4] = {static_cast<unsigned char>(kRows & 0xFF), static_cast<unsigned char>((kRows >> 8) & 0xFF),
                            static_cast<unsigned char>((kRows >> 16) & 0xFF), 0};
    t->file().writeAt(4, cnt, 4);
    return p;
  }();
  return path;
}

sqlite3* sqliteDb() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    std::string p = benchDir() + "/detail.sqlite";
    sqlite3_open(p.c_str(), &d);
    sqlite3_exec(d, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    sqlite3_exec(d, "CREATE TABLE detail(indent TEXT, batch TEXT, qty REAL)", nullptr, nullptr, nullptr);
    sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins;
    sqlite3_prepare_v2(d, "INSERT INTO detail VALUES(?,?,1.0)", -1, &ins, nullptr);
    for (long i = 0; i < kRows; ++i) {
      std::string a = indentOf(i), b = batchOf(i);
      sqlite3_bind_text(ins, 1, a.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, b.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

const std::string& bigIndex() {
  static std::string path = [] {
    std::string p = benchDir() + "/DETAIL.NTX";
    auto a = WorkArea::open(bigTable(), "D", true);
    if (!a) std::abort();
    a->createIndex(p, "indent+batch");
    return p;
  }();
  return path;
}

void BM_Build_Ntx(benchmark::State& state) {
  const std::string& t = bigTable();
  for (auto _ : state) {
    auto a = WorkArea::open(t, "D", true);
    a->createIndex(benchDir() + "/DETAIL.NTX", "indent+batch");
  }
}
BENCHMARK(BM_Build_Ntx)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_Build_Sqlite(benchmark::State& state) {
  sqlite3* d = sqliteDb();
  for (auto _ : state) {
    sqlite3_exec(d, "DROP INDEX IF EXISTS ix", nullptr, nullptr, nullptr);
    sqlite3_exec(d, "CREATE INDEX ix ON detail(indent, batch)", nullptr, nullptr, nullptr);
  }
}
BENCHMARK(BM_Build_Sqlite)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_Seek_Ntx(benchmark::State& state) {
  const std::string& ix = bigIndex();
  auto a = WorkArea::open(bigTable(), "D", state.range(0) == 1);
  a->addIndex(ix);
  std::mt19937 rng(1);
  long hits = 0;
  for (auto _ : state) {
    long i = static_cast<long>(rng() % kRows);
    hits += a->seek(indentOf(i) + batchOf(i));
  }
  if (hits != static_cast<long>(state.iterations())) state.SkipWithError("seek missed");
}
BENCHMARK(BM_Seek_Ntx)->Arg(0)->Arg(1)->Iterations(100000)->Unit(benchmark::kMicrosecond);

void BM_Seek_Sqlite(benchmark::State& state) {
  sqlite3* d = sqliteDb();
  sqlite3_exec(d, "CREATE INDEX IF NOT EXISTS ix ON detail(indent, batch)", nullptr, nullptr, nullptr);
  sqlite3_stmt* q;
  sqlite3_prepare_v2(d, "SELECT rowid FROM detail WHERE indent=? AND batch=? ORDER BY indent, batch LIMIT 1", -1, &q,
                     nullptr);
  std::mt19937 rng(1);
  long hits = 0;
  for (auto _ : state) {
    long i = static_cast<long>(rng() % kRows);
    std::string a = indentOf(i), b = batchOf(i);
    sqlite3_bind_text(q, 1, a.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 2, b.c_str(), -1, SQLITE_TRANSIENT);
    hits += sqlite3_step(q) == SQLITE_ROW;
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  if (hits != static_cast<long>(state.iterations())) state.SkipWithError("seek missed");
}
BENCHMARK(BM_Seek_Sqlite)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// Shared open, locked append, fields assigned, written, index kept, unlocked.
void BM_Append_Ntx(benchmark::State& state) {
  std::string p = benchDir() + "/APP.DBF";
  Table::create(p, {{"INDENT", 'C', 15, 0}, {"BATCH", 'C', 2, 0}, {"QTY", 'N', 6, 2}});
  auto a = WorkArea::open(p, "A", false);
  a->createIndex(benchDir() + "/APP.NTX", "indent+batch");
  long i = 0;
  for (auto _ : state) {
    a->append(true);
    a->table().setText(0, indentOf(i));
    a->table().setText(1, batchOf(i));
    a->table().setNumber(2, 1.5);
    a->unlockAll();
    ++i;
  }
}
BENCHMARK(BM_Append_Ntx)->Iterations(100000)->Unit(benchmark::kMicrosecond);

void BM_Append_Sqlite(benchmark::State& state) {
  sqlite3* d = nullptr;
  std::string p = benchDir() + "/app.sqlite";
  std::filesystem::remove(p);
  sqlite3_open(p.c_str(), &d);
  sqlite3_exec(d, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
  sqlite3_exec(d, "CREATE TABLE a(indent TEXT, batch TEXT, qty REAL); CREATE INDEX ax ON a(indent, batch)", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* ins;
  sqlite3_prepare_v2(d, "INSERT INTO a VALUES(?,?,1.5)", -1, &ins, nullptr);
  long i = 0;
  for (auto _ : state) {  // one transaction per record, as each append is committed
    std::string x = indentOf(i), y = batchOf(i);
    sqlite3_bind_text(ins, 1, x.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, y.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
    ++i;
  }
  sqlite3_finalize(ins);
  sqlite3_close(d);
}
BENCHMARK(BM_Append_Sqlite)->Iterations(100000)->Unit(benchmark::kMicrosecond);

void BM_Walk_Ntx(benchmark::State& state) {
  const std::string& ix = bigIndex();
  auto a = WorkArea::open(bigTable(), "D", state.range(0) == 1);
  a->addIndex(ix);
  for (auto _ : state) {
    long n = 0;
    for (a->goTop(); !a->eof(); a->skip()) ++n;
    if (n != kRows) state.SkipWithError("walk lost records");
  }
}
BENCHMARK(BM_Walk_Ntx)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Walk_Sqlite(benchmark::State& state) {
  sqlite3* d = sqliteDb();
  sqlite3_exec(d, "CREATE INDEX IF NOT EXISTS ix ON detail(indent, batch)", nullptr, nullptr, nullptr);
  sqlite3_stmt* q;
  sqlite3_prepare_v2(d, "SELECT rowid, indent, batch, qty FROM detail INDEXED BY ix ORDER BY indent, batch", -1, &q,
                     nullptr);
  for (auto _ : state) {
    long n = 0;
    while (sqlite3_step(q) == SQLITE_ROW) ++n;
    sqlite3_reset(q);
    if (n != kRows) state.SkipWithError("walk lost records");
  }
  sqlite3_finalize(q);
}
BENCHMARK(BM_Walk_Sqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
