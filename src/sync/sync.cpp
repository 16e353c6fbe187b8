#include "sync/sync.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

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

// The plant's state kept in sync_state: the hash of every block of this
// many records of a table, as the last complete pass saw them. A block whose
// hash is the same again holds the same records, already copied; only the
// records of the other blocks are compared with the database row by row.
constexpr uint32_t kBlock = 256;

// Beyond this many records to compare (or half the table), the database's
// hashes are read in one pass over the plant's rows instead of looked up by
// key.
constexpr size_t kLookupLimit = 20000;

enum class Change { New, Changed };

// One plant table, its mirror, and what this run saw of it.
struct PlantTable {
  const char* name = "";   // "Data", "Detail"
  const char* index = "";  // its index file, read only for the lock scheme it names
  xbase::WorkArea* area = nullptr;
  Mirror mirror;
  TableCounts* counts = nullptr;

  uint32_t count = 0;               // records scanned
  long distinct = 0;                // keys among them
  std::vector<uint64_t> keyHash;    // per record (index r - 1); 0: blank order key
  std::vector<uint64_t> recHash;
  std::vector<uint64_t> blocks;     // this run's block hashes
  std::vector<uint64_t> stored;     // the last complete pass's
  std::vector<bool> unsure;         // per block: not to be stored as seen (deferred records)
  std::unordered_map<uint32_t, std::string> keys;  // keys of the records looked at

  xbase::Table& table() { return area->table(); }
  void distrust(uint32_t r) { unsure[(r - 1) / kBlock] = true; }
};

struct Item {
  PlantTable* table;
  uint32_t recno;
  std::string key;  // COPY text of the key fields
  Change change;
};

// The order key of a record's key: the text before the first tab.
std::string_view orderKey(const std::string& key) { return std::string_view(key).substr(0, key.find('\t')); }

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

// Block hashes as bytea text ("\\x" and 16 hex digits each) and back.
std::string blocksText(const std::vector<uint64_t>& blocks) {
  static const char* hex = "0123456789abcdef";
  std::string s = "\\x";
  for (uint64_t b : blocks)
    for (int shift = 60; shift >= 0; shift -= 4) s += hex[(b >> shift) & 15];
  return s;
}

std::vector<uint64_t> blocksOf(const std::string& text) {
  std::vector<uint64_t> blocks;
  if (text.rfind("\\x", 0) != 0) return blocks;
  for (size_t at = 2; at + 16 <= text.size(); at += 16) {
    uint64_t v = 0;
    std::from_chars(text.data() + at, text.data() + at + 16, v, 16);
    blocks.push_back(v);
  }
  return blocks;
}

class Run {
 public:
  Run(store::TableStore& store, const Settings& settings, const SyncOptions& options)
      : store_(store), settings_(settings), o_(options) {}

