#pragma once
// File maintenance of an installation: packing and re-indexing (FGINDEX),
// copies to the backup directory (FGBACKUP, BACKLOOP), deleting orders and
// batch details by date range (FGDELETE, DELLOOP) and reading copies back
// (FGRESTORE, RESTLOOP). The screens' models live here without Qt; the
// program's dialogs and korvan-admin drive the same classes.
//
// Every step works on the configured (Windows-form) directories CDRV1 (code
// tables), CDRV2 (orders and details) and CDRV3 (backups), mapped to this
// system's paths where a file is touched. Each table or file is handled on its
// own: a missing or busy one gives its message and the job goes on.
#include <chrono>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"
#include "store/table_store.h"

namespace korvan::admin {

using Date = std::chrono::year_month_day;

// What a job shows besides its message boxes: the interface sounds, the
// short beep after each re-indexed table, the wait window and the status
// line. The defaults show nothing (the command-line tool).
class MaintenanceFeedback {
 public:
  virtual ~MaintenanceFeedback() = default;
  virtual void sound(int n) { (void)n; }
  virtual void beep() {}  // 800 Hz for one tick (1/18.2 s)
  // The wait window shows `text` under `title` until waitDone().
  virtual void wait(const std::string& text, const std::string& title) { (void)text, (void)title; }
  virtual void waitDone() {}
  virtual void status(const std::string& text) { (void)text; }
};

struct Maintenance {
  store::TableStore& store;
  Dialogs& dialogs;
  const Settings& settings;
  MaintenanceFeedback& feedback;
  // How long a table held elsewhere is waited for.
  int openWaitSeconds = 5;
};

// The kinds of copy BACKLOOP makes.
enum class CopyKind { OrdersByRange, DetailsByRange, WholeFile };

// One maintained table: its name (upper case, as the messages show it), the
// configured directory it lives in, its index file and key.
struct MaintainedTable {
  std::string name;       // "DATA", "COMPANY"...
  std::string directory;  // configured form (CDRV1 or CDRV2)
  std::string index;      // as the store names it when it builds one ("data")
  std::string keyExpr;
};

// DATA, DETAIL, COMPANY, FORMULA, SUBCON, TRUCKDT, EMPLOYEE, REPLIST.
std::vector<MaintainedTable> maintainedTables(const Settings& s);
// The six code tables (the last six of the list above).
std::vector<MaintainedTable> codeTables(const Settings& s);

// yyyymmdd, as DTOS writes a date and as an order key begins.
std::string dtos(Date d);

// The backup directory as this system's path, ending with '/'. When it
// cannot be reached from here (a drive letter, as the defaults' floppy
// drive, or a network share), says so in Thai with the configured path under
// `caption` and gives an empty text.
std::string backupDirectory(Maintenance& m, const std::string& caption);

// What would stop a maintenance part way on the table file `configuredFile`
// (configured form, with extension): a header that does not read, or a last
// record cut short (a write that was interrupted, a full disk). A Thai
// message naming the file; empty when the table is sound, absent or held
// exclusively elsewhere (the steps report those). Jobs look at every table
// they will change before they change any.
std::string tableDamage(const std::string& configuredFile);

// What keeps the backup table `backupName` (without extension, in CDRV3)
// from being read back into the live DATA or DETAIL table: a file that does
// not read, is cut short or has a damaged deletion mark, a live field it
// lacks or holds with another type, a value the live field cannot hold as
// the same value (an impossible date, a number too wide or with more
// decimals, text too long or with control bytes). Thai lines; empty when none.
std::vector<std::string> backupProblems(Maintenance& m, const std::string& backupName, const MaintainedTable& table);

// Copy step: from `source` to `target` (configured Windows-form file names
// with extension). Orders and details by range hold the records of the range
// (both ends included) that are not marked deleted, in physical order.
// The copy is written under a name of its own and renamed when complete: a
// full disk leaves no partial file under the target's name (and an older
// target as it was). Returns true when the target was written.
bool BACKLOOP(Maintenance& m, const std::string& source, const std::string& target, CopyKind kind, Date from,
              Date to);

// Delete step for DATA or DETAIL: removes the records of the range and those
// marked deleted before (outside the range too) in one pack, all or nothing,
// and builds the index anew (Table::pack, WorkArea::packAndIndex). Returns
// true when the table was packed.
bool DELLOOP(Maintenance& m, const MaintainedTable& table, Date from, Date to);

// Merge step: the backup table `backupName` (without extension, in CDRV3)
// into the live DATA or DETAIL table. Adds the records the live table lacks,
// revives those marked deleted, never overwrites one. Changes nothing when
// backupProblems() or tableDamage() find something. What is missing is
// decided by the live index, checked against the table first and built anew
// (with the table held exclusively) when it misses a key. Returns the number
// of records added and revived, or -1 when the step could not run.
int RESTLOOP(Maintenance& m, const std::string& backupName, const MaintainedTable& table);

// The texts the maintenance dialogs show.
struct MaintenanceTexts {
  static const std::string& indexTitle();          // " บำรุงรักษาแฟ้มข้อมูล"
  static const std::string& indexCaption();        // "ส่วนบำรุงรักษาแฟ้มข้อมูล"
  static const std::string& indexIdleStatus();     // "ส่วนบำรุงรักษาแฟ้ม"
  static const std::string& backupTitle();         // "  ทำสำเนาข้อมูลการทำงาน"
  static const std::string& backupCaption();       // "  ส่วนการทำสำเนาข้อมูล"
  static const std::string& deleteTitle();         // "  ส่วนการลบข้อมูล"
  static const std::string& restoreTitle();        // "  อ่านข้อมูลการทำงาน"
  static const std::string& restoreCaption();      // "  ส่วนการอ่านข้อมูลกลับ"
  static const std::string& done();                // "เสร็จสิ้นการทำงาน"
  static const std::string& workData();            // "ข้อมูลการทำงาน"
  static const std::string& inUse();               // "ถูกใช้งานอยู่"
};

// FGINDEX: seven boxes, all ticked at the start: orders and details, then
// the six code tables in the order of maintainedTables().
class IndexModel {
 public:
  explicit IndexModel(Maintenance& m);
  static constexpr int kBoxes = 7;
  std::vector<std::string> boxLabels() const;
  bool ticked[kBoxes] = {true, true, true, true, true, true, true};
  const std::string& statusLine() const { return status_; }
  // "เ&ริ่ม": packs and re-indexes each ticked table. Returns the names of
  // the tables done.
  std::vector<std::string> start();
  // One table: the missing or busy message, or pack and a new index; the beep
  // in every case. True when it was rebuilt.
  bool maintain(const MaintainedTable& t);

