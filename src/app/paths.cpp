/*
 * Maps configured Windows-form paths to this system's form. Drive letters and shares give nullopt;
 * any other path is converted to UTF-8 with its backslashes made slashes.
 */
#include "app/paths.h"

#include <string>

#include "xbase/text/cp874.h"

namespace korvan {

std::optional<std::filesystem::path> mapWindowsPath(std::string_view windowsPath) {
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (windowsPath.size() >= 2 && isLetter(windowsPath[0]) && windowsPath[1] == ':') return std::nullopt;
  if (windowsPath.size() >= 2 && windowsPath[0] == '\\' && windowsPath[1] == '\\') return std::nullopt;
  std::string p = cp874::toUtf8(windowsPath);
  for (char& c : p)
    if (c == '\\') c = '/';
  return std::filesystem::path(p);
}

std::optional<std::filesystem::path> configuredFile(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  // No separator is inserted, so dir must keep its trailing backslash: "\DATA" + "X.DBF" maps to
  // "/DATAX.DBF".
  joined += name;
  return mapWindowsPath(joined);
}

}  // namespace korvan
