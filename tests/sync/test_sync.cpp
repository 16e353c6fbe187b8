// The sync into a real PostgreSQL server (one per run of this program, in a
// temporary directory): a fixture plant with the odd records plants have,
// changes on the plant side, a server that goes away in the middle of a
// run, plants of a group sharing the tables, and stations that batch or
// hold records while the sync reads.
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/config.h"
#include "support/scripted_dialogs.h"
#include "sync/pg.h"
#include "sync/pg_server.h"
#include "sync/mirror_check.h"
#include "sync/plant.h"
#include "sync/sync.h"

namespace korvan::sync {
namespace {

using test::Expected;
using test::indentOf;
using test::PgServer;
using test::Plant;
using test::two;

PgServer*& gServer = test::programServer;
[[maybe_unused]] ::testing::Environment* const kServer =
    ::testing::AddGlobalTestEnvironment(new test::ProgramServerEnvironment);

const std::string kAdmin = KORVAN_BUILD_DIR "/korvan-admin";

int run(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gServer && gServer->ok());
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    db = gServer->createDatabase(name);
  }

  SyncReport sync(const Plant& p, const std::string& plant, SyncOptions o = {}) {
    Settings s;
    EXPECT_TRUE(readSettings(p.ini(), s));
    o.connInfo = gServer->connInfo(db);
    o.plant = plant;
    o.host = "test";
    o.installation = p.root();
    test::ScriptedDialogs dialogs;
    store::TableStore store(dialogs);
    SyncReport r = runSync(store, s, o);
    EXPECT_TRUE(dialogs.shown.empty());
    return r;
  }

  std::string sql(const std::string& q) { return gServer->sql(db, q); }

  std::vector<std::string> expectMirror(const Plant& p, const std::string& plant, bool complete = true) {
    return test::expectMirror(gServer->connInfo(db), p.dir(), plant, complete);
  }

  std::string db;
};

// A plant's files as they come: Thai text, a tab and a backslash, a NUL,
// a byte code page 874 leaves undefined, blank and impossible dates, an
// overflowed number, a record left blank by an append that never finished,
// and a key twice (an order read back from an older copy).
void buildFixturePlant(const Plant& p) {
  auto data = p.open("Data");
  auto detail = p.open("Detail");
  p.addOrder(*data, *detail, 1, 2);
  p.addOrder(*data, *detail, 2, 3);
  p.change(*data, 2, [](xbase::Table& t) { t.setDeleted(true); });
  p.change(*detail, 2, [](xbase::Table& t) { t.setDeleted(true); });  // batch 02 of order 1
  p.change(*detail, 3, [](xbase::Table& t) { t.setRaw(t.fieldIndex("TIME"), "08:1\xff:00"); });
  p.append(*data, [](xbase::Table& t) {
    Plant::set(t, "INDENT", indentOf(3));
    Plant::set(t, "COMPANY", cp874::fromUtf8("บจก.ทดสอบ"));
    t.setRaw(t.fieldIndex("REMARK3"), std::string("tab\there back\\slash\0nul", 24));
    t.setNumber(t.fieldIndex("QTY"), 4.25);
  });
  p.append(*data, [](xbase::Table& t) {
    Plant::set(t, "INDENT", indentOf(4));
    t.setRaw(t.fieldIndex("DOC_DATE"), "20240230");
    t.setRaw(t.fieldIndex("QTY"), "*********");
  });
  p.append(*data, [](xbase::Table&) {});  // never filled in
  p.append(*data, [](xbase::Table& t) {
    Plant::set(t, "INDENT", indentOf(5));
    t.setNumber(t.fieldIndex("QTY"), 1);
    t.setDeleted(true);
  });
  p.append(*data, [](xbase::Table& t) {
    Plant::set(t, "INDENT", indentOf(5));
    t.setNumber(t.fieldIndex("QTY"), 7);
  });
}

