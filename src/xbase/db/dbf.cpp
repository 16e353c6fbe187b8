#include "xbase/db/le.h"
#include "xbase/db/dbf.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "xbase/db/errors.h"
#include "xbase/text/ascii.h"
#include "xbase/text/number.h"

namespace korvan::xbase {

namespace {

using le::get16;
using le::get32;
using le::put16;
using le::put32;

void todayYmd(int& y, int& m, int& d) {
  // Every append stamps the header: the date of the same second is not
  // worked out again.
  thread_local std::time_t lastT = -1;
  thread_local int lastY = 0, lastM = 0, lastD = 0;
  std::time_t t = std::time(nullptr);
  if (t != lastT) {
    std::tm tm{};
    localtime_r(&t, &tm);
    lastY = tm.tm_year + 1900;
    lastM = tm.tm_mon + 1;
    lastD = tm.tm_mday;
    lastT = t;
  }
  y = lastY;
  m = lastM;
  d = lastD;
}

constexpr int kMaxFields = 2046;  // the header length is a uint16

}  // namespace

std::string todayDtos() {
  int y, m, d;
  todayYmd(y, m, d);
  char b[48];
  std::snprintf(b, sizeof b, "%04d%02d%02d", y % 10000, m % 100, d % 100);
  return b;
}

// One formatter and one reader for every number on disk: fields, keys, and
// the texts of other programs' tables, whatever the process locale says.
std::string formatNumber(double value, int width, int decimals) { return formatFixed(value, width, decimals); }

double parseNumber(std::string_view text) { return leadingNumber(text); }

Table::~Table() {
  try {
    if (dirty_ && !readOnly()) commit();
  } catch (...) {
    // A destructor cannot report; the caller commits before closing.
  }
  if (file_.isOpen()) file_.unlockAll();
}

std::unique_ptr<Table> Table::open(const std::string& path, Mode mode) {
  std::unique_ptr<Table> t(new Table());
  t->mode_ = mode;
  bool rw = mode != Mode::ReadOnly;
  if (!t->file_.open(path, rw, mode == Mode::Exclusive ? OsFile::Share::Exclusive : OsFile::Share::Shared))
    return nullptr;
  // Records read from a mapping cost no system call and are exactly as
  // fresh as a pread's (local file systems only; elsewhere pread stays).
  t->file_.mapReads();
  t->readHeader();
  t->buf_.assign(static_cast<size_t>(t->recordLen_), ' ');
  t->recno_ = t->recCount() + 1;
  return t;
}

// Table header (offset 0), integers little-endian:
//
//   off  size  content
//     0     1  signature: 0x03 without memo, 0x83 with a .DBT memo (others refused)
//     1     3  date of the last update: years since 1900, month, day
//     4     4  record count (may lag other stations: the file size decides)
//     8     2  header length = offset of record 1: 32 + 32*fields + 1, or + 2
//              with a NUL pad after the end mark (both written in practice)
//    10     2  record length = 1 (deletion mark) + the field widths
//    12    17  reserved, zeros
//    29     1  code-page mark: 0x7C (or 0x50) code page 874, 0 unmarked
//    30     2  reserved
//    32  32*n  field descriptors, then 0x0D
//
// Field descriptor (32 bytes):
//
//   off  size  content
//     0    11  name, ASCII, NUL-padded (10 characters at most)
//    11     1  type C N D L M (F read as N)
//    12     4  writers disagree; ignored (offsets come from the widths)
//    16     1  width
//    17     1  decimals; for C the high byte of the width
//    18    14  reserved, zeros
//
// Record r (1-based) at recordOffset(r): byte 0 ' ' live or '*' deleted, the
// fields packed after it. An end mark 0x1A may follow the last record.
uint64_t Table::recordOffset(uint32_t r) const {
  return static_cast<uint64_t>(headerLen_) + static_cast<uint64_t>(r - 1) * static_cast<uint64_t>(recordLen_);
}

void Table::readHeader() {
  const std::string& p = file_.path();
  uint64_t size = file_.size();
  unsigned char h[32];
  if (size < 32 || file_.readAt(0, h, 32) != 32) throwDb(kEgCorruption, 1012, "Table header is truncated", p);
  version_ = h[0];
  if (version_ != 0x03 && version_ != 0x83)
    throwDb(kEgCorruption, 1012, "Not a dBase III table (signature " + std::to_string(version_) + ")", p);
  int y = h[1];
  year_ = y >= 100 ? 1900 + y : (y < 80 ? 2000 + y : 1900 + y);
  month_ = h[2];
  day_ = h[3];
  headerCount_ = get32(h + 4);
  headerLen_ = get16(h + 8);
  recordLen_ = get16(h + 10);
  langDriver_ = h[29];
  if (headerLen_ < 32 + 32 + 1) throwDb(kEgCorruption, 1012, "Table header length is too small", p);
  if (static_cast<uint64_t>(headerLen_) > size) throwDb(kEgCorruption, 1012, "Table header is longer than the file", p);
  if (recordLen_ < 2) throwDb(kEgCorruption, 1012, "Record length is too small", p);
  // Two bytes more than the stated length: an end mark just past it still
  // tells the field count, for a message that says what the length should be.
  std::string hdr(static_cast<size_t>(std::min<uint64_t>(size, static_cast<uint64_t>(headerLen_) + 2)), '\0');
  hdr.resize(file_.readAt(0, hdr.data(), hdr.size()));
  const auto* u = reinterpret_cast<const unsigned char*>(hdr.data());
  fields_.clear();
  int offset = 1;
  size_t pos = 32;
  for (;;) {
    if (pos >= hdr.size()) throwDb(kEgCorruption, 1012, "Field list has no end mark", p);
    if (u[pos] == 0x0D) break;
    if (pos + 32 > hdr.size()) throwDb(kEgCorruption, 1012, "Field descriptor is truncated", p);
    if (fields_.size() >= kMaxFields) throwDb(kEgCorruption, 1012, "Too many fields", p);
    Field f;
    size_t n = 0;
    while (n < 11 && u[pos + n] != 0) ++n;
    f.name.assign(hdr.data() + pos, n);
    if (f.name.empty() || n > 10) throwDb(kEgCorruption, 1012, "Bad field name", p);
    for (char& c : f.name) c = upperAscii(c);
    f.type = upperAscii(static_cast<char>(u[pos + 11]));
    int w = u[pos + 16], d = u[pos + 17];
    switch (f.type) {
      case 'C':
        f.width = w + 256 * d;
        f.decimals = 0;
        break;
      case 'N':
      case 'F':
        f.type = 'N';
        f.width = w;
        f.decimals = d;
        if (w < 1 || w > 32 || d >= w) throwDb(kEgCorruption, 1012, "Bad numeric field width in " + f.name, p);
        break;
      case 'D':
        f.width = w;
        if (w != 8) throwDb(kEgCorruption, 1012, "Bad date field width in " + f.name, p);
        break;
      case 'L':
        f.width = w;
        if (w != 1) throwDb(kEgCorruption, 1012, "Bad logical field width in " + f.name, p);
        break;
      case 'M':
        f.width = w;
        if (w != 10) throwDb(kEgCorruption, 1012, "Bad memo field width in " + f.name, p);
        break;
      default:
        throwDb(kEgCorruption, 1012, std::string("Unsupported field type '") + f.type + "' in " + f.name, p);
    }
    if (f.width < 1) throwDb(kEgCorruption, 1012, "Field " + f.name + " has no width", p);
    f.offset = offset;
    offset += f.width;
    if (offset > 65535) throwDb(kEgCorruption, 1012, "Record is too long", p);
    fields_.push_back(f);
    pos += 32;
  }
  if (fields_.empty()) throwDb(kEgCorruption, 1012, "Table has no fields", p);
  // Any other length puts every record off by some bytes: reading would
  // shift the fields, and a pack would cut the last record.
  const int expected = static_cast<int>(32 + 32 * fields_.size() + 1);
  if (headerLen_ != expected && headerLen_ != expected + 1)
    throwDb(kEgCorruption, 1012,
            "Header length " + std::to_string(headerLen_) + " does not fit " + std::to_string(fields_.size()) +
                " fields (expected " + std::to_string(expected) + " or " + std::to_string(expected + 1) + ")",
            p);
  if (offset != recordLen_)
    throwDb(kEgCorruption, 1012,
            "Record length " + std::to_string(recordLen_) + " does not match the fields (" +
                std::to_string(offset) + ")",
            p);
  // Both lengths fit the fields, but only one fits the file: one byte off,
  // every record is read shifted and appends land in another frame. The byte
  // after the end mark tells which: a pad is NUL, a record begins with its
  // deletion mark.
  const uint64_t endMark = 32 + 32 * fields_.size();
  if (size > static_cast<uint64_t>(headerLen_)) {
    unsigned char after[2] = {0, 0};
    size_t got = file_.readAt(endMark + 1, after, 2);
    auto isMark = [](unsigned char c) { return c == ' ' || c == '*'; };
    int fits = headerLen_;
    if (headerLen_ == expected) {
      if (after[0] == 0x00) fits = expected + 1;
    } else if (isMark(after[0]) && got == 2 && !isMark(after[1]) && after[1] != 0x1A) {
      fits = expected;
    }
    if (fits != headerLen_)
      throwDb(kEgCorruption, 1012,
              "Header length " + std::to_string(headerLen_) + " does not fit the records: the field list ends at byte " +
                  std::to_string(endMark) + " and record 1 starts at byte " + std::to_string(fits) +
                  " (expected length " + std::to_string(fits) + ")",
              p);
  }
}

int Table::fieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name.size() == name.size() &&
        strncasecmp(fields_[i].name.c_str(), name.data(), name.size()) == 0)
      return static_cast<int>(i);
  return -1;
}

