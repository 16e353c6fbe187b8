/*
 * Turns index key expressions and simple filter conditions into objects that read the record
 * currently in a Table's buffer. compileKey parses a small grammar (a field, DTOS(), STR(),
 * UPPER() or a quoted literal, joined by '+') into Term trees; BuiltinKey appends each term's
 * bytes and pads to the summed width, while a single numeric or logical term gets its own
 * encoding. compileCondition accepts only FIELD op constant and returns nullptr for any other
 * shape. keyCompiler() hands out the compiler installed by setKeyCompiler, or the built-in one
 * when none is set.
 */
#include "xbase/db/key.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "xbase/db/dbf.h"
#include "xbase/db/errors.h"

namespace korvan::xbase {

// Cuts or space-pads to exactly size bytes: "AB" with size 4 gives "AB  ".
std::string encodeCharKey(std::string_view value, int size) {
  std::string s(value.substr(0, static_cast<size_t>(size)));
  s.resize(static_cast<size_t>(size), ' ');
  return s;
}

// Makes numeric keys sort as bytes in numeric order. Spaces and '-' become '0'; for a negative
// value every digit d then becomes 0x2C-d, so negatives fall below '0' and larger magnitudes sort
// lower. Width 3: 5 gives "005"; -5 gives " -5", then "005", then ",,'" (0x2C,0x2C,0x27); -9 ends
// in '#' (0x23), so it sorts before -5.
std::string encodeNumericKey(double value, int size, int decimals) {
  std::string s = formatNumber(value, size, decimals);
  bool negative = s.find('-') != std::string::npos;
  for (char& c : s) {
    if (c == ' ' || c == '-') c = '0';
    if (negative && c >= '0' && c <= '9') c = static_cast<char>(0x2C - (c - '0'));
  }
  return s;
}

// Undoes encodeNumericKey: any byte in '#'..',' marks a negative key, whose digits map back before
// parsing and negating. ",,'" gives "005", so -5; '.' is left unchanged in both directions.
double decodeNumericKey(std::string_view key) {
  std::string s(key);
  bool negative = false;
  for (char c : s)
    if (c >= '#' && c <= ',') negative = true;
  if (!negative) return parseNumber(s);
  for (char& c : s)
    if (c >= '#' && c <= ',') c = static_cast<char>('0' + (0x2C - c));
  return -parseNumber(s);
}

namespace {

// One term of a built-in key: a field, DTOS(field), STR(field,w,d), UPPER(term).
struct Term {
  // inner is set only for Upper; field is set only for FieldValue, Dtos and Str.
  enum Kind { FieldValue, Dtos, Str, Upper, Literal } kind = FieldValue;
  int field = -1;
  int width = 0, decimals = 0;
  std::string literal;
  std::unique_ptr<Term> inner;
};

class Parser {
 public:
  Parser(const std::string& text, const Table& t) : s_(text), t_(t) {}

