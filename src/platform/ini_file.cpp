#include "platform/ini_file.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/strings.h"
#include "xbase/error.h"

namespace korvan::ini {
namespace {


// "[name]" -> name (trimmed); nullopt when the line is no section heading.
std::optional<std::string_view> sectionName(std::string_view line) {
  line = trim(line, kBlanks);
  if (line.empty() || line.front() != '[') return std::nullopt;
  auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1), kBlanks);
}

// "key = value" -> key (trimmed); nullopt for comments and lines without '='.
std::optional<std::string_view> keyName(std::string_view line) {
  std::string_view t = trim(line, kBlanks);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim(line.substr(0, eq), kBlanks);
}

bool isQuote(char c) { return c == '"' || c == '\''; }

// A value between a pair of the same quotes is the text inside them, blanks
// included: Sound="Y" is Y, Name=" A " is " A ". A lone quote is kept.
std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && isQuote(v.front()) && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

// The text written for a value: in double quotes when reading it back would
// otherwise lose something (blanks at an end, or quotes around it).
std::string quoteIfNeeded(std::string_view v) {
  if (v.empty()) return {};
  bool needs = isBlank(v.front()) || isBlank(v.back()) || unquote(v).size() != v.size();
  return needs ? "\"" + std::string(v) + "\"" : std::string(v);
}

std::string reason(int err) { return std::generic_category().message(err); }

}  // namespace

IniFile IniFile::parse(std::string_view bytes) {
  IniFile f;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t nl = bytes.find('\n', pos);
    Line line;
    if (nl == std::string_view::npos) {
      line.text = std::string(bytes.substr(pos));
      pos = bytes.size();
    } else {
      std::size_t end = nl;
      if (end > pos && bytes[end - 1] == '\r') {
        --end;
        line.end = "\r\n";
      } else {
        line.end = "\n";
      }
      line.text = std::string(bytes.substr(pos, end - pos));
      pos = nl + 1;
    }
    f.lines_.push_back(std::move(line));
  }
  return f;
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
  section = trim(section, kBlanks);
  key = trim(key, kBlanks);
  bool inSection = false;
  bool seenSection = false;
  for (const Line& l : lines_) {
    if (auto s = sectionName(l.text)) {
      if (inSection) return std::nullopt;  // only the first section of a name counts
      inSection = !seenSection && equalsNoCase(*s, section);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection) continue;
    auto k = keyName(l.text);
    if (!k || !equalsNoCase(*k, key)) continue;
    std::string_view v = unquote(trim(std::string_view(l.text).substr(l.text.find('=') + 1), kBlanks));
    if (v.size() > kMaxValue) v = v.substr(0, kMaxValue);
    return std::string(v);
  }
  return std::nullopt;
}

bool IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  section = trim(section, kBlanks);
  key = trim(key, kBlanks);
  // Names are the program's own: one that held these would read back as
  // another key or section, or none.
  assert(!section.empty() && section.find_first_of("]\r\n") == std::string_view::npos);
  assert(!key.empty() && key.find_first_of("=;[\r\n") != 0 && key.find_first_of("=\r\n") == std::string_view::npos);
  // A line break inside a value would split the line and corrupt the file.
  const std::string stored = quoteIfNeeded(value.substr(0, value.find_first_of("\r\n")));
  std::string text = std::string(key) + "=" + stored;

  std::optional<std::size_t> header;  // index of the section heading
  std::size_t lastContent = 0;        // last non-blank line of the section
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::string& t = lines_[i].text;
    if (auto s = sectionName(t)) {
      if (header) break;
      if (equalsNoCase(*s, section)) header = lastContent = i;
      continue;
    }
    if (!header) continue;
    if (!trim(t, kBlanks).empty()) lastContent = i;
    auto k = keyName(t);
    if (k && equalsNoCase(*k, key)) {
      // The key keeps the spelling the file gives it.
      std::string line = std::string(*k) + "=" + stored;
      if (t == line) return false;
      lines_[i] = Line{line, "\r\n"};
      return true;
    }
  }
  // A line we put after the current last line needs that line to be ended.
  auto endPrevious = [this](std::size_t i) {
    if (lines_[i].end.empty()) lines_[i].end = "\r\n";
  };
  if (header) {
    endPrevious(lastContent);
    lines_.insert(lines_.begin() + std::ptrdiff_t(lastContent) + 1, Line{text, "\r\n"});
    return true;
  }
  if (!lines_.empty()) endPrevious(lines_.size() - 1);
  lines_.push_back(Line{"[" + std::string(section) + "]", "\r\n"});
  lines_.push_back(Line{text, "\r\n"});
  return true;
}

