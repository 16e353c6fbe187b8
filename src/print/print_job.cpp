/*
 * Provides the helpers the print jobs share: fonts and pens from the settings, configured paths
 * resolved without regard to case, per-user work-file names, and the check that confines file
 * access to the installation. userFileName relies on plainFileName, and workTablePath relies on
 * userFileName, so a user code shaped like a path yields no work table. insideInstallation
 * canonicalises the file and each directory before comparing path components, and readablePicture
 * adds a regular-file test on top of it.
 */
#include "print/print_job.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "app/paths.h"
#include "print/template.h"
#include "xbase/db/path.h"
#include "xbase/text/cp874.h"

namespace korvan::print {

const std::string& documentTitle() { return TH("  ส่วนการพิมพ์เอกสาร"); }

void setUpFonts(PagePainter& painter, const Settings& s) {
  // CFONT, CWIDTH and CHEIGHT are indexed by the font number 1 to 6, so their index 0 is not read
  // here; pens 1 to 3 read CPEN from index 0.
  for (int n = 1; n <= 6; ++n) {
    const auto i = static_cast<std::size_t>(n);
    painter.setFont(n, PrintFont{s.CFONT[i], static_cast<int>(templateNumber(s.CWIDTH[i])),
                                 static_cast<int>(templateNumber(s.CHEIGHT[i]))});
  }
  for (int n = 1; n <= 3; ++n)
    painter.setPen(n, static_cast<int>(templateNumber(s.CPEN[static_cast<std::size_t>(n - 1)])));
}

std::string configuredPath(const std::string& dir, const std::string& name) {
  const std::optional<std::filesystem::path> p = configuredFile(dir, name);
  if (!p) return {};
  return xbase::findFileNoCase(p->string());
}

bool plainFileName(const std::string& name) {
  if (name.empty() || name.find("..") != std::string::npos) return false;
  // The four-character literal includes the NUL byte, so an embedded zero, a slash, a backslash or
  // a drive colon each reject the name.
  return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

std::optional<std::string> userFileName(const PrintEnv& env) {
  std::string user;
  for (char c : env.runtime.CUSER)
    if (c != ' ') user += c;
  if (!user.empty() && !plainFileName(user)) return std::nullopt;
  return user;
}

std::string workTablePath(const PrintEnv& env, const std::string& prefix) {
  const std::optional<std::string> user = userFileName(env);
  return user ? configuredPath(env.settings.CDRV4, prefix + *user + ".DBF") : std::string();
}

namespace {

std::optional<std::filesystem::path> canonical(const std::optional<std::filesystem::path>& p) {
  if (!p) return std::nullopt;
  std::error_code ec;
  // An empty path is treated as ".", the current directory; weakly_canonical resolves links and
  // ".." in the part that exists and keeps the rest lexically. Any filesystem error gives nullopt.
  const std::filesystem::path a = std::filesystem::absolute(p->empty() ? std::filesystem::path(".") : *p, ec);
  if (ec) return std::nullopt;
  std::filesystem::path c = std::filesystem::weakly_canonical(a, ec);
  if (ec) return std::nullopt;
  return c;
}

bool within(const std::filesystem::path& file, const std::filesystem::path& dir) {
  auto f = file.begin();
  // Compares whole components: for a file /inst/data/a.dbf and a directory /inst/data/, the
  // directory's empty last element is skipped and the file matches, while /inst/database fails at
  // "database".
  for (auto d = dir.begin(); d != dir.end(); ++d) {
    if (d->empty()) continue;  // the trailing separator of a directory
    if (f == file.end() || *f != *d) return false;
    ++f;
  }
  return true;
}

}  // namespace

bool insideInstallation(const PrintEnv& env, const std::string& file) {
  const std::optional<std::filesystem::path> f = canonical(std::filesystem::path(file));
  if (!f) return false;
  std::vector<std::optional<std::filesystem::path>> dirs;
  for (const std::string* d : {&env.settings.CDRV1, &env.settings.CDRV2, &env.settings.CDRV4})
    dirs.push_back(mapWindowsPath(d->empty() ? std::string(".\\") : *d));
  if (!env.runtime.VARFILE.empty())
    if (const std::optional<std::filesystem::path> config = mapWindowsPath(env.runtime.VARFILE))
      dirs.push_back(config->parent_path());
  for (const auto& d : dirs)
    if (const std::optional<std::filesystem::path> c = canonical(d); c && within(*f, *c)) return true;
  return false;
}

bool readablePicture(const PrintEnv& env, const std::string& file) {
  std::error_code ec;
  return !file.empty() && std::filesystem::is_regular_file(file, ec) && insideInstallation(env, file);
}

std::string noRoomMessage(const std::string& templateName) {
  return TH("หัวกระดาษของรูปแบบ ") + templateName + TH(" ไม่เหลือบรรทัดสำหรับรายการ");
}

}  // namespace korvan::print