  // Throws kEgUnsupported (sub code 1026) naming the whole expression and the table's file.
  [[noreturn]] void fail(const std::string& why) {
    throwDb(kEgUnsupported, 1026, "Cannot use key expression '" + s_ + "': " + why, t_.path());
  }
  void ws() {
    while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
  }
  bool eat(char c) {
    ws();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool atEnd() {
    ws();
    return p_ >= s_.size();
  }
  // Returns an empty string when no letter, digit or '_' is at the cursor.
  std::string ident() {
    ws();
    size_t b = p_;
    while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_')) ++p_;
    return s_.substr(b, p_ - b);
  }
  int integer() {
    ws();
    size_t b = p_;
    while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
    if (b == p_) fail("a number was expected");
    return std::atoi(s_.substr(b, p_ - b).c_str());
  }
  int fieldRef() {
    std::string name = ident();
    // alias->field of the same table
    ws();
    // An alias before '->' is skipped; the name after it is always looked up in this same table.
    if (s_.compare(p_, 2, "->") == 0) {
      p_ += 2;
      name = ident();
    }
    int f = t_.fieldIndex(name);
    if (f < 0) fail("no field '" + name + "'");
    return f;
  }
  std::unique_ptr<Term> term() {
    ws();
    auto t = std::make_unique<Term>();
    // A literal may use either quote kind and has no escape, so it ends at the next matching
    // quote.
    if (p_ < s_.size() && (s_[p_] == '"' || s_[p_] == '\'')) {
      char q = s_[p_++];
      size_t e = s_.find(q, p_);
      if (e == std::string::npos) fail("unterminated string");
      t->kind = Term::Literal;
      t->literal = s_.substr(p_, e - p_);
      p_ = e + 1;
      return t;
    }
    // Kept so that a name not followed by '(' can be read again as a field reference.
    size_t save = p_;
    std::string name = ident();
    if (name.empty()) fail("a field name was expected");
    if (eat('(')) {
      if (strcasecmp(name.c_str(), "DTOS") == 0) {
        t->kind = Term::Dtos;
        t->field = fieldRef();
        if (t_.field(t->field).type != 'D') fail("DTOS() needs a date field");
      } else if (strcasecmp(name.c_str(), "UPPER") == 0) {
        t->kind = Term::Upper;
        t->inner = term();
      } else if (strcasecmp(name.c_str(), "STR") == 0) {
        t->kind = Term::Str;
        t->field = fieldRef();
        const Field& fd = t_.field(t->field);
        if (fd.type != 'N') fail("STR() needs a numeric field");
        // STR(field) defaults to width 10 with no decimals; widths run 1..32 and decimals must
        // stay below the width.
        t->width = 10;
        t->decimals = 0;
        if (eat(',')) {
          t->width = integer();
          if (eat(',')) t->decimals = integer();
        }
        if (t->width < 1 || t->width > 32 || t->decimals < 0 || t->decimals >= t->width) fail("bad STR() width");
      } else {
        fail("function " + name + "() is not known here");
      }
      if (!eat(')')) fail("')' expected");
      return t;
    }
    p_ = save;
    t->kind = Term::FieldValue;
    t->field = fieldRef();
    return t;
  }

  std::string s_;
  const Table& t_;
  size_t p_ = 0;
};

// Byte width a term adds to the key; UPPER keeps its inner term's width and DTOS is always 8.
int termWidth(const Term& t, const Table& tab) {
  switch (t.kind) {
    case Term::FieldValue: return tab.field(t.field).width;
    case Term::Dtos: return 8;
    case Term::Str: return t.width;
    case Term::Upper: return termWidth(*t.inner, tab);
    case Term::Literal: return static_cast<int>(t.literal.size());
  }
  return 0;
}

// Memo fields read as character; DTOS, STR and literals always yield character text.
char termType(const Term& t, const Table& tab) {
  switch (t.kind) {
    case Term::FieldValue: {
      char c = tab.field(t.field).type;
      return c == 'M' ? 'C' : c;
    }
    case Term::Upper: return termType(*t.inner, tab);
    default: return 'C';
  }
}

void appendTerm(const Term& t, const Table& tab, std::string& out) {
  switch (t.kind) {
    case Term::FieldValue: out += tab.raw(t.field); break;
    case Term::Dtos: {
      // A date that is not 8 digits (blank or damaged) contributes 8 spaces, so the key width
      // never changes.
      std::string_view d = tab.raw(t.field);
      bool valid = d.size() == 8;
      for (char c : d) valid = valid && c >= '0' && c <= '9';
      out += valid ? std::string(d) : std::string(8, ' ');
      break;
    }
    case Term::Str: out += formatNumber(tab.number(t.field), t.width, t.decimals); break;
    case Term::Upper: {
      // b marks where the inner term's bytes start, so only they are upper-cased, and only ASCII
      // a-z.
      size_t b = out.size();
      appendTerm(*t.inner, tab, out);
      for (size_t i = b; i < out.size(); ++i)
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 32);
      break;
    }
    case Term::Literal: out += t.literal; break;
  }
}

class BuiltinKey : public KeyFunction {
 public:
  BuiltinKey(std::vector<std::unique_ptr<Term>> terms, const Table& tab) : terms_(std::move(terms)) {
    // With several terms the type stays 'C'; compileKey has already refused any non-character term
    // in a join.
    if (terms_.size() == 1) type_ = termType(*terms_[0], tab);
    for (auto& t : terms_) size_ += termWidth(*t, tab);
    if (type_ == 'N') decimals_ = tab.field(terms_[0]->field).decimals;
  }
  char type() const override { return type_; }
  int keySize() const override { return size_; }
  int keyDecimals() const override { return decimals_; }
  std::string key(const Table& tab) override {
    // Numeric keys are encoded for byte order; logical keys are one byte, "T" or "F".
    if (type_ == 'N') return encodeNumericKey(tab.number(terms_[0]->field), size_, decimals_);
    if (type_ == 'L') return tab.logical(terms_[0]->field) ? "T" : "F";
    std::string out;
    out.reserve(static_cast<size_t>(size_));
    for (auto& t : terms_) appendTerm(*t, tab, out);
    // The terms already sum to size_, so this resize only guarantees the exact length.
    out.resize(static_cast<size_t>(size_), ' ');
    return out;
  }

