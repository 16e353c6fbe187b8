#include "sync/sync.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>

#include "app/paths.h"
#include "sync/mirror.h"
#include "sync/pg.h"
#include "xbase/db/os_file.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"
#include "xbase/error.h"

namespace korvan::sync {

namespace {

using pg::identifier;

// One plant table and its mirror.
struct PlantTable {
  const char* name;   // "Data", "Detail"
  const char* index;  // its index file, read only for the lock scheme it names
  xbase::WorkArea* area = nullptr;
  Mirror mirror;
  TableCounts* counts = nullptr;
};

enum class Change { New, Changed };

// A record to copy: where it is, what it was when the table was scanned.
struct Rec {
  uint32_t recno;
  uint64_t hash;
  std::string key;  // COPY text of the key fields
  bool deleted;
};

struct Item {
  PlantTable* table;
  const Rec* rec;
  Change change;
};

// The order key of a record's key: the text before the first tab.
std::string_view orderKey(const std::string& key) {
  return std::string_view(key).substr(0, key.find('\t'));
}

bool lockWithin(xbase::Table& t, uint32_t r, int seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (!t.lockRecord(r)) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) return false;
    xbase::lockPause();
  }
  return true;
}

std::string columnList(const Mirror& m) {
  std::string s = identifier(kPlantColumn);
  for (const Column& c : m.columns) s += ", " + identifier(c.name);
  s += ", " + identifier(kDeletedColumn) + ", " + identifier(kHashColumn);
  return s;
}

std::string keyList(const Mirror& m) {
  std::string s = identifier(kPlantColumn);
  for (int k : m.key) s += ", " + identifier(m.columns[static_cast<size_t>(k)].name);
  return s;
}

// The session's own staging table of a mirror table, emptied by every commit.
std::string stageTable(const Mirror& m) { return identifier("korvan_stage_" + m.table); }
std::string stageName(const Mirror& m) { return "pg_temp." + stageTable(m); }

class Run {
 public:
  Run(store::TableStore& store, const Settings& settings, const SyncOptions& options)
      : store_(store), settings_(settings), o_(options) {}

  SyncReport go() {
    connect();
    tables_[0] = {"Data", "data", nullptr, {}, &report_.orders};
    tables_[1] = {"Detail", "detail", nullptr, {}, &report_.batches};
    for (PlantTable& p : tables_) open(p);
    try {
      tables_[0].mirror = mirrorOf(tables_[0].area->table(), "orders", {"INDENT"});
      tables_[1].mirror = mirrorOf(tables_[1].area->table(), "batches", {"INDENT", "BATCH"});
    } catch (const LayoutProblem& e) {
      throw SyncFailure(Outcome::Failed, e.what());
    }
    ensureSchema();
    std::vector<Item> work;
    std::vector<std::vector<Rec>> recs(2);
    for (int i = 0; i < 2; ++i) {
      PlantTable& p = tables_[i];
      auto stored = storedHashes(p.mirror);
      recs[static_cast<size_t>(i)] = scan(p);
      for (const Rec& r : recs[static_cast<size_t>(i)]) {
        auto it = stored.find(r.key);
        if (it == stored.end()) {
          work.push_back({&p, &r, Change::New});
        } else if (o_.full || !it->second || *it->second != static_cast<int64_t>(r.hash)) {
          work.push_back({&p, &r, Change::Changed});
        } else {
          ++p.counts->unchanged;
        }
      }
    }
    // Whole orders together: an order's record first, then its batches.
    std::stable_sort(work.begin(), work.end(), [](const Item& a, const Item& b) {
      std::string_view ka = orderKey(a.rec->key), kb = orderKey(b.rec->key);
      if (ka != kb) return ka < kb;
      return a.table < b.table;
    });
    start(static_cast<long>(work.size()));
    for (size_t at = 0; at < work.size();) {
      size_t end = std::min(work.size(), at + static_cast<size_t>(std::max(1, o_.chunkRows)));
      while (end < work.size() && orderKey(work[end].rec->key) == orderKey(work[end - 1].rec->key)) ++end;
      writeChunk(work, at, end);
      at = end;
    }
    finish();
    return report_;
  }