uint64_t Table::strayBytes() const {
  uint64_t size = file_.size();
  if (size <= static_cast<uint64_t>(headerLen_)) return 0;
  uint64_t rest = (size - static_cast<uint64_t>(headerLen_)) % static_cast<uint64_t>(recordLen_);
  if (rest == 1) {
    char mark = 0;
    if (file_.readAt(size - 1, &mark, 1) == 1 && mark == '\x1A') return 0;
  }
  return rest;
}

uint32_t Table::recCount() const {
  uint64_t size = file_.size();
  if (size <= static_cast<uint64_t>(headerLen_)) return 0;
  uint64_t n = (size - static_cast<uint64_t>(headerLen_)) / static_cast<uint64_t>(recordLen_);
  return n > 0xFFFFFFFEULL ? 0xFFFFFFFEU : static_cast<uint32_t>(n);
}

void Table::load(uint32_t r) {
  dirty_ = false;
  // A record exists when all its bytes can be read: the same rule as the count
  // from the file size, without asking for the size on every move.
  if (r >= 1) {
    uint64_t off = recordOffset(r);
    if (file_.readAt(off, buf_.data(), buf_.size()) == buf_.size()) {
      recno_ = r;
      phantom_ = false;
      return;
    }
  }
  buf_.assign(static_cast<size_t>(recordLen_), ' ');
  recno_ = recCount() + 1;
  phantom_ = true;
}