 private:
  std::vector<std::unique_ptr<Term>> terms_;
  char type_ = 'C';
  int size_ = 0, decimals_ = 0;
};

// FIELD op constant, the only conditions the built-in compiler evaluates.
class BuiltinCondition : public Condition {
 public:
  int field = -1;
  std::string op;
  bool numeric = false;
  double num = 0;
  std::string text;
  bool test(const Table& t) override {
    int c;
    if (numeric) {
      double v = t.number(field);
      c = v < num ? -1 : v > num ? 1 : 0;
    } else {
      std::string_view v = t.raw(field);
      std::string_view k = text;
      // For "=" a text comparison is a prefix test: field "SMITH     " = "SM" is true, while "=="
      // compares the whole padded field and so would fail against "SMITH".
      if (op == "=" && v.size() > k.size()) v = v.substr(0, k.size());  // begins with
      c = v.compare(k);
      c = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (op == ">") return c > 0;
    if (op == ">=") return c >= 0;
    if (op == "<") return c < 0;
    if (op == "<=") return c <= 0;
    if (op == "=" || op == "==") return c == 0;
    // Every remaining operator ("<>", "#", "!=") means not equal.
    return c != 0;  // <> # !=
  }
};

class Builtin : public KeyCompiler {
 public:
  std::unique_ptr<KeyFunction> compileKey(const std::string& text, const Table& table) override {
    Parser p(text, table);
    std::vector<std::unique_ptr<Term>> terms;
    // Terms are read left to right, joined by '+'; anything left after the last term fails.
    terms.push_back(p.term());
    while (p.eat('+')) terms.push_back(p.term());
    if (!p.atEnd()) p.fail("unexpected text");
    if (terms.size() > 1)
      for (auto& t : terms)
        if (termType(*t, table) != 'C') p.fail("'+' joins character values only here");
    auto k = std::make_unique<BuiltinKey>(std::move(terms), table);
    // Keys must be 1..250 bytes long.
    if (k->keySize() < 1 || k->keySize() > 250) p.fail("key longer than 250 bytes");
    return k;
  }
  std::unique_ptr<Condition> compileCondition(const std::string& text, const Table& table) override {
    size_t p = 0;
    auto ws = [&] {
      while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    };
    ws();
    size_t b = p;
    while (p < text.size() && (std::isalnum(static_cast<unsigned char>(text[p])) || text[p] == '_')) ++p;
    int f = table.fieldIndex(text.substr(b, p - b));
    if (f < 0) return nullptr;
    ws();
    // Two-character operators come first so that ">=" is not taken as '>' followed by '='.
    static const char* ops[] = {"==", ">=", "<=", "<>", "!=", ">", "<", "=", "#"};
    auto c = std::make_unique<BuiltinCondition>();
    for (const char* o : ops)
      if (text.compare(p, std::char_traits<char>::length(o), o) == 0) {
        c->op = o;
        p += c->op.size();
        break;
      }
    // nullptr means the text is not of the FIELD op constant shape this compiler handles, rather
    // than an error.
    if (c->op.empty()) return nullptr;
    ws();
    c->field = f;
    char type = table.field(f).type;
    // Numeric fields take a strtod constant; character fields take a quoted string; any other
    // field type or constant form gives nullptr.
    if (type == 'N') {
      const char* start = text.c_str() + p;
      char* end = nullptr;
      c->num = std::strtod(start, &end);
      if (end == start) return nullptr;
      p = static_cast<size_t>(end - text.c_str());
      c->numeric = true;
    } else if (type == 'C' && p < text.size() && (text[p] == '"' || text[p] == '\'')) {
      size_t e = text.find(text[p], p + 1);
      if (e == std::string::npos) return nullptr;
      c->text = text.substr(p + 1, e - p - 1);
      p = e + 1;
    } else {
      return nullptr;
    }
    ws();
    // Any text after the constant makes the condition unsupported.
    if (p != text.size()) return nullptr;
    return c;
  }
};

// Null means the built-in compiler is used; only the pointer is kept here.
KeyCompiler* gCompiler = nullptr;

}  // namespace

KeyCompiler& builtinKeyCompiler() {
  // One instance, built on the first call and shared by every later call.
  static Builtin b;
  return b;
}

KeyCompiler& keyCompiler() { return gCompiler ? *gCompiler : builtinKeyCompiler(); }

// Passing nullptr goes back to the built-in compiler.
void setKeyCompiler(KeyCompiler* compiler) { gCompiler = compiler; }

}  // namespace korvan::xbase
