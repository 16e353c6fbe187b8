// The sync into PostgreSQL against PostgreSQL's own COPY of the same rows
// from CSV: 100,000 orders and 300,000 batches into an empty database; then
// 100 new orders (with 300 batches) into it; and a run that finds nothing
// changed (the cost of every scheduled run). The server is Debian's
// postgresql-15, started here in a temporary directory with its default
// durability (fsync on), on a Unix socket.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "store/layouts.h"
#include "sync/pg.h"
#include "sync/pg_server.h"
#include "sync/sync.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"

using namespace korvan;

namespace {

// 100,000 orders with 3 batches each make 400,000 rows, the count BM_Sync_Initial checks.
constexpr int kOrders = 100000;
constexpr int kBatchesPerOrder = 3;
// Orders added per round of the incremental benchmarks, with 300 batches beside them.
constexpr int kNew = 100;

// Drops every message and answers No to each question, so a sync run never waits on a user.
struct NoDialogs final : Dialogs {
  void message(MessageKind, const std::string&, const std::string&) override {}
  bool askYesNo(const std::string&, const std::string&) override { return false; }
};

// Key for order n: month 1 + n / 20000 % 12, day 1 + n / 700 % 28, then n % 86400 in five digits
// and n % 100 in two. For n = 12345 this gives month 01, day 18, and 202501181234545.
std::string key(int n) {
  char b[32];
  std::snprintf(b, sizeof b, "2025%02d%02d%05d%02d", 1 + n / 20000 % 12, 1 + n / 700 % 28, n % 86400, n % 100);
  return b;
}

// DOC_NO counts from 000001; DOC_DATE takes the key's first eight characters, and INDENT holds the
// whole key, which is the value fillBatch writes for the same n.
void fillOrder(xbase::Table& t, int n) {
  char no[16];
  std::snprintf(no, sizeof no, "%06d", n + 1);
  const std::string k = key(n);
  t.setText(t.fieldIndex("DOC_NO"), no);
  t.setDate(t.fieldIndex("DOC_DATE"), k.substr(0, 8));
  t.setText(t.fieldIndex("DOC_TIME"), "08:30:00");
  t.setText(t.fieldIndex("TRUCK"), "T" + std::to_string(n % 50));
  t.setText(t.fieldIndex("COMPANY"), "C" + std::to_string(n % 300));
  t.setText(t.fieldIndex("PRODUCT"), "C240");
  t.setText(t.fieldIndex("REMARK2"), "SITE " + std::to_string(n % 97));
  t.setNumber(t.fieldIndex("QTY"), kBatchesPerOrder);
  t.setNumber(t.fieldIndex("PRICE"), 1950);
  t.setNumber(t.fieldIndex("VAT_R"), 7);
  t.setNumber(t.fieldIndex("AGG_1F"), 2340);
  t.setNumber(t.fieldIndex("AGG_1A"), 2338.5);
  t.setNumber(t.fieldIndex("CEM_1F"), 960);
  t.setNumber(t.fieldIndex("CEM_1A"), 961);
  t.setNumber(t.fieldIndex("MIXED"), 1);
  t.setText(t.fieldIndex("STAFF"), "ADMIN");
  t.setText(t.fieldIndex("INDENT"), k);
}

// Batch b of order n shares its INDENT key(n); b = 2 gives BATCH "02" and TIME "08:42:00".
void fillBatch(xbase::Table& t, int n, int b) {
  t.setText(t.fieldIndex("INDENT"), key(n));
  t.setText(t.fieldIndex("BATCH"), "0" + std::to_string(b));
  t.setText(t.fieldIndex("TIME"), "08:4" + std::to_string(b) + ":00");
  t.setNumber(t.fieldIndex("QTY"), 1);
  t.setNumber(t.fieldIndex("AGG_1A"), 780 + n % 7);
  t.setNumber(t.fieldIndex("AGG_1F"), 780);
  t.setNumber(t.fieldIndex("CEM_1A"), 320 + b);
  t.setNumber(t.fieldIndex("CEM_1F"), 320);
  t.setNumber(t.fieldIndex("WAT_1A"), 185.5);
}

// One PostgreSQL server and one filled installation, built on first use by world() and shared by
// every benchmark below, together with the exported CSV and a counter that gives each new database
// its own name.
struct World {
  test::PgServer server{true};
  std::string dir;
  Settings settings;
  // New orders continue from kOrders, so their keys and numbers follow the seeded ones.
  int next = kOrders;  // the next new order
  std::string ordersCsv, batchesCsv;
  int databases = 0;