 private:
  void connect() {
    // Defaults the connection string may override: a bounded wait for the
    // server, and keep-alives so that a network gone quiet ends the run
    // within minutes instead of hours.
    conn_ = std::make_unique<pg::Connection>(
        o_.connInfo, std::vector<std::pair<std::string, std::string>>{{"connect_timeout", "20"},
                                                                      {"keepalives_idle", "30"},
                                                                      {"keepalives_interval", "10"},
                                                                      {"keepalives_count", "3"},
                                                                      {"application_name", "korvan sync"}});
    pg::Result got = conn_->query("SELECT pg_try_advisory_lock(hashtext('korvan sync'), hashtext($1))", {o_.plant});
    if (got.text(0, 0) != "t")
      throw SyncFailure(Outcome::Busy, "another sync of plant " + o_.plant + " is running; this one did nothing");
  }

  void open(PlantTable& p) {
    std::optional<std::filesystem::path> dbf = configuredFile(settings_.CDRV2, std::string(p.name) + ".DBF");
    if (!dbf || !xbase::fileExistsNoCase(dbf->string()))
      throw SyncFailure(Outcome::Failed, "the table " + (dbf ? dbf->string() : std::string(p.name)) + " is missing");
    if (!store_.NET_USE(settings_.CDRV2 + p.name, false, o_.openWaitSeconds, std::string("SYNC_") + p.name))
      throw SyncFailure(Outcome::Failed, "the table " + dbf->string() + " is held exclusively elsewhere (file "
                                         "maintenance?); nothing was copied, the next run tries again");
    p.area = store_.current();
    // The index says which lock scheme the plant's programs use; when it is
    // missing the table's own default applies (nothing is built here).
    std::optional<std::filesystem::path> ntx = configuredFile(settings_.CDRV2, std::string(p.index) + ".NTX");
    if (ntx && xbase::fileExistsNoCase(ntx->string())) p.area->addIndex(ntx->string());
  }

  void ensureSchema() {
    conn_->exec("BEGIN");
    // Plants that start at the same moment must not create the tables twice.
    conn_->exec("SELECT pg_advisory_xact_lock(hashtext('korvan sync schema'))");
    for (PlantTable& p : tables_) ensureTable(p.mirror);
    if (!exists("sync_state")) {
      conn_->exec(
        "CREATE TABLE sync_state ("
        " plant text PRIMARY KEY,"
        " host text, installation text,"
        " run_started timestamptz, run_finished timestamptz, last_complete timestamptz,"
        " orders_read bigint, batches_read bigint,"
        " rows_planned bigint, rows_done bigint, rows_deferred bigint)");
    conn_->exec(
        "COMMENT ON TABLE sync_state IS 'korvan-admin sync: per plant, the last run (run_finished is NULL while "
        "a run is under way or was interrupted; rows_done counts the rows committed of rows_planned) and "
        "last_complete, the start of the last run that copied everything'");
    }
    conn_->exec("COMMIT");
    for (PlantTable& p : tables_) {
      const std::string stage = stageName(p.mirror);
      conn_->exec("CREATE TEMP TABLE " + stageTable(p.mirror) + " (LIKE " + identifier(p.mirror.table) +
                  ") ON COMMIT DELETE ROWS");
      upsert_.push_back("INSERT INTO " + identifier(p.mirror.table) + " (" + columnList(p.mirror) + ") SELECT " +
                        columnList(p.mirror) + " FROM " + stage + " ON CONFLICT (" + keyList(p.mirror) +
                        ") DO UPDATE SET " + updateList(p.mirror));
    }
  }

  bool exists(const std::string& table) {
    return conn_->query("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND "
                        "table_name = $1",
                        {table})
               .rows() > 0;
  }

