#pragma once
// Small text helpers shared by the configuration reader, the serial settings,
// the settings table and the tools. They work on bytes; only ASCII letters
// have case (code page 874 Thai has none). Configuration values lose spaces
// and tabs at their ends (kBlanks); the trimming itself is xbase's.
#include <string>
#include <string_view>

#include "xbase/text/ascii.h"
#include "xbase/text/trim.h"

namespace korvan {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace korvan
