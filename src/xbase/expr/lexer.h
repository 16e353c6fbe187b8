#pragma once
// The lexer of the expression language (not a public header).
#include <cstdint>
#include <string>
#include <string_view>

namespace korvan::xbase::detail {

enum class Tok : std::uint8_t {
  End,
  Number,
  String,
  True,
  False,
  Nil,
  Ident,
  LParen,
  RParen,
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  Comma,
  Arrow,
  Assign,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Power,
  Eq,
  ExactEq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Dollar,
  Not,
  And,
  Or,
  Macro,      // &NAME: the name in `text`
  Ampersand,  // & before a parenthesis: &(expression)
};

struct Token {
  Tok kind = Tok::End;
  std::uint32_t pos = 0;
  std::string text;  // identifier (upper case) or string contents
  double number = 0;
  int decimals = 0;
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}
  // A syntax error naming what was found and its position (0-based).
  [[noreturn]] void error(const std::string& what, std::size_t pos) const;
  // The next token; `previous` decides whether '[' opens a string or a subscript.
  Token next(Tok previous);

 private:
  Tok dottedWord(std::size_t at, std::size_t& end) const;
  std::string_view text_;
  std::size_t p_ = 0;
};

}  // namespace korvan::xbase::detail
