/*
 * Splits an expression text into tokens, one per call to next(), and keeps the read position in
 * p_. The parser passes in the kind of the previous token, because '[' starts a string or a
 * subscript depending on what came before it. Numbers are read with from_chars, identifiers and
 * macro names are upper-cased, and dotted words such as .AND. or .T. are recognised by dottedWord.
 * Every failure is thrown as a syntax-error record carrying a 60-character excerpt of the text.
 */
#include "xbase/expr/lexer.h"

#include <charconv>
#include <cstdio>

#include "xbase/expr/internal.h"
#include "xbase/expr/ops.h"

namespace korvan::xbase::detail {
namespace {

std::string excerpt(std::string_view text) {
  // Keeps the error record short for long texts: the first 60 characters, with "..." added when
  // the text is cut.
  std::string s(text.substr(0, 60));
  if (text.size() > 60) s += "...";
  return s;
}

}  // namespace

void Lexer::error(const std::string& what, std::size_t pos) const {
  ErrorRecord rec;
  rec.genCode = kGenSyntax;
  rec.subsystem = "BASE";
  rec.subCode = 1449;
  rec.description = "Syntax error: " + at(what, static_cast<std::uint32_t>(pos));
  rec.operation = excerpt(text_);
  throw Error(std::move(rec));
}

// .T. .F. .Y. .N. .AND. .OR. .NOT. starting at `at`; Tok::End when none.
Tok Lexer::dottedWord(std::size_t at, std::size_t& end) const {
  const std::size_t close = text_.find('.', at + 1);
  // The closing period must be at most four characters after the opening one, so the word has at
  // most three letters. For example, ".AND." at 0 closes at 4, giving the word AND and end 5,
  // while ".ABCD." fails. end is written even when the word is unknown, but callers ignore it when
  // the result is End.
  if (close == std::string_view::npos || close - at > 4) return Tok::End;
  const std::string word = upperCase(text_.substr(at + 1, close - at - 1));
  end = close + 1;
  if (word == "T" || word == "Y") return Tok::True;
  if (word == "F" || word == "N") return Tok::False;
  if (word == "AND") return Tok::And;
  if (word == "OR") return Tok::Or;
  if (word == "NOT") return Tok::Not;
  return Tok::End;
}

Token Lexer::next(Tok previous) {
  while (p_ < text_.size() && (text_[p_] == ' ' || text_[p_] == '\t' || text_[p_] == '\r' || text_[p_] == '\n')) ++p_;
  Token t;
  t.pos = static_cast<std::uint32_t>(p_);
  // The position is recorded after whitespace is skipped, so an End token points just past the
  // text.
  if (p_ >= text_.size()) return t;
  const char c = text_[p_];
  const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
  const auto isAlpha = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; };
  // A number may start with '.' only if a digit follows. A trailing point with no digit after it
  // is not consumed, so "12.AND." scans as 12 followed by .AND.
  if (isDigit(c) || (c == '.' && p_ + 1 < text_.size() && isDigit(text_[p_ + 1]))) {
    const std::size_t start = p_;
    while (p_ < text_.size() && isDigit(text_[p_])) ++p_;
    int decimals = 0;
    // decimals counts the digits after the point: "3.50" gives 3.5 with 2 decimals, and ".5" gives
    // 0.5 with 1 decimal.
    if (p_ + 1 < text_.size() && text_[p_] == '.' && isDigit(text_[p_ + 1])) {
      ++p_;
      while (p_ < text_.size() && isDigit(text_[p_])) ++p_, ++decimals;
    }
    t.kind = Tok::Number;
    // from_chars, not strtod: a number's text must not follow the process locale.
    if (std::from_chars(text_.data() + start, text_.data() + p_, t.number).ec != std::errc())
      error("number too large", start);
    t.decimals = decimals;
    return t;
  }
  if (isAlpha(c)) {
    const std::size_t start = p_;
    while (p_ < text_.size() && (isAlpha(text_[p_]) || isDigit(text_[p_]))) ++p_;
    t.text = upperCase(text_.substr(start, p_ - start));
    // Because the text is upper-cased, nil and Nil are also read as the NIL constant.
    t.kind = t.text == "NIL" ? Tok::Nil : Tok::Ident;
    return t;
  }
  // After a name, a macro or a closing bracket, parenthesis or brace, '[' is a subscript; anywhere
  // else it opens a string, so A[1] indexes while "x"+[abc] concatenates.
  const bool bracketIsString = previous != Tok::Ident && previous != Tok::Macro && previous != Tok::RBracket &&
                               previous != Tok::RParen && previous != Tok::RBrace;
  if (c == '"' || c == '\'' || (c == '[' && bracketIsString)) {
    const char close = c == '[' ? ']' : c;
    // A string has no escapes; it ends at the first matching closing character, and the delimiters
    // are not part of the token text.
    const std::size_t end = text_.find(close, p_ + 1);
    if (end == std::string_view::npos) error("unterminated string", p_);
    t.kind = Tok::String;
    t.text = std::string(text_.substr(p_ + 1, end - p_ - 1));
    p_ = end + 1;
    return t;
  }
  // A '.' that did not start a number must begin a dotted word, or it is an error.
  if (c == '.') {
    std::size_t end = 0;
    const Tok k = dottedWord(p_, end);
    if (k == Tok::End) error("unexpected '.'", p_);
    t.kind = k;
    p_ = end;
    return t;
  }
  if (c == '&') {
    const std::size_t start = ++p_;
    if (p_ < text_.size() && isAlpha(text_[p_])) {
      while (p_ < text_.size() && (isAlpha(text_[p_]) || isDigit(text_[p_]))) ++p_;
      t.text = upperCase(text_.substr(start, p_ - start));
      t.kind = Tok::Macro;
      // A period right after the name ends it (&cKey.), unless it begins
      // a logical operator or constant (&lA.AND.&lB).
      std::size_t end = 0;
      // For example, in "&cKey." the period is consumed as the end of the name, but in
      // "&lA.AND.&lB" the period begins .AND. and is left for the next token.
      if (p_ < text_.size() && text_[p_] == '.' && dottedWord(p_, end) == Tok::End) ++p_;
      return t;
    }
    if (p_ < text_.size() && text_[p_] == '(') {
      // The '(' is not consumed; the next call returns it as LParen.
      t.kind = Tok::Ampersand;
      return t;
    }
    error("a name or '(' must follow '&'", start - 1);
  }
  // One character of lookahead for the two-character operators; '\0' past the end matches none of
  // them.
  const char d = p_ + 1 < text_.size() ? text_[p_ + 1] : '\0';
  auto two = [&](Tok k) {
    p_ += 2;
    t.kind = k;
    return t;
  };
  auto one = [&](Tok k) {
    p_ += 1;
    t.kind = k;
    return t;
  };
  switch (c) {
    case '-':
      return d == '>' ? two(Tok::Arrow) : one(Tok::Minus);
    case ':':
      // A ':' not followed by '=' leaves the switch and is reported as unexpected.
      if (d == '=') return two(Tok::Assign);
      break;
    case '=':
      return d == '=' ? two(Tok::ExactEq) : one(Tok::Eq);
    case '!':
      return d == '=' ? two(Tok::Ne) : one(Tok::Not);
    case '<':
      // "<>", "!=" and "#" all give Ne; "**" and "^" both give Power.
      return d == '>' ? two(Tok::Ne) : d == '=' ? two(Tok::Le) : one(Tok::Lt);
    case '>':
      return d == '=' ? two(Tok::Ge) : one(Tok::Gt);
    case '*':
      return d == '*' ? two(Tok::Power) : one(Tok::Star);
    case '#':
      return one(Tok::Ne);
    case '+':
      return one(Tok::Plus);
    case '/':
      return one(Tok::Slash);
    case '%':
      return one(Tok::Percent);
    case '^':
      return one(Tok::Power);
    case '$':
      return one(Tok::Dollar);
    case '(':
      return one(Tok::LParen);
    case ')':
      return one(Tok::RParen);
    case '[':
      return one(Tok::LBracket);
    case ']':
      return one(Tok::RBracket);
    case '{':
      return one(Tok::LBrace);
    case '}':
      return one(Tok::RBrace);
    case ',':
      return one(Tok::Comma);
    default:
      break;
  }
  char shown[16];
  // Printable ASCII is shown quoted; any other byte is shown in hex so the message stays readable.
  if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
    std::snprintf(shown, sizeof shown, "'%c'", c);
  else
    std::snprintf(shown, sizeof shown, "byte 0x%02X", static_cast<unsigned char>(c));
  error(std::string("unexpected ") + shown, p_);
}

}  // namespace korvan::xbase::detail
