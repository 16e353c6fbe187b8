#include "admin/maintenance.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/paths.h"
#include "store/layouts.h"
#include "xbase/db/errors.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

namespace korvan::admin {

namespace fs = std::filesystem;
using xbase::WorkArea;

const std::string& MaintenanceTexts::indexTitle() { return TH(" บำรุงรักษาแฟ้มข้อมูล"); }
const std::string& MaintenanceTexts::indexCaption() { return TH("ส่วนบำรุงรักษาแฟ้มข้อมูล"); }
const std::string& MaintenanceTexts::indexIdleStatus() { return TH("ส่วนบำรุงรักษาแฟ้ม"); }
const std::string& MaintenanceTexts::backupTitle() { return TH("  ทำสำเนาข้อมูลการทำงาน"); }
const std::string& MaintenanceTexts::backupCaption() { return TH("  ส่วนการทำสำเนาข้อมูล"); }
const std::string& MaintenanceTexts::deleteTitle() { return TH("  ส่วนการลบข้อมูล"); }
const std::string& MaintenanceTexts::restoreTitle() { return TH("  อ่านข้อมูลการทำงาน"); }
const std::string& MaintenanceTexts::restoreCaption() { return TH("  ส่วนการอ่านข้อมูลกลับ"); }
const std::string& MaintenanceTexts::done() { return TH("เสร็จสิ้นการทำงาน"); }
const std::string& MaintenanceTexts::workData() { return TH("ข้อมูลการทำงาน"); }
const std::string& MaintenanceTexts::inUse() { return TH("ถูกใช้งานอยู่"); }

namespace {

using T = MaintenanceTexts;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A configured file as this system's path, found without regard to case;
// empty when its directory cannot be reached from here.
std::string local(const std::string& configured) {
  std::optional<fs::path> p = mapWindowsPath(configured);
  return p ? xbase::findFileNoCase(p->string()) : std::string();
}

bool exists(const std::string& configured) {
  std::string p = local(configured);
  return !p.empty() && xbase::fileExistsNoCase(p);
}

// The file name without its ".DBF" (the store adds it again).
std::string withoutExtension(const std::string& file) {
  return file.size() > 4 && file[file.size() - 4] == '.' ? file.substr(0, file.size() - 4) : file;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) xbase::throwDb(xbase::kEgOpen, 1001, "Open error", path, errno);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes over `path` in place, so that a table we hold open exclusively
// stays held while its bytes are replaced.
void writeWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.flush();
  if (!out) xbase::throwDb(xbase::kEgWrite, 1011, "Write error", path, errno);
}

// The date a record of DATA or DETAIL is judged by: DOC_DATE of an order, the
// first 8 characters of INDENT of a batch detail.
struct RangeField {
  int field = -1;
  bool byIndent = false;
};

RangeField rangeField(const xbase::Table& t) {
  int f = t.fieldIndex("DOC_DATE");
  if (f >= 0) return {f, false};
  return {t.fieldIndex("INDENT"), true};
}

bool inRange(const xbase::Table& t, RangeField rf, const std::string& from, const std::string& to) {
  if (rf.field < 0) return false;
  std::string d = std::string(t.raw(rf.field).substr(0, 8));
  return d >= from && d <= to;
}

// Removes the index file and builds it anew on the packed table.
void rebuildIndex(WorkArea& a, const MaintainedTable& t) {
  std::string ntx = local(t.directory + t.index + ".NTX");
  std::error_code ec;
  if (xbase::fileExistsNoCase(ntx)) fs::remove(ntx, ec);
  a.createIndex(ntx, t.keyExpr);
}

std::string subName(const Settings& s) { return s.CSUBNAME; }

const std::string& codeTableText(int i, const Settings& s) {
  static thread_local std::string sub;
  switch (i) {
    case 0: return TH("ตารางรหัสบริษัท");
    case 1: return TH("ตารางรหัสสูตรผสม");
    case 2: sub = TH("ตารางรหัส") + subName(s); return sub;
    case 3: return TH("ตารางรหัสทะเบียนรถ");
    case 4: return TH("ตารางรหัสพนักงาน");
    default: return TH("ตารางรหัสรายงาน");
  }
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<MaintainedTable> maintainedTables(const Settings& s) {
  std::vector<MaintainedTable> out;
  for (const char* name : {"Data", "Detail", "Company", "Formula", "Subcon", "TruckDt", "Employee", "Replist"}) {
    const store::TableLayout* l = store::findLayout(name);
    out.push_back({upper(l->name), l->dir == store::Dir::Exe ? s.CDRV2 : s.CDRV1, upper(l->index),
                   upper(l->keyExpr)});
  }
  return out;
}

std::vector<MaintainedTable> codeTables(const Settings& s) {
  std::vector<MaintainedTable> all = maintainedTables(s);
  return {all.begin() + 2, all.end()};
}

std::string dtos(Date d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

std::string backupDirectory(Maintenance& m, const std::string& caption) {
  const std::string& dir = m.settings.CDRV3;
  std::optional<fs::path> p = mapWindowsPath(dir.empty() ? ".\\" : dir);
  if (!p) {
    if (dir.size() >= 2 && dir[1] == ':' && std::isalpha(static_cast<unsigned char>(dir[0])))
      m.dialogs.stop(TH("ไม่มีไดรฟ์ ") + dir.substr(0, 2) + TH(" ในเครื่องนี้ ไม่สามารถใช้ไดเรกทอรีสำเนา ") + dir,
                     caption);
    else
      m.dialogs.stop(TH("ไม่สามารถเข้าถึงไดเรกทอรีสำเนา ") + dir, caption);
    return {};
  }
  std::string out = p->string();
  if (out.empty()) out = "./";
  if (out.back() != '/') out += '/';
  std::error_code ec;
  if (!fs::is_directory(xbase::findFileNoCase(out), ec)) {
    m.dialogs.stop(TH("ไม่พบไดเรกทอรีสำเนา ") + dir, caption);
    return {};
  }
  return out;
}

bool BACKLOOP(Maintenance& m, const std::string& source, const std::string& target, CopyKind kind, Date from,
              Date to) {
  const std::string& caption = T::backupCaption();
  m.store.closeAll();
  if (!exists(source)) {
    m.dialogs.info(TH("ไม่พบแฟ้ม ") + source, caption);
    return false;
  }
  if (exists(target)) {
    m.feedback.sound(8);
    if (!m.dialogs.yesNo(TH("เขียนทับแฟ้ม ") + target + " ?", caption)) return false;
  }
  const std::string targetPath = local(target);
  if (kind == CopyKind::WholeFile) {
    writeWhole(targetPath, readWhole(local(source)));
    return true;
  }
  if (!m.store.NET_USE(withoutExtension(source), false, m.openWaitSeconds, "BACKSRC")) {
    m.dialogs.info(TH("ไม่สามารถเปิดแฟ้ม ") + source + TH(" ได้"), caption);
    return false;
  }
  WorkArea* src = m.store.current();
  xbase::Table& st = src->table();
  std::vector<xbase::FieldDef> fields(st.fields().begin(), st.fields().end());
  xbase::Table::create(targetPath, fields);
  {
    std::unique_ptr<xbase::Table> out = xbase::Table::open(targetPath, xbase::Table::Mode::Exclusive);
    if (!out) xbase::throwDb(xbase::kEgOpen, 1001, "Open error", targetPath, 32);
    const RangeField rf = rangeField(st);
    const std::string lo = dtos(from), hi = dtos(to);
    const uint32_t n = st.recCount();
    for (uint32_t r = 1; r <= n; ++r) {
      st.load(r);
      if (st.deleted() || !inRange(st, rf, lo, hi)) continue;
      out->appendBlank(true);
      for (int f = 0; f < st.fieldCount(); ++f) out->setRaw(f, st.raw(f));
      out->commit();
      out->unlockAll();
    }
  }
  m.store.closeAll();
  return true;
}

bool DELLOOP(Maintenance& m, const MaintainedTable& table, Date from, Date to) {
  const std::string& caption = T::deleteTitle();
  if (!m.dialogs.yesNo(TH("ลบข้อมูล") + T::workData() +
                           TH(" (ระเบียนที่ทำเครื่องหมายลบไว้ก่อนแล้ว แม้อยู่นอกช่วงวันที่ จะถูกลบออกถาวรด้วย)"),
                       TH("  คุณยืนยันการสั่งลบข้อมูล !")))
    return false;
  m.store.closeAll();
  const std::string file = table.directory + table.name;
  if (!exists(file + ".DBF") || !m.store.NET_USE(file, true, m.openWaitSeconds, table.name)) {
    m.dialogs.info(TH("ไม่สามารถเปิดแฟ้ม ") + file + ".DBF" + TH(" ได้"), caption);
    return false;
  }
  WorkArea* a = m.store.current();
  xbase::Table& t = a->table();
  const RangeField rf = rangeField(t);
  const std::string lo = dtos(from), hi = dtos(to);
  const uint32_t n = t.recCount();
  for (uint32_t r = 1; r <= n; ++r) {
    t.load(r);
    if (!t.deleted() && inRange(t, rf, lo, hi)) {
      t.setDeleted(true);
      t.commit();
    }
  }
  t.pack();
  // The index follows at once, so that the installation is sound however
  // the table is opened next.
  rebuildIndex(*a, table);
  m.store.closeAll();
  return true;
}

namespace {

// A field of the backup record as the live field of the same name holds it.
void copyField(xbase::Table& live, int lf, const xbase::Table& backup, int bf) {
  const xbase::Field& l = live.field(lf);
  const xbase::Field& b = backup.field(bf);
  if (l.type == b.type && l.width == b.width && l.decimals == b.decimals) {
    live.setRaw(lf, backup.raw(bf));
  } else if (l.type == 'N' && b.type == 'N') {
    live.setRaw(lf, xbase::formatNumber(backup.number(bf), l.width, l.decimals));
  } else {
    live.setRaw(lf, backup.raw(bf));
  }
}

// The live table's key of a backup record: orders by date, time and order
// key; details by order key and batch; each part at the live field's width.
std::string liveKey(const xbase::Table& live, const xbase::Table& backup, bool orders) {
  std::string key;
  auto part = [&](const char* name) {
    int lf = live.fieldIndex(name), bf = backup.fieldIndex(name);
    const size_t w = lf >= 0 ? static_cast<size_t>(live.field(lf).width) : 0;
    std::string v = bf >= 0 ? backup.text(bf) : std::string();
    v.resize(w, ' ');
    key += v;
  };
  if (orders) {
    part("DOC_DATE");
    part("DOC_TIME");
    part("INDENT");
  } else {
    part("INDENT");
    part("BATCH");
  }
  return key;
}

}  // namespace

int RESTLOOP(Maintenance& m, const std::string& backupName, const MaintainedTable& table) {
  const std::string backupFile = m.settings.CDRV3 + backupName;
  m.store.closeAll();
  if (!exists(backupFile + ".DBF") || !exists(table.directory + table.name + ".DBF")) {
    m.dialogs.info(TH("ไม่พบแฟ้ม ") + backupName, TH("  ส่วนการอ่านแฟ้นสำเนาข้อมูล"));
    return -1;
  }
  const std::string liveAlias = table.name;
  if (!m.store.OPEN(table.directory, table.name, table.keyExpr, false, table.name, table.index, liveAlias))
    return -1;
  if (!m.store.NET_USE(backupFile, false, m.openWaitSeconds, "BACKUP")) {
    m.dialogs.info(TH("ไม่สามารถเปิดแฟ้ม ") + backupName + TH(" ได้"), TH("  ส่วนการอ่านข้อมูล"));
    m.store.closeAll();
    return -1;
  }
  WorkArea* backup = m.store.workspace().find("BACKUP");
  WorkArea* live = m.store.workspace().find(liveAlias);
  xbase::Table& bt = backup->table();
  xbase::Table& lt = live->table();
  const bool orders = table.name == "DATA";
  std::vector<std::pair<int, int>> pairs;  // live field, backup field of the same name
  for (int f = 0; f < lt.fieldCount(); ++f) {
    int b = bt.fieldIndex(lt.field(f).name);
    if (b >= 0) pairs.emplace_back(f, b);
  }
  int changed = 0;
  const uint32_t n = bt.recCount();
  for (uint32_t r = 1; r <= n; ++r) {
    bt.load(r);
    if (bt.deleted()) continue;
    m.store.select(liveAlias);
    // The operator may give up a record another station holds: the merge of
    // this table stops there, and reading the copy back again adds the rest
    // (it never adds a record twice).
    if (!live->seek(liveKey(lt, bt, orders))) {
      if (!m.store.ADD_REC(0)) break;
      for (auto [lf, bf] : pairs) copyField(lt, lf, bt, bf);
      live->commit();
      m.store.unlockAll();
      ++changed;
    } else if (live->deleted()) {
      if (!m.store.REC_LOCK(0)) break;
      live->recall();
      live->commit();
      m.store.unlockAll();
      ++changed;
    }
  }
  m.store.closeAll();
  return changed;
}

IndexModel::IndexModel(Maintenance& m) : m_(m), status_(T::indexIdleStatus()) {}

std::vector<std::string> IndexModel::boxLabels() const {
  return {TH("ข้อมูลบันทึกการทำงาน"), TH("ข้อมูลตารางรหัสบริษัท"),  TH("ข้อมูลตารางรหัสสูตรผสม"),
          TH("ข้อมูลตารางรหัส") + m_.settings.CSUBNAME, TH("ข้อมูลตารางรหัสรถบรรทุก"), TH("ข้อมูลตารางรหัสพนักงาน"),
          TH("ข้อมูลตารางรหัสรายงาน")};
}

bool IndexModel::maintain(const MaintainedTable& t) {
  status_ = TH("แฟ้ม ") + t.name + ".DBF";
  m_.feedback.status(status_);
  m_.store.closeAll();
  bool rebuilt = false;
  const std::string file = t.directory + t.name;
  if (!exists(file + ".DBF")) {
    m_.dialogs.warning(TH("ไม่พบแฟ้ม") + t.name, T::indexCaption());
  } else if (!m_.store.NET_USE(file, true, m_.openWaitSeconds, t.name)) {
    m_.dialogs.warning(t.name + T::inUse(), T::indexCaption());
  } else {
    WorkArea* a = m_.store.current();
    a->table().pack();
    rebuildIndex(*a, t);
    m_.store.closeAll();
    rebuilt = true;
  }
  m_.feedback.beep();
  return rebuilt;
}

std::vector<std::string> IndexModel::start() {
  std::vector<std::string> done;
  std::vector<MaintainedTable> tables = maintainedTables(m_.settings);
  for (size_t i = 0; i < tables.size(); ++i) {
    const int box = i < 2 ? 0 : static_cast<int>(i) - 1;
    if (!ticked[box]) continue;
    if (maintain(tables[i])) done.push_back(tables[i].name);
  }
  m_.store.closeAll();
  return done;
}

std::string checkBackupName(const std::string& typed) {
  std::string name = upper(typed);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty() || name.size() > 7 || name.find('.') != std::string::npos) return {};
  return name;
}

bool BackupModel::ok() {
  const std::string name = checkBackupName(this->name);
  if (name.empty()) return false;
  if (backupDirectory(m_, T::backupCaption()).empty()) return false;
  const std::vector<MaintainedTable> tables = maintainedTables(m_.settings);
  const CopyKind kinds[] = {CopyKind::OrdersByRange, CopyKind::DetailsByRange};
  for (int i = 0; i < 2; ++i) {
    m_.feedback.wait(T::workData(), TH("  ส่วนทำสำเนาข้อมูลการทำงาน"));
    BACKLOOP(m_, tables[i].directory + tables[i].name + ".DBF",
             m_.settings.CDRV3 + name + std::to_string(i + 1) + ".dbf", kinds[i], from, to);
    m_.feedback.waitDone();
  }
  m_.dialogs.info(T::done(), T::backupCaption());
  return true;
}

void backupCodeTables(Maintenance& m) {
  if (backupDirectory(m, T::backupCaption()).empty()) return;
  std::vector<MaintainedTable> tables = codeTables(m.settings);
  for (size_t i = 0; i < tables.size(); ++i) {
    m.feedback.wait(codeTableText(static_cast<int>(i), m.settings), TH("  ส่วนทำสำเนาข้อมูลตารางรหัส"));
    BACKLOOP(m, tables[i].directory + tables[i].name + ".DBF", m.settings.CDRV3 + lower(tables[i].name) + ".dbf",
             CopyKind::WholeFile, {}, {});
    m.feedback.waitDone();
  }
  m.dialogs.info(T::done(), T::backupCaption());
}

bool DeleteModel::confirm() {
  m_.feedback.sound(8);
  return m_.dialogs.yesNo(TH("คุณต้องการลบข้อมูล !"), TH("  ส่วนสั่งลบข้อมูล"));
}

void DeleteModel::ok() {
  const std::vector<MaintainedTable> tables = maintainedTables(m_.settings);
  for (int i = 0; i < 2; ++i) {
    m_.feedback.wait(T::workData(), TH("  ส่วนลบข้อมูลการทำงาน"));
    DELLOOP(m_, tables[i], from, to);
    m_.feedback.waitDone();
  }
  m_.dialogs.info(T::done(), T::deleteTitle());
}

int RestoreModel::ok() {
  const std::string name = checkBackupName(this->name);
  if (name.empty()) return -1;
  if (backupDirectory(m_, T::restoreCaption()).empty()) return -1;
  const std::vector<MaintainedTable> tables = maintainedTables(m_.settings);
  int changed = 0;
  for (int i = 0; i < 2; ++i) {
    m_.feedback.wait(T::workData(), TH("  ส่วนอ่านข้อมูลการทำงาน"));
    changed += std::max(0, RESTLOOP(m_, name + std::to_string(i + 1), tables[i]));
    m_.feedback.waitDone();
  }
  m_.dialogs.info(T::done(), T::restoreCaption());
  return changed;
}

void restoreCodeTables(Maintenance& m) {
  if (backupDirectory(m, T::restoreCaption()).empty()) return;
  const std::vector<MaintainedTable> tables = codeTables(m.settings);
  for (size_t i = 0; i < tables.size(); ++i) {
    const MaintainedTable& t = tables[i];
    m.feedback.wait(codeTableText(static_cast<int>(i), m.settings), TH("  ส่วนอ่านข้อมูลตารางรหัส"));
    const std::string source = m.settings.CDRV3 + lower(t.name) + ".dbf";
    const std::string live = t.directory + t.name;
    m.store.closeAll();
    if (!exists(source)) {
      m.dialogs.info(TH("ไม่พบแฟ้ม ") + source, T::backupCaption());
    } else if (exists(live + ".DBF")) {
      m.feedback.sound(8);
      if (m.dialogs.yesNo(TH("เขียนทับแฟ้ม ") + live + ".DBF ?", T::backupCaption())) {
        // Other computers may have the table open: it is replaced only while
        // we hold it exclusively, and its index is built anew after the copy
        // so that it matches the records read back.
        if (!m.store.NET_USE(live, true, m.openWaitSeconds, t.name)) {
          m.dialogs.warning(t.name + T::inUse(), T::restoreCaption());
        } else {
          writeWhole(m.store.current()->table().path(), readWhole(local(source)));
          m.store.closeAll();
          if (m.store.NET_USE(live, true, m.openWaitSeconds, t.name))
            rebuildIndex(*m.store.current(), t);
          else
            m.dialogs.warning(t.name + T::inUse(), T::restoreCaption());
          m.store.closeAll();
        }
      }
    } else {
      writeWhole(local(live + ".DBF"), readWhole(local(source)));
      if (m.store.NET_USE(live, true, m.openWaitSeconds, t.name)) rebuildIndex(*m.store.current(), t);
      m.store.closeAll();
    }
    m.feedback.waitDone();
  }
  m.dialogs.info(T::done(), T::restoreCaption());
}

}  // namespace korvan::admin
