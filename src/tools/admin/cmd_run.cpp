// korvan-admin run CONFIG DOC_NO: the batch run of one order from a terminal.
// The tables are opened as the order screen opens them, the order with that
// document number is the current one, and the run goes on the configured port
// as the run screen drives it: one tick every VACTIVE ms, each changed message
// line and communication status printed. Ctrl-C at a terminal asks the
// closing question (the ticks go on while it waits) and closes as the screen
// would. SIGTERM, and SIGINT without a terminal to ask at, close the run as
// the question's Yes does: every output off, the batches written so far kept.
// After the close the link's figures per device (exchanges, failures,
// retries, last good reply) go to the error stream, and the closing lines
// count the batches recorded outside their tolerances. A signal cuts short
// whatever exchange is waiting for an answer.
//
// An order with a per-batch target below what its scale can weigh is
// refused (the doses are named) unless --accept-small-doses is given.
//
// --fast F lets waits pass F times faster (ticks every VACTIVE/F ms), for a
// run against korvan-plantsim started with the same --fast: training, demos
// and tests get a whole order in seconds with the plant's own settings.
//
// Exit status: 0 the order completed, 1 the run did not start or was closed
// before the end, 3 the station never confirmed the closing all-off frame
// (outputs may still be on).
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app/config.h"
#include "batching/clock.h"
#include "batching/device_plant_io.h"
#include "batching/engine.h"
#include "batching/order_tables.h"
#include "batching/table_run_records.h"
#include "devices/link.h"
#include "platform/env.h"
#include "platform/serial_port.h"
#include "errors/error_handler.h"
#include "store/open_tables_report.h"
#include "store/table_store.h"
#include "tools/admin/commands.h"
#include "tools/admin/installation.h"
#include "xbase/error.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::admin {

namespace {

// The last signal received, 0 when none is pending.
std::atomic<int> gSignal{0};

void onSignal(int sig) { gSignal = sig; }

// A signal that closes the run without asking: nobody could answer.
bool closesWithoutAsking(int sig) { return sig == SIGTERM || (sig == SIGINT && !::isatty(STDIN_FILENO)); }

constexpr int kExitOutputsMayBeOn = 3;

// The longest the closing sequence waits for devices that do not answer.
constexpr int kCloseSeconds = 10;

// A message line as it reads with its numbers taken out: a weight that
// jitters by a kilogram does not make a line new.
std::string shape(const std::string& text) {
  std::string s;
  bool inNumber = false;
  for (char c : text) {
    const bool digit = (c >= '0' && c <= '9') || ((c == ',' || c == '.') && inNumber);
    if (digit) {
      if (!inNumber) s += '#';
      inNumber = true;
      continue;
    }
    inNumber = false;
    s += c;
  }
  return s;
}

// Closes every table; a record that could not be saved is said, and turns
// a success into a failure.
bool closeTables(store::TableStore& store) {
  std::vector<ErrorRecord> failed = store.closeAll();
  for (const ErrorRecord& e : failed)
    std::fprintf(stderr, "korvan-admin run: not saved on closing: %s\n", cp874::toUtf8(ERRORMESSAGE(e)).c_str());
  return failed.empty();
}

std::string shown(const std::string& cp874Text) {
  return trimmed(cp874::toUtf8(cp874Text));
}

// Messages and questions on the terminal. A question is answered with y or n
// and a return; anything else, or the end of the input, is No (the default
// button). While it waits, `idle` runs every `idleMs` and may end the wait
// (false) as when the screen under the question closes.
class Terminal final : public Dialogs, public batching::RunObserver {
 public:
  std::function<bool()> idle;
  int idleMs = 100;

  // Dialogs
  void message(MessageKind, const std::string& t, const std::string& c) override { note(t, c); }
  bool askYesNo(const std::string& t, const std::string& c) override {
    std::printf("%s: %s [y/N] ", shown(c).c_str(), shown(t).c_str());
    std::fflush(stdout);
    std::string line;
    for (;;) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      const int n = ::poll(&p, 1, idle ? idleMs : -1);
      if (n > 0) {
        char ch = 0;
        const ssize_t got = ::read(STDIN_FILENO, &ch, 1);
        if (got <= 0) break;  // end of input: the default answer
        if (ch == '\n') break;
        line += ch;
        continue;
      }
      if (n == 0 && idle && !idle()) {
        std::printf("\n");
        return false;
      }
    }
    std::printf("\n");
    return line == "y" || line == "Y" || line == "yes";
  }

