#pragma once
// The plant control screen: the plant picture with its lamps, weights,
// message lines and water adjustment, drawn from what the batch engine
// reports, and the operator's clicks handed back to the engine. The screen
// keeps no plant state of its own: every lamp and field shows the last thing
// the engine said about it.
//
// The tick is a single-shot timer started again at the end of each tick, so
// ticks never overlap and a tick that outlasts VACTIVE (a silent device)
// pushes the next one back instead of queuing it.
#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QThread>
#include <QToolButton>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/dialogs.h"
#include "app/settings.h"
#include "batching/engine.h"
#include "batching/plant_io.h"
#include "batching/run_observer.h"
#include "devices/link.h"
#include "errors/error_handler.h"
#include "ui/lock_wait_window.h"

namespace korvan::ui {

// A lamp on the plant picture. In manual mode a left click asks for "on", a
// right click for "off", and from the keyboard Space or Enter asks for "on"
// and Delete or Backspace for "off"; the picture changes only when the
// engine reports it. Its accessible name is the part of the plant it stands
// for followed by its state as text ("เปิด" / "ปิด"); it is checked while on.
class PlantLamp : public QAbstractButton {
 public:
  enum class Kind { Switch, Input };
  PlantLamp(Kind kind, const QString& name, QWidget* parent);
  void setOn(bool on);
  bool isOn() const { return on_; }
  const QString& partName() const { return name_; }
  // Clicks and keys are taken only while a handler is set (manual mode);
  // then the lamp takes the focus too.
  void setClickHandler(std::function<void(int state)> f);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  void named();
  Kind kind_;
  QString name_;
  bool on_ = false;
  std::function<void(int)> click_;
};

// What the tick thread works through for one screen: the device operations,
// the clock and, over a real link, the link's figures. It is made in the tick
// thread and destroyed there, because a serial port belongs to the thread
// that opened it.
class PlantLine {
 public:
  virtual ~PlantLine() = default;
  virtual batching::PlantIO& io() = 0;
  virtual batching::Clock& clock() = 0;
  virtual const devices::LinkFigures* figures() const { return nullptr; }
  // While `stop` returns true every wait for a device's answer ends at once.
  virtual void setStopRequest(std::function<bool()> /*stop*/) {}
};
// Called in the tick thread. `dialogs` answers on the GUI thread (the link's
// message when the port cannot be opened goes there).
using LineMaker = std::function<std::unique_ptr<PlantLine>(Dialogs& dialogs)>;
// The configured serial port with its link; `clock` (kept by the caller) or,
// without one, the system's clock.
std::unique_ptr<PlantLine> serialLine(const Settings& s, Runtime& rt, Dialogs& dialogs,
                                      batching::Clock* clock = nullptr);

// The screen on the GUI thread, the engine in a tick thread of its own: an
// exchange that waits VWAIT seconds for a silent device holds the tick, never
// the window. The tick thread owns the engine, the line and the run's share
// of Runtime (images, weights, link status) while the screen is open; the
// screen hands the operator's clicks to it and draws what it reports, both
// by queued calls, so no state is touched from both threads.
//
// The thread contract:
// - Every member of RunScreen runs on the GUI thread (the thread that made
//   the screen) and checks it: a call from the tick thread throws
//   std::logic_error. The tick thread reaches the screen only by queued
//   calls, and waits on the GUI thread only for the operator's answer to a
//   question (GuiDialogs), never the other way round.
// - The records belong to the tick thread from the opening sequence to the
//   end of the closing one (it claims them), and to the GUI thread before
//   and after; the GUI thread touches them only once the tick thread has
//   ended. Records of their own store (TableRunRecords::open) keep the tick
//   thread away from the GUI thread's tables and table store.
// - The error handler and its dialog, and quitting the program, belong to the
//   GUI thread alone. A write the disk or the share refuses during the run is
//   held by the records (holdFaults) and reported here (writeFault); the
//   ticks drive the plant on while the operator decides, and the answer goes
//   back to the tick thread by a queued call. Retry tries the write again,
//   with every write behind it; Default gives them up and closes the run;
//   Quit closes the run (every output off) and then ends the program. Any
//   other fault of a tick closes the run before the handler sees it.
class RunScreen : public QDialog {
 public:
  // `records` is needed in run mode only; the tick thread writes through it
  // while the screen is open (see the thread contract above). Questions and
  // messages go through `dialogs` on the GUI thread.
  RunScreen(const Settings& s, Runtime& rt, LineMaker line, batching::RunRecords* records, Dialogs& dialogs,
            QWidget* parent = nullptr);
  ~RunScreen() override;

