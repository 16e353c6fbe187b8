// korvan: the plant's desktop program.
#include <QApplication>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "errors/error_handler.h"
#include "ui/program_session.h"
#include "ui/qt_dialogs.h"
#include "xbase/text/cp874.h"

namespace {

// Errors thrown from an event handler reach the error handler here: Retry
// delivers the event again, Default drops it, Quit ends the program.
class KorvanApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    for (;;) {
      try {
        return QApplication::notify(receiver, event);
      } catch (const std::exception& e) {
        // The program's own errors and those of the standard library alike
        // (an index past the end, memory exhausted) go to the handler.
        korvan::ErrorAction a = korvan::reportError(e);
        if (a == korvan::ErrorAction::Retry) continue;
        return false;
      }
    }
  }
};

void usage() {
  std::puts(
      "usage: korvan [--startup-only] [configuration file]\n"
      "  configuration file   default .\\korvan.ini in the current directory\n"
      "  --startup-only       run the start-up (configuration, output reset) and exit");
}

}  // namespace

int main(int argc, char** argv) {
  bool startupOnly = false;
  std::optional<std::string> configPath;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--startup-only") == 0) {
      startupOnly = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage();
      return 0;
    } else if (!configPath) {
      configPath = korvan::cp874::fromUtf8(argv[i]);
    }
  }

  KorvanApplication app(argc, argv);
  QApplication::setApplicationName("Korvan");

  // The error handler is in force before anything else runs.
  korvan::ui::QtErrorDialog errorDialog;
  korvan::ErrorHandler handler(errorDialog);
  korvan::ERRORSYS(&handler);

  korvan::ui::ProgramSession session(&handler, {.startupOnly = startupOnly, .runClock = nullptr});
  return korvan::guarded([&] { return session.run(configPath); }, 1);
}
