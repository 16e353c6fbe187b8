// korvan: the plant's desktop program.
#include <QApplication>
#include <QDate>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "admin/consec_counter.h"
#include "admin/maintenance.h"
#include "app/expression_session.h"
#include "app/sound.h"
#include "app/startup.h"
#include "app/varset.h"
#include "batching/table_run_records.h"
#include "devices/startup.h"
#include "errors/call_stack.h"
#include "errors/error_handler.h"
#include "store/open_tables_report.h"
#include "store/table_store.h"
#include "ui/admin/maintenance_views.h"
#include "ui/admin/settings_views.h"
#include "ui/admin/tool_views.h"
#include "ui/code_views.h"
#include "ui/lock_wait_window.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/orders_views.h"
#include "ui/pictures.h"
#include "ui/print_views.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_sound.h"
#include "ui/run_screen.h"
#include "ui/users_views.h"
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

  korvan::ui::QtDialogs dialogs;
  korvan::ui::QtSoundPlayer sounds;
  korvan::Settings settings;
  korvan::Runtime runtime;
  korvan::store::TableStore store(dialogs, &handler);

  // What the error report and its dialog say about the program: its open
  // tables and its top-level windows (the call stack comes from its frames).
  handler.context().workAreas = [&store] { return korvan::store::describeWorkAreas(store.workspace()); };
  handler.context().windowTitles = [] {
    std::vector<std::string> titles;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !w->windowTitle().isEmpty()) titles.push_back(korvan::ui::bytes(w->windowTitle()));
    return titles;
  };

  korvan::StartupHooks hooks;
  hooks.outputReset = [](korvan::Settings& s, korvan::Runtime& rt) { korvan::devices::startupOutputReset(s, rt); };
  hooks.closeAllTables = [&store] { store.closeAll(); };
  hooks.createResources = [](const korvan::Settings& s) {
    korvan::ui::setProgramFonts(korvan::ui::makeFonts(s));
    QApplication::setFont(korvan::ui::programFonts().OFONT[0]);
    QPixmap icon = korvan::ui::installationPicture(s, "library\\MAIN.ico");
    if (!icon.isNull()) QApplication::setWindowIcon(QIcon(icon));
  };
  hooks.login = [&](korvan::Settings& s, korvan::Runtime& rt) {
    if (startupOnly) return false;
    KORVAN_FRAME("PASSWC");
    return korvan::ui::PASSWC(store, s, rt, dialogs, sounds);
  };
  hooks.mainWindow = [&](korvan::Settings& s, korvan::Runtime& rt) {
    KORVAN_FRAME("MAIN");
    korvan::ui::MainWindow window(s, rt, dialogs, sounds);
    dialogs.setParent(&window);
    // Every wait for a record, a table or an append another station holds
    // shows the wait window, and the operator may give up.
    korvan::ui::QtLockWait lockWait(&window);
    store.setLockWait(&lockWait);
    struct ResetWait {
      korvan::store::TableStore& store;
      ~ResetWait() { store.setLockWait(nullptr); }
    } resetWait{store};
    // The menu "ตารางรหัส": the six code-table screens in maintenance mode.
    korvan::ui::CodeViewEnv codes{{store, s, rt, dialogs}, sounds};
    korvan::ui::installCodeScreens(window.model(), codes, &window);
    korvan::ui::installPlantScreens(window.model(), s, rt, dialogs, sounds, &window);
    // The settings dialog and the pack-and-re-index of the file maintenance.
    korvan::admin::ConsecCounter counter(store, s);
    window.model().setScreen(korvan::Command::VarSet, [&] {
      korvan::SettingsDialogModel model(s, rt.VARFILE, dialogs, &counter);
      korvan::ui::SettingsDialogView view(model, &window, [&] { korvan::TSOUND(s, sounds, 7); });
      view.exec();
    });
    korvan::ui::QtMaintenanceFeedback feedback(s, &sounds, &window);
    korvan::admin::Maintenance maintenance{store, dialogs, s, feedback};
    window.model().setScreen(korvan::Command::FgIndex, [&] {
      korvan::admin::IndexModel model(maintenance);
      korvan::ui::IndexDialogView view(model, &window);
      view.exec();
    });
    // Copies, deleting by date range and reading copies back.
    const auto today = [] { return korvan::ui::fromQDate(QDate::currentDate()); };
    window.model().setScreen(korvan::Command::FgBackup1, [&] { korvan::ui::FGBACKUP(1, maintenance, today(), &window); });
    window.model().setScreen(korvan::Command::FgBackup2, [&] { korvan::ui::FGBACKUP(2, maintenance, today(), &window); });
    window.model().setScreen(korvan::Command::FgDelete, [&] { korvan::ui::FGDELETE(maintenance, today(), &window); });
    window.model().setScreen(korvan::Command::FgRestore1, [&] { korvan::ui::FGRESTORE(1, maintenance, &window); });
    window.model().setScreen(korvan::Command::FgRestore2, [&] { korvan::ui::FGRESTORE(2, maintenance, &window); });
    // The print fonts, the date and the text editor.
    const korvan::Command fontCommands[] = {korvan::Command::FontSel1, korvan::Command::FontSel2,
                                            korvan::Command::FontSel3, korvan::Command::FontSel4,
                                            korvan::Command::FontSel5, korvan::Command::FontSel6};
    for (int n = 1; n <= 6; ++n)
      window.model().setScreen(fontCommands[n - 1], [&, n] { korvan::ui::FONTSEL(n, s, rt.VARFILE, &window); });
    window.model().setScreen(korvan::Command::DtSet, [&] { korvan::ui::DTSET(dialogs, s, &sounds, &window); });
    window.model().setScreen(korvan::Command::TextEdit, [&] { korvan::ui::TEXTEDIT(dialogs, s, &window); });
    // The one expression session: the globals that macro texts and templates
    // read by name and the program's functions they call.
    korvan::ExpressionSession expressions(s, rt, dialogs);
    // "ทำการผสม" of the order screen runs the order on screen on the run screen.
    // The run gets tables of its own, found by the order's key: its tick
    // thread never touches this thread's store.
    korvan::ui::setOrderRunner([&](korvan::orders::OrderScreen&, QWidget* parent) {
      const korvan::xbase::WorkArea* data = store.workspace().find("data");
      if (!data || data->eof()) return;
      const std::string INDENT = data->table().text(data->table().fieldIndex("INDENT"));
      auto records = korvan::batching::TableRunRecords::open(s, dialogs, &handler, INDENT, &lockWait);
      if (records) korvan::ui::runOrder(s, rt, dialogs, *records, parent);
    });
    window.model().setScreen(korvan::Command::Process, [&] {
      korvan::ui::PROCESS(store, dialogs, s, rt, expressions, window.model().trustLevel(), &window, &codes);
    });
    korvan::ui::PrintSession printing(expressions, s, rt, store.workspace(), dialogs, &sounds);
    printing.codes = &codes;
    korvan::ui::installReportScreen(window.model(), printing, &window);
    korvan::ui::setOrderPrinter([&](korvan::orders::OrderScreen&, QWidget* parent, bool batchList) {
      const int level = window.model().trustLevel();
      if (batchList)
        korvan::ui::previewBatchList(printing, level, parent);
      else
        korvan::ui::previewTicket(printing, level, parent);
    });
    // Shown maximized; without a window manager (a bare X server) the
    // window takes the whole screen itself.
    if (QScreen* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    handler.setMessageLoopRunning(true);
    QApplication::exec();
    handler.setMessageLoopRunning(false);
    dialogs.setParent(nullptr);
  };

  return korvan::guarded([&] { return korvan::MAIN(configPath, settings, runtime, dialogs, hooks); }, 1);
}
