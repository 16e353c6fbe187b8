#pragma once
// File names of a plant's tables come in any case (DATA.DBF, data.dbf): the
// engine finds them without regard to case. It takes plain paths of this
// system; configured Windows-form paths are mapped by their users first.
#include <string>

namespace korvan::xbase {

// The existing file whose path equals `path` when ASCII letters are compared
// without case, directory by directory. Returns the path as found on disk.
// When only the last name matches nothing, the directories as found with that
// name (so a new file lands beside the others); when a directory is missing,
// `path` unchanged. Callers then report it missing, or create it there.
std::string findFileNoCase(const std::string& path);
bool fileExistsNoCase(const std::string& path);

}  // namespace korvan::xbase
