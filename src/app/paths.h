#pragma once
// Configured paths keep their Windows form in the configuration file (".\",
// backslashes, a trailing backslash, file names prefixed directly); they are
// mapped to this system's form only where a file is opened.
#include <filesystem>
#include <optional>
#include <string_view>

namespace korvan {

// Maps a Windows-form path (code page 874 bytes) to this system's path:
// backslashes become '/', ".\WORK\" becomes "./WORK/", "\DATA\" is absolute,
// and the bytes become UTF-8. A path with a drive letter ("A:\", "C:DATA") or a
// network share ("\\server\share") cannot be reached from here: nullopt, which
// callers treat as a missing directory. Forward slashes pass unchanged, so a
// path already in this system's form maps to itself.
std::optional<std::filesystem::path> mapWindowsPath(std::string_view windowsPath);

// A configured directory (ending in a backslash) with a file name after it, as
// the program builds its file names: mapWindowsPath(dir + name).
std::optional<std::filesystem::path> configuredFile(std::string_view dir, std::string_view name);

}  // namespace korvan
