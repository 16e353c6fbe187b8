#pragma once
// Index keys. The table engine asks a KeyCompiler for a KeyFunction per index
// key expression (and a Condition per FOR text). The compiler is the
// expression language's (bridge.h), so any key or condition a plant wrote is
// evaluated as the language evaluates it; tests may put another in its place.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korvan::xbase {

class Table;

class KeyFunction {
 public:
  virtual ~KeyFunction() = default;
  // Type of the expression's result: 'C', 'N', 'D' or 'L'.
  virtual char type() const = 0;
  // Width of the key bytes (for 'N' the STR() width), and decimals of a numeric key.
  virtual int keySize() const = 0;
  virtual int keyDecimals() const { return 0; }
  // The key of the table's current record, encoded for the index exactly
  // keySize() bytes long (use encodeKey() on an evaluated value).
  virtual std::string key(const Table& table) = 0;
  // The same bytes appended to `out` (a bulk build collects every key in one
  // buffer).
  virtual void appendKey(const Table& table, std::string& out) { out += key(table); }
};

class Condition {
 public:
  virtual ~Condition() = default;
  virtual bool test(const Table& table) = 0;
};

class KeyCompiler {
 public:
  virtual ~KeyCompiler() = default;
  // Throws korvan::Error when the text is not a key expression of this table.
  virtual std::unique_ptr<KeyFunction> compileKey(const std::string& text, const Table& table) = 0;
  // nullptr when the compiler cannot evaluate the condition (an index with such
  // a FOR condition is then kept read-only).
  virtual std::unique_ptr<Condition> compileCondition(const std::string& text, const Table& table) = 0;
};

// The compiler the engine uses: the expression language's unless another was set.
KeyCompiler& keyCompiler();
void setKeyCompiler(KeyCompiler* compiler);  // nullptr restores the expression language's

// Key encodings of the index format.
// Character: padded with spaces or cut to size.
std::string encodeCharKey(std::string_view value, int size);
// Numeric: STR(value, size, dec) with leading spaces as '0'; a negative value has
// its '-' and every digit mapped so that it sorts below the positives.
std::string encodeNumericKey(double value, int size, int decimals);
// The value a numeric key stands for (the inverse of encodeNumericKey).
double decodeNumericKey(std::string_view key);
// Date: YYYYMMDD, or 8 spaces for the empty date.
// Logical: "T" or "F".

}  // namespace korvan::xbase
