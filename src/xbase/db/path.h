#pragma once
// File names of a plant's tables come in any case (DATA.DBF, data.dbf) and the
// configuration writes directories the Windows way (".\WORK\", "..\DATA\",
// "D:\KORVAN\"). These two functions turn both into paths of this system.
#include <string>

namespace korvan::xbase {

// A configured directory or file path mapped at use:
//  - backslashes become '/';
//  - a relative path (".\X\", "..\X\", "X\") is taken relative to baseDir
//    (the installation directory; the current directory when empty);
//  - a path with a drive letter ("D:\X\") names a drive this system cannot reach:
//    it maps to a directory under /nonexistent, so every file in it is missing;
//  - an absolute '/' path stays as it is.
// A trailing separator is kept, so "dir + name" still works.
std::string mapConfiguredPath(const std::string& configured, const std::string& baseDir = {});

// The existing file whose path equals `path` when ASCII letters are compared
// without case, directory by directory. Returns the path as found on disk, or
// `path` unchanged when nothing matches (callers then report it missing, or
// create it under that name).
std::string findFileNoCase(const std::string& path);
bool fileExistsNoCase(const std::string& path);

}  // namespace korvan::xbase
