#pragma once
// A dBase III / Clipper table (.dbf): header, field descriptors, records, the
// deletion mark, shared appends and the Clipper byte-range lock scheme.
//
// Sharing rules this class keeps:
//  - the record count follows the file size (another station may have appended);
//  - a record is read from disk every time it is loaded, never cached across moves;
//  - a shared table is changed only under a lock of the record or of the table;
//  - an append holds the header lock while it computes the new record number,
//    writes the blank record and rewrites the header.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/db/os_file.h"

namespace korvan::xbase {

struct FieldDef {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';   // C N D L M
  int width = 0;
  int decimals = 0;
};

struct Field : FieldDef {
  int offset = 0;  // within the record; byte 0 of a record is the deletion mark
};

// Clipper lock scheme: every lock lies far beyond the data.
constexpr uint64_t kLockBase = 1000000000ULL;
constexpr uint64_t kFileLockStart = kLockBase + 1;
constexpr uint64_t kFileLockLen = 1000000000ULL;
// The extended scheme another runtime uses; its indexes carry type bit 0x10.
constexpr uint64_t kExtLockBase = 4000000000ULL;
constexpr uint64_t kExtFileLockLen = 294967295ULL;

class Table {
 public:
  enum class Mode { Shared, Exclusive, ReadOnly };

  // Opens an existing table (path as found on disk). Returns nullptr when a
  // conflicting open elsewhere refuses the share mode. Throws korvan::Error for
  // a missing, unreadable or damaged file.
  static std::unique_ptr<Table> open(const std::string& path, Mode mode);
  // Creates a new empty table (code-page mark 0x7C) and closes it.
  static void create(const std::string& path, const std::vector<FieldDef>& fields);
  // Throws when a layout cannot be stored (bad name, type or width).
  static void validateLayout(const std::vector<FieldDef>& fields, const std::string& path);

  ~Table();

  const std::string& path() const { return file_.path(); }
  Mode mode() const { return mode_; }
  bool shared() const { return mode_ != Mode::Exclusive; }
  bool readOnly() const { return mode_ == Mode::ReadOnly || !file_.writable(); }

  uint8_t version() const { return version_; }
  uint8_t languageDriver() const { return langDriver_; }
  int headerLen() const { return headerLen_; }
  int recordLen() const { return recordLen_; }
  int lastUpdateYear() const { return year_; }
  int lastUpdateMonth() const { return month_; }
  int lastUpdateDay() const { return day_; }
  uint32_t headerCount() const { return headerCount_; }
  uint64_t fileSize() const { return file_.size(); }

  int fieldCount() const { return static_cast<int>(fields_.size()); }
  const Field& field(int i) const { return fields_.at(static_cast<size_t>(i)); }
  const std::vector<Field>& fields() const { return fields_; }
  int fieldIndex(std::string_view name) const;  // -1 when absent; case-insensitive

  // Record count from the file size (the header may lag other stations).
  uint32_t recCount() const;
  // Bytes after the last whole record other than an end mark (a record cut
  // short, or a wrong record length): 0 when the table reads whole.
  uint64_t strayBytes() const;

  // Loads record r into the buffer; r outside 1..recCount() gives a blank
  // buffer positioned at recCount()+1 (the phantom record past the end).
  void load(uint32_t r);
  // Loads every record in turn (reading the file in large blocks) and calls
  // fn with its number; the buffer holds the record during the call.
  void scan(const std::function<void(uint32_t)>& fn);
  uint32_t recno() const { return recno_; }
  bool atPhantom() const { return phantom_; }
  const std::string& buffer() const { return buf_; }

  bool deleted() const { return buf_[0] == '*'; }
  std::string_view raw(int f) const;
  std::string text(int f) const { return std::string(raw(f)); }  // padded bytes
  double number(int f) const;                                   // blank reads 0
  bool isBlank(int f) const;
  std::string dateText(int f) const { return text(f); }  // YYYYMMDD or 8 spaces
  bool logical(int f) const;                             // blank / '?' read false
  bool logicalSet(int f) const;