  static std::string updateList(const Mirror& m) {
    std::string s;
    for (size_t i = 0; i < m.columns.size(); ++i) {
      if (std::find(m.key.begin(), m.key.end(), static_cast<int>(i)) != m.key.end()) continue;
      s += identifier(m.columns[i].name) + " = EXCLUDED." + identifier(m.columns[i].name) + ", ";
    }
    return s + identifier(kDeletedColumn) + " = EXCLUDED." + identifier(kDeletedColumn) + ", " +
           identifier(kHashColumn) + " = EXCLUDED." + identifier(kHashColumn);
  }

  void ensureTable(const Mirror& m) {
    pg::Result cols = conn_->query(
        "SELECT column_name, data_type, numeric_precision, numeric_scale FROM information_schema.columns "
        "WHERE table_schema = current_schema() AND table_name = $1",
        {m.table});
    const std::string table = identifier(m.table);
    if (cols.rows() == 0) {
      std::string sql = "CREATE TABLE " + table + " (" + identifier(kPlantColumn) + " text NOT NULL";
      for (const Column& c : m.columns) sql += ", " + identifier(c.name) + " " + c.sqlType();
      sql += ", " + identifier(kDeletedColumn) + " boolean NOT NULL DEFAULT false, " + identifier(kHashColumn) +
             " bigint, PRIMARY KEY (" + keyList(m) + "))";
      conn_->exec(sql);
      conn_->exec("COMMENT ON COLUMN " + table + "." + identifier(kHashColumn) +
                  " IS 'korvan-admin sync: hash of the plant record this row was copied from'");
      return;
    }
    struct Have {
      std::string type;
      std::optional<int> precision, scale;
    };
    std::unordered_map<std::string, Have> have;
    for (int r = 0; r < cols.rows(); ++r) {
      Have h{cols.text(r, 1), {}, {}};
      if (!cols.isNull(r, 2)) h.precision = std::stoi(cols.text(r, 2));
      if (!cols.isNull(r, 3)) h.scale = std::stoi(cols.text(r, 3));
      have[cols.text(r, 0)] = h;
    }
    auto conflict = [&](const std::string& why) {
      throw SyncFailure(Outcome::Failed, "the database's table " + m.table + " " + why +
                                             "; it is not changed, nothing was copied");
    };
    if (!have.count(kPlantColumn)) conflict("has no column plant: it is not a table this program keeps");
    for (int k : m.key)
      if (!have.count(m.columns[static_cast<size_t>(k)].name))
        conflict("has no column " + m.columns[static_cast<size_t>(k)].name);
    if (!have.count(kDeletedColumn))
      conn_->exec("ALTER TABLE " + table + " ADD COLUMN " + identifier(kDeletedColumn) +
                  " boolean NOT NULL DEFAULT false");
    if (!have.count(kHashColumn))
      conn_->exec("ALTER TABLE " + table + " ADD COLUMN " + identifier(kHashColumn) + " bigint");
    for (const Column& c : m.columns) {
      auto it = have.find(c.name);
      if (it == have.end()) {
        conn_->exec("ALTER TABLE " + table + " ADD COLUMN " + identifier(c.name) + " " + c.sqlType());
        continue;
      }
      const Have& h = it->second;
      bool fits = false;
      switch (c.kind()) {
        case Column::Kind::Text: fits = h.type == "text" || h.type == "character varying"; break;
        case Column::Kind::Date: fits = h.type == "date"; break;
        case Column::Kind::Logical: fits = h.type == "boolean"; break;
        case Column::Kind::Number: fits = h.type == "numeric"; break;
      }
      if (!fits) conflict("holds " + c.name + " as " + h.type + ", the plant's field needs " + c.sqlType());
      if (c.kind() != Column::Kind::Number || !h.precision) continue;  // numeric without limits holds anything
      const int scale = h.scale.value_or(0), digits = *h.precision - scale;
      if (digits >= c.integerDigits() && scale >= c.decimals) continue;
      // Another plant made the column narrower than this plant's field: widen it.
      const int newScale = std::max(scale, c.decimals), newDigits = std::max(digits, c.integerDigits());
      conn_->exec("ALTER TABLE " + table + " ALTER COLUMN " + identifier(c.name) + " TYPE numeric(" +
                  std::to_string(newDigits + newScale) + "," + std::to_string(newScale) + ")");
    }
  }

