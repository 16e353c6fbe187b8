#pragma once
// Work areas: an open table under an alias with its indexes, a record pointer,
// BOF/EOF/FOUND, the controlling index and relations to child areas.
//
// Usage:
//   Workspace ws;
//   WorkArea* a = ws.open(dir + "DATA.DBF", "Data", /*exclusive=*/false);
//   a->addIndex(dir + "DATA.NTX");          // first index controls the order
//   a->seek("20240131");                    // prefix seek on the controlling index
//   while (!a->eof()) { ... a->table().text(f) ...; a->skip(); }
//   a->lockRecord(); a->table().setText(f, "X"); a->commit(); a->unlockAll();
// Table and index files are found without regard to case (findFileNoCase).
// Changing a record keeps every open index right when the record is written
// (commit, a move, unlock or close write a changed record first).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/db/dbf.h"
#include "xbase/db/key.h"
#include "xbase/db/ntx.h"
#include "xbase/error.h"

namespace korvan::xbase {

struct OpenIndex {
  std::unique_ptr<Ntx> ntx;
  std::unique_ptr<KeyFunction> key;  // null when the expression cannot be evaluated
  std::unique_ptr<Condition> cond;   // FOR condition; null when none or not evaluable
  bool maintainable = true;          // false: the index opens read-only
};

class WorkArea {
 public:
  // nullptr when the share mode is refused (held exclusively elsewhere, or we
  // ask for exclusive while others have it open).
  static std::unique_ptr<WorkArea> open(const std::string& path, const std::string& alias, bool exclusive,
                                        bool readOnly = false);
  ~WorkArea();

  const std::string& alias() const { return alias_; }
  Table& table() { return *table_; }
  const Table& table() const { return *table_; }
  bool exclusive() const { return !table_->shared(); }

  // Indexes. addIndex opens an existing file; createIndex builds it from every
  // record (sorted bulk build) and opens it. The first index opened controls
  // the order until setOrder() says otherwise (0 = record order).
  OpenIndex& addIndex(const std::string& path);
  OpenIndex& createIndex(const std::string& path, const std::string& keyExpr);
  void closeIndexes();
  void setOrder(int n);
  int order() const { return order_; }
  int indexCount() const { return static_cast<int>(indexes_.size()); }
  OpenIndex& index(int n) { return indexes_.at(static_cast<size_t>(n - 1)); }
  // Rebuilds every open index from the records.
  void reindex();
  // Compares index n with the table: the tree sound and in order, each
  // record's key present exactly once (or absent when its FOR condition is
  // false), no key without its record. Returns the problems, empty when none.
  // On a shared table a finding counts only when it is still there a moment
  // later (another station may be between a record and its key).
  std::vector<std::string> checkIndex(int n);

  // Navigation (each move writes a changed record first and moves related children).
  void goTo(uint32_t r);
  void goTop();
  void goBottom();
  void skip(long n = 1);
  // Seek on the controlling index: the value's bytes compare as a prefix of
  // the key. Returns FOUND().
  bool seek(std::string_view value, bool soft = false);
  bool seekNumber(double value, bool soft = false);
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  bool found() const { return found_; }
  uint32_t recno() const { return table_->recno(); }
  uint32_t recCount() const { return table_->recCount(); }
  bool deleted() const { return table_->deleted(); }
  // Re-reads the current record from disk (another station may have changed it).
  void refresh();

  // Changes.
  bool lockRecord();                // the current record; false when held elsewhere
  bool lockFile();
  // A blank record (or `image`, a whole record written in the same write),
  // current and locked; 0 when refused.
  uint32_t append(bool wait, std::string_view image = {});
  void commit();                    // writes the record and keeps the indexes right
  void deleteRecord();              // mark (needs the lock in shared mode)
  void recall();
  void unlockAll();                 // writes a changed record, releases every lock
  void pack();                      // exclusive: remove deleted records, rebuild indexes
  // Exclusive: removes the records marked deleted and those `drop` chooses,
  // and writes the index file `ntxPath` on `keyExpr` anew; it becomes the
  // only open index. Crash order: the packed table and its index are written
  // beside the table and synced, the old index file is removed, the packed
  // table takes the table's name, then its index the index's. Stopped at any
  // moment the table is as it was or packed, and its index right or missing
  // (the next opening builds a missing index). A key that cannot be computed,
  // a table that does not read whole or a full disk change nothing.
  void packAndIndex(const std::string& ntxPath, const std::string& keyExpr,
                    const std::function<bool(const Table&)>& drop = {});

  // Relations: whenever this area moves, `child` is positioned by seeking the
  // key `expr` gives for this area's record in the child's controlling index
  // (past the end when nothing matches).
  void setRelation(WorkArea& child, std::unique_ptr<KeyFunction> expr);
  void setRelation(WorkArea& child, const std::string& expr);
  void clearRelations() { relations_.clear(); }
  // While off, moves leave the related children where they are (a search
  // that reads only this table); on again, the children follow the current
  // record at once.
  void followRelations(bool on);

 private:
  WorkArea() = default;
  void load(uint32_t r);
  void loadFromIndex(bool positioned);
  void moved();
  void syncCursor();
  void buildIndex(const std::string& path, const NtxHeader& h, OpenIndex& ix);
  void prepareIndex(OpenIndex& ix);
  std::vector<std::string> checkIndexOnce(int n);

  std::string alias_;
  std::unique_ptr<Table> table_;
  std::vector<OpenIndex> indexes_;
  int order_ = 0;
  bool bof_ = false, eof_ = true, found_ = false;
  bool cursorSynced_ = false;
  bool newRecord_ = false;     // appended, not yet in the indexes
  bool commitFailed_ = false;  // the last commit of this record stopped part way
  std::string original_;       // the record as read, for finding changed keys
  struct Relation {
    WorkArea* child;
    std::unique_ptr<KeyFunction> expr;
  };
  std::vector<Relation> relations_;
  bool followRelations_ = true;
  friend class Workspace;
};

// The set of work areas of one program: select by alias (without regard to
// case) or number, open and close.
class Workspace {
 public:
  ~Workspace();
  // Opens into the selected area when free, else a free one; selects it.
  // nullptr when the share mode is refused. Throws for an alias in use.
  WorkArea* open(const std::string& path, const std::string& alias, bool exclusive, bool readOnly = false);
  WorkArea* find(std::string_view alias) const;
  bool select(std::string_view alias);
  void selectArea(int n);  // 1-based; an empty area can be selected
  int selectedArea() const { return selected_; }
  WorkArea* current() const;
  WorkArea* area(int n) const;             // 1-based; nullptr when empty
  int areaOf(std::string_view alias) const;  // its area number, 0 when not open
  // Changes whenever a table is opened or closed in any area (expressions
  // re-resolve their field names then).
  std::uint64_t layoutVersion() const { return layoutVersion_; }
  void close(std::string_view alias);
  void closeCurrent();
  // Closes every area, writing changed records first. Returns the error of
  // each final write that failed (empty when all were saved): an area is
  // closed all the same, its change may be lost.
  std::vector<ErrorRecord> closeAll();
  void unlockAll();  // every lock on every open table

 private:
  void layoutChanged();
  std::vector<std::unique_ptr<WorkArea>> areas_;  // index = area number - 1
  int selected_ = 1;
  std::uint64_t layoutVersion_ = 0;
};

}  // namespace korvan::xbase
