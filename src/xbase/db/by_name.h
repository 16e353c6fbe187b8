#pragma once
// Fields by name and a free work area: the small steps every table user
// takes. A field the table does not have reads blank (0 as a number) and
// takes no write, as a table of an older layout is read.
#include <string>
#include <string_view>

#include "xbase/db/dbf.h"
#include "xbase/db/workarea.h"

namespace korvan::xbase {

inline std::string fieldText(const Table& t, std::string_view name) {
  const int f = t.fieldIndex(name);
  return f < 0 ? std::string() : t.text(f);
}
inline double fieldNumber(const Table& t, std::string_view name) {
  const int f = t.fieldIndex(name);
  return f < 0 ? 0 : t.number(f);
}
inline void setFieldText(Table& t, std::string_view name, std::string_view value) {
  const int f = t.fieldIndex(name);
  if (f >= 0) t.setText(f, value);
}
inline void setFieldNumber(Table& t, std::string_view name, double value) {
  const int f = t.fieldIndex(name);
  if (f >= 0) t.setNumber(f, value);
}

// Selects the lowest work area with no table, so that the tables open in the
// others stay open; returns its number.
inline int selectFreeArea(Workspace& ws) {
  int n = 1;
  while (ws.area(n)) ++n;
  ws.selectArea(n);
  return n;
}

}  // namespace korvan::xbase