  // The key and hash of every row of this plant in the mirror table.
  std::unordered_map<std::string, std::optional<int64_t>> storedHashes(const Mirror& m) {
    std::string keys;
    for (int k : m.key) keys += identifier(m.columns[static_cast<size_t>(k)].name) + ", ";
    std::unordered_map<std::string, std::optional<int64_t>> stored;
    conn_->copyOut("COPY (SELECT " + keys + identifier(kHashColumn) + " FROM " + identifier(m.table) + " WHERE " +
                       identifier(kPlantColumn) + " = " + conn_->literal(o_.plant) + ") TO STDOUT",
                   [&](std::string_view line) {
                     size_t tab = line.rfind('\t');
                     std::string_view hash = line.substr(tab + 1);
                     std::optional<int64_t> h;
                     int64_t v = 0;
                     if (std::from_chars(hash.data(), hash.data() + hash.size(), v).ec == std::errc()) h = v;
                     stored.emplace(std::string(line.substr(0, tab)), h);
                   });
    return stored;
  }

  // Every record with a key, one per key: the one not marked deleted, else
  // the first in the file (the record the program finds under the key).
  std::vector<Rec> scan(PlantTable& p) {
    xbase::Table& t = p.area->table();
    std::vector<Rec> all;
    std::vector<uint32_t> blank;
    t.scan([&](uint32_t r) {
      ++p.counts->read;
      std::string key = recordKey(t, p.mirror);
      if (key.empty())
        blank.push_back(r);
      else
        all.push_back({r, recordHash(p.mirror, t.buffer()), std::move(key), t.deleted()});
    });
    // A record being appended is blank until its writer fills it in and
    // lets go of its lock: look again under the lock.
    for (uint32_t r : blank) {
      if (!lockWithin(t, r, o_.lockWaitSeconds)) {
        ++report_.deferred;
        continue;
      }
      t.load(r);
      std::string key = recordKey(t, p.mirror);
      if (key.empty())
        ++report_.withoutKey;
      else
        all.push_back({r, recordHash(p.mirror, t.buffer()), std::move(key), t.deleted()});
      t.unlockRecord(r);
    }
    std::sort(all.begin(), all.end(),
              [](const Rec& a, const Rec& b) { return a.key != b.key ? a.key < b.key : a.recno < b.recno; });
    std::vector<Rec> chosen;
    for (size_t i = 0; i < all.size();) {
      size_t j = i;
      size_t pick = i;
      for (; j < all.size() && all[j].key == all[i].key; ++j)
        if (all[pick].deleted && !all[j].deleted) pick = j;
      report_.duplicates += static_cast<long>(j - i - 1);
      chosen.push_back(std::move(all[pick]));
      i = j;
    }
    return chosen;
  }

  void start(long planned) {
    conn_->exec(
        "INSERT INTO sync_state (plant, host, installation, run_started, run_finished, orders_read, batches_read, "
        "rows_planned, rows_done, rows_deferred) VALUES ($1, $2, $3, now(), NULL, $4, $5, $6, 0, 0) "
        "ON CONFLICT (plant) DO UPDATE SET host = EXCLUDED.host, installation = EXCLUDED.installation, "
        "run_started = EXCLUDED.run_started, run_finished = NULL, orders_read = EXCLUDED.orders_read, "
        "batches_read = EXCLUDED.batches_read, rows_planned = EXCLUDED.rows_planned, rows_done = 0, "
        "rows_deferred = 0",
        {o_.plant, o_.host, o_.installation, std::to_string(report_.orders.read),
         std::to_string(report_.batches.read), std::to_string(planned)});
  }

