#include "print/print_job.h"

#include "app/paths.h"
#include "print/template.h"
#include "xbase/db/path.h"
#include "xbase/text/cp874.h"

namespace korvan::print {

const std::string& documentTitle() { return TH("  ส่วนการพิมพ์เอกสาร"); }

void setUpFonts(PagePainter& painter, const Settings& s) {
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

std::string workTablePath(const PrintEnv& env, const std::string& prefix) {
  std::string user;
  for (char c : env.runtime.CUSER)
    if (c != ' ') user += c;
  return configuredPath(env.settings.CDRV4, prefix + user + ".DBF");
}

std::string noRoomMessage(const std::string& templateName) {
  return TH("หัวกระดาษของรูปแบบ ") + templateName + TH(" ไม่เหลือบรรทัดสำหรับรายการ");
}

}  // namespace korvan::print
