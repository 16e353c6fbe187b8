#include "ui/program_session.h"

#include <QApplication>
#include <QDate>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "admin/consec_counter.h"
#include "admin/maintenance.h"
#include "app/varset.h"
#include "batching/order_tables.h"
#include "batching/table_run_records.h"
#include "devices/startup.h"
#include "errors/call_stack.h"
#include "errors/error_handler.h"
#include "store/open_tables_report.h"
#include "ui/admin/maintenance_views.h"
#include "ui/admin/settings_views.h"
#include "ui/admin/tool_views.h"
#include "ui/lock_wait_window.h"
#include "ui/main_window.h"
#include "ui/pictures.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_sound.h"
#include "ui/users_views.h"
#include "app/rights.h"

namespace korvan::ui {

ProgramSession::ProgramSession(ErrorHandler* handler, Options options)
    : ProgramSession(std::make_unique<QtDialogs>(), std::make_unique<QtSoundPlayer>(), nullptr, nullptr, handler,
                     options) {}

ProgramSession::ProgramSession(Dialogs& dialogs, SoundPlayer& sounds, ErrorHandler* handler, Options options)
    : ProgramSession(nullptr, nullptr, &dialogs, &sounds, handler, options) {}

ProgramSession::ProgramSession(std::unique_ptr<Dialogs> ownDialogs, std::unique_ptr<SoundPlayer> ownSounds,
                               Dialogs* dialogs, SoundPlayer* sounds, ErrorHandler* handler, Options options)
    : ownDialogs_(std::move(ownDialogs)),
      ownSounds_(std::move(ownSounds)),
      dialogs_(dialogs ? *dialogs : *ownDialogs_),
      sounds_(sounds ? *sounds : *ownSounds_),
      handler_(handler),
      options_(options),
      store_(dialogs_, handler),
      expressions_(settings_, runtime_, dialogs_),
      printing_(expressions_, settings_, runtime_, store_.workspace(), dialogs_, &sounds_, &printPlatform_),
      codes_{{store_, settings_, runtime_, dialogs_}, sounds_} {
  // The order screen's pick lists of the report dialog.
  printing_.codes = &codes_;
  plant_.clock = options_.runClock;
  if (!handler_) return;
  // What the error report and its dialog say about the program: its open
  // tables and its top-level windows (the call stack comes from its frames).
  handler_->context().workAreas = [this] { return store::describeWorkAreas(store_.workspace()); };
  handler_->context().windowTitles = [] {
    std::vector<std::string> titles;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !w->windowTitle().isEmpty()) titles.push_back(bytes(w->windowTitle()));
    return titles;
  };
}

ProgramSession::~ProgramSession() {
  if (handler_) {
    handler_->context().workAreas = {};
    handler_->context().windowTitles = {};
  }
}

void ProgramSession::createResources(const Settings& s) {
  fonts_ = makeFonts(s);
  // Every window and dialog takes the screen font from the application.
  QApplication::setFont(fonts_.OFONT[0]);
  QPixmap icon = installationPicture(s, "library\\MAIN.ico");
  if (!icon.isNull()) QApplication::setWindowIcon(QIcon(icon));
}

StartupHooks ProgramSession::hooks(bool withWindow) {
  StartupHooks h;
  h.outputReset = [](Settings& s, Runtime& rt) { devices::startupOutputReset(s, rt); };
  h.closeAllTables = [this] { store_.closeAll(); };
  h.createResources = [this](const Settings& s) { createResources(s); };
  if (!withWindow) return h;
  h.login = [this](Settings& s, Runtime& rt) {
    if (options_.startupOnly) return false;
    KORVAN_FRAME("PASSWC");
    return PASSWC(store_, s, rt, dialogs_, sounds_);
  };
  h.mainWindow = [this](Settings&, Runtime&) {
    KORVAN_FRAME("MAIN");
    mainWindow();
  };
  return h;
}

int ProgramSession::run(const std::optional<std::string>& configPath) {
  return MAIN(configPath, settings_, runtime_, dialogs_, hooks(true));
}

StartupResult ProgramSession::start(const std::optional<std::string>& configPath) {
  StartupResult r = startUp(configPath, settings_, runtime_, dialogs_, hooks(false));
  createResources(settings_);
  return r;
}

int ProgramSession::trustLevel() const { return users::rightsLevel(runtime_.CTRUSTEE, 1); }

batching::Engine::Opened ProgramSession::runOrder(const std::string& INDENT, QWidget* parent) {
  // The run gets tables of its own, found by the order's key: its tick
  // thread never touches this thread's store.
  auto records = batching::TableRunRecords::open(settings_, dialogs_, handler_, INDENT, &store_.lockWait());
  if (!records) return batching::Engine::Opened::Refused;
  return ui::runOrder(settings_, runtime_, dialogs_, *records, parent, plant_);
}

print::JobResult ProgramSession::printOrder(const std::string& INDENT, bool batchList, QWidget* parent) {
  const int level = trustLevel();
  return batchList ? previewBatchList(printing_, level, INDENT, parent)
                   : previewTicket(printing_, level, INDENT, parent);
}