TEST_F(SyncTest, FixturePlantIsMirroredAndRunsAgainWriteNothing) {
  Plant p("north");
  buildFixturePlant(p);
  SyncReport r = sync(p, "north");
  EXPECT_EQ(r.orders.read, 7);
  EXPECT_EQ(r.orders.inserted, 5);
  EXPECT_EQ(r.batches.inserted, 5);
  EXPECT_EQ(r.withoutKey, 1);
  EXPECT_EQ(r.duplicates, 1);
  EXPECT_EQ(r.badValues, 2);  // the impossible date and the overflowed quantity
  EXPECT_EQ(r.deferred, 0);
  EXPECT_TRUE(expectMirror(p, "north").empty());

  // Values as the office reads them.
  auto order = [&](int n, const char* col) {
    return sql(std::string("SELECT coalesce(") + col + "::text, 'NULL') FROM orders WHERE indent = '" +
               indentOf(n) + "'");
  };
  EXPECT_EQ(order(1, "remark2"), "ส่งหน้างาน 1");
  EXPECT_EQ(order(1, "doc_date"), "2024-01-15");
  EXPECT_EQ(order(1, "price"), "1950.50");
  EXPECT_EQ(order(2, "deleted"), "true");
  EXPECT_EQ(order(3, "company"), "บจก.ทดสอบ");
  EXPECT_EQ(order(3, "remark3"), "tab\there back\\slash nul");
  EXPECT_EQ(order(3, "doc_date"), "NULL");  // blank
  EXPECT_EQ(order(3, "qty"), "4.25");
  EXPECT_EQ(order(4, "doc_date"), "NULL");
  EXPECT_EQ(order(4, "qty"), "NULL");
  EXPECT_EQ(order(5, "qty"), "7.00");  // the live one of the two
  EXPECT_EQ(order(5, "deleted"), "false");
  EXPECT_EQ(sql("SELECT time FROM batches WHERE indent = '" + indentOf(2) + "' AND batch = '01'"), "08:1\uFFFD:00");
  EXPECT_EQ(sql("SELECT deleted FROM batches WHERE indent = '" + indentOf(1) + "' AND batch = '02'"), "t");
  EXPECT_EQ(sql("SELECT plant FROM batches LIMIT 1"), "north");

  // The layout: a column per field, typed; the keys.
  auto type = [&](const char* table, const char* col) {
    return sql(std::string("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = '") + table +
               "'::regclass AND attname = '" + col + "'");
  };
  EXPECT_EQ(type("orders", "qty"), "numeric(11,2)");
  EXPECT_EQ(type("orders", "doc_date"), "date");
  EXPECT_EQ(type("orders", "doc_no"), "text");
  EXPECT_EQ(type("orders", "mixed"), "numeric(2,0)");
  EXPECT_EQ(type("orders", "deleted"), "boolean");
  EXPECT_EQ(type("batches", "time"), "text");
  EXPECT_EQ(sql("SELECT count(*) FROM pg_attribute WHERE attrelid = 'orders'::regclass AND attnum > 0"),
            std::to_string(store::findLayout("Data")->fields.size() + 3));
  EXPECT_EQ(sql("SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = 'batches'::regclass AND "
                "contype = 'p'"),
            "PRIMARY KEY (plant, indent, batch)");
  EXPECT_EQ(sql("SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = 'orders'::regclass AND "
                "contype = 'p'"),
            "PRIMARY KEY (plant, indent)");
  EXPECT_EQ(sql("SELECT format('%s %s %s %s', rows_planned, rows_done, run_finished IS NOT NULL, "
                "last_complete = run_started) FROM sync_state WHERE plant = 'north'"),
            "10 10 t t");

  // Again: nothing to write. With --full: everything written again, nothing changed.
  r = sync(p, "north");
  EXPECT_EQ(r.orders.inserted + r.orders.updated + r.batches.inserted + r.batches.updated, 0);
  EXPECT_EQ(r.orders.unchanged, 5);
  EXPECT_EQ(r.transactions, 0);
  SyncOptions full;
  full.full = true;
  r = sync(p, "north", full);
  EXPECT_EQ(r.orders.updated, 5);
  EXPECT_EQ(r.batches.updated, 5);
  EXPECT_TRUE(expectMirror(p, "north").empty());
  EXPECT_EQ(sql("SELECT count(*) FROM orders"), "5");
}

