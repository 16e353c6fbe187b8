// korvan-admin ticket / batchlist / report: the print jobs without a screen,
// written to PDF files. A PDF file is not a printer: a ticket written to one
// does not count as printed (PRINTED is left as it is).
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/config.h"
#include "app/expression_session.h"
#include "app/paths.h"
#include "app/settings.h"
#include "orders/order_screen.h"
#include "platform/qt_page_painter.h"
#include "print/documents.h"
#include "print/report.h"
#include "print/template.h"
#include "store/table_store.h"
#include "tools/admin/commands.h"
#include "tools/admin/installation.h"
#include "xbase/db/path.h"
#include "xbase/error.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"

namespace korvan::admin {

namespace {

namespace fs = std::filesystem;

// Painting text and pictures needs a Qt application. The tool shows no
// window and only writes files, so it always runs on Qt's offscreen
// platform: with no display (a server, a scheduled job) as with one, and
// whatever QT_QPA_PLATFORM says (the platform named on the command line wins
// over the environment). Fonts come from fontconfig there as under X.
struct PaintingApp {
  int argc = 3;
  char name[13] = "korvan-admin";
  char option[10] = "-platform";
  char platform[10] = "offscreen";
  char* argv[4] = {name, option, platform, nullptr};
  QGuiApplication app{argc, argv};
};

// A job's surroundings: the settings of CONFIG, the program's expression
// session (its globals and functions), the tables, the tool's message boxes.
struct Tool {
  Settings settings;
  Runtime runtime;
  StderrDialogs dialogs;
  ExpressionSession session{settings, runtime, dialogs};
  store::TableStore store{dialogs};
  print::PrintEnv env{settings, runtime, store.workspace(), session.vars(), &session.functions(), dialogs, 6, {}};
};

// A user code names the per-user work files: letters, digits and the like,
// never a path.
bool plainUserCode(const std::string& user) {
  if (user.empty() || user == "." || user == "..") return false;
  return user.find_first_of("/\\:") == std::string::npos && user.find("..") == std::string::npos;
}

// Reads CONFIG (after changing into its directory); the session binds what
// templates read.
bool setUp(Tool& t, const std::string& config, const std::string& user, const char* command) {
  if (!plainUserCode(user)) {
    std::fprintf(stderr, "korvan-admin %s: '%s' is not a user code\n", command, user.c_str());
    return false;
  }
  std::optional<std::string> file = enterConfigDirectory(config);
  if (!file || !readSettings(cp874::fromUtf8(*file), t.settings)) {
    std::fprintf(stderr, "korvan-admin %s: cannot read the configuration %s\n", command, config.c_str());
    return false;
  }
  t.runtime.VARFILE = cp874::fromUtf8(*file);
  t.runtime.CUSER = cp874::fromUtf8(user);
  // The per-user work tables need their directory.
  std::error_code ec;
  if (auto work = mapWindowsPath(t.settings.CDRV4)) fs::create_directories(*work, ec);
  return true;
}

struct Options {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  bool flag(const std::string& k) const { return values.count(k) > 0; }
};

std::optional<Options> parse(const Args& args, const std::vector<std::string>& withValue,
                             const std::vector<std::string>& flags, const char* usage) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) == 0) {
      if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
        o.values[a] = "";
        continue;
      }
      if (std::find(withValue.begin(), withValue.end(), a) == withValue.end() || i + 1 >= args.size()) {
        std::fprintf(stderr, "%s", usage);
        return std::nullopt;
      }
      o.values[a] = args[++i];
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

// Messages the painter says once (files left out of the PDF) go to standard error.
void reportNotices(QtPagePainter& p) {
  p.notify = [](const std::string& m) { std::fprintf(stderr, "%s\n", cp874::toUtf8(m).c_str()); };
}

std::string absolute(const std::string& path) { return fs::absolute(path).string(); }

// `error` (code page 874): the run-time error that ended the job.
int finish(print::JobResult r, const std::string& out, const QString& family, const char* command,
           const std::string& error = {}) {
  if (r != print::JobResult::Printed) {
    // A job stopped half-way leaves no half-written file behind.
    std::error_code ec;
    fs::remove(out, ec);
    if (!error.empty()) std::fprintf(stderr, "korvan-admin %s: %s\n", command, cp874::toUtf8(error).c_str());
    std::fprintf(stderr, "korvan-admin %s: nothing was written to %s\n", command, out.c_str());
    return 1;
  }
  std::printf("%s (font: %s)\n", out.c_str(), family.toStdString().c_str());
  return 0;
}

const char* kTicketUsage = "usage: korvan-admin ticket CONFIG DOC_NO --out FILE.pdf [--user CODE] [--reprint]\n";
const char* kBatchUsage = "usage: korvan-admin batchlist CONFIG DOC_NO --out FILE.pdf [--user CODE]\n";
const char* kReportUsage =
    "usage: korvan-admin report CONFIG CODE --out FILE.pdf [--user CODE] [--code-from C --code-to C]\n"
    "  [--formula-from F --formula-to F] [--site-from S --site-to S] [--doc-from N --doc-to N]\n"
    "  [--date-from dd/mm/yyyy --date-to dd/mm/yyyy] [--eject]\n";

