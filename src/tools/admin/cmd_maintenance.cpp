// korvan-admin backup / restore / delete: the file maintenance of the
// program's menu without a screen, on the same models. Messages go to the
// terminal in UTF-8; questions are asked on the terminal, answered Yes with
// --yes, and No when nobody is there to answer.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "admin/maintenance.h"
#include "app/config.h"
#include "app/settings.h"
#include "store/table_store.h"
#include "tools/admin/commands.h"
#include "tools/admin/installation.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::admin {

namespace {

using namespace std::chrono;

// Answers the maintenance model's messages and questions on the terminal; problems counts every
// message except the done message, so onInstallation can turn any other message into exit status
// 1.
class TerminalDialogs : public Dialogs {
 public:
  explicit TerminalDialogs(bool yes) : yes_(yes) {}
  void message(MessageKind kind, const std::string& text, const std::string& caption) override {
    // The done message reports success; skipping it keeps it out of problems, so a clean run still
    // exits 0.
    if (text == MaintenanceTexts::done()) return;
    (void)kind;
    ++problems;
    std::fprintf(stderr, "%s: %s\n", shown(caption).c_str(), cp874::toUtf8(text).c_str());
  }
  bool askYesNo(const std::string& text, const std::string& caption) override {
    const std::string q = shown(caption) + ": " + cp874::toUtf8(text);
    // With --yes every question is answered Yes without reading input, and the question is still
    // printed with its answer.
    if (yes_) {
      std::fprintf(stderr, "%s yes\n", q.c_str());
      return true;
    }
    // Without a terminal on standard input nobody can answer, so the answer is No instead of a
    // wait on input that may never come.
    if (!::isatty(STDIN_FILENO)) {
      std::fprintf(stderr, "%s no (not a terminal; --yes answers yes)\n", q.c_str());
      return false;
    }
    std::fprintf(stderr, "%s [y/N] ", q.c_str());
    std::string line;
    // End of input is No, as is an empty line or any line not starting with y or Y.
    if (!std::getline(std::cin, line)) return false;
    return !line.empty() && (line[0] == 'y' || line[0] == 'Y');
  }
  int problems = 0;

 private:
  // A window caption as a terminal line begins: UTF-8, without its indent.
  static std::string shown(const std::string& caption) { return std::string(trimLeft(cp874::toUtf8(caption))); }
  bool yes_;
};

// dd/mm/yyyy as the program shows dates, or yyyy-mm-dd.
std::optional<Date> parseDate(const std::string& text) {
  int d = 0, m = 0, y = 0;
  char tail = 0;
  // The trailing %c is filled only when characters follow the year, making sscanf return 4. So
  // "1/2/2024x" fails both formats, while "1/2/2024" returns 3 and gives day 1, month 2. For
  // "2024-01-02" the first format stops at '-' and returns 1, so the second format is tried.
  if (std::sscanf(text.c_str(), "%d/%d/%d%c", &d, &m, &y, &tail) != 3 &&
      std::sscanf(text.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3)
    return std::nullopt;
  Date date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // ok() rejects a day or month out of range, such as 31/02/2024 or month 13.
  if (!date.ok()) return std::nullopt;
  return date;
}

struct Options {
  std::string config, name;
  std::optional<Date> from, to;
  bool yes = false;
};

// CONFIG followed by the options `wanted` allows ("f" dates, "n" name).
std::optional<Options> parse(const Args& args, const std::string& wanted) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // value consumes the next argument by advancing i, so the loop skips it; at the end of args it
    // yields nothing.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--yes") {
      o.yes = true;
    } else if ((a == "--from" || a == "--to") && wanted.find('f') != std::string::npos) {
      std::optional<std::string> v = value();
      std::optional<Date> d = v ? parseDate(*v) : std::nullopt;
      if (!d) {
        std::fprintf(stderr, "%s: a date as dd/mm/yyyy or yyyy-mm-dd\n", a.c_str());
        return std::nullopt;
      }
      (a == "--from" ? o.from : o.to) = d;
    } else if (a == "--name" && wanted.find('n') != std::string::npos) {
      std::optional<std::string> v = value();
      if (!v) return std::nullopt;
      o.name = *v;
    } else if (a.rfind("--", 0) != 0 && o.config.empty()) {
      o.config = a;
    } else {
      return std::nullopt;
    }
  }
  if (o.config.empty()) return std::nullopt;
  // When dates are wanted, both --from and --to are required.
  if (wanted.find('f') != std::string::npos && (!o.from || !o.to)) return std::nullopt;
  // The name is checked in code page 874; an empty result means it was rejected.
  if (wanted.find('n') != std::string::npos && checkBackupName(cp874::fromUtf8(o.name)).empty()) {
    std::fprintf(stderr, "--name: 1 to 7 characters without \".\"\n");
    return std::nullopt;
  }
  return o;
}

// Runs `job` on the installation of o.config; 0 when it went through without
// a message, 1 otherwise.
template <class Job>
int onInstallation(const Options& o, Job job) {
  std::optional<std::string> file = enterConfigDirectory(o.config);
  Settings s;
  if (!file || !readSettings(cp874::fromUtf8(*file), s)) {
    std::fprintf(stderr, "cannot read %s\n", o.config.c_str());
    return 1;
  }
  TerminalDialogs dialogs(o.yes);
  MaintenanceFeedback quiet;
  // The store and the model report through the same dialogs, so their messages count in problems
  // too.
  store::TableStore store(dialogs);
  Maintenance m{store, dialogs, s, quiet};
  const bool done = job(m);
  // Exit 0 needs both the job's own success and no counted message; a job that returns true but
  // reported a problem still gives 1.
  return done && dialogs.problems == 0 ? 0 : 1;
}

}  // namespace

int cmdBackup(const Args& args) {
  std::optional<Options> o = parse(args, "fn");
  // Usage errors return 2, distinct from 1 for a job that ran and failed.
  if (!o) {
    std::fprintf(stderr, "usage: korvan-admin backup CONFIG --from DATE --to DATE --name NAME [--yes]\n");
    return 2;
  }
  return onInstallation(*o, [&](Maintenance& m) {
    BackupModel backup(m, *o->from);
    backup.to = *o->to;
    backup.name = cp874::fromUtf8(o->name);
    return backup.ok();
  });
}

int cmdRestore(const Args& args) {
  std::optional<Options> o = parse(args, "n");
  if (!o) {
    std::fprintf(stderr, "usage: korvan-admin restore CONFIG --name NAME\n");
    return 2;
  }
  return onInstallation(*o, [&](Maintenance& m) {
    RestoreModel restore(m);
    restore.name = cp874::fromUtf8(o->name);
    // A negative count is failure; 0 records changed is still success and is printed.
    const int changed = restore.ok();
    if (changed >= 0) std::printf("%d records added or revived\n", changed);
    return changed >= 0;
  });
}

int cmdDelete(const Args& args) {
  std::optional<Options> o = parse(args, "f");
  if (!o) {
    std::fprintf(stderr, "usage: korvan-admin delete CONFIG --from DATE --to DATE [--yes]\n");
    return 2;
  }
  return onInstallation(*o, [&](Maintenance& m) {
    DeleteModel del(m, *o->from);
    del.to = *o->to;
    // Declining the confirmation stops before deleting and gives exit 1; without a terminal this
    // happens unless --yes is given. After ok(), success is judged only by the messages counted in
    // problems.
    if (!del.confirm()) return false;
    del.ok();
    return true;
  });
}

}  // namespace korvan::admin
