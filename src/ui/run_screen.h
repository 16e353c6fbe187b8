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
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <functional>
#include <memory>

#include "app/dialogs.h"
#include "app/settings.h"
#include "batching/engine.h"
#include "batching/plant_io.h"
#include "batching/run_observer.h"

namespace korvan::ui {

// A lamp on the plant picture. In manual mode a left click asks for "on", a
// right click for "off"; the picture changes only when the engine reports it.
class PlantLamp : public QLabel {
 public:
  enum class Kind { Switch, Input };
  PlantLamp(Kind kind, QWidget* parent);
  void setOn(bool on);
  bool isOn() const { return on_; }
  // Clicks are taken only while a handler is set.
  void setClickHandler(std::function<void(int state)> f);

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  Kind kind_;
  bool on_ = false;
  std::function<void(int)> click_;
};

class RunScreen : public QDialog, public batching::RunObserver {
 public:
  // `records` is needed in run mode only. The screen builds its engine over
  // `io`; questions and stop messages go through `dialogs`.
  RunScreen(const Settings& s, Runtime& rt, batching::PlantIO& io, batching::Clock& clock,
            batching::RunRecords* records, Dialogs& dialogs, QWidget* parent = nullptr);
  ~RunScreen() override;

  // The opening sequence; when it gives Running the screen is shown (not
  // modally: exec() or the caller's own loop keeps it up) and ticking.
  batching::Engine::Opened begin(bool lRun);

  batching::Engine& engine() { return engine_; }
  // Controls, for the screen's own tests and for accessibility tools.
  PlantLamp* outputLamp(int n) const { return outputs_[static_cast<std::size_t>(n - 1)]; }
  PlantLamp* inputLamp(int n) const { return inputs_[static_cast<std::size_t>(n - 1)]; }
  PlantLamp* switchLamp(int ind, int n) const {
    return switches_[static_cast<std::size_t>(ind - 1)][static_cast<std::size_t>(n - 1)];
  }
  QLabel* weightField(int n) const { return weights_[static_cast<std::size_t>(n - 1)]; }
  QLabel* messageLine(int n) const { return messages_[static_cast<std::size_t>(n - 1)]; }
  QLabel* commField() const { return comm_; }
  QLabel* waterField() const { return water_; }
  QToolButton* waterUp() const { return up_; }
  QToolButton* waterDown() const { return down_; }
  const QTimer& timer() const { return timer_; }
  // Ticks run so far, and how they ran: a tick's own length, and how much
  // later than VACTIVE after the previous tick it started (milliseconds).
  long ticks() const { return ticks_; }
  struct TickFigures {
    double lengthTotal = 0, lengthWorst = 0, lateTotal = 0, lateWorst = 0;
  };
  const TickFigures& tickFigures() const { return figures_; }

  // The close check (the question in run mode) and, when it agrees, the
  // closing sequence. Esc and the window's close button come here.
  void reject() override;
  void done(int r) override;

  // RunObserver
  void outputLamp(int n, bool on) override;
  void inputLamps(const std::string& CINP) override;
  void switchLamp(int ind, int n, bool on) override;
  void weight(int ind, double kg) override;
  void message(int line, const std::string& text) override;
  void waterAdjust(double WAT_ADJ) override;
  void commStatus(const std::string& CCOMMSTAT) override;
  void runEnded() override;
  bool ask(const std::string& text, const std::string& title) override;
  void stop(const std::string& text, const std::string& title) override;

 private:
  void build(bool lRun);
  void onTick();

  const Settings& s_;
  Dialogs& dialogs_;
  batching::Engine engine_;
  QTimer timer_;
  QLabel* picture_ = nullptr;
  std::array<PlantLamp*, 14> outputs_{};
  std::array<PlantLamp*, 8> inputs_{};
  std::array<std::array<PlantLamp*, 4>, 4> switches_{};
  std::array<QLabel*, 4> weights_{};
  std::array<QLabel*, 5> messages_{};
  QLabel* comm_ = nullptr;
  QLabel* water_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  long ticks_ = 0;
  TickFigures figures_;
  QElapsedTimer sinceTick_;
  bool inTick_ = false;
  bool closed_ = false;
};

// SEMIPROC over the configured serial port: opens the screen in manual mode
// (lRun false) or for the order `records` stands for (lRun true), shows it
// modally until it closes, and closes the port. The order screen starts a
// run through runOrder.
batching::Engine::Opened SEMIPROC(bool lRun, const Settings& s, Runtime& rt, Dialogs& dialogs,
                                  batching::RunRecords* records, QWidget* parent);
inline batching::Engine::Opened runOrder(const Settings& s, Runtime& rt, Dialogs& dialogs,
                                         batching::RunRecords& records, QWidget* parent) {
  return SEMIPROC(true, s, rt, dialogs, &records, parent);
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
                         SoundPlayer& sounds, QWidget* parent);
}  // namespace korvan::ui