  // The opening sequence (in the tick thread; the GUI keeps painting but
  // takes no input meanwhile); when it gives Running the screen is shown
  // (not modally: exec() or the caller's own loop keeps it up) and ticking.
  batching::Engine::Opened begin(bool lRun);

  // Controls, for the screen's own tests and for accessibility tools.
  PlantLamp* outputLamp(int n) const { return outputs_[static_cast<std::size_t>(n - 1)]; }
  PlantLamp* inputLamp(int n) const { return inputs_[static_cast<std::size_t>(n - 1)]; }
  PlantLamp* switchLamp(int ind, int n) const {
    return switches_[static_cast<std::size_t>(ind - 1)][static_cast<std::size_t>(n - 1)];
  }
  QLabel* weightField(int n) const { return weights_[static_cast<std::size_t>(n - 1)]; }
  QLabel* messageLine(int n) const { return messages_[static_cast<std::size_t>(n - 1)]; }
  // The line above the five that names the last batch recorded outside its
  // tolerances (run mode; empty until there is one).
  QLabel* deviationLine() const { return deviation_; }
  QLabel* commField() const { return comm_; }
  // The link's figures, one line per device; shown and hidden by a click on
  // the link status.
  QLabel* figuresPanel() const { return figures_; }
  QLabel* waterField() const { return water_; }
  QToolButton* waterUp() const { return up_; }
  QToolButton* waterDown() const { return down_; }
  // The part of the plant each control stands for, as the plant picture
  // names it (its accessible name; values follow it as text).
  static QString outputName(int n);
  static QString switchName(int ind, int n);
  static QString inputName(int n);
  static QString weightName(int n);
  static QString messageName(int n);
  // True while the tick thread runs (from begin() to the end of the close).
  bool ticking() const { return thread_ != nullptr; }
  // Ticks run so far, and how they ran: a tick's own length, and how much
  // later than VACTIVE after the previous tick it started (milliseconds),
  // as the tick thread last reported them.
  long ticks() const { return ticks_; }
  struct TickFigures {
    double lengthTotal = 0, lengthWorst = 0, lateTotal = 0, lateWorst = 0;
  };
  const TickFigures& tickFigures() const { return tickFigures_; }

  // The close check (the question in run mode, asked here so that the
  // ticks go on while it waits) and, when it agrees, the closing sequence.
  // Esc and the window's close button come here. done() returns when the
  // closing sequence has run: every output off, the port closed.
  void reject() override;
  void done(int r) override;

