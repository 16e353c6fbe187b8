#include "xbase/db/path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <vector>

namespace korvan::xbase {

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
    if (part.empty() || part == "." || part == "..") {
      if (!part.empty()) cur += part + (last ? "" : "/");
      continue;
    }
    std::string candidate = cur + part;
    if (!exists(candidate)) {
      std::string m = matchEntry(cur.empty() ? "." : cur, part);
      // A file not there yet is named in the directory as found, so that it
      // can be created beside the others.
      if (m.empty()) return last ? candidate : path;
      candidate = cur + m;
    }
    if (!last && !isDir(candidate)) return path;
    cur = candidate + (last ? "" : "/");
  }
  return cur;
}

bool fileExistsNoCase(const std::string& path) { return exists(findFileNoCase(path)); }

}  // namespace korvan::xbase
