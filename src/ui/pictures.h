#pragma once
// Pictures of the installation: files under the table directory's "library"
// folder, found without regard to case. A missing or unreadable picture is a
// null pixmap; every caller has a plain fallback.
#include <QPixmap>
#include <string>

#include "app/settings.h"

namespace korvan::ui {

// `name` as the program writes it ("library\Close.bmp", "LIBRARY\MAIN.BMP").
QPixmap installationPicture(const Settings& s, const std::string& name);

}  // namespace korvan::ui