TEST_F(SyncTest, ChangesOnThePlantAreMirrored) {
  Plant p("south");
  {
    auto data = p.open("Data");
    auto detail = p.open("Detail");
    for (int n = 1; n <= 10; ++n) p.addOrder(*data, *detail, n, 3);
    for (int n = 11; n <= 15; ++n) p.addOrder(*data, *detail, n, 2, "20240220");
  }
  sync(p, "south");
  EXPECT_TRUE(expectMirror(p, "south").empty());

  // A new order, a batch corrected, an order marked deleted.
  {
    auto data = p.open("Data");
    auto detail = p.open("Detail");
    p.addOrder(*data, *detail, 100, 3);
    p.change(*detail, 2, [](xbase::Table& t) { t.setNumber(t.fieldIndex("AGG_1A"), 555); });
    p.change(*data, 3, [](xbase::Table& t) { t.setDeleted(true); });
  }
  SyncReport r = sync(p, "south");
  EXPECT_EQ(r.orders.inserted, 1);
  EXPECT_EQ(r.orders.updated, 1);
  EXPECT_EQ(r.batches.inserted, 3);
  EXPECT_EQ(r.batches.updated, 1);
  EXPECT_TRUE(expectMirror(p, "south").empty());
  EXPECT_EQ(sql("SELECT agg_1a FROM batches WHERE indent = '" + indentOf(1) + "' AND batch = '02'"), "555.00");
  EXPECT_EQ(sql("SELECT deleted FROM orders WHERE indent = '" + indentOf(3) + "'"), "t");

  // Recalled.
  p.change(*p.open("Data"), 3, [](xbase::Table& t) { t.setDeleted(false); });
  r = sync(p, "south");
  EXPECT_EQ(r.orders.updated, 1);
  EXPECT_EQ(sql("SELECT deleted FROM orders WHERE indent = '" + indentOf(3) + "'"), "f");

  // February copied, then deleted by date range: the plant's tables lose it,
  // the group keeps it as it was.
  const std::string before = sql("SELECT string_agg(t::text, '|' ORDER BY indent, batch) FROM batches t");
  ASSERT_EQ(run(kAdmin + " backup " + p.ini() + " --from 01/02/2024 --to 29/02/2024 --name FEB >/dev/null 2>&1"), 0);
  ASSERT_EQ(run(kAdmin + " delete " + p.ini() + " --from 01/02/2024 --to 29/02/2024 --yes >/dev/null 2>&1"), 0);
  r = sync(p, "south");
  EXPECT_EQ(r.orders.read, 11);
  EXPECT_EQ(r.orders.inserted + r.orders.updated + r.batches.inserted + r.batches.updated, 0);
  std::vector<std::string> purged = expectMirror(p, "south");
  EXPECT_EQ(purged.size(), 5u + 10u);
  EXPECT_EQ(sql("SELECT string_agg(t::text, '|' ORDER BY indent, batch) FROM batches t"), before);
  EXPECT_EQ(sql("SELECT count(*) FROM orders WHERE indent LIKE '20240220%' AND NOT deleted"), "5");

  // Read back: the same records again, nothing to write.
  ASSERT_EQ(run(kAdmin + " restore " + p.ini() + " --name FEB --yes >/dev/null 2>&1"), 0);
  r = sync(p, "south");
  EXPECT_EQ(r.orders.read, 16);
  EXPECT_EQ(r.orders.inserted + r.orders.updated + r.batches.inserted + r.batches.updated, 0);
  EXPECT_TRUE(expectMirror(p, "south").empty());
}

// The tables of a few hundred orders; `chunk` rows per transaction.
void buildOrders(const Plant& p, int orders, int batches) {
  auto data = p.open("Data");
  auto detail = p.open("Detail");
  for (int n = 1; n <= orders; ++n) p.addOrder(*data, *detail, n, batches);
}