  // Whether doses the scales cannot weigh are run: the option's answer.
  // A refusal closes the run at once; `refusing` runs first.
  bool acceptSmallDoses = false;
  std::function<void()> refusing;

  // batching::RunObserver
  bool ask(const std::string& t, const std::string& c) override { return askYesNo(t, c); }
  bool smallDoses(const std::string& t, const std::string& c) override {
    note(t, c);
    if (!acceptSmallDoses) {
      std::fprintf(stderr, "korvan-admin run: refused; --accept-small-doses runs such an order\n");
      if (refusing) refusing();
    }
    return acceptSmallDoses;
  }
  void deviation(const std::string& text) override {
    std::printf("[tolerance] %s\n", shown(text).c_str());
    std::fflush(stdout);
  }
  void stop(const std::string& t, const std::string& c) override { note(t, c); }
  // A line is printed when it says something new. When only its numbers
  // changed (a weight, a time counting up), it is printed again at most
  // every kRepeatSeconds, so that a long wait shows progress without
  // flooding the terminal.
  void message(int line, const std::string& text) override {
    static constexpr double kRepeatSeconds = 10;
    Line& l = lines_[static_cast<std::size_t>(line - 1) % lines_.size()];
    const std::string printed = shown(text);
    const std::string form = shape(printed);
    const auto now = std::chrono::steady_clock::now();
    if (printed == l.text) return;
    if (form == l.shape && now - l.at < std::chrono::duration<double>(kRepeatSeconds)) return;
    l = Line{printed, form, now};
    std::printf("[%d] %s\n", line, printed.c_str());
    std::fflush(stdout);
  }
  void commStatus(const std::string& s) override {
    std::printf("comm %s\n", s.c_str());
    std::fflush(stdout);
  }

 private:
  struct Line {
    std::string text, shape;
    std::chrono::steady_clock::time_point at;
  };
  std::array<Line, 5> lines_;

  static void note(const std::string& t, const std::string& c) {
    std::fprintf(stderr, "%s: %s\n", shown(c).c_str(), shown(t).c_str());
  }
};

// The link's figures per device asked, for the engineer, after the run.
void printFigures(const devices::DeviceLink& link) {
  std::fflush(stdout);
  for (int d = 0; d < static_cast<int>(link.figures().size()); ++d) {
    const devices::DeviceFigures& f = link.figures()[static_cast<std::size_t>(d)];
    if (f.exchanges > 0) std::fprintf(stderr, "%s\n", devices::figuresLine(devices::deviceLabel(d), f).c_str());
  }
}

int usage() {
  std::fprintf(stderr, "usage: korvan-admin run CONFIG DOC_NO [--fast F] [--accept-small-doses]\n");
  return 2;
}