void Table::scan(const std::function<void(uint32_t)>& fn) {
  if (dirty_) commit();
  uint32_t count = recCount();
  const size_t per = std::max<size_t>(1, (1u << 20) / static_cast<size_t>(recordLen_));
  std::string block;
  for (uint32_t first = 1; first <= count;) {
    size_t n = std::min<size_t>(per, count - first + 1);
    block.resize(n * static_cast<size_t>(recordLen_));
    uint64_t off = recordOffset(first);
    size_t got = file_.readAt(off, block.data(), block.size()) / static_cast<size_t>(recordLen_);
    for (size_t i = 0; i < got; ++i) {
      std::memcpy(buf_.data(), block.data() + i * static_cast<size_t>(recordLen_), buf_.size());
      recno_ = first + static_cast<uint32_t>(i);
      phantom_ = false;
      fn(recno_);
    }
    if (got < n) break;
    first += static_cast<uint32_t>(n);
  }
  dirty_ = false;
}

std::string_view Table::raw(int f) const {
  const Field& fd = field(f);
  return std::string_view(buf_).substr(static_cast<size_t>(fd.offset), static_cast<size_t>(fd.width));
}

double Table::number(int f) const { return parseNumber(raw(f)); }

bool Table::isBlank(int f) const { return raw(f).find_first_not_of(' ') == std::string_view::npos; }

