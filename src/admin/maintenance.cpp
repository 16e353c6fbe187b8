#include "admin/maintenance.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "app/paths.h"
#include "store/layouts.h"
#include "xbase/db/errors.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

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

// A file written whole under a name of its own beside `path` and synced,
// then given the name in one rename: a full disk or a crash never leaves a
// partial file under the final name, and an older file of that name stays
// until the new one is complete. `write` fills the file at the given path.
void writeThenRename(const std::string& path, const std::function<void(const std::string&)>& write) {
  const std::string temp = path + xbase::Table::kPackSuffix;
  try {
    write(temp);
    xbase::OsFile f;
    if (!f.open(temp, true, xbase::OsFile::Share::Exclusive))
      xbase::throwDb(xbase::kEgOpen, 1001, "File is in use", temp, 32);
    if (xbase::fileExistsNoCase(path)) f.copyOwnerAndMode(path);
    f.syncAll();
    f.renameTo(path);
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
}

void writeWholeThenRename(const std::string& path, const std::string& bytes) {
  writeThenRename(path, [&](const std::string& temp) {
    xbase::OsFile f;
    f.create(temp);
    f.writeAt(0, bytes.data(), bytes.size());
  });
}

// The table's index written anew beside it and put in place in one rename
// (the table is held exclusively): an index half written is never under
// the index's name. It becomes the area's only index.
void rebuildIndexOnly(WorkArea& a, const MaintainedTable& t) {
  const std::string ntx = local(t.directory + t.index + ".NTX");
  a.closeIndexes();
  writeThenRename(ntx, [&](const std::string& temp) {
    a.createIndex(temp, t.keyExpr);
    a.closeIndexes();
  });
  a.addIndex(ntx);
}

// The words of an engine error for a message: its description and file.
std::string describe(const Error& e) {
  std::string s = e.record().description;
  if (!e.record().fileName.empty()) s += " (" + e.record().fileName + ")";
  if (e.record().osCode) s += " [" + std::string(std::strerror(e.record().osCode)) + "]";
  return s;
}

const std::string& unchanged() { return TH("ยังไม่ได้เปลี่ยนแปลงข้อมูลใด"); }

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

// Bytes of a value for a message: control bytes written out as \xNN.
std::string shown(std::string_view raw) {
  std::string out;
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool plainNumber(std::string_view raw) {
  std::string v = rtrimmed(raw);
  size_t i = v.find_first_not_of(' ');
  if (i == std::string::npos) return true;  // blank reads 0
  if (v[i] == '-') ++i;
  bool digits = false, point = false;
  for (; i < v.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(v[i]))) digits = true;
    else if (v[i] == '.' && !point) point = true;
    else return false;
  }
  return digits;
}

