#pragma once
// The group's view: a plant's orders (Data) and batch records (Detail)
// copied into a PostgreSQL database that every plant of the group feeds.
//
// Tables of the database (created when missing, widened when a plant's
// fields need more room):
//   orders   (plant, one column per Data field, deleted, sync_hash)
//            primary key (plant, indent)
//   batches  (plant, one column per Detail field, deleted, sync_hash)
//            primary key (plant, indent, batch)
//   sync_state (plant, where and when it was last read, the progress of
//            the current run)
//
// A run reads every record of the plant once, hashing the tables in blocks
// of records. sync_state keeps the block hashes of the last complete run, and
// each row the hash of the record it was copied from, so the plant's files
// need no change column: only the records of blocks that changed are
// compared with their rows, and new and changed ones are written, a group of
// whole orders (an order with its batches) per transaction, together with
// the run's progress in sync_state. Rows are never removed: a record the
// plant packs away or deletes by date range stays as it was; a record marked
// deleted has deleted = true, and false again when recalled. So a run can
// stop anywhere (killed, the server gone): what was committed is whole, and
// the next run finds what is still missing or different.
//
// The plant's tables are opened shared and every record that is copied is
// read under its record lock, as the plant program takes it, and released
// at once: batching goes on meanwhile, and nothing is written to the plant's
// files.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/settings.h"
#include "store/table_store.h"

namespace korvan::sync {

// How a run ended; the numbers are korvan-admin sync's exit statuses.
enum class Outcome {
  Done = 0,
  Failed = 1,             // the plant's tables, or the database refused the work
  Usage = 2,              // wrong arguments
  ServerUnreachable = 3,  // no connection, or it broke during the run
  Busy = 4,               // another run for the same plant holds the database
};

class SyncFailure : public std::runtime_error {
 public:
  SyncFailure(Outcome outcome, const std::string& message) : std::runtime_error(message), outcome(outcome) {}
  Outcome outcome;
};

struct SyncOptions {
  std::string connInfo;  // libpq connection string or URI, without a password
  std::string plant;     // the plant's name in the database (UTF-8), not empty
  // Where the plant was read, kept in sync_state for the office.
  std::string host, installation;
  bool full = false;     // write every record again, whatever the database holds
  int chunkRows = 10000; // about this many rows per transaction (whole orders)
  int openWaitSeconds = 30;  // a table held exclusively elsewhere (packing)
  int lockWaitSeconds = 60;  // a record held by another station
  // Called after each committed transaction with its number (1, 2, ...).
  std::function<void(int)> afterCommit;
};

struct TableCounts {
  long read = 0;       // records in the plant's table
  long inserted = 0;   // rows new to the database
  long updated = 0;    // rows written again (changed, deleted, recalled)
  long unchanged = 0;
};

struct SyncReport {
  TableCounts orders, batches;
  long withoutKey = 0;  // records with a blank order key: not copied
  long duplicates = 0;  // records whose key another record has: one per key is copied
  long badValues = 0;   // values that were no value of their field's type: NULL
  long deferred = 0;    // records held or changed while being read: the next run copies them
  int transactions = 0;
  std::vector<std::string> notes;  // for the operator, one line each
};

// Why a connection string cannot be used (it does not parse, or it holds a
// password), or empty when it can. The text repeats no part of the string.
std::string connInfoProblem(const std::string& connInfo);

// One run for the plant whose settings are `settings` (its data directory
// CDRV2, relative to the current directory). Tables are opened through
// `store` and closed again. Throws SyncFailure; a fault of the table engine
// is thrown as korvan::Error.
SyncReport runSync(store::TableStore& store, const Settings& settings, const SyncOptions& options);

}  // namespace korvan::sync