bool Table::logical(int f) const {
  char c = raw(f)[0];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

bool Table::logicalSet(int f) const { return std::strchr("TtYyFfNn", raw(f)[0]) != nullptr && raw(f)[0] != 0; }

void Table::requireWritable(const char* what) const {
  if (readOnly()) throwDb(kEgReadOnly, 1025, std::string(what) + ": table is read-only", path());
}

void Table::requireLock() const {
  if (!shared()) return;
  if (fileLocked_) return;
  if (std::find(lockedRecs_.begin(), lockedRecs_.end(), recno_) != lockedRecs_.end()) return;
  throwDb(kEgUnlocked, 1022, "Record is not locked", path());
}

void Table::setRaw(int f, std::string_view bytes) {
  requireWritable("Field assignment");
  if (phantom_) throwDb(kEgWrite, 1020, "No current record (past the end)", path());
  requireLock();
  const Field& fd = field(f);
  const size_t width = static_cast<size_t>(fd.width), n = std::min(bytes.size(), width);
  std::memmove(buf_.data() + fd.offset, bytes.data(), n);  // bytes may be a field of this buffer
  std::memset(buf_.data() + fd.offset + n, ' ', width - n);
  dirty_ = true;
}

void Table::setNumber(int f, double v) {
  const Field& fd = field(f);
  if (fd.type != 'N') throwDb(kEgDataType, 1020, "Field " + fd.name + " is not numeric", path());
  std::string s = formatNumber(v, fd.width, fd.decimals);
  if (s[0] == '*') throwDb(kEgDataWidth, 1021, "Value does not fit field " + fd.name, path());
  setRaw(f, s);
}

void Table::setDate(int f, std::string_view d) {
  std::string v(d);
  bool ok = v.size() == 8 && (v == "        " || std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }));
  if (!ok) throwDb(kEgDataType, 1020, "Bad date for field " + field(f).name, path());
  setRaw(f, v);
}

void Table::setLogical(int f, bool v) { setRaw(f, v ? "T" : "F"); }

void Table::setDeleted(bool d) {
  requireWritable("Delete");
  if (phantom_) return;
  requireLock();
  buf_[0] = d ? '*' : ' ';
  dirty_ = true;
}

void Table::commit() {
  if (!dirty_) return;
  requireWritable("Write");
  requireLock();
  uint64_t off = recordOffset(recno_);
  file_.writeAt(off, buf_.data(), buf_.size());
  dirty_ = false;
}

void Table::writeHeaderCount(uint32_t count) {
  int y, m, d;
  todayYmd(y, m, d);
  unsigned char h[7];
  h[0] = static_cast<unsigned char>(std::clamp(y - 1900, 0, 255));
  h[1] = static_cast<unsigned char>(m);
  h[2] = static_cast<unsigned char>(d);
  put32(h + 3, count);
  file_.writeAt(1, h, sizeof h);
  headerCount_ = count;
  year_ = y;
  month_ = m;
  day_ = d;
}

uint32_t Table::appendBlank(bool wait, std::string_view image) {
  requireWritable("Append");
  if (!image.empty() && image.size() != static_cast<size_t>(recordLen_))
    throwDb(kEgWrite, 1020, "Record image of the wrong length", path());
  if (dirty_) commit();
  bool headerLocked = false;
  if (shared()) {
    while (!(headerLocked = file_.lock(lockBase_, 1, true))) {
      if (!wait) return 0;
      lockPause();
    }
  }
  struct HeaderUnlock {
    Table* t;
    bool on;
    ~HeaderUnlock() {
      if (on) t->file_.unlock(t->lockBase_, 1);
    }
  } guard{this, headerLocked};
  uint32_t count = recCount();
  uint32_t r = count + 1;
  if (shared() && !fileLocked_) {
    while (!lockRecord(r)) {
      if (!wait) return 0;
      lockPause();
    }
  }
  std::string rec = image.empty() ? std::string(static_cast<size_t>(recordLen_), ' ') : std::string(image);
  buf_.assign(rec);
  if (!shared()) rec.push_back('\x1A');  // a shared append writes no end mark
  uint64_t off = recordOffset(count + 1);
  file_.writeAt(off, rec.data(), rec.size());
  writeHeaderCount(r);
  recno_ = r;
  phantom_ = false;
  dirty_ = false;
  return r;
}