  SyncReport go() {
    connect();
    tables_[0].name = "Data", tables_[0].index = "data", tables_[0].counts = &report_.orders;
    tables_[1].name = "Detail", tables_[1].index = "detail", tables_[1].counts = &report_.batches;
    for (PlantTable& p : tables_) open(p);
    try {
      tables_[0].mirror = mirrorOf(tables_[0].table(), "orders", {"INDENT"});
      tables_[1].mirror = mirrorOf(tables_[1].table(), "batches", {"INDENT", "BATCH"});
    } catch (const LayoutProblem& e) {
      throw SyncFailure(Outcome::Failed, e.what());
    }
    ensureSchema();
    loadState();
    std::vector<Item> work;
    for (PlantTable& p : tables_) {
      scan(p);
      compare(p, choose(p), work);
    }
    // Whole orders together: an order's record first, then its batches.
    std::sort(work.begin(), work.end(), [](const Item& a, const Item& b) {
      std::string_view ka = orderKey(a.key), kb = orderKey(b.key);
      if (ka != kb) return ka < kb;
      return a.table != b.table ? a.table < b.table : a.recno < b.recno;
    });
    // The run's start goes with the first transaction, its end with the last.
    planned_ = static_cast<long>(work.size());
    for (size_t at = 0; at < work.size();) {
      size_t end = std::min(work.size(), at + static_cast<size_t>(std::max(1, o_.chunkRows)));
      while (end < work.size() && orderKey(work[end].key) == orderKey(work[end - 1].key)) ++end;
      writeChunk(work, at, end);
      at = end;
    }
    if (work.empty()) {
      conn_->exec("BEGIN");
      start();
      finish();
      conn_->exec("COMMIT");
    }
    // The server ends a session some moments after its client has gone: a
    // run started right after this one must find the plant's lock free.
    conn_->query("SELECT pg_advisory_unlock(hashtext('korvan sync'), hashtext($1))", {o_.plant});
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
                                                                      {"tcp_user_timeout", "120000"},
                                                                      {"application_name", "korvan sync"}});
    // The same on the server's side: a plant whose network died leaves a
    // session that holds the plant's lock (below) only for about a minute.
    for (const char* set : {"SET tcp_keepalives_idle = 30", "SET tcp_keepalives_interval = 10",
                            "SET tcp_keepalives_count = 3"})
      conn_->exec(set);
    // A commit need not wait for the disk: should the server crash, it
    // loses the last transactions whole, rows and progress alike, and the
    // next run writes them again from the plant's files.
    conn_->exec("SET synchronous_commit = off");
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
          " rows_planned bigint, rows_done bigint, rows_deferred bigint,"
          " orders_blocks bytea, batches_blocks bytea)");
      conn_->exec(
          "COMMENT ON TABLE sync_state IS 'korvan-admin sync: per plant, the last run (run_finished is NULL while "
          "a run is under way or was interrupted; rows_done counts the rows committed of rows_planned), "
          "last_complete (the start of the last run that copied everything) and the hashes of the plant''s "
          "records in blocks, by which the next run finds what changed'");
    }
    conn_->exec("COMMIT");
    for (PlantTable& p : tables_) {
      const std::string stage = stageName(p.mirror);
      upsert_.push_back("INSERT INTO " + identifier(p.mirror.table) + " (" + columnList(p.mirror) + ") SELECT " +
                        columnList(p.mirror) + " FROM " + stage + " ON CONFLICT (" + keyList(p.mirror) +
                        ") DO UPDATE SET " + updateList(p.mirror));
    }
  }

  bool exists(const std::string& table) {
    return conn_->query("SELECT to_regclass(quote_ident(current_schema()) || '.' || quote_ident($1)) IS NOT NULL",
                        {table})
               .text(0, 0) == "t";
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
    // The table of that name in the schema tables are made in: its columns,
    // their types, a numeric's precision and scale.
    pg::Result cols = conn_->query(
        "SELECT attname, atttypid::regtype::text, "
        "CASE WHEN atttypid = 'numeric'::regtype AND atttypmod >= 4 THEN ((atttypmod - 4) >> 16) & 65535 END, "
        "CASE WHEN atttypid = 'numeric'::regtype AND atttypmod >= 4 THEN (atttypmod - 4) & 65535 END "
        "FROM pg_attribute WHERE attrelid = to_regclass(quote_ident(current_schema()) || '.' || quote_ident($1)) "
        "AND attnum > 0 AND NOT attisdropped",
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

  // What the last complete pass left for this plant.
  void loadState() {
    pg::Result r = conn_->query("SELECT host, installation, orders_blocks, batches_blocks FROM sync_state "
                                "WHERE plant = $1",
                                {o_.plant});
    if (r.rows() == 0) return;
    if (!r.isNull(0, 0) && !r.isNull(0, 1) && (r.text(0, 0) != o_.host || r.text(0, 1) != o_.installation))
      report_.notes.push_back("plant " + o_.plant + " was last read from " + r.text(0, 0) + ":" + r.text(0, 1) +
                              ", now from " + o_.host + ":" + o_.installation +
                              "; two installations under one name mix their orders");
    if (o_.full) return;
    for (int i = 0; i < 2; ++i)
      if (!r.isNull(0, 2 + i)) tables_[i].stored = blocksOf(r.text(0, 2 + i));
  }

  // Reads every record once in blocks: its hash, its key's hash, the
  // block's hash. The keys of records in blocks that changed since the last
  // complete pass are made for the comparison.
  void scan(PlantTable& p) {
    xbase::Table& t = p.table();
    const size_t len = static_cast<size_t>(t.recordLen());
    uint32_t n = t.recCount();
    p.keyHash.assign(n, 0);
    p.recHash.assign(n, 0);
    std::vector<uint32_t> blank;
    std::string buf;
    for (uint32_t first = 1; first <= n; first += kBlock) {
      uint32_t cnt = std::min(kBlock, n - first + 1);
      buf.resize(cnt * len);
      const uint32_t got = static_cast<uint32_t>(
          t.file().readAt(static_cast<uint64_t>(t.headerLen()) + (first - 1) * static_cast<uint64_t>(len), buf.data(),
                          buf.size()) /
          len);
      if (got < cnt) {  // the file is shorter than it was a moment ago
        cnt = got;
        n = first - 1 + got;
      }
      uint64_t folded = cnt;
      for (uint32_t i = 0; i < cnt; ++i) {
        std::string_view rec(buf.data() + i * len, len);
        const uint32_t r = first + i;
        p.recHash[r - 1] = recordHash(p.mirror, rec);
        p.keyHash[r - 1] = keyHash(p.mirror, rec);
        folded = foldHash(folded, p.recHash[r - 1]);
      }
      const size_t b = p.blocks.size();
      p.blocks.push_back(folded);
      if (b < p.stored.size() && p.stored[b] == folded) continue;
      for (uint32_t i = 0; i < cnt; ++i) {
        const uint32_t r = first + i;
        if (p.keyHash[r - 1])
          p.keys[r] = recordKey(p.mirror, std::string_view(buf.data() + i * len, len));
        else
          blank.push_back(r);
      }
    }
    p.count = n;
    p.keyHash.resize(n);
    p.recHash.resize(n);
    p.unsure.assign(p.blocks.size(), false);
    p.counts->read = n;
    // A record being appended is blank until its writer fills it in and
    // lets go of its lock: look again under the lock.
    std::string rec(len, ' ');
    long held = 0;
    for (uint32_t r : blank) {
      if (!lockWithin(t, r, o_.lockWaitSeconds)) {
        ++report_.deferred, ++held;
        p.distrust(r);
        continue;
      }
      t.file().readAt(static_cast<uint64_t>(t.headerLen()) + (r - 1) * static_cast<uint64_t>(len), rec.data(), len);
      t.unlockRecord(r);
      if (const uint64_t h = keyHash(p.mirror, rec)) {
        p.keyHash[r - 1] = h;
        p.recHash[r - 1] = recordHash(p.mirror, rec);
        p.keys[r] = recordKey(p.mirror, rec);
        p.distrust(r);  // its block was hashed blank
      }
    }
    // Records without a key, and keys held by more than one record.
    std::vector<uint64_t> sorted;
    sorted.reserve(n);
    for (uint64_t h : p.keyHash)
      if (h) sorted.push_back(h);
    report_.withoutKey += static_cast<long>(n - sorted.size()) - held;
    std::sort(sorted.begin(), sorted.end());
    long dups = 0;
    for (size_t i = 1; i < sorted.size(); ++i) dups += sorted[i] == sorted[i - 1];
    report_.duplicates += dups;
    p.distinct = static_cast<long>(sorted.size()) - dups;
  }

  // One record per key looked at: the one not marked deleted, else the
  // first in the file (the record the program finds under the key). Other
  // records of the same key count even when their blocks did not change.
  std::vector<std::pair<uint32_t, std::string>> choose(PlantTable& p) {
    std::vector<uint64_t> wanted;
    wanted.reserve(p.keys.size());
    for (const auto& [r, key] : p.keys) wanted.push_back(p.keyHash[r - 1]);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const bool all = wanted.size() == p.count;
    std::vector<std::pair<uint64_t, uint32_t>> members;  // key hash, record
    for (uint32_t r = 1; r <= p.count; ++r) {
      const uint64_t h = p.keyHash[r - 1];
      if (h && (all || std::binary_search(wanted.begin(), wanted.end(), h))) members.push_back({h, r});
    }
    std::sort(members.begin(), members.end());
    std::vector<std::pair<uint32_t, std::string>> chosen;
    chosen.reserve(members.size());
    xbase::Table& t = p.table();
    const size_t len = static_cast<size_t>(t.recordLen());
    std::string rec(len, ' ');
    auto deleted = [&](uint32_t r) {
      char mark = ' ';
      t.file().readAt(static_cast<uint64_t>(t.headerLen()) + (r - 1) * static_cast<uint64_t>(len), &mark, 1);
      return mark == '*';
    };
    for (size_t i = 0; i < members.size();) {
      size_t j = i;
      while (j < members.size() && members[j].first == members[i].first) ++j;
      if (j - i == 1) {
        auto it = p.keys.find(members[i].second);
        chosen.emplace_back(members[i].second, std::move(it->second));
        i = j;
        continue;
      }
      // Several records: by their keys' texts (equal hashes, as good as
      // always the same key), in file order.
      std::vector<std::pair<std::string, uint32_t>> group;
      for (size_t k = i; k < j; ++k) {
        const uint32_t r = members[k].second;
        auto it = p.keys.find(r);
        if (it == p.keys.end()) {
          t.file().readAt(static_cast<uint64_t>(t.headerLen()) + (r - 1) * static_cast<uint64_t>(len), rec.data(),
                          len);
          group.emplace_back(recordKey(p.mirror, rec), r);
        } else {
          group.emplace_back(std::move(it->second), r);
        }
      }
      std::stable_sort(group.begin(), group.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t a = 0; a < group.size();) {
        size_t b = a, pick = a;
        bool pickLive = !deleted(group[a].second);
        for (; b < group.size() && group[b].first == group[a].first; ++b)
          if (!pickLive && !deleted(group[b].second)) pick = b, pickLive = true;
        chosen.emplace_back(group[pick].second, std::move(group[pick].first));
        a = b;
      }
      i = j;
    }
    p.keys.clear();
    return chosen;
  }

  // The chosen records against the rows: new, changed or the same.
  void compare(PlantTable& p, std::vector<std::pair<uint32_t, std::string>> chosen, std::vector<Item>& work) {
    std::unordered_map<std::string, std::optional<int64_t>> stored;
    if (!o_.full) {
      if (chosen.size() > kLookupLimit || chosen.size() * 2 > p.count)
        stored = storedHashes(p.mirror);
      else if (!chosen.empty())
        stored = storedHashes(p.mirror, chosen);
    }
    long planned = 0;
    for (auto& [r, key] : chosen) {
      auto it = stored.find(key);
      ++planned;
      if (o_.full) {
        work.push_back({&p, r, std::move(key), Change::Changed});
      } else if (it == stored.end()) {
        work.push_back({&p, r, std::move(key), Change::New});
      } else if (!it->second || *it->second != static_cast<int64_t>(p.recHash[r - 1])) {
        work.push_back({&p, r, std::move(key), Change::Changed});
      } else {
        --planned;
      }
    }
    // Every other key, also those of the blocks that did not change.
    p.counts->unchanged = std::max(0L, p.distinct - planned);
  }

  // The key and hash of this plant's rows in a mirror table: all of them,
  // or those of the orders of `chosen`.
  std::unordered_map<std::string, std::optional<int64_t>> storedHashes(
      const Mirror& m, const std::vector<std::pair<uint32_t, std::string>>& chosen = {}) {
    std::string keys;
    for (int k : m.key) keys += identifier(m.columns[static_cast<size_t>(k)].name) + ", ";
    std::unordered_map<std::string, std::optional<int64_t>> stored;
    std::string where = identifier(kPlantColumn) + " = " + conn_->literal(o_.plant);
    if (!chosen.empty()) {
      // The order keys as an array constant: each element quoted, its quotes
      // and backslashes escaped.
      std::vector<std::string_view> orders;
      for (const auto& [r, key] : chosen) orders.push_back(orderKey(key));
      std::sort(orders.begin(), orders.end());
      orders.erase(std::unique(orders.begin(), orders.end()), orders.end());
      std::string array = "{";
      for (std::string_view o : orders) {
        if (array.size() > 1) array += ',';
        array += '"';
        for (char c : pg::copyUnescaped(o)) {
          if (c == '"' || c == '\\') array += '\\';
          array += c;
        }
        array += '"';
      }
      array += '}';
      where += " AND " + identifier(m.columns[static_cast<size_t>(m.key[0])].name) + " = ANY (" +
               conn_->literal(array) + "::text[])";
    }
    conn_->copyOut("COPY (SELECT " + keys + identifier(kHashColumn) + " FROM " + identifier(m.table) + " WHERE " +
                       where + ") TO STDOUT",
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

  void start() {
    conn_->exec(
        "INSERT INTO sync_state (plant, host, installation, run_started, run_finished, orders_read, batches_read, "
        "rows_planned, rows_done, rows_deferred) VALUES ($1, $2, $3, now(), NULL, $4, $5, $6, 0, 0) "
        "ON CONFLICT (plant) DO UPDATE SET host = EXCLUDED.host, installation = EXCLUDED.installation, "
        "run_started = EXCLUDED.run_started, run_finished = NULL, orders_read = EXCLUDED.orders_read, "
        "batches_read = EXCLUDED.batches_read, rows_planned = EXCLUDED.rows_planned, rows_done = 0, "
        "rows_deferred = 0",
        {o_.plant, o_.host, o_.installation, std::to_string(report_.orders.read),
         std::to_string(report_.batches.read), std::to_string(planned_)});
  }

  // Reads the records of [from, to) under their locks, a run of
  // neighbouring records at a time, and writes them in one transaction.
  void writeChunk(std::vector<Item>& work, size_t from, size_t to) {
    // COPY text per table: new rows go straight into the table, changed
    // ones through the staging table and an upsert.
    std::string data[2][2];
    long rows = 0;
    auto emit = [&](Item& item, std::string_view rec) {
      PlantTable& p = *item.table;
      if (recordKey(p.mirror, rec) != item.key) {
        // Its key changed since the scan (a batch renumbered by hand).
        ++report_.deferred;
        p.distrust(item.recno);
        return;
      }
      std::string& out = data[&p == &tables_[0] ? 0 : 1][item.change == Change::New ? 0 : 1];
      pg::appendCopyEscaped(out, o_.plant);
      for (const Column& c : p.mirror.columns) {
        out += '\t';
        if (!appendValue(out, rec, c)) ++report_.badValues;
      }
      out += recordDeleted(rec) ? "\tt\t" : "\tf\t";
      const uint64_t hash = recordHash(p.mirror, rec);
      out += std::to_string(static_cast<int64_t>(hash));
      out += '\n';
      // The block was hashed with what the scan saw.
      if (hash != p.recHash[item.recno - 1]) p.distrust(item.recno);
      ++(item.change == Change::New ? p.counts->inserted : p.counts->updated);
      ++rows;
    };
    std::vector<Item*> order;
    for (size_t i = from; i < to; ++i) order.push_back(&work[i]);
    std::sort(order.begin(), order.end(), [](const Item* a, const Item* b) {
      return a->table != b->table ? a->table < b->table : a->recno < b->recno;
    });
    std::string buf;
    for (size_t i = 0; i < order.size();) {
      PlantTable& p = *order[i]->table;
      xbase::Table& t = p.table();
      const size_t len = static_cast<size_t>(t.recordLen());
      size_t j = i + 1;
      while (j < order.size() && order[j]->table == &p && order[j]->recno == order[j - 1]->recno + 1 &&
             j - i < kBlock)
        ++j;
      const uint32_t first = order[i]->recno, cnt = static_cast<uint32_t>(j - i);
      const uint64_t at = static_cast<uint64_t>(t.headerLen()) + (first - 1) * static_cast<uint64_t>(len);
      buf.resize(cnt * len);
      // The locks of the whole run at once (the same bytes as each record's
      // lock); when one of them is held, record by record.
      if (t.file().lock(t.lockBase() + first, cnt, true)) {
        t.file().readAt(at, buf.data(), buf.size());
        t.file().unlock(t.lockBase() + first, cnt);
        for (uint32_t k = 0; k < cnt; ++k) emit(*order[i + k], std::string_view(buf.data() + k * len, len));
      } else {
        for (uint32_t k = 0; k < cnt; ++k) {
          Item& item = *order[i + k];
          if (!lockWithin(t, item.recno, o_.lockWaitSeconds)) {
            ++report_.deferred;
            p.distrust(item.recno);
            continue;
          }
          t.file().readAt(at + k * len, buf.data(), len);
          t.unlockRecord(item.recno);
          emit(item, std::string_view(buf.data(), len));
        }
      }
      i = j;
    }
    conn_->exec("BEGIN");
    if (from == 0) start();
    for (int i = 0; i < 2; ++i) {
      const Mirror& m = tables_[i].mirror;
      if (!data[i][0].empty())
        conn_->copyIn("COPY " + identifier(m.table) + " (" + columnList(m) + ") FROM STDIN", data[i][0]);
      if (!data[i][1].empty()) {
        if (!staged_[i]) {
          // Made in the transaction: gone again should it fail.
          conn_->exec("CREATE TEMP TABLE IF NOT EXISTS " + stageTable(m) + " (LIKE " + identifier(m.table) +
                      ") ON COMMIT DELETE ROWS");
          staged_[i] = true;
        }
        conn_->copyIn("COPY " + stageName(m) + " (" + columnList(m) + ") FROM STDIN", data[i][1]);
        conn_->exec(upsert_[static_cast<size_t>(i)]);
      }
    }
    conn_->exec("UPDATE sync_state SET rows_done = rows_done + $2, rows_deferred = $3 WHERE plant = $1",
                {o_.plant, std::to_string(rows), std::to_string(report_.deferred)});
    if (to == work.size()) finish();
    conn_->exec("COMMIT");
    ++report_.transactions;
    if (o_.afterCommit) o_.afterCommit(report_.transactions);
  }

  // The run's end, with the blocks as this pass saw them; a block with a
  // record left for the next run is kept as unknown, so that it is looked
  // at again.
  void finish() {
    std::vector<std::string> blocks;
    for (PlantTable& p : tables_) {
      for (size_t b = 0; b < p.blocks.size(); ++b)
        if (p.unsure[b]) p.blocks[b] = 0;
      blocks.push_back(blocksText(p.blocks));
    }
    conn_->exec(
        "UPDATE sync_state SET run_finished = now(), rows_deferred = $2, "
        "last_complete = CASE WHEN $2::bigint = 0 THEN run_started ELSE last_complete END, "
        "orders_blocks = $3::bytea, batches_blocks = $4::bytea WHERE plant = $1",
        {o_.plant, std::to_string(report_.deferred), blocks[0], blocks[1]});
  }

  store::TableStore& store_;
  const Settings& settings_;
  const SyncOptions& o_;
  std::unique_ptr<pg::Connection> conn_;
  PlantTable tables_[2];
  std::vector<std::string> upsert_;
  bool staged_[2] = {false, false};
  long planned_ = 0;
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
