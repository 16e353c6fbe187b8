#pragma once
// One run of the program: what it owns from the start-up to the end (the
// settings, the runtime variables, the one expression session, the table
// store, the printing set-up and the fonts) and the wiring of every screen
// behind the main window. Screens get what they need from here as
// constructor arguments or small env structs (CodeViewEnv, PrintSession,
// OrderActions, PlantScreens); nothing of it is global.
//
// The order's path: the order screen hands the run and the ticket the
// order's key INDENT, and runOrder / printOrder find the order themselves.
//
// Everything here belongs to the GUI thread.
#include <memory>
#include <optional>
#include <string>

#include "app/dialogs.h"
#include "app/expression_session.h"
#include "app/settings.h"
#include "app/sound.h"
#include "app/startup.h"
#include "batching/clock.h"
#include "batching/engine.h"
#include "print/print_job.h"
#include "store/table_store.h"
#include "ui/code_views.h"
#include "ui/fonts.h"
#include "ui/orders_views.h"
#include "ui/print_views.h"
#include "ui/qt_printing.h"
#include "ui/run_screen.h"

class QWidget;

namespace korvan {
class ErrorHandler;
}

namespace korvan::ui {

class MainWindow;

struct ProgramOptions {
  // Only the start-up (configuration, output reset): no login, no window.
  bool startupOnly = false;
  // The pace of the run's waits; none: the plant's own (the system clock).
  batching::Clock* runClock = nullptr;
};

class ProgramSession {
 public:
  using Options = ProgramOptions;

  // The program's own Qt dialogs and sounds; `handler` (may be null) is
  // told about the open tables and windows for its reports, and whether
  // the message loop runs.
  explicit ProgramSession(ErrorHandler* handler, Options options = {});
  // Over given dialogs and sounds (tests answer the questions).
  ProgramSession(Dialogs& dialogs, SoundPlayer& sounds, ErrorHandler* handler = nullptr, Options options = {});
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  // The whole program (MAIN): start-up, login, the main window until it
  // closes, shut-down. Returns the process's exit code.
  int run(const std::optional<std::string>& configPath);
  // The start-up without login and window (steps 1 to 11): settings read,
  // outputs reset, fonts made. What a test drives the screens on.
  StartupResult start(const std::optional<std::string>& configPath);

  // Puts every screen behind the main window's commands; what they share
  // lives here, what lives with the window goes with it.
  void install(MainWindow& window);

  // "ทำการผสม": the run screen for the order with key INDENT, found in the
  // order screen's Data. Refused when there is no such order.
  batching::Engine::Opened runOrder(const std::string& INDENT, QWidget* parent);
  // The print picture: the ticket (or the batch list) of that order.
  print::JobResult printOrder(const std::string& INDENT, bool batchList, QWidget* parent);
  // What the order screen's buttons do: runOrder and printOrder.
  OrderActions orderActions();
  // PROCESS at the logged-in user's level, with the actions above.
  void openOrders(QWidget* parent);
  // The order screen's level: the first position of CTRUSTEE.
  int trustLevel() const;

  Settings& settings() { return settings_; }
  Runtime& runtime() { return runtime_; }
  Dialogs& dialogs() { return dialogs_; }
  SoundPlayer& sounds() { return sounds_; }
  ExpressionSession& expressions() { return expressions_; }
  store::TableStore& store() { return store_; }
  PrintPlatform& printPlatform() { return printPlatform_; }
  PrintSession& printing() { return printing_; }
  CodeViewEnv& codes() { return codes_; }
  PlantScreens& plant() { return plant_; }
  const Fonts& fonts() const { return fonts_; }

 private:
  struct Window;
  // Both public constructors: the owned dialogs and sounds, or none and the
  // caller's.
  ProgramSession(std::unique_ptr<Dialogs> ownDialogs, std::unique_ptr<SoundPlayer> ownSounds, Dialogs* dialogs,
                 SoundPlayer* sounds, ErrorHandler* handler, Options options);
  void createResources(const Settings& s);
  StartupHooks hooks(bool withWindow);
  void mainWindow();

  std::unique_ptr<Dialogs> ownDialogs_;
  std::unique_ptr<SoundPlayer> ownSounds_;
  Dialogs& dialogs_;
  SoundPlayer& sounds_;
  ErrorHandler* handler_;
  Options options_;
  Settings settings_;
  Runtime runtime_;
  store::TableStore store_;
  ExpressionSession expressions_;
  Fonts fonts_;
  PrintPlatform printPlatform_;
  PrintSession printing_;
  CodeViewEnv codes_;
  PlantScreens plant_;
};

}  // namespace korvan::ui