 private:
  Maintenance& m_;
  std::string status_;
};

// A backup name: up to 7 characters, upper case, without "." and not empty.
// Returns the name as used (upper case, without trailing blanks), or an
// empty text when it is refused.
std::string checkBackupName(const std::string& typed);

// FGBACKUP with 1: dates preset to today, a backup name.
class BackupModel {
 public:
  BackupModel(Maintenance& m, Date today) : from(today), to(today), m_(m) {}
  Date from, to;
  std::string name;
  bool nameValid() const { return !checkBackupName(name).empty(); }
  // "&ตกลง": the orders and the details to CDRV3 as name+"1"/name+"2".
  // False (nothing done) while the name is refused or the backup directory
  // cannot be reached.
  bool ok();

 private:
  Maintenance& m_;
};

// FGBACKUP with 2: the six code tables copied whole to CDRV3.
void backupCodeTables(Maintenance& m);

// FGDELETE: the first question, then the dates.
class DeleteModel {
 public:
  DeleteModel(Maintenance& m, Date today) : from(today), to(today), m_(m) {}
  // "คุณต้องการลบข้อมูล !": false ends the function.
  bool confirm();
  Date from, to;
  // "&ตกลง": the delete step for the orders, then for the details. Nothing
  // is done when either table is damaged (tableDamage()); the details are
  // left alone when the orders' step failed (a full disk).
  void ok();

 private:
  Maintenance& m_;
};

// FGRESTORE with 1: the backup name.
class RestoreModel {
 public:
  explicit RestoreModel(Maintenance& m) : m_(m) {}
  std::string name;
  bool nameValid() const { return !checkBackupName(name).empty(); }
  // "&ตกลง": merges name+"1" into the orders and name+"2" into the details.
  // Returns the records added and revived (false-y -1 when the name is refused
  // or the backup directory cannot be reached).
  int ok();

 private:
  Maintenance& m_;
};

// FGRESTORE with 2: the six code tables copied back from CDRV3, each only
// when the live table can be opened exclusively, each index built anew.
void restoreCodeTables(Maintenance& m);

}  // namespace korvan::admin
