#pragma once
// A whole record of a table's layout, made apart from the table's buffer, for
// an append that writes the record with all its fields at once
// (Table::appendBlank, WorkArea::append with an image): blank, then set field
// by field as the setters of Table set them.
#include <string>
#include <string_view>

#include "xbase/db/dbf.h"

namespace korvan::xbase {

class RecordImage {
 public:
  explicit RecordImage(const Table& layout);
  int fieldIndex(std::string_view name) const { return layout_.fieldIndex(name); }
  void setText(int f, std::string_view s);  // padded or cut to the width
  void setNumber(int f, double v);           // throws when it does not fit the width
  void setDate(int f, std::string_view yyyymmdd);
  const std::string& bytes() const { return bytes_; }

 private:
  const Table& layout_;
  std::string bytes_;
};

}  // namespace korvan::xbase
