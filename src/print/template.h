#pragma once
// Print templates: text files in the table directory, one template line per
// file line, copied into a per-user work table (one character field "Code")
// for each job and read from there.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/db/workarea.h"

namespace korvan::print {

// The lines of a template file (code page 874), without line ends; nullopt
// when the file cannot be read.
std::optional<std::vector<std::string>> readTemplateFile(const std::string& path);

// Creates the work table `path` anew (an older file is replaced) with a Code
// field of `width` characters, opens it exclusively under `alias` in a free
// area, trying for up to `seconds`, and copies `lines` into it, each cut or
// padded to the width. nullptr when it cannot be created or opened. The
// previously selected area is selected again.
xbase::WorkArea* createWorkTable(xbase::Workspace& ws, const std::string& path, const std::string& alias,
                                 int width, const std::vector<std::string>& lines, int seconds);

// The Code field of every record of a work table, in record order.
std::vector<std::string> workTableLines(xbase::WorkArea& area);

// A number field of a template line: the characters as a decimal number
// (leading blanks, an optional sign, digits, a point), 0 when blank.
double templateNumber(std::string_view field);

// Characters [from, from+count) counted from 1, empty beyond the end.
std::string_view columns(std::string_view line, std::size_t from, std::size_t count);

}  // namespace korvan::print
