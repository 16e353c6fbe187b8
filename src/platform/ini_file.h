#pragma once
// The configuration file with the private-profile semantics of Windows INI
// files, so that a plant's existing korvan.ini keeps working unchanged:
//  - section and key names compare case-insensitively (ASCII letters only;
//    code page 874 Thai has no case) and blanks (space, tab) around names and
//    values are ignored;
//  - a value between a pair of the same quotes (" or ') is the text inside
//    them: Sound="Y" reads Y, Name=" A " reads " A "; a value that would lose
//    blanks at an end or quotes around it is written in double quotes;
//  - a value read is at most kMaxValue (1023) bytes;
//  - the first section of a name and the first key of a name in it count;
//    lines starting with ';' and lines without '=' are not keys;
//  - writing a key replaces its line in place, or appends the key to the end
//    of its section, or appends a new section at the end of the file; every
//    other line stays exactly as it was, byte for byte, line end included;
//  - lines written end in CR LF; LF-only lines are read just as well.
// Texts are code page 874 bytes and are never converted.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/error.h"

namespace korvan::ini {

inline constexpr std::size_t kMaxValue = 1023;

// An INI file held as its lines. Load it, read and set keys, save it once.
class IniFile {
 public:
  IniFile() = default;
  // Splits `bytes` into lines (CR LF, LF or a lone last line).
  static IniFile parse(std::string_view bytes);

  // The value of `key` in `section`, trimmed and cut to kMaxValue bytes;
  // nullopt when the section or the key is missing.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // Writes "key=value" in place, at the end of its section or in a new section.
  // Returns true when the file content changed. REQUIRES: `section` is not
  // empty and holds no ']' or line break; `key` is not empty, does not start
  // with ';' or '[' and holds no '=' or line break.
  bool set(std::string_view section, std::string_view key, std::string_view value);

  // The whole file as bytes.
  std::string bytes() const;
  bool empty() const { return lines_.empty(); }

 private:
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n" or "" (last line without an end)
  };
  std::vector<Line> lines_;
};

// Result of loading a file: a missing file is not an error (empty content).
struct LoadResult {
  IniFile file;
  bool exists = false;
  bool readable = true;  // false when it exists but could not be read
  std::string error;     // the system's reason when not readable
  int osError = 0;       // and its error number
};
LoadResult load(const std::filesystem::path& path);

// Replaces the file with `file` through a temporary file in the same directory
// and a rename, so a failed write leaves the old file whole. A file that
// exists but is not writable is refused, as Windows refuses it. A symbolic
// link is followed (its target is replaced); a writable file in a directory
// that takes no new files is rewritten in place.
// Throws korvan::Error (a write error naming the file, the system's reason
// as its description, retry and default allowed) when the file could not be
// replaced.
void save(const std::filesystem::path& path, const IniFile& file);

// Key-by-key convenience: one read, and one read-modify-write. writeKey
// throws korvan::Error as save does, also when the file exists but cannot be
// read (it is then left alone).
std::optional<std::string> readKey(const std::filesystem::path& path, std::string_view section, std::string_view key);
void writeKey(const std::filesystem::path& path, std::string_view section, std::string_view key,
              std::string_view value);

// Error codes of the configuration file's failures.
inline constexpr int kErrRead = 23;
inline constexpr int kErrWrite = 24;

// A write or read failure of `path` as the program's error: `osError` is the
// errno, `reason` the system's text.
[[noreturn]] void throwFileError(int genCode, const std::filesystem::path& path, int osError,
                                 const std::string& reason);

}  // namespace korvan::ini
