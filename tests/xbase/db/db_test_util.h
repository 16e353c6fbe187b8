/*
 * Each TempDir makes a uniquely named directory under /tmp and removes it with all its contents
 * when it goes out of scope. Fixtures are always copied into such a directory before a test
 * changes them, and readAll, writeAll and hex compare or rewrite raw bytes.
 */
#pragma once
// Helpers of the table engine tests: a temporary directory, file copies, hex.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace dbtest {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/korvan-db-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the directory; path copies the name before
    // the buffer goes out of scope.
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

inline std::string fixture(const std::string& name) { return std::string(KORVAN_FIXTURES) + "/xbase/" + name; }

inline std::string readAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::string& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string copyFixture(const TempDir& d, const std::string& name) {
  std::string to = d.file(name);
  // Overwriting lets a test copy the same fixture again and start from the pristine file.
  std::filesystem::copy_file(fixture(name), to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

inline std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    // Two lowercase digits per byte, high nibble first: byte 0x1F gives "1f".
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace dbtest
