#pragma once
// The screen and print fonts OFONT0..OFONT6 made from the [Font] settings,
// and the text conversions of the Qt boundary.
#include <QFont>
#include <array>

#include "app/settings.h"

namespace korvan::ui {

// A font as a Windows logical font describes it: a negative height asks for
// that character height in pixels, a positive one for that cell height; a
// width of 0 lets the face choose, another width narrows or widens the face.
QFont logicalFont(const std::string& face, double width, double height);

// The program's session makes them at start-up and sets OFONT[0] as the
// application's font, which every window and dialog takes.
struct Fonts {
  std::array<QFont, 7> OFONT;  // 0 screen; 1..3 reports; 4..6 documents
};

// Step 11 of the start-up: every font from its face, width and height. The
// screen font keeps at least 13 pixels so that Thai vowels and tone marks
// stay legible on today's screens.
Fonts makeFonts(const Settings& s);

// The height a line of Thai text needs in `font`: the font's own height, and
// more where stacked marks (พื้, ชั้, ญู) reach above its ascent or below its
// descent (Thai glyphs often come from a fallback face with taller marks).
// Text centred in that height keeps every mark inside. Fields and rows are
// sized from it.
int thaiLineHeight(const QFont& font);

}  // namespace korvan::ui
