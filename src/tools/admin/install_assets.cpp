#include "tools/admin/install_assets.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "xbase/db/path.h"

namespace korvan::admin {

namespace fs = std::filesystem;

namespace {

// The build puts assets/ beside the programs, and an installed copy of the
// tools carries it the same way.
fs::path builtAssets() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path() / "assets";
}

}  // namespace

std::vector<std::string> installAssets(const std::string& tableDir) {
  std::vector<std::string> made;
  const fs::path from = builtAssets();
  std::error_code ec;
  if (from.empty() || !fs::is_directory(from / "library", ec) || !fs::is_directory(from / "sounds", ec)) {
    std::fprintf(stderr, "the pictures and sounds were not found in %s; the installation has none\n",
                 from.empty() ? "the programs' directory" : from.c_str());
    return made;
  }
  for (const char* folder : {"library", "sounds"}) {
    const fs::path to = fs::absolute(fs::path(tableDir) / folder).lexically_normal();
    fs::create_directories(to);
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(from / folder))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    bool copied = false;
    for (const fs::path& f : files)
      if (fs::copy_file(f, to / f.filename(), fs::copy_options::skip_existing)) copied = true;
    if (copied) made.push_back((to / "").string());
  }
  // The sample print templates go into the table directory itself, where the
  // program reads its templates; a plant's own file of the same name is kept.
  // (The table directory is not a folder this makes, so it is not listed.)
  if (fs::is_directory(from / "templates", ec)) {
    const fs::path to = fs::absolute(fs::path(tableDir)).lexically_normal();
    for (const fs::directory_entry& e : fs::directory_iterator(from / "templates")) {
      if (!e.is_regular_file()) continue;
      const fs::path target = to / e.path().filename();
      // Plants name their files in any case (TICKET.TXT): such a file is theirs too.
      if (xbase::fileExistsNoCase(target.string())) continue;
      fs::copy_file(e.path(), target, fs::copy_options::skip_existing);
    }
  }
  return made;
}

}  // namespace korvan::admin
