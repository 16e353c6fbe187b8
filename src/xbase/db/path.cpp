/*
 * Turns configured Windows-style paths into paths of this system, and finds a file whose name
 * differs from the given one only in letter case. mapConfiguredPath is string work alone and
 * touches no disk. findFileNoCase tries the whole path first, then walks it one component at a
 * time: an exact name is kept, and an absent one is looked up case-blind in its directory.
 * fileExistsNoCase stats whatever findFileNoCase returns.
 */
#include "xbase/db/path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <vector>

namespace korvan::xbase {

std::string mapConfiguredPath(const std::string& configured, const std::string& baseDir) {
  std::string p = configured;
  for (char& c : p)
    if (c == '\\') c = '/';
  // A drive letter is recognised after the backslashes are gone: "d:\KORVAN\" becomes "d:/KORVAN/"
  // and maps to "/nonexistent/drive-D/KORVAN/".
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    std::string rest = p.substr(2);
    // "D:" alone gives "/nonexistent/drive-D/", and "D:X" gives "/nonexistent/drive-D/X".
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    return "/nonexistent/drive-" + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])))) + rest;
  }
  if (!p.empty() && p[0] == '/') return p;
  std::string base = baseDir.empty() ? std::string(".") : baseDir;
  if (base.back() != '/') base += '/';
  while (p.rfind("./", 0) == 0) p.erase(0, 2);
  if (p == ".") p.clear();
  return base + p;
}

namespace {

bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// The entry of dir named `name` without regard to case; empty when none.
std::string matchEntry(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      if (found == name) break;  // an exact match wins over a case variant
    }
  }
  closedir(d);
  return found;
}

}  // namespace

std::string findFileNoCase(const std::string& path) {
  if (path.empty() || exists(path)) return path;
  std::vector<std::string> parts;
  size_t pos = 0;
  bool absolute = path[0] == '/';
  // Using <= makes a trailing '/' yield a final empty part, and a leading '/' a first empty part.
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    parts.push_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  std::string cur = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    // Empty parts add nothing, because cur already ends in '/'. "." and ".." are copied through
    // without any lookup.
    if (part.empty() || part == "." || part == "..") {
      if (!part.empty()) cur += part + (last ? "" : "/");
      continue;
    }
    std::string candidate = cur + part;
    if (!exists(candidate)) {
      std::string m = matchEntry(cur.empty() ? "." : cur, part);
      // One component without any match gives up on the whole path, not just that part.
      if (m.empty()) return path;
      candidate = cur + m;
    }
    // Every component but the last must resolve to a directory.
    if (!last && !isDir(candidate)) return path;
    cur = candidate + (last ? "" : "/");
  }
  return cur;
}

bool fileExistsNoCase(const std::string& path) { return exists(findFileNoCase(path)); }

}  // namespace korvan::xbase