void Table::replaceFile(const std::function<void(OsFile&)>& write, const std::function<void()>& beforeReplace) {
  // The file itself, when the table's name is a symbolic link: the link stays.
  std::string target = path();
  if (char* real = ::realpath(target.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  const std::string temp = target + kPackSuffix;
  OsFile out;
  out.create(temp);  // held exclusively from the start, as the table is
  struct Leftover {
    OsFile& f;
    const std::string& path;
    bool armed = true;
    ~Leftover() {
      if (!armed) return;
      f.close();
      ::unlink(path.c_str());
    }
  } leftover{out, temp};
  write(out);
  out.copyOwnerAndMode(target);
  out.syncAll();
  if (beforeReplace) beforeReplace();
  // Nobody else has the table open (we hold it exclusively) and the new file
  // is held exclusively before it takes the name: a station that opens the
  // name meanwhile finds either file held. One that opened the old file
  // before the rename finds, once it holds it, that the name leads elsewhere,
  // and opens again (OsFile::open).
  out.renameTo(target);
  leftover.armed = false;
  const bool mapped = file_.readsMapped();
  file_.swap(out);
  out.close();  // the old file and its mapping
  if (mapped) file_.mapReads();
}

void Table::pack(const PackSteps& steps) {
  requireWritable("Pack");
  if (shared()) throwDb(kEgShared, 1023, "Pack needs the table opened exclusively", path());
  if (dirty_) commit();
  // A pack writes the file up to its last whole record: bytes it could not
  // read as records would be lost for good.
  if (uint64_t stray = strayBytes())
    throwDb(kEgCorruption, 1012,
            "Table ends with " + std::to_string(stray) + " bytes that are not a whole record; not packed", path());
  std::string head(static_cast<size_t>(headerLen_), '\0');
  if (file_.readAt(0, head.data(), head.size()) != head.size())
    throwDb(kEgRead, 1010, "Table header cannot be read; pack stopped", path());
  const uint32_t count = recCount();
  uint32_t kept = 0;
  replaceFile(
      [&](OsFile& out) {
        const size_t blockBytes = size_t{1} << 20;
        std::string block;
        uint64_t at = static_cast<uint64_t>(headerLen_);
        uint32_t seen = 0;
        scan([&](uint32_t) {
          ++seen;
          if (deleted() || (steps.drop && steps.drop())) return;
          ++kept;
          if (steps.kept) steps.kept(kept);
          block += buf_;
          if (block.size() >= blockBytes) {
            out.writeAt(at, block.data(), block.size());
            at += block.size();
            block.clear();
          }
        });
        if (seen != count)
          throwDb(kEgRead, 1010, "Record " + std::to_string(seen + 1) + " cannot be read whole; pack stopped", path());
        block.push_back('\x1A');
        out.writeAt(at, block.data(), block.size());
        int y, m, d;
        todayYmd(y, m, d);
        auto* h = reinterpret_cast<unsigned char*>(head.data());
        h[1] = static_cast<unsigned char>(std::clamp(y - 1900, 0, 255));
        h[2] = static_cast<unsigned char>(m);
        h[3] = static_cast<unsigned char>(d);
        put32(h + 4, kept);
        out.writeAt(0, head.data(), head.size());
      },
      steps.beforeReplace);
  readHeader();
  load(1);
}

void Table::replaceWith(std::string_view bytes) {
  requireWritable("Replace");
  if (shared()) throwDb(kEgShared, 1023, "Replacing a table needs it opened exclusively", path());
  dirty_ = false;
  replaceFile([&](OsFile& out) { out.writeAt(0, bytes.data(), bytes.size()); }, {});
  readHeader();
  buf_.assign(static_cast<size_t>(recordLen_), ' ');
  load(1);
}

void Table::zap() {
  requireWritable("Zap");
  if (shared()) throwDb(kEgShared, 1023, "Zap needs the table opened exclusively", path());
  dirty_ = false;
  uint64_t end = recordOffset(1);
  file_.writeAt(end, "\x1A", 1);
  file_.truncate(end + 1);
  writeHeaderCount(0);
  load(1);
}

bool Table::lockRecord(uint32_t r) {
  if (!shared() || fileLocked_) return true;
  if (std::find(lockedRecs_.begin(), lockedRecs_.end(), r) != lockedRecs_.end()) return true;
  if (!file_.lock(lockBase_ + r, 1, true)) return false;
  lockedRecs_.push_back(r);
  return true;
}

bool Table::unlockRecord(uint32_t r) {
  auto it = std::find(lockedRecs_.begin(), lockedRecs_.end(), r);
  if (it == lockedRecs_.end()) return false;
  file_.unlock(lockBase_ + r, 1);
  lockedRecs_.erase(it);
  return true;
}

void Table::setExtendedLocking(bool on) {
  if (!lockedRecs_.empty() || fileLocked_) throwDb(kEgLock, 1038, "Lock scheme changed while locks are held", path());
  lockBase_ = on ? kExtLockBase : kLockBase;
  fileLockStart_ = on ? kExtLockBase + 1 : kFileLockStart;
  fileLockLen_ = on ? kExtFileLockLen : kFileLockLen;
}

bool Table::lockFile() {
  if (!shared() || fileLocked_) return true;
  // Our own record locks would overlap the range: give them up first, as the
  // runtime does (a table lock replaces record locks).
  for (uint32_t r : lockedRecs_) file_.unlock(lockBase_ + r, 1);
  lockedRecs_.clear();
  if (!file_.lock(fileLockStart_, fileLockLen_, true)) return false;
  fileLocked_ = true;
  return true;
}

void Table::unlockAll() {
  if (dirty_ && !readOnly()) commit();
  for (uint32_t r : lockedRecs_) file_.unlock(lockBase_ + r, 1);
  lockedRecs_.clear();
  if (fileLocked_) file_.unlock(fileLockStart_, fileLockLen_);
  fileLocked_ = false;
}

bool Table::recordLocked(uint32_t r) const {
  return !shared() || fileLocked_ || std::find(lockedRecs_.begin(), lockedRecs_.end(), r) != lockedRecs_.end();
}

bool Table::fileLocked() const { return !shared() || fileLocked_; }

void Table::validateLayout(const std::vector<FieldDef>& fields, const std::string& path) {
  if (fields.empty() || fields.size() > 1000) throwDb(kEgCreate, 1004, "A table needs 1 to 1000 fields", path);
  long len = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDef& f = fields[i];
    bool nameOk = !f.name.empty() && f.name.size() <= 10 && std::isalpha(static_cast<unsigned char>(f.name[0]));
    for (char c : f.name) nameOk = nameOk && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!nameOk) throwDb(kEgCreate, 1004, "Bad field name '" + f.name + "'", path);
    for (size_t j = 0; j < i; ++j)
      if (strcasecmp(fields[j].name.c_str(), f.name.c_str()) == 0)
        throwDb(kEgCreate, 1004, "Field name used twice: " + f.name, path);
    char t = upperAscii(f.type);
    bool ok = false;
    switch (t) {
      case 'C': ok = f.width >= 1 && f.width <= 65534 && f.decimals == 0; break;
      case 'N': ok = f.width >= 1 && f.width <= 19 && f.decimals >= 0 && f.decimals <= 15 &&
                     (f.decimals == 0 || f.decimals <= f.width - 2);
        break;
      case 'D': ok = f.width == 8 && f.decimals == 0; break;
      case 'L': ok = f.width == 1 && f.decimals == 0; break;
      case 'M': ok = f.width == 10 && f.decimals == 0; break;
      default: ok = false;
    }
    if (!ok) throwDb(kEgCreate, 1004, "Bad type or width for field " + f.name, path);
    len += f.width;
  }
  if (len > 65535) throwDb(kEgCreate, 1004, "Record would be longer than 65535 bytes", path);
}

