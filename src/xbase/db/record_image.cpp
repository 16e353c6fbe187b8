/*
 * Assembles the bytes of one record from a table's layout. The record starts as all spaces, and
 * each setter overwrites its field's slice at that field's offset and width. setNumber and setDate
 * check the value first, then write through setText. The layout is held by reference, so the Table
 * must outlive the image.
 */
#include "xbase/db/record_image.h"

#include <algorithm>

#include "xbase/db/errors.h"

namespace korvan::xbase {

RecordImage::RecordImage(const Table& layout)
    : layout_(layout), bytes_(static_cast<size_t>(layout.recordLen()), ' ') {}

void RecordImage::setText(int f, std::string_view s) {
  const Field& fd = layout_.field(f);
  const size_t width = static_cast<size_t>(fd.width);
  // A value is cut or padded to the width, so with width 5 "AB" becomes "AB   ".
  std::string v(s.substr(0, width));
  v.resize(width, ' ');
  bytes_.replace(static_cast<size_t>(fd.offset), width, v);
}

void RecordImage::setNumber(int f, double v) {
  const Field& fd = layout_.field(f);
  if (fd.type != 'N') throwDb(kEgDataType, 1020, "Field " + fd.name + " is not numeric", layout_.path());
  const std::string s = formatNumber(v, fd.width, fd.decimals);
  // A formatted number starting with '*' is taken to mean the value does not fit.
  if (s[0] == '*') throwDb(kEgDataWidth, 1021, "Value does not fit field " + fd.name, layout_.path());
  setText(f, s);
}

void RecordImage::setDate(int f, std::string_view d) {
  // Only eight digits or eight spaces (a blank date) pass the check, and the month and day ranges
  // are not checked.
  const bool ok = d.size() == 8 && (d == "        " || std::all_of(d.begin(), d.end(), [](char c) {
                                      return c >= '0' && c <= '9';
                                    }));
  if (!ok) throwDb(kEgDataType, 1020, "Bad date for field " + layout_.field(f).name, layout_.path());
  setText(f, d);
}

}  // namespace korvan::xbase