// A run looks only at the parts of a table that changed since the last one,
// but a key is judged by all its records: an order deleted long ago and read
// back from a copy at the end of the table is live again.
TEST_F(SyncTest, AKeyIsJudgedByAllItsRecords) {
  Plant p("far");
  buildOrders(p, 600, 0);
  p.change(*p.open("Data"), 5, [](xbase::Table& t) { t.setDeleted(true); });
  sync(p, "far");
  EXPECT_EQ(sql("SELECT deleted FROM orders WHERE indent = '" + indentOf(5) + "'"), "t");
  {
    auto data = p.open("Data");
    p.append(*data, [](xbase::Table& t) {
      Plant::set(t, "INDENT", indentOf(5));
      t.setNumber(t.fieldIndex("QTY"), 8);
    });
    // A deleted copy of a live order changes nothing.
    p.append(*data, [](xbase::Table& t) {
      Plant::set(t, "INDENT", indentOf(6));
      t.setNumber(t.fieldIndex("QTY"), 9);
      t.setDeleted(true);
    });
  }
  SyncReport r = sync(p, "far");
  EXPECT_EQ(r.orders.updated, 1);
  EXPECT_EQ(r.orders.unchanged, 599);
  EXPECT_EQ(r.duplicates, 2);
  EXPECT_EQ(sql("SELECT format('%s %s', deleted, qty) FROM orders WHERE indent = '" + indentOf(5) + "'"), "f 8.00");
  EXPECT_EQ(sql("SELECT format('%s %s', deleted, qty) FROM orders WHERE indent = '" + indentOf(6) + "'"), "f 0.00");
  // A record far from the end corrected: only it is written.
  p.change(*p.open("Data"), 300, [](xbase::Table& t) { t.setNumber(t.fieldIndex("PRICE"), 1); });
  r = sync(p, "far");
  EXPECT_EQ(r.orders.updated, 1);
  EXPECT_EQ(r.orders.inserted, 0);
  EXPECT_TRUE(expectMirror(p, "far").empty());
  // The rows changed in the database by hand come back with --full.
  sql("UPDATE orders SET qty = 0");
  sql("DELETE FROM orders WHERE indent = '" + indentOf(7) + "'");
  EXPECT_EQ(sync(p, "far").transactions, 0);
  SyncOptions full;
  full.full = true;
  sync(p, "far", full);
  EXPECT_TRUE(expectMirror(p, "far").empty());
}

TEST_F(SyncTest, AServerGoneMidRunLeavesWholeOrdersAndTheNextRunCompletes) {
  Plant p("east");
  buildOrders(p, 300, 3);
  const auto before = test::snapshot(p.root());
  SyncOptions o;
  o.chunkRows = 100;
  o.afterCommit = [](int n) {
    if (n == 3) gServer->stop();
  };
  try {
    sync(p, "east", o);
    ADD_FAILURE() << "the run went on without its server";
  } catch (const SyncFailure& f) {
    EXPECT_EQ(f.outcome, Outcome::ServerUnreachable);
    EXPECT_NE(std::string(f.what()).find("went away"), std::string::npos) << f.what();
  }
  gServer->start();
  ASSERT_TRUE(gServer->ok()) << gServer->error();
  EXPECT_EQ(test::snapshot(p.root()), before);
  // Three transactions of whole orders (25 orders with 3 batches each).
  EXPECT_EQ(sql("SELECT count(*) FROM orders"), "75");
  EXPECT_EQ(sql("SELECT count(*) FROM orders o WHERE (SELECT count(*) FROM batches b WHERE b.indent = o.indent) <> 3"),
            "0");
  EXPECT_EQ(sql("SELECT format('%s %s %s', rows_done, rows_planned, run_finished IS NULL) FROM sync_state"),
            "300 1200 t");
  EXPECT_TRUE(expectMirror(p, "east", false).empty());

  SyncReport r = sync(p, "east");
  EXPECT_EQ(r.orders.inserted, 225);
  EXPECT_EQ(r.orders.unchanged, 75);
  EXPECT_TRUE(expectMirror(p, "east").empty());
  EXPECT_EQ(sql("SELECT format('%s %s %s', rows_done, rows_planned, run_finished IS NULL) FROM sync_state"),
            "900 900 f");
}

