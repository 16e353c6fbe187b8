#pragma once
// A thin layer over libpq: one connection, statements with parameters, COPY
// in and out, quoting. Every failure is a pg::Failure that says whether the
// server could not be reached, went away, or refused a statement.
//
// Passwords reach libpq only its own ways (a password file, a service file,
// PGPASSWORD): the connection string given here must not carry one
// (connInfoProblem()), and no message of this layer repeats it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace korvan::sync::pg {

class Failure : public std::runtime_error {
 public:
  enum class Kind {
    Unreachable,  // no connection was made
    Lost,         // the connection broke (server stopped, network gone)
    Statement,    // the server refused a statement; the connection is fine
  };
  Failure(Kind kind, const std::string& message, std::string sqlState = {})
      : std::runtime_error(message), kind(kind), sqlState(std::move(sqlState)) {}
  Kind kind;
  std::string sqlState;  // five characters when the server sent one
};

// Why a connection string cannot be used, or empty when it can: it does not
// parse, or it carries a password (on a command line every user of the
// machine can read it). The text never repeats any part of the string.
std::string connInfoProblem(const std::string& connInfo);

class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result();
  Result(Result&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  Result& operator=(Result&&) = delete;
  int rows() const;
  bool isNull(int row, int col) const;
  std::string text(int row, int col) const;

 private:
  PGresult* r_;
};

using Params = std::vector<std::optional<std::string>>;

class Connection {
 public:
  // Connects with `connInfo` (a connection string or URI). `defaults` are
  // keyword/value pairs that the connection string overrides. Throws
  // Failure::Kind::Unreachable.
  Connection(const std::string& connInfo, const std::vector<std::pair<std::string, std::string>>& defaults);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One statement (text parameters $1...), its rows.
  Result query(const std::string& sql, const Params& params = {});
  void exec(const std::string& sql, const Params& params = {}) { query(sql, params); }
  // COPY ... FROM STDIN with `data` in COPY's text format.
  void copyIn(const std::string& copySql, std::string_view data);
  // COPY ... TO STDOUT: `row` receives each line without its newline.
  void copyOut(const std::string& copySql, const std::function<void(std::string_view)>& row);

  // A string constant for SQL text (COPY's query takes no parameters).
  std::string literal(std::string_view text) const;
  // The server's version number (150005 for 15.5).
  int serverVersion() const;

 private:
  [[noreturn]] void fail(const PGresult* r, const std::string& what);
  // Frees r; throws unless it has `status`.
  void expect(PGresult* r, int status, const std::string& what);
  PGconn* c_ = nullptr;
};

// A quoted identifier: "name" with every quote doubled.
std::string identifier(std::string_view name);

// COPY's text format: the escapes the server writes and reads for
// backslash, tab, newline, carriage return, backspace, form feed and
// vertical tab, appended to `out`.
void appendCopyEscaped(std::string& out, std::string_view text);
// The text appendCopyEscaped() escaped.
std::string copyUnescaped(std::string_view escaped);

}  // namespace korvan::sync::pg