  // What the tick thread reports, drawn here.
  void outputLamp(int n, bool on);
  void inputLamps(const std::string& CINP);
  void switchLamp(int ind, int n, bool on);
  void weight(int ind, double kg);
  void message(int line, const std::string& text);
  void deviation(const std::string& text);
  void waterAdjust(double WAT_ADJ);
  void commStatus(const std::string& CCOMMSTAT);
  void linkFigures(const devices::LinkFigures& f);
  // A write the run keeps trying (another station holds its record); empty:
  // none is left.
  void writeWaiting(const std::string& text);
  // A write the disk or the share refused: the operator decides through the
  // program's error handler (see the thread contract).
  // `tables`: the run's open tables when it happened, for the error report.
  void writeFault(const ErrorRecord& rec, const std::vector<WorkAreaReport>& tables);
  // The notice of such a write (the lock-wait window, not modal, no give-up).
  QtLockWait& writeNotice() { return notice_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // "+" and "-" step the water adjustment in run mode, as its buttons do.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  class Ticker;
  void build(bool lRun);
  // Runs `f` with the engine in the tick thread, between ticks.
  void act(std::function<void(batching::Engine&)> f);
  void runEnded();
  void tickDone(long ticks, const TickFigures& f);
  // A value label's accessible name: its part and the value it shows.
  static void nameValue(QLabel* l, const QString& part);
  void failed(std::exception_ptr e);
  // Closes the run in the tick thread and waits, painting, for the thread's end.
  void finish();
  // After the run, on the GUI thread: the writes still queued, waited for in
  // the program's wait window, a fault among them asked about.
  void flushRecords();
  // The error handler's decision on a write fault (without a handler: said,
  // and the run stops).
  ErrorAction askFault(const ErrorRecord& rec, const std::vector<WorkAreaReport>& tables);
  // Throws std::logic_error unless called on the screen's (GUI) thread.
  void onGuiThread(const char* what) const;

  const Settings& s_;
  Dialogs& dialogs_;
  batching::RunRecords* records_;
  Ticker* ticker_ = nullptr;
  QThread* thread_ = nullptr;
  bool lRun_ = false;
  bool ended_ = false;
  bool asking_ = false;
  bool closed_ = false;
  // While the operator decides on a write fault: a close asked for meanwhile
  // (the run's end, a failed tick) waits for the answer.
  bool faulting_ = false;
  std::optional<int> deferredDone_;
  std::exception_ptr deferredError_;
  // The operator chose Quit: the program ends once the run is closed.
  bool quit_ = false;
  QLabel* picture_ = nullptr;
  std::array<PlantLamp*, 14> outputs_{};
  std::array<PlantLamp*, 8> inputs_{};
  std::array<std::array<PlantLamp*, 4>, 4> switches_{};
  std::array<QLabel*, 4> weights_{};
  std::array<QLabel*, 5> messages_{};
  QLabel* deviation_ = nullptr;
  QLabel* comm_ = nullptr;
  QLabel* figures_ = nullptr;
  QLabel* water_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  QtLockWait notice_;
  long ticks_ = 0;
  TickFigures tickFigures_;
};

// What the plant screens of one program share: one plant, one port, so one
// screen at a time; and the pace of the run's waits.
struct PlantScreens {
  bool open = false;                   // a plant screen is up
  batching::Clock* clock = nullptr;    // none: the system's clock
};

// SEMIPROC over the configured serial port: opens the screen in manual mode
// (lRun false) or for the order `records` stands for (lRun true), shows it
// modally until it closes, and closes the port. Nothing (Refused) while
// another plant screen of `plant` is open. The order screen starts a run
// through runOrder.
batching::Engine::Opened SEMIPROC(bool lRun, const Settings& s, Runtime& rt, Dialogs& dialogs,
                                  batching::RunRecords* records, QWidget* parent, PlantScreens& plant);
inline batching::Engine::Opened runOrder(const Settings& s, Runtime& rt, Dialogs& dialogs,
                                         batching::RunRecords& records, QWidget* parent, PlantScreens& plant) {
  return SEMIPROC(true, s, rt, dialogs, &records, parent, plant);
}

}  // namespace korvan::ui

namespace korvan {
class MainWindowModel;
class SoundPlayer;
}

namespace korvan::ui {
// Manual mode and the I/O test behind their menu items and toolbar buttons
// (the model's rights check comes first).
void installPlantScreens(MainWindowModel& model, const Settings& s, Runtime& rt, Dialogs& dialogs,
                         SoundPlayer& sounds, QWidget* parent, PlantScreens& plant);
}  // namespace korvan::ui