  World() {
    // Every benchmark needs the server, so a failed start ends the program.
    if (!server.ok()) {
      std::fprintf(stderr, "%s\n", server.error().c_str());
      std::abort();
    }
    dir = server.socketDir() + "/plant/";
    std::filesystem::create_directories(dir);
    store::createInstallation(dir, dir);
    {
      auto d = xbase::WorkArea::open(dir + "Data.DBF", "Data", true);
      auto b = xbase::WorkArea::open(dir + "Detail.DBF", "Detail", true);
      for (int n = 0; n < kOrders; ++n) {
        d->append(false);
        fillOrder(d->table(), n);
        // Each record is committed before the next append.
        d->commit();
        for (int k = 1; k <= kBatchesPerOrder; ++k) {
          b->append(false);
          fillBatch(b->table(), n, k);
          b->commit();
        }
      }
      // The indexes are built once, over the finished tables, after every row is in.
      d->createIndex(dir + "data.NTX", "dtos(doc_date)+doc_time+indent");
      b->createIndex(dir + "detail.NTX", "indent+batch");
    }
    // The sync reads its tables from this directory.
    settings.CDRV2 = dir;
  }

  // Names run bench1, bench2 and so on, so each call gets a database no earlier call used.
  std::string newDatabase() { return server.createDatabase("bench" + std::to_string(++databases)); }

  // Each run builds a fresh store and syncs the whole installation into db under the plant name
  // "bench".
  sync::SyncReport run(const std::string& db) {
    NoDialogs dialogs;
    store::TableStore store(dialogs);
    sync::SyncOptions o;
    o.connInfo = server.connInfo(db);
    o.plant = "bench";
    return sync::runSync(store, settings, o);
  }

  // New orders as a station appends them: shared, under locks, index kept.
  void addOrders(int count) {
    // Opened with false and with the index added, unlike the initial fill, so each append updates
    // data.NTX and detail.NTX.
    auto d = xbase::WorkArea::open(xbase::findFileNoCase(dir + "Data.DBF"), "Data", false);
    d->addIndex(xbase::findFileNoCase(dir + "data.NTX"));
    auto b = xbase::WorkArea::open(xbase::findFileNoCase(dir + "Detail.DBF"), "Detail", false);
    b->addIndex(xbase::findFileNoCase(dir + "detail.NTX"));
    for (int i = 0; i < count; ++i, ++next) {
      d->append(true);
      fillOrder(d->table(), next);
      d->commit();
      // Locks are released after each commit.
      d->unlockAll();
      for (int k = 1; k <= kBatchesPerOrder; ++k) {
        b->append(true);
        fillBatch(b->table(), next, k);
        b->commit();
        b->unlockAll();
      }
    }
  }

  // The rows of a synced database as CSV (what the peer loads).
  void exportCsv(const std::string& db) {
    // Copies orders and then batches out as CSV; each line received gets its newline back.
    sync::pg::Connection c(server.connInfo(db), {});
    for (auto [table, out] : {std::pair{"orders", &ordersCsv}, std::pair{"batches", &batchesCsv}}) {
      out->clear();
      c.copyOut(std::string("COPY ") + table + " TO STDOUT (FORMAT csv)", [&](std::string_view line) {
        out->append(line);
        *out += '\n';
      });
    }
  }

