#pragma once
// How expressions reach table fields and the work-area functions. The table
// engine implements FieldSource over its work areas; an expression resolves
// each field name once and then reads it by the handle it got, so a field
// read per record costs no name lookup.
//
// Rules an implementation follows:
// - Work areas are identified by small integers of the implementation's own
//   choosing; currentArea() is the selected one (-1 when none).
// - resolve(alias, name): alias empty = the current work area. Names and
//   aliases are matched exactly, ignoring case (no abbreviations).
// - layoutVersion() changes whenever a handle given out may no longer be
//   right (a table opened, closed or re-opened in an area). Selecting another
//   area need not change it: handles of unqualified names are cached per area.
// - read() fills `out` typed by the field: C (the padded bytes), N (value with
//   the field's width and decimals), D (day number, 0 for a blank date), L.
//   At end of file it gives the blank values of the fields, as a DBF does.
#include <cstdint>
#include <string_view>

#include "xbase/expr/value.h"

namespace korvan::xbase {

class FieldSource {
 public:
  struct FieldRef {
    int area = -1;
    int field = -1;
  };
  enum class Resolve { Ok, NoField, NoAlias };
  enum class Flag { Eof, Bof, Found, Deleted };
  enum class Count { RecNo, RecCount };

  virtual ~FieldSource() = default;

  virtual Resolve resolve(std::string_view alias, std::string_view name, FieldRef& out) = 0;
  virtual void read(const FieldRef& ref, Value& out) = 0;
  virtual std::uint64_t layoutVersion() const = 0;
  virtual int currentArea() const = 0;

  // EOF() BOF() FOUND() DELETED() and RECNO() RECCOUNT()/LASTREC() of the current area.
  virtual bool flag(Flag f) = 0;
  virtual long count(Count c) = 0;

  // ALIAS->(expression): select the area of `alias` for the expression and
  // give back the area selected before (or -1 when the alias is not open);
  // restoreArea() selects that area again afterwards.
  virtual int selectArea(std::string_view alias) {
    (void)alias;
    return -1;
  }
  virtual void restoreArea(int previous) { (void)previous; }
};

}  // namespace korvan::xbase