int documentCommand(const Args& args, bool ticket) {
  const char* command = ticket ? "ticket" : "batchlist";
  const char* usage = ticket ? kTicketUsage : kBatchUsage;
  std::optional<Options> o = parse(args, {"--out", "--user"}, ticket ? std::vector<std::string>{"--reprint"}
                                                                     : std::vector<std::string>{},
                                   usage);
  if (!o || o->positional.size() != 2 || !o->flag("--out")) {
    if (o) std::fprintf(stderr, "%s", usage);
    return 2;
  }
  const std::string out = absolute(o->values["--out"]);
  PaintingApp app;
  Tool t;
  if (!setUp(t, o->positional[0], o->flag("--user") ? o->values["--user"] : "ADMIN", command)) return 1;
  try {
    // A level-6 user is asked before a ticket is printed again; the tool answers
    // with --reprint.
    struct Answer : StderrDialogs {
      bool yes = false;
      bool askYesNo(const std::string& text, const std::string& caption) override {
        if (!yes) return StderrDialogs::askYesNo(text, caption);
        std::fprintf(stderr, "%s: %s (answered Yes)\n", cp874::toUtf8(caption).c_str(), cp874::toUtf8(text).c_str());
        return true;
      }
    } answer;
    answer.yes = o->flag("--reprint");
    // The order screen's model shows the order: its values (CTOTAL, CAMVAT,
    // CCOMNAME, ...) are computed and bound as the program computes and binds
    // them, so a template prints the same from both.
    orders::OrderScreen screen(t.store, t.dialogs, t.settings, t.runtime, t.session);
    if (!screen.open(6)) {
      std::fprintf(stderr, "korvan-admin %s: the order tables cannot be opened\n", command);
      return 1;
    }
    if (!screen.showOrder(o->positional[1])) {
      std::fprintf(stderr, "korvan-admin %s: no order with the document number %s\n", command,
                   o->positional[1].c_str());
      return 1;
    }
    print::PrintEnv env{t.settings, t.runtime, t.store.workspace(), t.session.vars(), &t.session.functions(),
                        answer, 6, {}};
    print::JobResult r;
    QString family;
    {
      PdfPagePainter pdf(QString::fromStdString(out));
      reportNotices(pdf);
      r = ticket ? print::PROPRN(env, pdf, "Ticket") : print::DETPRN(env, pdf);
      family = pdf.resolvedFamily(1);
    }
    return finish(r, out, family, command);
  } catch (const Error& e) {
    // A job stopped by an error leaves no half-written file behind either.
    return finish(print::JobResult::Failed, out, {}, command, ERRORMESSAGE(e.record()));
  }
}

}  // namespace

int cmdTicket(const Args& args) { return documentCommand(args, true); }
int cmdBatchlist(const Args& args) { return documentCommand(args, false); }

int cmdReport(const Args& args) {
  std::optional<Options> o = parse(args,
                                   {"--out", "--user", "--code-from", "--code-to", "--formula-from", "--formula-to",
                                    "--site-from", "--site-to", "--doc-from", "--doc-to", "--date-from", "--date-to"},
                                   {"--eject"}, kReportUsage);
  if (!o || o->positional.size() != 2 || !o->flag("--out")) {
    if (o) std::fprintf(stderr, "%s", kReportUsage);
    return 2;
  }
  const std::string out = absolute(o->values["--out"]);
  PaintingApp app;
  Tool t;
  if (!setUp(t, o->positional[0], o->flag("--user") ? o->values["--user"] : "ADMIN", "report")) return 1;
  try {
    print::Report report(t.env, cp874::fromUtf8(o->positional[1]));
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    if (!report.open(xbase::dayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday))) return 1;
    print::ReportSelection& s = report.selection();
    const std::pair<const char*, std::string*> texts[] = {
        {"--code-from", &s.CCODBEG}, {"--code-to", &s.CCODEND}, {"--formula-from", &s.CPROBEG},
        {"--formula-to", &s.CPROEND}, {"--site-from", &s.CSUBBEG}, {"--site-to", &s.CSUBEND},
        {"--doc-from", &s.CDOCBEG},   {"--doc-to", &s.CDOCEND}};
    for (const auto& [opt, var] : texts)
      if (o->flag(opt)) *var = upperCase(cp874::fromUtf8(o->values[opt]));
    const xbase::DateSettings dates;
    for (const auto& [opt, var] : {std::pair{"--date-from", &s.CDAYBEG}, std::pair{"--date-to", &s.CDAYEND}}) {
      if (!o->flag(opt)) continue;
      const std::int32_t day = xbase::ctod(o->values[opt], dates);
      if (!day) {
        std::fprintf(stderr, "korvan-admin report: %s wants a date dd/mm/yyyy, not '%s'\n", opt, o->values[opt].c_str());
        return 2;
      }
      *var = xbase::Value::date(day);
    }
    if (o->flag("--eject")) s.CEJECT = "Y";
    print::JobResult r;
    QString family;
    {
      PdfPagePainter pdf(QString::fromStdString(out));
      reportNotices(pdf);
      int shown = -1;
      r = report.REPCREA(pdf, [&](int v) {
        if (v == shown) return;
        shown = v;
        std::fprintf(stderr, "\rreport: %3d%%", v);
        if (v >= 100) std::fprintf(stderr, "\n");
      });
      family = pdf.resolvedFamily(1);
    }
    return finish(r, out, family, "report");
  } catch (const Error& e) {
    return finish(print::JobResult::Failed, out, {}, "report", ERRORMESSAGE(e.record()));
  }
}

}  // namespace korvan::admin
