#pragma once
// A value of the expression language: character (code page 874 bytes), numeric
// (a double with the width and decimals that decide its default text form),
// date (a day number, 0 = the empty date), logical, NIL, or array. Arrays are
// shared: copying an array value copies a handle, so an element assigned
// through one copy is seen through every copy (as the dialect's arrays behave).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::xbase {

enum class Type : std::uint8_t { Nil, Character, Numeric, Date, Logical, Array };

class Value;
using Array = std::vector<Value>;

class Value {
 public:
  Value() = default;  // NIL

  static Value character(std::string s) {
    Value v;
    v.type_ = Type::Character;
    v.str_ = std::move(s);
    return v;
  }
  // width 0 = the default width (10 digits, plus the decimals and their point).
  static Value number(double n, int decimals = 0, int width = 0) {
    Value v;
    v.type_ = Type::Numeric;
    v.num_ = n;
    v.dec_ = static_cast<std::int16_t>(decimals);
    v.width_ = static_cast<std::int16_t>(width);
    return v;
  }
  // A day number as dayNumber() returns it; 0 is the empty date.
  static Value date(std::int32_t day) {
    Value v;
    v.type_ = Type::Date;
    v.day_ = day;
    return v;
  }
  static Value logical(bool b) {
    Value v;
    v.type_ = Type::Logical;
    v.bool_ = b;
    return v;
  }
  static Value array(std::size_t size) { return array(Array(size)); }
  static Value array(Array elements) {
    Value v;
    v.type_ = Type::Array;
    v.arr_ = std::shared_ptr<Array>(new Array(std::move(elements)), ReleaseArray());
    return v;
  }

  Type type() const { return type_; }
  bool isNil() const { return type_ == Type::Nil; }
  bool isCharacter() const { return type_ == Type::Character; }
  bool isNumeric() const { return type_ == Type::Numeric; }
  bool isDate() const { return type_ == Type::Date; }
  bool isLogical() const { return type_ == Type::Logical; }
  bool isArray() const { return type_ == Type::Array; }

  // Accessors return the payload of the matching type (undefined content otherwise).
  const std::string& str() const { return str_; }
  std::string& str() { return str_; }
  double num() const { return num_; }
  int decimals() const { return dec_; }
  int width() const { return width_; }  // 0 = default
  std::int32_t day() const { return day_; }
  bool isEmptyDate() const { return day_ == 0; }
  bool boolean() const { return bool_; }
  Array& elements() const { return *arr_; }

  // In-place setters that keep the string buffer (for field readers that
  // refill the same Value record after record without allocating).
  void setCharacter(std::string_view s) {
    type_ = Type::Character;
    str_.assign(s.data(), s.size());
    arr_.reset();
  }
  void setNumber(double n, int decimals = 0, int width = 0) {
    type_ = Type::Numeric;
    num_ = n;
    dec_ = static_cast<std::int16_t>(decimals);
    width_ = static_cast<std::int16_t>(width);
  }
  void setDate(std::int32_t day) {
    type_ = Type::Date;
    day_ = day;
  }
  void setLogical(bool b) {
    type_ = Type::Logical;
    bool_ = b;
  }

  // The letter VALTYPE() gives: C N D L A U.
  char typeLetter() const;

 private:
  // Frees an array whose last handle went away without recursion: arrays
  // nested a million deep (built one level per assignment) would otherwise
  // overflow the stack when they are freed.
  struct ReleaseArray {
    void operator()(Array* a) const;
  };
  Type type_ = Type::Nil;
  bool bool_ = false;
  std::int16_t dec_ = 0;
  std::int16_t width_ = 0;
  std::int32_t day_ = 0;
  double num_ = 0;
  std::string str_;
  std::shared_ptr<Array> arr_;
};

// ---- dates ----------------------------------------------------------------
// Day number of a civil date (a Julian day number); 0 when the date is invalid.
std::int32_t dayNumber(int year, int month, int day);
struct Civil {
  int year = 0, month = 0, day = 0;
};
Civil civilDate(std::int32_t dayNumber);  // {0,0,0} for the empty date
// "yyyymmdd", or 8 blanks for the empty date.
std::string dtos(std::int32_t dayNumber);
void appendDtos(std::string& out, std::int32_t dayNumber);
// "yyyymmdd" -> day number (0 when blank or invalid).
std::int32_t stod(std::string_view text);

// How dates are written and read: a picture of d, m and y letters with
// separators ("dd/mm/yyyy"), and the first year of the hundred years in which
// a two-digit year falls.
struct DateSettings {
  std::string format = "dd/mm/yyyy";
  int epoch = 1970;
};
std::string dtoc(std::int32_t dayNumber, const DateSettings& s);
std::int32_t ctod(std::string_view text, const DateSettings& s);

// ---- numbers --------------------------------------------------------------
// Rounding is korvan::roundDecimal (xbase/text/number.h), the one rounding
// of ROUND, STR, TRANSFORM, XROUND and numeric fields.
// STR(n, width, decimals): right-aligned; asterisks when it does not fit.
// width < 0 = the value's own width (its default when 0), decimals < 0 = its own.
std::string str(const Value& n, int width = -1, int decimals = -1);
// The default text form without leading blanks (what a console shows).
std::string displayText(const Value& v, const DateSettings& s);

// ---- index keys -----------------------------------------------------------
// Key bytes of a key value as the index file stores them: texts padded with
// blanks or cut to keySize, numbers as STR(v, keySize, keyDecimals) with the
// leading blanks as '0' and negatives mapped so that they sort below positives,
// dates as DTOS (blanks when empty), logicals 'T'/'F'.
std::string indexKeyBytes(const Value& v, int keySize, int keyDecimals);
struct KeyShape {
  char type = 'C';
  int size = 0;
  int decimals = 0;
};
// Key size and decimals taken from the first value a key expression gives:
// a numeric field's width and decimals, a text's length, a date 8, a logical 1.
KeyShape inferKeyShape(const Value& first);

}  // namespace korvan::xbase