// The options after CONFIG and DOC_NO; false on anything not understood.
bool readOptions(const Args& args, double& fast, bool& acceptSmallDoses) {
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--accept-small-doses") {
      acceptSmallDoses = true;
    } else if (args[i] == "--fast" && i + 1 < args.size()) {
      char* end = nullptr;
      fast = std::strtod(args[++i].c_str(), &end);
      if (end == args[i].c_str() || *end != '\0' || !(fast >= 0.001 && fast <= 1000)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int cmdRun(const Args& args) {
  double fast = 1;
  bool acceptSmallDoses = false;
  if (args.size() < 2 || !readOptions(args, fast, acceptSmallDoses)) return usage();
  const std::string& config = args[0];
  const std::string DOC_NO = cp874::fromUtf8(args[1]);
  struct stat st {};
  if (::stat(config.c_str(), &st) != 0) {
    std::fprintf(stderr, "korvan-admin run: no configuration file %s\n", config.c_str());
    return 2;
  }
  // Relative paths of the configuration are relative to its directory, as
  // for every tool that takes a CONFIG.
  std::optional<std::string> file = enterConfigDirectory(config);
  Settings settings;
  if (!file || !readSettings(cp874::fromUtf8(*file), settings)) {
    std::fprintf(stderr, "korvan-admin run: cannot read %s\n", config.c_str());
    return 1;
  }
  Runtime runtime;
  // The terminal's user runs as an administrator: an order mixed before is
  // asked about, not refused.
  runtime.CTRUSTEE = "6";

  Terminal term;
  // The pause between ticks, as the screen's timer waits.
  const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double, std::milli>(settings.VACTIVE / fast));
  term.idleMs = std::max(1, static_cast<int>(settings.VACTIVE / fast));
  term.acceptSmallDoses = acceptSmallDoses;
  store::TableStore store(term);
  auto port = platform::makeQtSerialPort();
  devices::DeviceLink link(settings, runtime, *port, nullptr, [](const std::string& t, const std::string& c) {
    std::fprintf(stderr, "%s: %s\n", shown(c).c_str(), shown(t).c_str());
  });
  // A signal waiting to be acted on ends every wait for an answer at once.
  // The closing sequence waits for answers, for kCloseSeconds at most: the
  // all-off frame goes first, and devices that do not answer must not hold
  // a run that was asked to stop.
  bool closing = false;
  std::chrono::steady_clock::time_point closeBy;
  link.setStopRequest([&] { return closing ? std::chrono::steady_clock::now() > closeBy : gSignal.load() != 0; });
  auto startClosing = [&] {
    closing = true;
    closeBy = std::chrono::steady_clock::now() + std::chrono::seconds(kCloseSeconds);
  };
  term.refusing = startClosing;
  batching::DevicePlantIO io(link);
  batching::ScaledClock clock(fast);
  batching::TableRunRecords records(store);
  batching::Engine engine(settings, runtime, io, clock, term, &records);
  try {
    if (!batching::openOrderTables(store, settings)) return 1;
    if (!batching::seekOrder(store, DOC_NO)) {
      std::fprintf(stderr, "korvan-admin run: no order with document number %s\n", args[1].c_str());
      closeTables(store);
      return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    switch (engine.open(true)) {
      case batching::Engine::Opened::Running:
        // A Ctrl-C at the mixed-before question is not a close; a SIGTERM
        // is, and so is a SIGINT nobody could be asked about.
        if (!closesWithoutAsking(gSignal)) gSignal = 0;
        break;
      case batching::Engine::Opened::Declined:
        std::fprintf(stderr, "korvan-admin run: the order was mixed before; not run again\n");
        closeTables(store);
        return 1;
      case batching::Engine::Opened::SmallDoses:
        // The engine has closed again (every output off).
        closeTables(store);
        return 1;
      case batching::Engine::Opened::Refused:
      case batching::Engine::Opened::PortFailed:
        closeTables(store);
        return 1;
    }
    std::printf("%s\n", shown(engine.caption()).c_str());
    // Closing: every output off, confirmed by the station, or said plainly.
    auto closeRun = [&](bool completed) {
      startClosing();
      const bool allOff = engine.close();
      // Writes another station held back are written now (the wait is endless here).
      records.flushPending();
      printFigures(link);
      std::printf("%d of %d batches outside their tolerances\n", engine.batchesOutOfTolerance(),
                  engine.batchesRecorded());
      const bool saved = closeTables(store);
      if (!allOff) {
        std::fprintf(stderr,
                     "korvan-admin run: the station did not confirm the all-off frame: outputs may still be on\n");
        return kExitOutputsMayBeOn;
      }
      std::printf(completed ? "run completed\n" : "run closed before the end\n");
      return completed && saved ? 0 : 1;
    };
    while (!engine.ended()) {
      if (const int sig = gSignal.exchange(0); sig != 0) {
        if (closesWithoutAsking(sig)) return closeRun(false);
        // The ticks go on while the question waits; the end of the run
        // closes the screen under it, and a SIGTERM ends the wait.
        term.idle = [&] {
          if (gSignal == SIGTERM) return false;
          engine.tick();
          return !engine.ended();
        };
        const bool leave = engine.mayClose();
        term.idle = nullptr;
        if (leave && !engine.ended()) return closeRun(false);
        continue;
      }
      records.retryPending();
      engine.tick();
      if (!engine.ended()) platform::defaultEnv().sleepFor(period);
    }
    return closeRun(true);
  } catch (const std::exception& e) {
    // Whatever failed, the plant is left with every output off; then the
    // error handler reports it with the order tables still open.
    term.idle = nullptr;
    startClosing();
    const bool allOff = !engine.running() || engine.close();
    printFigures(link);
    {
      store::OpenTablesInErrorLog reported(store.workspace());
      reportError(e);
    }
    closeTables(store);
    if (!allOff) {
      std::fprintf(stderr,
                   "korvan-admin run: the station did not confirm the all-off frame: outputs may still be on\n");
      return kExitOutputsMayBeOn;
    }
    return 1;
  }
}

}  // namespace korvan::admin