TEST_F(SyncTest, PlantsOfAGroupShareTheTables) {
  Plant a("west");
  buildOrders(a, 4, 2);
  sync(a, "west");
  // Another plant's orders table: a wider quantity, a field of its own, no
  // link mark; the same order keys as the first plant.
  std::vector<xbase::FieldDef> fields = {{"DOC_NO", 'C', 10, 0},  {"DOC_DATE", 'D', 8, 0}, {"DOC_TIME", 'C', 8, 0},
                                         {"QTY", 'N', 12, 3},     {"NOTE", 'C', 10, 0},    {"PAID", 'L', 1, 0},
                                         {"INDENT", 'C', 15, 0}};
  Plant b("bangna", fields);
  {
    auto data = b.open("Data");
    for (int n = 1; n <= 3; ++n)
      b.append(*data, [&](xbase::Table& t) {
        Plant::set(t, "INDENT", indentOf(n));
        Plant::set(t, "NOTE", cp874::fromUtf8("หมายเหตุ"));
        t.setNumber(t.fieldIndex("QTY"), 12345678.125);
        if (n < 3) t.setLogical(t.fieldIndex("PAID"), n == 1);
      });
  }
  const std::string thai = "โรงงานบางนา";
  sync(b, thai);
  EXPECT_EQ(sql("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = 'orders'::regclass AND "
                "attname = 'qty'"),
            "numeric(15,3)");
  EXPECT_EQ(sql("SELECT qty FROM orders WHERE plant = '" + thai + "' AND indent = '" + indentOf(2) + "'"),
            "12345678.125");
  EXPECT_EQ(sql("SELECT note FROM orders WHERE plant = '" + thai + "' LIMIT 1"), "หมายเหตุ");
  EXPECT_EQ(sql("SELECT count(*) FROM orders WHERE plant = 'west' AND note IS NULL"), "4");
  EXPECT_EQ(sql("SELECT string_agg(coalesce(paid::text, 'NULL'), ',' ORDER BY indent) FROM orders WHERE plant = '" +
                thai + "'"),
            "true,false,NULL");
  EXPECT_TRUE(expectMirror(a, "west").empty());
  EXPECT_TRUE(expectMirror(b, thai).empty());
  // Each plant's next run finds its own rows unchanged.
  SyncReport r = sync(a, "west");
  EXPECT_EQ(r.orders.unchanged, 4);
  r = sync(b, thai);
  EXPECT_EQ(r.orders.unchanged, 3);
  EXPECT_EQ(sql("SELECT string_agg(plant, ',' ORDER BY plant) FROM sync_state"), "west,โรงงานบางนา");
}

TEST_F(SyncTest, ATableThatIsNotAMirrorIsLeftAlone) {
  Plant p("north");
  buildOrders(p, 2, 1);
  sql("CREATE TABLE orders (id integer PRIMARY KEY, qty text)");
  try {
    sync(p, "north");
    ADD_FAILURE() << "wrote into a table it does not keep";
  } catch (const SyncFailure& f) {
    EXPECT_EQ(f.outcome, Outcome::Failed);
    EXPECT_NE(std::string(f.what()).find("has no column plant"), std::string::npos) << f.what();
  }
  EXPECT_EQ(sql("SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute WHERE attrelid = "
                "'orders'::regclass AND attnum > 0"),
            "id,qty");
  EXPECT_EQ(sql("SELECT count(*) FROM pg_class WHERE relname IN ('batches', 'sync_state')"), "0");
}

