#pragma once
// How a plant table becomes a table of the group's database: one column per
// field, named as the field in lower case, with a matching type, and how each
// record's values are written in COPY's text format.
//
//   C (and anything else) -> text, trailing blanks dropped, code page 874
//                            read as UTF-8
//   N, F                  -> numeric(width + decimals, decimals): any text the
//                            field can hold fits, also one written without
//                            its decimals; blank reads 0, as in the program
//   D                     -> date; blank or impossible dates are NULL
//   L                     -> boolean; blank or '?' is NULL
//
// A value the field cannot hold as its type (asterisks of an overflow,
// letters in a number, 30 February) is NULL and counted, never guessed.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/db/dbf.h"

namespace korvan::sync {

// A plant table that cannot be mirrored (no key field, a field whose name
// the mirror needs for itself).
class LayoutProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Column {
  std::string name;  // lower case (UTF-8)
  int field = 0;     // the field's number in the table
  int offset = 0;    // where its bytes start in a record
  char type = 'C';
  int width = 0, decimals = 0;

  enum class Kind { Text, Number, Date, Logical };
  Kind kind() const;
  // "text", "numeric(11,2)", "date", "boolean".
  std::string sqlType() const;
  // Digits before and after the point a numeric column must hold.
  int integerDigits() const { return width; }
};

// The columns every mirror table has besides the plant's fields.
inline constexpr const char* kPlantColumn = "plant";
inline constexpr const char* kDeletedColumn = "deleted";
inline constexpr const char* kHashColumn = "sync_hash";

struct Mirror {
  std::string table;            // "orders", "batches"
  std::vector<Column> columns;  // in the plant table's field order
  std::vector<int> key;         // positions in `columns` of the key fields
  uint64_t layoutSeed = 0;      // hashes of records start from it (below)
};

// The mirror of plant table `t` under the name `table`, keyed by
// `keyFields` (upper case field names). Throws LayoutProblem.
Mirror mirrorOf(const xbase::Table& t, const std::string& table, const std::vector<std::string>& keyFields);

// A character field's value: trailing blanks (and NUL padding) dropped, a
// NUL inside read as a blank, code page 874 read as UTF-8.
std::string fieldText(std::string_view raw);

// The functions below take a record as stored (deletion mark first).
inline bool recordDeleted(std::string_view record) { return !record.empty() && record[0] == '*'; }

// Appends column c of `record` in COPY's text format (\N for NULL). False
// when the field held something that is not a value of its type: NULL was
// written.
bool appendValue(std::string& out, std::string_view record, const Column& c);

// The record's key as COPY writes it: the key fields' texts, escaped,
// joined by tabs. Empty when the first key field (the order key) is blank:
// such a record ties to no order.
std::string recordKey(const Mirror& m, std::string_view record);

// A hash of recordKey() without making it: equal keys give equal hashes.
// 0 exactly when the order key is blank.
uint64_t keyHash(const Mirror& m, std::string_view record);

// A 64-bit hash of a record as stored (deletion mark included), started
// from the mirror's seed: a change of any byte, of the plant table's
// layout or of how this program converts values gives another hash.
uint64_t recordHash(const Mirror& m, std::string_view record);

// Hashes of consecutive records folded into one, in their order.
uint64_t foldHash(uint64_t folded, uint64_t next);

}  // namespace korvan::sync
