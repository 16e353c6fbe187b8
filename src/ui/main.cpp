// korvan: the plant's desktop program.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/startup.h"
#include "devices/startup.h"
#include "errors/error_handler.h"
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
      } catch (const korvan::Error& e) {
        korvan::ErrorHandler* h = korvan::installedErrorHandler();
        korvan::ErrorAction a = h ? h->handle(e.record()) : korvan::ErrorAction::Quit;
        if (a == korvan::ErrorAction::Retry) continue;
        if (a == korvan::ErrorAction::Quit) korvan::quitProgram(1);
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

  korvan::ui::QtDialogs dialogs;
  korvan::Settings settings;
  korvan::Runtime runtime;

  korvan::StartupHooks hooks;
  hooks.outputReset = [](korvan::Settings& s, korvan::Runtime& rt) { korvan::devices::startupOutputReset(s, rt); };
  // Until the login screen exists, start-up-only runs end here and every
  // other run opens the placeholder main window.
  hooks.login = [&](korvan::Settings&, korvan::Runtime&) { return !startupOnly; };
  hooks.mainWindow = [&](korvan::Settings& s, korvan::Runtime&) {
    QMainWindow window;
    window.setWindowTitle(korvan::ui::qt(s.CHLINE));
    auto* label = new QLabel(korvan::ui::qt(s.CHLINE));
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    dialogs.setParent(&window);
    window.showMaximized();
    handler.setMessageLoopRunning(true);
    QApplication::exec();
    handler.setMessageLoopRunning(false);
    dialogs.setParent(nullptr);
  };

  return korvan::guarded([&] { return korvan::MAIN(configPath, settings, runtime, dialogs, hooks); }, 1);
}