void Table::create(const std::string& path, const std::vector<FieldDef>& fields) {
  validateLayout(fields, path);
  size_t n = fields.size();
  int headerLen = static_cast<int>(32 + 32 * n + 2);
  int recordLen = 1;
  for (const FieldDef& f : fields) recordLen += f.width;
  std::string hdr(static_cast<size_t>(headerLen), '\0');
  auto* h = reinterpret_cast<unsigned char*>(hdr.data());
  bool memo = std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return upperAscii(f.type) == 'M'; });
  h[0] = memo ? 0x83 : 0x03;
  int y, m, d;
  todayYmd(y, m, d);
  h[1] = static_cast<unsigned char>(std::clamp(y - 1900, 0, 255));
  h[2] = static_cast<unsigned char>(m);
  h[3] = static_cast<unsigned char>(d);
  put32(h + 4, 0);
  put16(h + 8, static_cast<uint32_t>(headerLen));
  put16(h + 10, static_cast<uint32_t>(recordLen));
  h[29] = 0x7C;  // code page 874
  for (size_t i = 0; i < n; ++i) {
    unsigned char* fd = h + 32 + 32 * i;
    const FieldDef& f = fields[i];
    for (size_t c = 0; c < f.name.size(); ++c)
      fd[c] = static_cast<unsigned char>(upperAscii(f.name[c]));
    char t = upperAscii(f.type);
    fd[11] = static_cast<unsigned char>(t);
    if (t == 'C') {
      fd[16] = static_cast<unsigned char>(f.width & 0xFF);
      fd[17] = static_cast<unsigned char>(f.width >> 8);
    } else {
      fd[16] = static_cast<unsigned char>(f.width);
      fd[17] = static_cast<unsigned char>(f.decimals);
    }
  }
  h[32 + 32 * n] = 0x0D;
  hdr.push_back('\x1A');
  OsFile file;
  file.create(path);
  file.writeAt(0, hdr.data(), hdr.size());
  file.close();
}

}  // namespace korvan::xbase
