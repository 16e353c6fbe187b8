/*
 * Loads an installation picture whose path is resolved under the configured directory without
 * regard to case; if unresolved or unreadable, the pixmap is null.
 */
#include "ui/pictures.h"

#include "app/paths.h"
#include "xbase/db/path.h"

namespace korvan::ui {

QPixmap installationPicture(const Settings& s, const std::string& name) {
  auto p = configuredFile(s.CDRV1, name);
  if (!p) return {};
  const std::string file = xbase::findFileNoCase(p->string());
  QPixmap pm;
  pm.load(QString::fromStdString(file));
  return pm;
}

}  // namespace korvan::ui
