#pragma once
// The engine reads files, so each input is written to a private temporary file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzdb {

inline std::string writeTemp(const char* suffix, const uint8_t* data, size_t size) {
  static std::string dir = [] {
    char tmpl[] = "/tmp/korvan-fuzz-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  std::string path = dir + "/input" + suffix;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

}  // namespace fuzzdb
