/*
 * Wraps libpq: a Connection opened with keyword defaults, statements with text parameters, COPY in
 * both directions and SQL quoting. Every server error becomes a Failure that says whether no
 * connection was made, the connection was lost or a statement was refused. Result owns one
 * PGresult and frees it on destruction, and expect() and query() rely on that to free results on
 * every path. libpq messages are flattened to one line before they reach a Failure.
 */
#include "sync/pg.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>

namespace korvan::sync::pg {

namespace {

// libpq's messages end with a newline and may run over several lines.
std::string clean(const char* message) {
  // A null message becomes empty, so callers can try another source when one has nothing to say.
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

}  // namespace

std::string connInfoProblem(const std::string& connInfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connInfo.c_str(), &error);
  // On a parse failure libpq allocates the error text, which must be freed even though it is not
  // used.
  if (!options) {
    // libpq's own message quotes the text it could not read, which may be
    // a password: it is not shown.
    PQfreemem(error);
    return "not a connection string (key=value ...) or URI (postgresql://...)";
  }
  std::string problem;
  // The option array ends at an entry with a null keyword; only a non-empty password value counts.
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
      problem = "holds a password, which every user of this machine can read on the command line; "
                "give it in a password file (~/.pgpass or PGPASSFILE), a service file or PGPASSWORD";
  PQconninfoFree(options);
  return problem;
}

Result::~Result() { PQclear(r_); }
int Result::rows() const { return PQntuples(r_); }
bool Result::isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
// Uses the value's length rather than a terminating zero to build the string.
std::string Result::text(int row, int col) const {
  return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
}

Connection::Connection(const std::string& connInfo, const std::vector<std::pair<std::string, std::string>>& defaults) {
  // The connection string comes last, expanded from "dbname": what it says
  // overrides the defaults before it.
  std::vector<const char*> keys, values;
  // The value pointers point into `defaults` and `connInfo`, which must outlive PQconnectdbParams.
  for (const auto& [k, v] : defaults) keys.push_back(k.c_str()), values.push_back(v.c_str());
  keys.push_back("dbname"), values.push_back(connInfo.c_str());
  keys.push_back(nullptr), values.push_back(nullptr);
  // Passing 1 as the last argument makes libpq expand the "dbname" value as a connection string or
  // URI; because it comes last, its settings override earlier keywords.
  c_ = PQconnectdbParams(keys.data(), values.data(), 1);
  if (!c_ || PQstatus(c_) != CONNECTION_OK) {
    std::string message = c_ ? clean(PQerrorMessage(c_)) : "out of memory";
    PQfinish(c_);
    c_ = nullptr;
    throw Failure(Failure::Kind::Unreachable, message);
  }
  // Texts then travel as UTF-8 both ways, matching the values the mirror sends after converting
  // from code page 874.
  PQsetClientEncoding(c_, "UTF8");
}

Connection::~Connection() { PQfinish(c_); }

int Connection::serverVersion() const { return PQserverVersion(c_); }

void Connection::fail(const PGresult* r, const std::string& what) {
  std::string message = clean(r ? PQresultErrorMessage(r) : nullptr);
  if (message.empty()) message = clean(PQerrorMessage(c_));
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string sqlState = state ? state : "";
  // A broken connection, or the server telling us it is going away (class
  // 57P: shutdown, crash recovery), is the server gone, not a refusal.
  bool lost = PQstatus(c_) != CONNECTION_OK || sqlState.rfind("57P", 0) == 0 || sqlState.rfind("08", 0) == 0;
  throw Failure(lost ? Failure::Kind::Lost : Failure::Kind::Statement, what + ": " + message, sqlState);
}

void Connection::expect(PGresult* r, int status, const std::string& what) {
  // The guard frees r when this returns and also when fail() throws.
  Result guard(r);
  if (!r || PQresultStatus(r) != status) fail(r, what);
}

Result Connection::query(const std::string& sql, const Params& params) {
  std::vector<const char*> values;
  // An empty optional is passed as a null pointer, which libpq sends as SQL NULL.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* r = PQexecParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0);
  ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    Result guard(r);
    fail(r, "statement failed");
  }
  return Result(r);
}

void Connection::copyIn(const std::string& copySql, std::string_view data) {
  // The server must answer PGRES_COPY_IN before any data is sent.
  expect(PQexec(c_, copySql.c_str()), PGRES_COPY_IN, "COPY failed");
  // In pieces, so that libpq's buffer stays small.
  constexpr size_t kPiece = 1 << 20;
  for (size_t at = 0; at < data.size(); at += kPiece) {
    size_t n = std::min(kPiece, data.size() - at);
    // After a failed send the loop stops. PQputCopyEnd and the following result then carry the
    // server's reason.
    if (PQputCopyData(c_, data.data() + at, static_cast<int>(n)) != 1) break;  // the result says why
  }
  PQputCopyEnd(c_, nullptr);
  // The remaining results are drained afterwards so the connection can take its next command.
  expect(PQgetResult(c_), PGRES_COMMAND_OK, "COPY failed");
  while (PGresult* r = PQgetResult(c_)) PQclear(r);
}

void Connection::copyOut(const std::string& copySql, const std::function<void(std::string_view)>& row) {
  expect(PQexec(c_, copySql.c_str()), PGRES_COPY_OUT, "COPY failed");
  char* buf = nullptr;
  int n;
  // With the last argument 0 the call blocks for each row. It returns -1 at the end of the data
  // and -2 on error, and both end the loop before the final status is checked.
  while ((n = PQgetCopyData(c_, &buf, 0)) > 0) {
    std::string_view line(buf, static_cast<size_t>(n));
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // libpq allocated the row's buffer, so it is freed even when the callback throws.
    try {
      row(line);
    } catch (...) {
      PQfreemem(buf);
      throw;
    }
    PQfreemem(buf);
  }
  expect(PQgetResult(c_), PGRES_COMMAND_OK, "COPY failed");
  while (PGresult* r = PQgetResult(c_)) PQclear(r);
}

std::string Connection::literal(std::string_view text) const {
  // The returned text includes its enclosing quotes, and the server connection decides how
  // backslashes are escaped.
  char* q = PQescapeLiteral(c_, text.data(), text.size());
  if (!q) throw Failure(Failure::Kind::Statement, "cannot quote a text: " + clean(PQerrorMessage(c_)));
  std::string out = q;
  PQfreemem(q);
  return out;
}

std::string identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // Doubles each quote, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void appendCopyEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\v': out += "\\v"; break;
      default: out += c;
    }
  }
}

std::string copyUnescaped(std::string_view escaped) {
  std::string out;
  for (size_t i = 0; i < escaped.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (escaped[i] != '\\' || i + 1 == escaped.size()) {
      out += escaped[i];
      continue;
    }
    switch (escaped[++i]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      // Any other escaped character stands for itself, so a doubled backslash unescapes to one.
      default: out += escaped[i];
    }
  }
  return out;
}

}  // namespace korvan::sync::pg