bool realDate(std::string_view v) {
  if (v == "        ") return true;
  if (v.size() != 8 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  auto part = [&](size_t at, size_t len) { return std::stoi(std::string(v.substr(at, len))); };
  const Date date{std::chrono::year{part(0, 4)}, std::chrono::month{static_cast<unsigned>(part(4, 2))},
                  std::chrono::day{static_cast<unsigned>(part(6, 2))}};
  return part(0, 4) >= 1 && date.ok();
}

// Why the value `raw` of a copy's field cannot go into the live field `to`
// as the same value; empty when it can.
std::string valueProblem(const xbase::FieldDef& to, std::string_view raw) {
  switch (to.type) {
    case 'C':
      if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return TH("มีอักขระควบคุม \"") + shown(raw) + "\"";
      if (rtrimmed(raw).size() > static_cast<size_t>(to.width))
        return TH("ข้อความยาวเกิน ") + std::to_string(to.width) + TH(" ตัวอักษร");
      return {};
    case 'N': {
      if (!plainNumber(raw)) return "\"" + shown(raw) + TH("\" ไม่ใช่ตัวเลข");
      const double v = xbase::parseNumber(raw);
      const std::string fitted = xbase::formatNumber(v, to.width, to.decimals);
      const std::string value = trimmed(raw);
      if (fitted.find('*') != std::string::npos)
        return TH("ค่า ") + value + TH(" เกินความกว้าง ") + std::to_string(to.width) + "," + std::to_string(to.decimals);
      if (std::fabs(xbase::parseNumber(fitted) - v) > 1e-9 * std::max(1.0, std::fabs(v)))
        return TH("ค่า ") + value + TH(" มีทศนิยมเกิน ") + std::to_string(to.decimals) + TH(" ตำแหน่ง");
      return {};
    }
    case 'D':
      if (!realDate(raw)) return TH("วันที่ \"") + shown(raw) + TH("\" ไม่มีอยู่จริง");
      return {};
    case 'L':
      if (raw.size() != 1 || !std::strchr(" ?TtFfYyNn", raw[0]) || raw[0] == 0)
        return TH("ค่าตรรกะ \"") + shown(raw) + TH("\" ไม่ถูกต้อง");
      return {};
    default:
      return {};
  }
}

// What keeps the table file `copyPath` from being read into a table of the
// layout `live`: a file that does not read or is cut short, a live field missing
// or of another type (with `sameLayout`, any difference of the field list),
// a damaged deletion mark, a value the live field cannot hold. At most a
// dozen lines, in Thai.
std::vector<std::string> copyProblems(const std::string& copyPath, const std::vector<xbase::FieldDef>& live,
                                      bool sameLayout) {
  std::vector<std::string> out;
  size_t more = 0;
  auto add = [&](const std::string& what) {
    if (out.size() < 12) out.push_back(what);
    else ++more;
  };
  auto finish = [&] {
    if (more) out.push_back(TH("และอีก ") + std::to_string(more) + TH(" รายการ"));
    return out;
  };
  std::unique_ptr<xbase::Table> copy;
  try {
    copy = xbase::Table::open(copyPath, xbase::Table::Mode::ReadOnly);
  } catch (const Error& e) {
    return {TH("อ่านแฟ้มไม่ได้: ") + describe(e)};
  }
  if (!copy) return {TH("แฟ้มถูกใช้งานอยู่")};
  if (uint64_t stray = copy->strayBytes())
    add(TH("แฟ้มถูกตัดกลางระเบียน (เกินมา ") + std::to_string(stray) + TH(" ไบต์)"));
  // Copies are written whole with their count; a count above the records
  // means records were lost on the way (a count below is a header that
  // lagged a shared append, and loses nothing).
  if (copy->headerCount() > copy->recCount())
    add(TH("แฟ้มไม่ครบ: หัวแฟ้มระบุ ") + std::to_string(copy->headerCount()) + TH(" ระเบียน แต่มีเพียง ") +
        std::to_string(copy->recCount()));
  std::vector<std::pair<int, int>> pairs;  // live field, copy field
  for (int f = 0; f < static_cast<int>(live.size()); ++f) {
    const xbase::FieldDef& lf = live[static_cast<size_t>(f)];
    const int cf = copy->fieldIndex(lf.name);
    if (cf < 0) {
      add(TH("ไม่มีเขตข้อมูล ") + lf.name);
      continue;
    }
    const xbase::Field& c = copy->field(cf);
    if (c.type != lf.type) {
      add(TH("เขตข้อมูล ") + lf.name + TH(" เป็นชนิด ") + c.type + TH(" แต่ในแฟ้มข้อมูลเป็นชนิด ") + lf.type);
      continue;
    }
    if (sameLayout && (c.width != lf.width || c.decimals != lf.decimals || cf != f))
      add(TH("เขตข้อมูล ") + lf.name + TH(" มีขนาดหรือตำแหน่งต่างจากแฟ้มข้อมูล"));
    pairs.emplace_back(f, cf);
  }
  if (sameLayout && copy->fieldCount() != static_cast<int>(live.size())) add(TH("จำนวนเขตข้อมูลต่างจากแฟ้มข้อมูล"));
  if (!out.empty()) return finish();  // values of a foreign layout say nothing more
  copy->scan([&](uint32_t r) {
    const std::string at = TH("ระเบียน ") + std::to_string(r) + ": ";
    const char mark = copy->buffer()[0];
    if (mark != ' ' && mark != '*') {
      add(at + TH("เครื่องหมายลบไม่ถูกต้อง"));
      return;
    }
    if (mark == '*') return;  // never read back
    for (auto [lf, cf] : pairs) {
      const xbase::FieldDef& to = live[static_cast<size_t>(lf)];
      std::string why = valueProblem(to, copy->raw(cf));
      if (!why.empty()) add(at + TH("เขตข้อมูล ") + to.name + " " + why);
    }
  });
  return finish();
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += (s.empty() ? "" : "\n") + l;
  return s;
}

// Stops a job before it changes anything when one of the table files it
// will touch is damaged: one stop box naming every finding.
bool refuseDamaged(Maintenance& m, const std::vector<std::string>& configuredFiles, const std::string& caption) {
  std::vector<std::string> found;
  for (const std::string& f : configuredFiles)
    if (std::string d = tableDamage(f); !d.empty()) found.push_back(d);
  if (found.empty()) return false;
  found.push_back(unchanged());
  m.dialogs.stop(joinLines(found), caption);
  return true;
}

}  // namespace