  // Changes to the buffer; written by commit(). A shared table must hold the
  // record's lock or the table lock.
  void setRaw(int f, std::string_view bytes);  // padded or cut to the width
  void setText(int f, std::string_view s) { setRaw(f, s); }
  void setNumber(int f, double v);  // throws when it does not fit the width
  void setDate(int f, std::string_view yyyymmdd);
  void setLogical(int f, bool v);
  void setDeleted(bool d);
  bool dirty() const { return dirty_; }
  void commit();  // writes the buffer when dirty
  void discard() { dirty_ = false; }
  // Exchanges the record buffer (same length) to evaluate keys of another image.
  void swapBuffer(std::string& other) { buf_.swap(other); }

  // Appends a blank record and loads it; the record stays locked. Returns 0
  // (nothing written) when the header or the new record's lock is held
  // elsewhere and wait is false. With an image (a whole record, deletion mark
  // first), the record is written with those bytes in the same write, so
  // that a writer dying next leaves no blank record behind.
  uint32_t appendBlank(bool wait, std::string_view image = {});

  // What a pack does besides removing the records marked deleted.
  struct PackSteps {
    // True: the record in the buffer goes too.
    std::function<bool()> drop;
    // Each kept record (in the buffer) with its number after the pack.
    std::function<void(uint32_t)> kept;
    // Runs when the packed file is on the disk beside the table, just before
    // it takes the table's place. A throw leaves the table as it was.
    std::function<void()> beforeReplace;
  };
  // Exclusive only: removes deleted records physically, all or nothing. The
  // kept records go to a new file beside the table (the table's name +
  // kPackSuffix), which is synced and then takes the table's name in one
  // rename while it is held exclusively: a crash leaves the table as it was
  // or packed. Refuses a table that does not read whole (strayBytes()):
  // nothing is cut that was not read.
  void pack(const PackSteps& steps = {});
  // Exclusive only: the table's file becomes `bytes` (a whole table) in the
  // same way, all or nothing; the header is read again.
  void replaceWith(std::string_view bytes);
  static constexpr const char* kPackSuffix = ".$$$";
  // Exclusive only: removes every record.
  void zap();

  // Record, table and header locks at 4,000,000,000 instead of 1,000,000,000
  // (chosen when an index of the table is marked for that scheme).
  void setExtendedLocking(bool on);
  uint64_t lockBase() const { return lockBase_; }
  bool lockRecord(uint32_t r);
  bool unlockRecord(uint32_t r);
  bool lockFile();
  void unlockAll();
  bool recordLocked(uint32_t r) const;
  bool fileLocked() const;
  std::vector<uint32_t> lockedRecords() const { return lockedRecs_; }

  // Flush to disk (fdatasync).
  void sync() { file_.sync(); }
  OsFile& file() { return file_; }

 private:
  Table() = default;
  void readHeader();
  // Writes a new file beside the table through `write` and puts it in the
  // table's place (see pack()).
  void replaceFile(const std::function<void(OsFile&)>& write, const std::function<void()>& beforeReplace);
  uint64_t recordOffset(uint32_t r) const;  // where record r (1-based) starts
  void writeHeaderCount(uint32_t count);
  void requireWritable(const char* what) const;
  void requireLock() const;

  OsFile file_;
  Mode mode_ = Mode::Shared;
  uint8_t version_ = 3, langDriver_ = 0;
  int year_ = 0, month_ = 0, day_ = 0;
  uint32_t headerCount_ = 0;
  int headerLen_ = 0, recordLen_ = 0;
  std::vector<Field> fields_;
  std::string buf_;
  uint32_t recno_ = 0;
  bool phantom_ = true;
  bool dirty_ = false;
  bool fileLocked_ = false;
  uint64_t lockBase_ = kLockBase, fileLockStart_ = kFileLockStart, fileLockLen_ = kFileLockLen;
  std::vector<uint32_t> lockedRecs_;
};

// STR(value, width, decimals): right-aligned with leading spaces; '*' x width
// when it does not fit.
std::string formatNumber(double value, int width, int decimals);
// Numeric field text -> value (blank = 0).
double parseNumber(std::string_view text);
// Today's date as YYYYMMDD (wall clock).
std::string todayDtos();

}  // namespace korvan::xbase