std::string IniFile::bytes() const {
  std::string out;
  for (const Line& l : lines_) out += l.text + l.end;
  return out;
}

LoadResult load(const std::filesystem::path& path) {
  LoadResult r;
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(st)) return r;
  r.exists = true;
  std::ifstream in(path, std::ios::binary);
  if (!in || std::filesystem::is_directory(st)) {
    r.readable = false;
    r.osError = std::filesystem::is_directory(st) ? EISDIR : errno;
    r.error = reason(r.osError);
    return r;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    r.readable = false;
    r.osError = EIO;
    r.error = reason(EIO);
    return r;
  }
  r.file = IniFile::parse(ss.str());
  return r;
}

namespace {

// Writes all of `data` to `fd`; 0 or the error number.
int writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += std::size_t(n);
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

// A directory we may not create files in, with a file we may write: the file
// is rewritten where it stands. 0 or the error number.
int saveInPlace(const std::filesystem::path& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = writeAll(fd, data);
  if (::close(fd) != 0 && !err) err = errno;
  return err;
}

// save() without the throw: 0 or the error number.
int replaceFile(const std::filesystem::path& given, const std::string& data) {
  std::error_code ec;
  // A link to a shared configuration stays a link: its target is written.
  std::filesystem::path path = given;
  if (std::filesystem::is_symlink(given, ec)) {
    auto target = std::filesystem::weakly_canonical(given, ec);
    if (!ec) path = target;
  }
  const bool exists = std::filesystem::exists(path, ec);
  if (exists) {
    if (std::filesystem::is_directory(path, ec)) return EISDIR;
    if (::access(path.c_str(), W_OK) != 0) return errno;
  }
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    int err = errno;
    if (exists && (err == EACCES || err == EPERM)) return saveInPlace(path, data);
    return err;
  }
  int err = writeAll(fd, data);
  // Keep the permissions the old file had; a new file gets 0666 less the umask.
  if (!err) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      ::fchmod(fd, st.st_mode & 07777);
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
    }
  }
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmpl.c_str(), path.c_str()) != 0) err = errno;
  if (err) ::unlink(tmpl.c_str());
  return err;
}

}  // namespace

void throwFileError(int genCode, const std::filesystem::path& path, int osError, const std::string& why) {
  ErrorRecord rec;
  rec.genCode = genCode;
  rec.osCode = osError;
  rec.subsystem = "INI";
  rec.subCode = genCode == kErrWrite ? 1001 : 1002;
  rec.description = why;
  rec.fileName = path.string();
  rec.operation = genCode == kErrWrite ? "WRITE" : "READ";
  rec.canRetry = true;
  rec.canDefault = true;
  throw Error(std::move(rec));
}

void save(const std::filesystem::path& path, const IniFile& file) {
  if (int err = replaceFile(path, file.bytes())) throwFileError(kErrWrite, path, err, reason(err));
}

std::optional<std::string> readKey(const std::filesystem::path& path, std::string_view section,
                                   std::string_view key) {
  return load(path).file.get(section, key);
}

void writeKey(const std::filesystem::path& path, std::string_view section, std::string_view key,
              std::string_view value) {
  LoadResult r = load(path);
  if (r.exists && !r.readable) throwFileError(kErrRead, path, r.osError, r.error);
  if (!r.file.set(section, key, value) && r.exists) return;
  save(path, r.file);
}

}  // namespace korvan::ini