// A child process that runs `fn` and ends; the parent gets its pid.
template <class Fn>
pid_t child(Fn fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    fn();
    ::_exit(0);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST_F(SyncTest, BatchingGoesOnWhileSyncRuns) {
  Plant p("mixer");
  buildOrders(p, 200, 3);
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  // A station batching until told to stop: new orders and their batches
  // appended, earlier batches corrected, each change under its lock.
  pid_t station = child([&] {
    auto data = p.open("Data");
    auto detail = p.open("Detail");
    ::close(stop[1]);
    for (int n = 1000; n < 1400; ++n) {
      p.addOrder(*data, *detail, n, 3);
      p.change(*detail, static_cast<uint32_t>(n - 999), [&](xbase::Table& t) {
        t.setNumber(t.fieldIndex("WAT_1A"), n);
      });
      pollfd f{stop[0], POLLIN, 0};
      if (::poll(&f, 1, 1) > 0) break;
    }
  });
  ::close(stop[0]);
  long written = 0;
  for (int run = 0; run < 4; ++run) {
    SyncReport r = sync(p, "mixer");
    written += r.orders.inserted + r.batches.updated;
  }
  ::close(stop[1]);
  EXPECT_EQ(waitFor(station), 0);
  EXPECT_GT(written, 200);  // the later runs found the station's work
  sync(p, "mixer");
  EXPECT_TRUE(expectMirror(p, "mixer").empty());
  EXPECT_EQ(sql("SELECT count(*) FROM orders"), std::to_string(test::expected(p.dir() + "Data.DBF", "orders", {"INDENT"}).rows.size()));
}

TEST_F(SyncTest, HeldRecordsWaitForTheNextRunAndAnExclusiveTableStopsIt) {
  Plant p("hold");
  buildOrders(p, 5, 1);
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  // Another station keeps order 3 locked until told.
  pid_t station = child([&] {
    auto data = p.open("Data");
    data->goTo(3);
    bool locked = data->lockRecord();
    char c = locked ? 'L' : 'x';
    (void)!::write(done[1], &c, 1);
    (void)!::read(go[0], &c, 1);
  });
  char c = 0;
  ASSERT_EQ(::read(done[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  SyncOptions o;
  o.lockWaitSeconds = 1;
  SyncReport r = sync(p, "hold", o);
  EXPECT_EQ(r.orders.inserted, 4);
  EXPECT_EQ(r.deferred, 1);
  EXPECT_EQ(sql("SELECT format('%s %s', rows_deferred, last_complete IS NULL) FROM sync_state"), "1 t");
  (void)!::write(go[1], "g", 1);
  EXPECT_EQ(waitFor(station), 0);
  r = sync(p, "hold", o);
  EXPECT_EQ(r.orders.inserted, 1);
  EXPECT_EQ(r.deferred, 0);
  EXPECT_TRUE(expectMirror(p, "hold").empty());
  EXPECT_EQ(sql("SELECT format('%s %s', rows_deferred, last_complete IS NULL) FROM sync_state"), "0 f");

  // File maintenance holds the table exclusively: the run stops, nothing written.
  station = child([&] {
    auto data = xbase::WorkArea::open(xbase::findFileNoCase(p.dir() + "Data.DBF"), "Data", true);
    char ch = data ? 'E' : 'x';
    (void)!::write(done[1], &ch, 1);
    (void)!::read(go[0], &ch, 1);
  });
  ASSERT_EQ(::read(done[0], &c, 1), 1);
  ASSERT_EQ(c, 'E');
  p.change(*p.open("Detail"), 1, [](xbase::Table& t) { t.setNumber(t.fieldIndex("QTY"), 9); });
  o.openWaitSeconds = 1;
  try {
    sync(p, "hold", o);
    ADD_FAILURE() << "read a table held exclusively";
  } catch (const SyncFailure& f) {
    EXPECT_EQ(f.outcome, Outcome::Failed);
    EXPECT_NE(std::string(f.what()).find("held exclusively"), std::string::npos) << f.what();
  }
  (void)!::write(go[1], "g", 1);
  EXPECT_EQ(waitFor(station), 0);
  EXPECT_EQ(sql("SELECT sum(qty) FROM batches"), "5.00");
}

}  // namespace
}  // namespace korvan::sync
