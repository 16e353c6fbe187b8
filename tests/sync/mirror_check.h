#pragma once
// What the group's database holds of one plant, compared with the plant's
// files record by record.
#include <libpq-fe.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sync/pg.h"
#include "sync/plant.h"

namespace korvan::test {

// Rows of one plant in a mirror table, by key as the sync writes keys.
inline std::map<std::string, Expected::Row> mirrored(const std::string& conn, const std::string& table,
                                                     const std::string& plant) {
  PGconn* c = PQconnectdb(conn.c_str());
  const bool batches = table == "batches";
  std::string q = std::string("SELECT indent, ") + (batches ? "batch" : "''") +
                  ", sync_hash, deleted, coalesce(qty, 0)::float8 FROM " + table + " WHERE plant = $1";
  const char* params[] = {plant.c_str()};
  PGresult* r = PQexecParams(c, q.c_str(), 1, nullptr, params, nullptr, nullptr, 0);
  std::map<std::string, Expected::Row> rows;
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
  for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i) {
    std::string key;
    sync::pg::appendCopyEscaped(key, PQgetvalue(r, i, 0));
    if (batches) {
      key += '\t';
      sync::pg::appendCopyEscaped(key, PQgetvalue(r, i, 1));
    }
    rows[key] = {static_cast<uint64_t>(std::stoll(PQgetvalue(r, i, 2))), PQgetvalue(r, i, 3)[0] == 't',
                 std::stod(PQgetvalue(r, i, 4))};
  }
  PQclear(r);
  PQfinish(c);
  return rows;
}

// Every row of the plant in the database was copied from the record its
// key names now (same hash, same deletion mark). When `complete`, every
// record is there and the counts and sums of quantities of the records not
// marked deleted agree. Returns the keys the database holds beyond the
// plant's (records the plant purged). `dir` holds the plant's Data and
// Detail, ending with '/'.
inline std::vector<std::string> expectMirror(const std::string& conn, const std::string& dir,
                                             const std::string& plant, bool complete = true) {
  std::vector<std::string> extra;
  struct T {
    const char *dbf, *table;
    std::vector<std::string> keys;
  } tables[] = {{"Data.DBF", "orders", {"INDENT"}}, {"Detail.DBF", "batches", {"INDENT", "BATCH"}}};
  for (const T& t : tables) {
    Expected e = expected(dir + t.dbf, t.table, t.keys);
    auto got = mirrored(conn, t.table, plant);
    long live = 0;
    double liveQty = 0;
    for (const auto& [key, row] : got) {
      auto it = e.rows.find(key);
      if (it == e.rows.end()) {
        extra.push_back(key);
        continue;
      }
      EXPECT_EQ(row.hash, it->second.hash) << t.table << " " << key;
      EXPECT_EQ(row.deleted, it->second.deleted) << t.table << " " << key;
      if (!row.deleted) ++live, liveQty += row.qty;
    }
    if (!complete) continue;
    for (const auto& [key, row] : e.rows) EXPECT_TRUE(got.count(key)) << t.table << " lacks " << key;
    EXPECT_EQ(live, e.live) << t.table;
    EXPECT_NEAR(liveQty, e.liveQty, 1e-6) << t.table;
  }
  return extra;
}

}  // namespace korvan::test