  void writeChunk(const std::vector<Item>& work, size_t from, size_t to) {
    // COPY text per table: new rows go straight into the table, changed
    // ones through the staging table and an upsert.
    std::string data[2][2];
    long rows = 0;
    for (size_t i = from; i < to; ++i) {
      const Item& item = work[i];
      PlantTable& p = *item.table;
      xbase::Table& t = p.area->table();
      if (!lockWithin(t, item.rec->recno, o_.lockWaitSeconds)) {
        ++report_.deferred;
        continue;
      }
      t.load(item.rec->recno);
      if (recordKey(t, p.mirror) != item.rec->key) {
        // Its key changed since the scan (a batch renumbered by hand).
        t.unlockRecord(item.rec->recno);
        ++report_.deferred;
        continue;
      }
      std::string& out = data[&p == &tables_[0] ? 0 : 1][item.change == Change::New ? 0 : 1];
      pg::appendCopyEscaped(out, o_.plant);
      for (const Column& c : p.mirror.columns) {
        out += '\t';
        if (!appendValue(out, t, c)) ++report_.badValues;
      }
      out += t.deleted() ? "\tt\t" : "\tf\t";
      out += std::to_string(static_cast<int64_t>(recordHash(p.mirror, t.buffer())));
      out += '\n';
      t.unlockRecord(item.rec->recno);
      ++(item.change == Change::New ? p.counts->inserted : p.counts->updated);
      ++rows;
    }
    conn_->exec("BEGIN");
    for (int i = 0; i < 2; ++i) {
      const Mirror& m = tables_[i].mirror;
      if (!data[i][0].empty())
        conn_->copyIn("COPY " + identifier(m.table) + " (" + columnList(m) + ") FROM STDIN", data[i][0]);
      if (!data[i][1].empty()) {
        conn_->copyIn("COPY " + stageName(m) + " (" + columnList(m) + ") FROM STDIN", data[i][1]);
        conn_->exec(upsert_[static_cast<size_t>(i)]);
      }
    }
    conn_->exec("UPDATE sync_state SET rows_done = rows_done + $2, rows_deferred = $3 WHERE plant = $1",
                {o_.plant, std::to_string(rows), std::to_string(report_.deferred)});
    conn_->exec("COMMIT");
    ++report_.transactions;
    if (o_.afterCommit) o_.afterCommit(report_.transactions);
  }

  void finish() {
    conn_->exec(
        "UPDATE sync_state SET run_finished = now(), rows_deferred = $2, "
        "last_complete = CASE WHEN $2::bigint = 0 THEN run_started ELSE last_complete END WHERE plant = $1",
        {o_.plant, std::to_string(report_.deferred)});
  }

  store::TableStore& store_;
  const Settings& settings_;
  const SyncOptions& o_;
  std::unique_ptr<pg::Connection> conn_;
  PlantTable tables_[2];
  std::vector<std::string> upsert_;
  SyncReport report_;
};

}  // namespace

std::string connInfoProblem(const std::string& connInfo) { return pg::connInfoProblem(connInfo); }

SyncReport runSync(store::TableStore& store, const Settings& settings, const SyncOptions& options) {
  if (options.plant.empty()) throw SyncFailure(Outcome::Usage, "the plant has no name (Misc/Plant or --plant)");
  std::string problem = pg::connInfoProblem(options.connInfo);
  if (!problem.empty()) throw SyncFailure(Outcome::Usage, "the connection string " + problem);
  // The tables opened here are closed on every way out.
  struct Closer {
    store::TableStore& s;
    ~Closer() { s.closeAll(); }
  } closer{store};
  try {
    return Run(store, settings, options).go();
  } catch (const pg::Failure& f) {
    switch (f.kind) {
      case pg::Failure::Kind::Unreachable:
        throw SyncFailure(Outcome::ServerUnreachable, std::string("cannot reach the database server: ") + f.what());
      case pg::Failure::Kind::Lost:
        throw SyncFailure(Outcome::ServerUnreachable,
                          std::string("the database server went away: ") + f.what() +
                              "; the interrupted transaction left nothing behind, the next run completes the work");
      case pg::Failure::Kind::Statement:
        throw SyncFailure(Outcome::Failed, std::string("the database refused the work: ") + f.what());
    }
    throw;
  }
}

}  // namespace korvan::sync