std::vector<MaintainedTable> maintainedTables(const Settings& s) {
  std::vector<MaintainedTable> out;
  for (const char* name : {"Data", "Detail", "Company", "Formula", "Subcon", "TruckDt", "Employee", "Replist"}) {
    const store::TableLayout* l = store::findLayout(name);
    out.push_back({upperCase(l->name), l->dir == store::Dir::Exe ? s.CDRV2 : s.CDRV1, l->index, upperCase(l->keyExpr)});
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

std::string tableDamage(const std::string& configuredFile) {
  const std::string path = local(configuredFile);
  if (path.empty() || !xbase::fileExistsNoCase(path)) return {};
  try {
    std::unique_ptr<xbase::Table> t = xbase::Table::open(path, xbase::Table::Mode::ReadOnly);
    if (!t) return {};
    if (uint64_t stray = t->strayBytes())
      return TH("แฟ้ม ") + configuredFile + TH(" มีระเบียนสุดท้ายไม่ครบ (เกินมา ") + std::to_string(stray) +
             TH(" ไบต์ จากการบันทึกที่ถูกขัดจังหวะ)");
  } catch (const Error& e) {
    return TH("แฟ้ม ") + configuredFile + TH(" เสียหาย: ") + describe(e);
  }
  return {};
}

std::vector<std::string> backupProblems(Maintenance& m, const std::string& backupName, const MaintainedTable& table) {
  const std::string live = local(table.directory + table.name + ".DBF");
  std::unique_ptr<xbase::Table> lt;
  try {
    lt = xbase::Table::open(live, xbase::Table::Mode::ReadOnly);
  } catch (const Error& e) {
    return {TH("แฟ้ม ") + table.directory + table.name + TH(".DBF เสียหาย: ") + describe(e)};
  }
  if (!lt) return {};  // held exclusively elsewhere: the merge step says so
  return copyProblems(local(m.settings.CDRV3 + backupName + ".DBF"),
                      std::vector<xbase::FieldDef>(lt->fields().begin(), lt->fields().end()), false);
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
  auto failed = [&](const Error& e) {
    m.store.closeAll();
    m.dialogs.stop(TH("เขียนแฟ้ม ") + target + TH(" ไม่สำเร็จ: ") + describe(e) + "\n" +
                       (exists(target) ? TH("แฟ้มเดิมยังอยู่ครบ") : TH("ไม่มีแฟ้มสำเนาที่เขียนไม่ครบเหลืออยู่")),
                   caption);
    return false;
  };
  if (kind == CopyKind::WholeFile) {
    try {
      writeWholeThenRename(targetPath, readWhole(local(source)));
    } catch (const Error& e) {
      return failed(e);
    }
    return true;
  }
  if (!m.store.NET_USE(withoutExtension(source), false, m.openWaitSeconds, "BACKSRC")) {
    m.dialogs.info(TH("ไม่สามารถเปิดแฟ้ม ") + source + TH(" ได้"), caption);
    return false;
  }
  WorkArea* src = m.store.current();
  xbase::Table& st = src->table();
  std::vector<xbase::FieldDef> fields(st.fields().begin(), st.fields().end());
  try {
    writeThenRename(targetPath, [&](const std::string& temp) {
      xbase::Table::create(temp, fields);
      std::unique_ptr<xbase::Table> out = xbase::Table::open(temp, xbase::Table::Mode::Exclusive);
      if (!out) xbase::throwDb(xbase::kEgOpen, 1001, "Open error", temp, 32);
      const RangeField rf = rangeField(st);
      const std::string lo = dtos(from), hi = dtos(to);
      st.scan([&](uint32_t) {
        if (!st.deleted() && inRange(st, rf, lo, hi)) out->appendBlank(true, st.buffer());
      });
    });
  } catch (const Error& e) {
    return failed(e);
  }
  m.store.closeAll();
  return true;
}

namespace {

enum class Step { Done, Skipped, Failed };

Step deleteStep(Maintenance& m, const MaintainedTable& table, Date from, Date to) {
  const std::string& caption = T::deleteTitle();
  if (!m.dialogs.yesNo(TH("ลบข้อมูล") + T::workData() +
                           TH(" (ระเบียนที่ทำเครื่องหมายลบไว้ก่อนแล้ว แม้อยู่นอกช่วงวันที่ จะถูกลบออกถาวรด้วย)"),
                       TH("  คุณยืนยันการสั่งลบข้อมูล !")))
    return Step::Skipped;
  m.store.closeAll();
  const std::string file = table.directory + table.name;
  if (!exists(file + ".DBF") || !m.store.NET_USE(file, true, m.openWaitSeconds, table.name)) {
    m.dialogs.info(TH("ไม่สามารถเปิดแฟ้ม ") + file + ".DBF" + TH(" ได้"), caption);
    return Step::Skipped;
  }
  WorkArea* a = m.store.current();
  const RangeField rf = rangeField(a->table());
  const std::string lo = dtos(from), hi = dtos(to);
  // The records of the range go with those marked before in one pack: the
  // table is never left with the range marked but not packed. The index
  // follows at once, so that the installation is sound however the table is
  // opened next.
  try {
    a->packAndIndex(local(table.directory + table.index + ".NTX"), table.keyExpr,
                    [&](const xbase::Table& t) { return inRange(t, rf, lo, hi); });
  } catch (const Error& e) {
    m.store.closeAll();
    m.dialogs.stop(TH("ลบข้อมูลในแฟ้ม ") + file + TH(".DBF ไม่สำเร็จ: ") + describe(e) + "\n" + unchanged(), caption);
    return Step::Failed;
  }
  m.store.closeAll();
  return Step::Done;
}

}  // namespace

bool DELLOOP(Maintenance& m, const MaintainedTable& table, Date from, Date to) {
  return deleteStep(m, table, from, to) == Step::Done;
}

namespace {

// The live record a backup record becomes: every field of the live table
// from the backup field of the same name (values checked beforehand).
std::string liveImage(const xbase::Table& live, const xbase::Table& backup,
                      const std::vector<std::pair<int, int>>& pairs) {
  std::string image(static_cast<size_t>(live.recordLen()), ' ');
  for (auto [lf, bf] : pairs) {
    const xbase::Field& l = live.field(lf);
    const xbase::Field& b = backup.field(bf);
    std::string v;
    if (l.type == 'N' && (l.width != b.width || l.decimals != b.decimals))
      v = xbase::formatNumber(backup.number(bf), l.width, l.decimals);
    else
      v = backup.text(bf);
    v.resize(static_cast<size_t>(l.width), ' ');
    image.replace(static_cast<size_t>(l.offset), v.size(), v);
  }
  return image;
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
  const std::string liveFile = table.directory + table.name;
  m.store.closeAll();
  if (!exists(backupFile + ".DBF") || !exists(liveFile + ".DBF")) {
    m.dialogs.info(TH("ไม่พบแฟ้ม ") + backupName, TH("  ส่วนการอ่านแฟ้นสำเนาข้อมูล"));
    return -1;
  }
  // Nothing is changed for a copy that is cut short or foreign, or a live
  // table that would stop part way.
  std::vector<std::string> refused = backupProblems(m, backupName, table);
  if (!refused.empty()) {
    refused.insert(refused.begin(), TH("ไม่อ่านแฟ้มสำเนา ") + backupName + TH(".DBF กลับ:"));
    refused.push_back(unchanged());
    m.dialogs.stop(joinLines(refused), T::restoreCaption());
    return -1;
  }
  if (refuseDamaged(m, {liveFile + ".DBF"}, T::restoreCaption())) return -1;
  const std::string liveAlias = table.name;
  if (!m.store.OPEN(table.directory, table.name, table.keyExpr, false, table.name, table.index, liveAlias))
    return -1;
  // What is missing is decided by the index: it must hold every record's key
  // (a record written by an interrupted read-back whose key was not would be
  // added again). An index that does not is built anew, which needs the table
  // to ourselves.
  if (!m.store.workspace().find(liveAlias)->checkIndex(1).empty()) {
    m.store.closeAll();
    if (!m.store.NET_USE(liveFile, true, m.openWaitSeconds, liveAlias)) {
      m.dialogs.stop(TH("ดัชนีของแฟ้ม ") + table.name + TH(" ไม่ตรงกับข้อมูล และแฟ้มถูกใช้งานอยู่ ") +
                         TH("ให้บำรุงรักษาแฟ้มข้อมูลเมื่อไม่มีผู้ใช้งาน แล้วอ่านข้อมูลกลับอีกครั้ง") + "\n" + unchanged(),
                     T::restoreCaption());
      return -1;
    }
    try {
      rebuildIndexOnly(*m.store.current(), table);
    } catch (const Error& e) {
      m.store.closeAll();
      m.dialogs.stop(TH("สร้างดัชนีของแฟ้ม ") + table.name + TH(" ใหม่ไม่สำเร็จ: ") + describe(e), T::restoreCaption());
      return -1;
    }
  }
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
      // Written whole in the append: a read-back stopped right after it
      // leaves the record complete (its key is then found missing by the
      // check above), never a blank one.
      if (!m.store.ADD_REC(0, liveImage(lt, bt, pairs))) break;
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
    try {
      m_.store.current()->packAndIndex(local(t.directory + t.index + ".NTX"), t.keyExpr);
      rebuilt = true;
    } catch (const Error& e) {
      m_.dialogs.warning(TH("แฟ้ม ") + t.name + TH(".DBF: ") + describe(e) + "\n" + unchanged(), T::indexCaption());
    }
    m_.store.closeAll();
  }
  m_.feedback.beep();
  return rebuilt;
}

std::vector<std::string> IndexModel::start() {
  std::vector<std::string> done;
  std::vector<MaintainedTable> tables = maintainedTables(m_.settings);
  auto ticked = [&](size_t i) { return this->ticked[i < 2 ? 0 : i - 1]; };
  std::vector<std::string> files;
  for (size_t i = 0; i < tables.size(); ++i)
    if (ticked(i)) files.push_back(tables[i].directory + tables[i].name + ".DBF");
  m_.store.closeAll();
  if (refuseDamaged(m_, files, T::indexCaption())) return done;
  for (size_t i = 0; i < tables.size(); ++i) {
    if (!ticked(i)) continue;
    if (maintain(tables[i])) done.push_back(tables[i].name);
  }
  m_.store.closeAll();
  return done;
}

std::string checkBackupName(const std::string& typed) {
  const std::string name = upperCase(trimRight(typed));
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
    BACKLOOP(m, tables[i].directory + tables[i].name + ".DBF", m.settings.CDRV3 + lowerCase(tables[i].name) + ".dbf",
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
  m_.store.closeAll();
  // Both tables are looked at before either changes: a job that stopped at
  // the second would leave orders deleted whose batches stay.
  if (!refuseDamaged(m_, {tables[0].directory + tables[0].name + ".DBF", tables[1].directory + tables[1].name + ".DBF"},
                     T::deleteTitle())) {
    for (int i = 0; i < 2; ++i) {
      m_.feedback.wait(T::workData(), TH("  ส่วนลบข้อมูลการทำงาน"));
      const Step step = deleteStep(m_, tables[i], from, to);
      m_.feedback.waitDone();
      // Orders whose deletion failed keep their batches: an order is
      // re-totalled from its batches.
      if (step == Step::Failed) break;
    }
  }
  m_.dialogs.info(T::done(), T::deleteTitle());
}

int RestoreModel::ok() {
  const std::string name = checkBackupName(this->name);
  if (name.empty()) return -1;
  if (backupDirectory(m_, T::restoreCaption()).empty()) return -1;
  const std::vector<MaintainedTable> tables = maintainedTables(m_.settings);
  m_.store.closeAll();
  // Both copies and both live tables are looked at before anything changes:
  // orders read back without their batches (or the reverse) would be half a
  // read-back. A missing copy is left to its own step's message.
  std::vector<std::string> refused;
  for (int i = 0; i < 2; ++i) {
    const std::string backupName = name + std::to_string(i + 1);
    if (!exists(m_.settings.CDRV3 + backupName + ".DBF") || !exists(tables[i].directory + tables[i].name + ".DBF"))
      continue;
    std::vector<std::string> p = backupProblems(m_, backupName, tables[i]);
    if (!p.empty()) {
      refused.push_back(TH("ไม่อ่านแฟ้มสำเนา ") + backupName + TH(".DBF กลับ:"));
      refused.insert(refused.end(), p.begin(), p.end());
    }
    if (std::string d = tableDamage(tables[i].directory + tables[i].name + ".DBF"); !d.empty()) refused.push_back(d);
  }
  int changed = 0;
  if (!refused.empty()) {
    refused.push_back(unchanged());
    m_.dialogs.stop(joinLines(refused), T::restoreCaption());
    changed = -1;
  } else {
    for (int i = 0; i < 2; ++i) {
      m_.feedback.wait(T::workData(), TH("  ส่วนอ่านข้อมูลการทำงาน"));
      changed += std::max(0, RESTLOOP(m_, name + std::to_string(i + 1), tables[i]));
      m_.feedback.waitDone();
    }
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
    const std::string source = m.settings.CDRV3 + lowerCase(t.name) + ".dbf";
    const std::string live = t.directory + t.name;
    m.store.closeAll();
    // The copy replaces the table whole: it must be a whole table of the
    // same layout as the live one (a copy of the table), never a partial or
    // foreign file.
    std::vector<std::string> refused;
    if (exists(source)) {
      std::vector<xbase::FieldDef> layout = store::findLayout(t.name)->fields;
      try {
        if (exists(live + ".DBF"))
          if (auto model = xbase::Table::open(local(live + ".DBF"), xbase::Table::Mode::ReadOnly))
            layout.assign(model->fields().begin(), model->fields().end());
      } catch (const Error&) {
        // A damaged live table is what a read-back mends: the copy is judged
        // against the table's layout of a new installation instead.
      }
      refused = copyProblems(local(source), layout, true);
    }
    if (!exists(source)) {
      m.dialogs.info(TH("ไม่พบแฟ้ม ") + source, T::backupCaption());
    } else if (!refused.empty()) {
      refused.insert(refused.begin(), TH("ไม่อ่านแฟ้มสำเนา ") + source + TH(" กลับ:"));
      refused.push_back(unchanged());
      m.dialogs.stop(joinLines(refused), T::restoreCaption());
    } else if (exists(live + ".DBF")) {
      m.feedback.sound(8);
      if (m.dialogs.yesNo(TH("เขียนทับแฟ้ม ") + live + ".DBF ?", T::backupCaption())) {
        // Other computers may have the table open: it is replaced only while
        // we hold it exclusively (in one rename, all or nothing), and its
        // index is built anew so that it matches the records read back.
        if (!m.store.NET_USE(live, true, m.openWaitSeconds, t.name)) {
          m.dialogs.warning(t.name + T::inUse(), T::restoreCaption());
        } else {
          try {
            m.store.current()->table().replaceWith(readWhole(local(source)));
            rebuildIndexOnly(*m.store.current(), t);
          } catch (const Error& e) {
            m.dialogs.stop(TH("อ่านแฟ้ม ") + source + TH(" กลับไม่สำเร็จ: ") + describe(e), T::restoreCaption());
          }
          m.store.closeAll();
        }
      }
    } else {
      try {
        writeWholeThenRename(local(live + ".DBF"), readWhole(local(source)));
        // Another computer may have opened the new table meanwhile: its
        // index is then left for the next reindex, and the operator told.
        if (m.store.NET_USE(live, true, m.openWaitSeconds, t.name))
          rebuildIndexOnly(*m.store.current(), t);
        else
          m.dialogs.warning(t.name + T::inUse(), T::restoreCaption());
      } catch (const Error& e) {
        m.dialogs.stop(TH("อ่านแฟ้ม ") + source + TH(" กลับไม่สำเร็จ: ") + describe(e), T::restoreCaption());
      }
      m.store.closeAll();
    }
    m.feedback.waitDone();
  }
  m.dialogs.info(T::done(), T::restoreCaption());
}

}  // namespace korvan::admin