  // An empty database with the tables as the sync makes them.
  std::string emptyMirror() {
    // The sync is run over a fresh empty installation, so the new database gets the sync's tables
    // and no rows; each call uses its own directory, emptyN.
    std::string db = newDatabase();
    std::string empty = server.socketDir() + "/empty" + std::to_string(databases) + "/";
    std::filesystem::create_directories(empty);
    store::createInstallation(empty, empty);
    Settings s;
    s.CDRV2 = empty;
    NoDialogs dialogs;
    store::TableStore store(dialogs);
    sync::SyncOptions o;
    o.connInfo = server.connInfo(db);
    o.plant = "bench";
    sync::runSync(store, s, o);
    return db;
  }
};

World& world() {
  static World w;
  return w;
}

void BM_Sync_Initial(benchmark::State& state) {
  World& w = world();
  long rows = 0;
  for (auto _ : state) {
    // Only database creation is paused; the timed part is the sync alone.
    state.PauseTiming();
    std::string db = w.newDatabase();
    state.ResumeTiming();
    sync::SyncReport r = w.run(db);
    rows = r.orders.inserted + r.batches.inserted;
    // The first run into each new empty database must insert all 400,000 rows.
    if (rows != kOrders * (1 + kBatchesPerOrder)) state.SkipWithError("not every row was written");
  }
  state.counters["rows"] = static_cast<double>(rows);
  // Rows of every iteration over the total time, so three runs of 400,000 rows count 1,200,000.
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Sync_Initial)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Copy_Initial(benchmark::State& state) {
  World& w = world();
  // The CSV is produced once, from a synced database, and then reused by both COPY benchmarks.
  if (w.ordersCsv.empty()) {
    std::string db = w.newDatabase();
    w.run(db);
    w.exportCsv(db);
  }
  for (auto _ : state) {
    state.PauseTiming();
    // A new empty mirror and its connection are made outside the timing, so only the two COPY
    // commands are timed.
    std::string db = w.emptyMirror();
    sync::pg::Connection c(w.server.connInfo(db), {});
    state.ResumeTiming();
    c.copyIn("COPY orders FROM STDIN (FORMAT csv)", w.ordersCsv);
    c.copyIn("COPY batches FROM STDIN (FORMAT csv)", w.batchesCsv);
  }
  state.counters["rows"] = kOrders * (1 + kBatchesPerOrder);
  state.counters["MB"] = static_cast<double>(w.ordersCsv.size() + w.batchesCsv.size()) / 1e6;
}
BENCHMARK(BM_Copy_Initial)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One database, synced once, that the runs below keep up to date.
const std::string& syncedDatabase() {
  // Synced on first call; BM_Sync_Incremental100 and BM_Sync_NothingChanged both work on this
  // database, which grows by every round's new rows.
  static std::string db = [] {
    std::string d = world().newDatabase();
    world().run(d);
    return d;
  }();
  return db;
}

void BM_Sync_Incremental100(benchmark::State& state) {
  World& w = world();
  const std::string& db = syncedDatabase();
  for (auto _ : state) {
    state.PauseTiming();
    // Each round appends 100 orders and 300 batches outside the timing; the sync must then insert
    // exactly those.
    w.addOrders(kNew);
    state.ResumeTiming();
    sync::SyncReport r = w.run(db);
    if (r.orders.inserted != kNew || r.batches.inserted != kNew * kBatchesPerOrder)
      state.SkipWithError("the new orders were not written");
  }
}
BENCHMARK(BM_Sync_Incremental100)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Copy_Incremental100(benchmark::State& state) {
  World& w = world();
  if (w.ordersCsv.empty()) {
    std::string db = w.newDatabase();
    w.run(db);
    w.exportCsv(db);
  }
  // The first 100 orders and their batches, under a plant name of their
  // own per round, into a database that holds the 400,000 rows.
  auto head = [](const std::string& csv, int lines) {
    size_t at = 0;
    // Cuts after the given number of newlines, so 100 keeps the first 100 rows.
    for (int i = 0; i < lines && at != std::string::npos; ++i) at = csv.find('\n', at) + 1;
    return csv.substr(0, at);
  };
  const std::string orders = head(w.ordersCsv, kNew), batches = head(w.batchesCsv, kNew * kBatchesPerOrder);
  // The mirror is loaded once with all 400,000 rows before the timed rounds.
  std::string db = w.emptyMirror();
  sync::pg::Connection c(w.server.connInfo(db), {});
  c.copyIn("COPY orders FROM STDIN (FORMAT csv)", w.ordersCsv);
  c.copyIn("COPY batches FROM STDIN (FORMAT csv)", w.batchesCsv);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // peer1, peer2 and so on: each round's rows carry a plant name no earlier round used.
    const std::string name = "peer" + std::to_string(++round);
    auto renamed = [&](const std::string& csv) {
      std::string out;
      for (size_t at = 0; at < csv.size();) {
        size_t end = csv.find('\n', at);
        // at + 5 skips the five letters of "bench", which the new name replaces.
        out += name + csv.substr(at + 5, end - at - 5) + "\n";  // "bench,..." -> "peerN,..."
        at = end + 1;
      }
      return out;
    };
    const std::string o = renamed(orders), b = renamed(batches);
    state.ResumeTiming();
    c.copyIn("COPY orders FROM STDIN (FORMAT csv)", o);
    c.copyIn("COPY batches FROM STDIN (FORMAT csv)", b);
  }
}
BENCHMARK(BM_Copy_Incremental100)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sync_NothingChanged(benchmark::State& state) {
  World& w = world();
  const std::string& db = syncedDatabase();
  for (auto _ : state) {
    sync::SyncReport r = w.run(db);
    // The sum is non-zero as soon as any of the four counts is, and any inserted or updated row
    // marks the run as an error.
    if (r.orders.inserted + r.orders.updated + r.batches.inserted + r.batches.updated)
      state.SkipWithError("a run without changes wrote rows");
  }
}
BENCHMARK(BM_Sync_NothingChanged)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