OrderActions ProgramSession::orderActions() {
  OrderActions a;
  a.run = [this](const std::string& INDENT, QWidget* parent) { runOrder(INDENT, parent); };
  a.print = [this](const std::string& INDENT, QWidget* parent, bool batchList) {
    printOrder(INDENT, batchList, parent);
  };
  return a;
}

void ProgramSession::openOrders(QWidget* parent) {
  PROCESS(store_, dialogs_, settings_, runtime_, expressions_, trustLevel(), parent, &codes_, orderActions());
}

// What lives as long as the main window: the wait window of the locks and
// the file maintenance, which show over it.
// They go with the window's screens.
struct ProgramSession::Window {
  Window(ProgramSession& p, MainWindow& w)
      : store(p.store_),
        lockWait(&w),
        counter(p.store_, p.settings_),
        feedback(p.settings_, &p.sounds_, &w),
        maintenance{p.store_, p.dialogs_, p.settings_, feedback} {}
  ~Window() {
    // The store waits without a window again.
    if (&store.lockWait() == &lockWait) store.setLockWait(nullptr);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  store::TableStore& store;
  QtLockWait lockWait;
  admin::ConsecCounter counter;
  QtMaintenanceFeedback feedback;
  admin::Maintenance maintenance;
};

void ProgramSession::install(MainWindow& window) {
  auto w = std::make_shared<Window>(*this, window);
  Settings& s = settings_;
  Runtime& rt = runtime_;
  MainWindowModel& model = window.model();
  // The menu "ตารางรหัส": the six code-table screens in maintenance mode.
  installCodeScreens(model, codes_, &window);
  installPlantScreens(model, s, rt, dialogs_, sounds_, &window, plant_);
  // The settings dialog and the pack-and-re-index of the file maintenance.
  model.setScreen(Command::VarSet, [this, w, &window] {
    SettingsDialogModel m(settings_, runtime_.VARFILE, dialogs_, &w->counter);
    SettingsDialogView view(m, &window, [this] { TSOUND(settings_, sounds_, 7); });
    view.exec();
  });
  model.setScreen(Command::FgIndex, [w, &window] {
    admin::IndexModel m(w->maintenance);
    IndexDialogView view(m, &window);
    view.exec();
  });
  // Copies, deleting by date range and reading copies back.
  const auto today = [] { return fromQDate(QDate::currentDate()); };
  model.setScreen(Command::FgBackup1, [w, today, &window] { FGBACKUP(1, w->maintenance, today(), &window); });
  model.setScreen(Command::FgBackup2, [w, today, &window] { FGBACKUP(2, w->maintenance, today(), &window); });
  model.setScreen(Command::FgDelete, [w, today, &window] { FGDELETE(w->maintenance, today(), &window); });
  model.setScreen(Command::FgRestore1, [w, &window] { FGRESTORE(1, w->maintenance, &window); });
  model.setScreen(Command::FgRestore2, [w, &window] { FGRESTORE(2, w->maintenance, &window); });
  // The print fonts, the date and the text editor.
  const Command fontCommands[] = {Command::FontSel1, Command::FontSel2, Command::FontSel3,
                                  Command::FontSel4, Command::FontSel5, Command::FontSel6};
  for (int n = 1; n <= 6; ++n)
    model.setScreen(fontCommands[n - 1], [this, n, &window] { FONTSEL(n, settings_, runtime_.VARFILE, &window); });
  model.setScreen(Command::DtSet, [this, &window] { DTSET(dialogs_, settings_, &sounds_, &window); });
  model.setScreen(Command::TextEdit, [this, &window] { TEXTEDIT(dialogs_, settings_, &window); });
  // The order screen, whose run and print find the order by its key.
  model.setScreen(Command::Process, [this, &window] { openOrders(&window); });
  installReportScreen(model, printing_, &window);
  // Every wait for a record, a table or an append another station holds
  // shows the wait window, and the operator may give up.
  store_.setLockWait(&w->lockWait);
}

void ProgramSession::mainWindow() {
  MainWindow window(settings_, runtime_, dialogs_, sounds_, nullptr, &printPlatform_.setup);
  auto* qtDialogs = dynamic_cast<QtDialogs*>(&dialogs_);
  if (qtDialogs) qtDialogs->setParent(&window);
  install(window);
  struct Reset {
    store::TableStore& store;
    QtDialogs* dialogs;
    ~Reset() {
      store.setLockWait(nullptr);
      if (dialogs) dialogs->setParent(nullptr);
    }
  } reset{store_, qtDialogs};
  // Shown maximized; without a window manager (a bare X server) the
  // window takes the whole screen itself.
  if (QScreen* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->availableGeometry());
  window.showMaximized();
  if (handler_) handler_->setMessageLoopRunning(true);
  QApplication::exec();
  if (handler_) handler_->setMessageLoopRunning(false);
}

}  // namespace korvan::ui
