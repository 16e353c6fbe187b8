#include "ui/run_screen.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batching/device_plant_io.h"
#include "devices/link.h"
#include "platform/serial_port.h"
#include "app/shell.h"
#include "ui/iotest_screen.h"
#include "ui/pictures.h"
#include "ui/qt_dialogs.h"
#include "store/lock_wait.h"
#include "xbase/text/cp874.h"

namespace korvan::ui {

namespace {

// Positions on the picture's grid of 2 x 2 pixels: row, column, width, height.
struct Cell {
  int row, col, w, h;
};
QRect px(const Cell& c) { return QRect(c.col * 2, c.row * 2, c.w * 2, c.h * 2); }

constexpr std::array<Cell, 14> kOutputs{{{218, 95, 15, 10}, {218, 128, 15, 10}, {148, 181, 15, 10},
                                         {70, 71, 15, 10}, {77, 163, 15, 10}, {77, 244, 15, 10},
                                         {161, 244, 15, 10}, {188, 222, 15, 10}, {188, 244, 15, 10},
                                         {188, 266, 15, 10}, {109, 288, 15, 10}, {77, 224, 15, 10},
                                         {70, 95, 15, 10}, {185, 108, 15, 10}}};
constexpr std::array<Cell, 8> kInputs{{{218, 60, 10, 10}, {126, 217, 10, 10}, {210, 10, 10, 10},
                                       {68, 24, 10, 10}, {88, 142, 10, 10}, {93, 229, 10, 10},
                                       {168, 201, 10, 10}, {168, 292, 10, 10}}};
Cell switchCell(int ind, int n) {
  switch (ind) {
    case 1: return {138, 33 + 25 * (n - 1), 15, 10};
    case 2: return {33, 34 + 25 * (n - 1), 15, 10};
    case 3: return {n == 1 ? 25 : 38, 163, 15, 10};
    default: return {30, 213 + 20 * (n - 1), 15, 10};
  }
}
constexpr std::array<Cell, 4> kWeights{{{185, 60, 34, 9}, {88, 61, 34, 9}, {101, 153, 34, 9}, {78, 263, 34, 9}}};
constexpr std::array<QRgb, 4> kWeightColours{qRgb(30, 40, 100), qRgb(0, 60, 40), qRgb(150, 10, 60),
                                             qRgb(70, 70, 0)};
constexpr std::array<QRgb, 5> kMessageColours{qRgb(0, 180, 180), qRgb(0, 180, 0), qRgb(0, 180, 180),
                                              qRgb(180, 180, 0), qRgb(180, 0, 0)};

// The lamp pictures are resources of the program; a plain drawing stands in
// should one be missing, so that a lamp always shows its state.
QPixmap lampPicture(const char* name, QSize size, QColor fallback) {
  QPixmap p(QStringLiteral(":/lamps/%1.bmp").arg(QLatin1String(name)));
  if (!p.isNull()) return p;
  p = QPixmap(size);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setBrush(fallback);
  g.setPen(Qt::black);
  g.drawRoundedRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1), 4, 4);
  return p;
}

const QPixmap& lampFace(PlantLamp::Kind kind, bool on) {
  static const QPixmap swOn = lampPicture("SW_ON", {30, 20}, Qt::red);
  static const QPixmap swOff = lampPicture("SW_OFF", {30, 20}, Qt::green);
  static const QPixmap lmOn = lampPicture("LM_ON", {20, 20}, Qt::red);
  static const QPixmap lmOff = lampPicture("LM_OFF", {20, 20}, Qt::green);
  if (kind == PlantLamp::Kind::Switch) return on ? swOn : swOff;
  return on ? lmOn : lmOff;
}

QString colourStyle(QRgb fg, QRgb bg) {
  return QStringLiteral("QLabel { color: %1; background-color: %2; }")
      .arg(QColor(fg).name(), QColor(bg).name());
}

QString weightText(double kg) {
  // Indicators give whole kilograms or hundredths; show what came.
  const bool whole = std::fabs(kg - std::round(kg)) < 0.005;
  return QString::number(kg, 'f', whole ? 0 : 2);
}

// VACTIVE in milliseconds; never below 100.
int tickPeriodMs(const Settings& s) { return std::max(100, static_cast<int>(std::lround(s.VACTIVE))); }

}  // namespace

// ---------------------------------------------------------------- lamps

PlantLamp::PlantLamp(Kind kind, const QString& name, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), name_(name) {
  setCheckable(true);
  setFocusPolicy(Qt::NoFocus);
  named();
}

void PlantLamp::named() {
  const QString state = on_ ? QString::fromUtf8("เปิด") : QString::fromUtf8("ปิด");
  setAccessibleName(name_ + QStringLiteral(": ") + state);
  setAccessibleDescription(state);
}

void PlantLamp::setOn(bool on) {
  const bool changed = on != on_;
  on_ = on;
  setChecked(on);
  if (changed) {
    named();
    update();
  }
}

void PlantLamp::setClickHandler(std::function<void(int)> f) {
  click_ = std::move(f);
  setCursor(click_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFocusPolicy(click_ ? Qt::StrongFocus : Qt::NoFocus);
  setToolTip(click_ ? name_ + QString::fromUtf8("\nSpace/Enter เปิด, Delete ปิด") : name_);
}

void PlantLamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(rect(), lampFace(kind_, on_));
  if (hasFocus()) {
    // A frame that shows on the red and the green face alike.
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void PlantLamp::mousePressEvent(QMouseEvent* e) {
  if (click_ && e->button() == Qt::LeftButton) {
    setFocus(Qt::MouseFocusReason);
    click_(1);
  } else if (click_ && e->button() == Qt::RightButton) {
    setFocus(Qt::MouseFocusReason);
    click_(0);
  }
  e->accept();
}

// The engine decides the state: a release never toggles the lamp itself.
void PlantLamp::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }

void PlantLamp::keyPressEvent(QKeyEvent* e) {
  if (click_) {
    switch (e->key()) {
      case Qt::Key_Space:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        click_(1);
        e->accept();
        return;
      case Qt::Key_Delete:
      case Qt::Key_Backspace:
        click_(0);
        e->accept();
        return;
      default: break;
    }
  }
  QWidget::keyPressEvent(e);
}

void PlantLamp::keyReleaseEvent(QKeyEvent* e) { QWidget::keyReleaseEvent(e); }

// ---------------------------------------------------------------- the line

namespace {

// The configured port, its link and the engine's operations over it.
class SerialLine final : public PlantLine {
 public:
  SerialLine(const Settings& s, Runtime& rt, Dialogs& dialogs, batching::Clock* clock)
      : port_(platform::makeQtSerialPort()),
        link_(s, rt, *port_, nullptr,
              [&dialogs](const std::string& text, const std::string& title) { dialogs.info(text, title); }),
        io_(link_),
        clock_(clock ? clock : &system_) {}
  batching::PlantIO& io() override { return io_; }
  batching::Clock& clock() override { return *clock_; }
  const devices::LinkFigures* figures() const override { return &link_.figures(); }
  void setStopRequest(std::function<bool()> stop) override { link_.setStopRequest(std::move(stop)); }

 private:
  std::unique_ptr<platform::SerialPort> port_;
  devices::DeviceLink link_;
  batching::DevicePlantIO io_;
  batching::SystemClock system_;
  batching::Clock* clock_;
};

}  // namespace

// Not in the anonymous namespace: the tick thread's Ticker, a member class of
// RunScreen, holds one.
namespace run_screen_detail {

// Questions and messages asked from the tick thread, answered on the GUI
// thread: the caller waits for the answer (the GUI thread never waits for the
// tick thread without running its event loop, so this cannot deadlock).
class GuiDialogs final : public Dialogs {
 public:
  GuiDialogs(QObject* gui, Dialogs& dialogs) : gui_(gui), dialogs_(dialogs) {}
  void message(MessageKind kind, const std::string& text, const std::string& caption) override {
    onGui([&] { dialogs_.message(kind, text, caption); });
  }
  bool askYesNo(const std::string& text, const std::string& caption) override {
    bool yes = false;
    onGui([&] { yes = dialogs_.askYesNo(text, caption); });
    return yes;
  }

 private:
  template <class F>
  void onGui(F f) {
    if (QThread::currentThread() == gui_->thread())
      f();
    else
      QMetaObject::invokeMethod(gui_, f, Qt::BlockingQueuedConnection);
  }
  QObject* gui_;
  Dialogs& dialogs_;
};

}  // namespace run_screen_detail

std::unique_ptr<PlantLine> serialLine(const Settings& s, Runtime& rt, Dialogs& dialogs, batching::Clock* clock) {
  return std::make_unique<SerialLine>(s, rt, dialogs, clock);
}

// ---------------------------------------------------------------- the tick thread

// Lives in the tick thread and owns everything of the run there. Its
// observer calls come from the engine in that thread and are posted to the
// screen; the screen's calls come as queued calls and run between ticks.
class RunScreen::Ticker final : public QObject, public batching::RunObserver {
 public:
  Ticker(RunScreen* screen, const Settings& s, Runtime& rt, LineMaker maker, batching::RunRecords* records,
         Dialogs& dialogs)
      : screen_(screen), s_(s), rt_(rt), maker_(std::move(maker)), records_(records), gui_(screen, dialogs) {}

  // The opening sequence; reports its result to the screen.
  void open(bool lRun) {
    auto r = batching::Engine::Opened::Refused;
    std::exception_ptr error;
    try {
      // The records are this thread's until it ends.
      if (records_) records_->claim();
      line_ = maker_(gui_);
      // A screen being closed cuts short the tick's waits; the closing
      // sequence waits for answers, kCloseSeconds at most.
      line_->setStopRequest([this] {
        return closing_ ? std::chrono::steady_clock::now() > closeBy_ : stopRequested_.load();
      });
      engine_ = std::make_unique<batching::Engine>(s_, rt_, line_->io(), line_->clock(), *this, records_);
      r = engine_->open(lRun);
      if (r == batching::Engine::Opened::Running) {
        caption_ = engine_->caption();
        postFigures();
      }
    } catch (...) {
      error = std::current_exception();
      r = batching::Engine::Opened::Refused;
    }
    if (r != batching::Engine::Opened::Running) {
      if (engine_ && engine_->running()) engine_->close();
      engine_.reset();
      line_.reset();
    }
    opened_ = r;
    openError_ = error;
    openDone_ = true;
  }

  // Ticks every VACTIVE ms from now on.
  void start() {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { onTick(); });
    restart();
  }

  void act(const std::function<void(batching::Engine&)>& f) {
    if (engine_ && !closed_) f(*engine_);
  }

  // The operator's answer to the write fault last reported.
  void answerFault(bool retry) {
    if (records_) records_->answerFault(retry);
    faultReported_ = false;
  }

  // The closing sequence; then the ticker leaves its thread for the GUI
  // thread, which deletes it, and the thread ends.
  void close(QThread* gui) {
    closed_ = true;
    closing_ = true;
    closeBy_ = std::chrono::steady_clock::now() + std::chrono::seconds(kCloseSeconds);
    delete timer_;
    timer_ = nullptr;
    try {
      if (engine_) engine_->close();
    } catch (...) {
      post([e = std::current_exception()](RunScreen* s) { s->failed(e); });
    }
    postFigures();
    engine_.reset();
    line_.reset();  // the port closes in the thread that opened it
    moveToThread(gui);
    QThread::currentThread()->quit();
  }

  // Set by the screen as it closes, read in the tick thread.
  std::atomic<bool> stopRequested_{false};

  // Written in the tick thread before the screen reads them, the reads
  // ordered after by the queued call that reports the opening.
  bool openDone_ = false;
  batching::Engine::Opened opened_ = batching::Engine::Opened::Refused;
  std::exception_ptr openError_;
  std::string caption_;

  // RunObserver, in the tick thread.
  void outputLamp(int n, bool on) override {
    post([n, on](RunScreen* s) { s->outputLamp(n, on); });
  }
  void inputLamps(const std::string& CINP) override {
    post([CINP](RunScreen* s) { s->inputLamps(CINP); });
  }
  void switchLamp(int ind, int n, bool on) override {
    post([ind, n, on](RunScreen* s) { s->switchLamp(ind, n, on); });
  }
  void weight(int ind, double kg) override {
    post([ind, kg](RunScreen* s) { s->weight(ind, kg); });
  }
  void message(int line, const std::string& text) override {
    post([line, text](RunScreen* s) { s->message(line, text); });
  }
  void deviation(const std::string& text) override {
    post([text](RunScreen* s) { s->deviation(text); });
  }
  void waterAdjust(double WAT_ADJ) override {
    post([WAT_ADJ](RunScreen* s) { s->waterAdjust(WAT_ADJ); });
  }
  void commStatus(const std::string& CCOMMSTAT) override {
    post([CCOMMSTAT](RunScreen* s) { s->commStatus(CCOMMSTAT); });
  }
  void runEnded() override {
    post([](RunScreen* s) { s->runEnded(); });
  }
  // The opening's question (an order mixed before) and the stop messages
  // wait for the operator on the GUI thread.
  bool ask(const std::string& text, const std::string& title) override { return gui_.askYesNo(text, title); }
  void stop(const std::string& text, const std::string& title) override { gui_.stop(text, title); }

 private:
  template <class F>
  void post(F f) {
    RunScreen* screen = screen_;
    QMetaObject::invokeMethod(screen_, [screen, f] { f(screen); }, Qt::QueuedConnection);
  }

  void restart() {
    sinceTick_.start();
    timer_->start(tickPeriodMs(s_));
  }

  void onTick() {
    if (closed_ || !engine_) return;
    const double late = std::max(0.0, static_cast<double>(sinceTick_.elapsed()) - tickPeriodMs(s_));
    QElapsedTimer length;
    length.start();
    try {
      // Writes another station held back get their turn first, in order.
      if (records_) records_->retryPending();
      engine_->tick();
      noticePending();
      noticeFault();
    } catch (...) {
      // No further tick: the screen closes the run (every output off) and
      // hands the error to the program's handler.
      post([e = std::current_exception()](RunScreen* s) { s->failed(e); });
      return;
    }
    const double ms = static_cast<double>(length.nsecsElapsed()) / 1e6;
    ++ticks_;
    figures_.lengthTotal += ms;
    figures_.lengthWorst = std::max(figures_.lengthWorst, ms);
    figures_.lateTotal += late;
    figures_.lateWorst = std::max(figures_.lateWorst, late);
    postFigures();
    post([n = ticks_, f = figures_](RunScreen* s) { s->tickDone(n, f); });
    if (!engine_->ended()) restart();  // runEnded() has asked for the close
  }

  // A write held back for more than a second is said on screen (the run
  // goes on meanwhile); the notice goes when the last one is written.
  void noticePending() {
    const std::string text = records_ ? records_->pendingText() : std::string();
    if (text.empty()) {
      heldSince_.invalidate();
      if (!noticed_.empty()) post([](RunScreen* s) { s->writeWaiting({}); });
      noticed_.clear();
      return;
    }
    if (!heldSince_.isValid()) heldSince_.start();
    if (heldSince_.elapsed() < store::kWaitWindowAfter.count() || text == noticed_) return;
    noticed_ = text;
    post([text](RunScreen* s) { s->writeWaiting(text); });
  }

  // A write the disk or the share refused goes to the operator on the GUI
  // thread, once; the ticks go on meanwhile, the writes queued behind it.
  void noticeFault() {
    if (!records_ || faultReported_) return;
    std::optional<ErrorRecord> f = records_->fault();
    if (!f) return;
    faultReported_ = true;
    post([rec = *f, tables = records_->faultTables()](RunScreen* s) { s->writeFault(rec, tables); });
  }

  void postFigures() {
    const devices::LinkFigures* f = line_ ? line_->figures() : nullptr;
    if (!f || *f == shownFigures_) return;
    shownFigures_ = *f;
    post([f = *f](RunScreen* s) { s->linkFigures(f); });
  }

  RunScreen* screen_;
  const Settings& s_;
  Runtime& rt_;
  LineMaker maker_;
  batching::RunRecords* records_;
  run_screen_detail::GuiDialogs gui_;
  std::unique_ptr<PlantLine> line_;
  std::unique_ptr<batching::Engine> engine_;
  QTimer* timer_ = nullptr;
  QElapsedTimer sinceTick_;
  QElapsedTimer heldSince_;
  std::string noticed_;
  long ticks_ = 0;
  TickFigures figures_;
  devices::LinkFigures shownFigures_{};
  bool closed_ = false;
  bool closing_ = false;
  bool faultReported_ = false;
  std::chrono::steady_clock::time_point closeBy_;
  static constexpr int kCloseSeconds = 10;
};

// ---------------------------------------------------------------- screen

namespace {
}  // namespace

// The words of the plant picture: "สคิป", "ชั่งปูน", "ชั่งน้ำ", "ชั่งน้ำยา",
// "ชั่งหินทราย", "เครื่องผสม", "ประตู", "ล็อก", "หิน 1", "ปูน 1", "น้ำ เร็ว",
// "น้ำยา 1", "ปรับน้ำ".
QString RunScreen::outputName(int n) {
  static const char* const what[14] = {"สคิปลง",           "สคิปขึ้น ช่วงแรก",     "สคิปขึ้น ช่วงหลัง",
                                       "ปล่อยชั่งปูน",       "ปล่อยชั่งน้ำ",         "ปล่อยชั่งน้ำยา",
                                       "เครื่องผสมพร้อมรับ",  "เปิดประตูผสม ช่วงแรก", "เปิดประตูผสม ช่วงหลัง",
                                       "ปิดประตูผสม",        "สัญญาณปิดประตู",      "ไฟกะพริบน้ำยา",
                                       "ชั่งปูนใกล้หมด",      "เขย่าถังหิน"};
  if (n < 1 || n > 14) return {};
  return T("เอาต์พุต %1 %2").arg(n).arg(T(what[n - 1]));
}

QString RunScreen::switchName(int ind, int n) {
  switch (ind) {
    case 1: return T("ป้อนหิน %1").arg(n);
    case 2: return T("ป้อนปูน %1").arg(n);
    case 3: return n == 1 ? T("ป้อนน้ำ เร็ว") : T("ป้อนน้ำ ช้า");
    default: return T("ป้อนน้ำยา %1").arg(n);
  }
}

QString RunScreen::inputName(int n) {
  static const char* const what[8] = {"สคิปอยู่ล่าง",      "สคิปอยู่บน",          "ประตูถังหินปิด",
                                      "ประตูชั่งปูนปิด",    "วาล์วชั่งน้ำปิด",      "ประตูชั่งน้ำยาปิด",
                                      "ประตูเครื่องผสมปิด", "ล็อกการปล่อยเครื่องผสม"};
  if (n < 1 || n > 8) return {};
  return T("อินพุต %1 %2").arg(n).arg(T(what[n - 1]));
}

QString RunScreen::weightName(int n) {
  static const char* const what[4] = {"ชั่งหินทราย", "ชั่งปูน", "ชั่งน้ำ", "ชั่งน้ำยา"};
  return n >= 1 && n <= 4 ? T(what[n - 1]) : QString();
}

QString RunScreen::messageName(int n) {
  static const char* const what[5] = {"ข้อความหินทราย", "ข้อความปูน", "ข้อความน้ำ", "ข้อความน้ำยา",
                                      "ข้อความเครื่องผสม"};
  return n >= 1 && n <= 5 ? T(what[n - 1]) : QString();
}

void RunScreen::nameValue(QLabel* l, const QString& part) {
  if (!l) return;
  const QString value = l->text().trimmed();
  l->setAccessibleName(value.isEmpty() ? part : part + QStringLiteral(": ") + value);
  l->setAccessibleDescription(part);
}

RunScreen::RunScreen(const Settings& s, Runtime& rt, LineMaker line, batching::RunRecords* records,
                     Dialogs& dialogs, QWidget* parent)
    : QDialog(parent),
      s_(s),
      dialogs_(dialogs),
      records_(records),
      ticker_(new Ticker(this, s, rt, std::move(line), records, dialogs)),
      notice_(this) {}

RunScreen::~RunScreen() {
  finish();
  delete ticker_;
}

void RunScreen::onGuiThread(const char* what) const {
  if (QThread::currentThread() != thread())
    throw std::logic_error(std::string(what) + ": called off the GUI thread");
}

batching::Engine::Opened RunScreen::begin(bool lRun) {
  onGuiThread("RunScreen::begin");
  if (thread_ || closed_) return batching::Engine::Opened::Refused;
  lRun_ = lRun;
  // The tick thread shows no dialog: a write fault waits for the operator here.
  if (records_) records_->holdFaults(true);
  thread_ = new QThread;
  thread_->setObjectName(QStringLiteral("run ticks"));
  ticker_->moveToThread(thread_);
  thread_->start();
  // The opening runs in the tick thread; its questions and messages come
  // here. Meanwhile the windows paint but take no input: a second click on
  // the button that opened this screen must not open another.
  QEventLoop wait;
  QMetaObject::invokeMethod(ticker_, [this, lRun, &wait] {
    ticker_->open(lRun);
    QMetaObject::invokeMethod(&wait, [&wait] { wait.quit(); }, Qt::QueuedConnection);
  }, Qt::QueuedConnection);
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  const auto r = ticker_->opened_;
  if (r != batching::Engine::Opened::Running) {
    const std::exception_ptr e = ticker_->openError_;
    closed_ = true;
    finish();
    if (e) std::rethrow_exception(e);
    return r;
  }
  build(lRun);
  setWindowTitle(qt(ticker_->caption_));
  // Centred on the parent, or on the screen without one.
  const QRect area = parentWidget() ? parentWidget()->window()->geometry()
                                    : (screen() ? screen()->availableGeometry() : QRect(0, 0, 640, 480));
  move(area.center() - rect().center());
  show();
  QMetaObject::invokeMethod(ticker_, [t = ticker_] { t->start(); }, Qt::QueuedConnection);
  return r;
}

void RunScreen::build(bool lRun) {
  setFixedSize(640, 480);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(192, 192, 192));
  setPalette(pal);

  picture_ = new QLabel(this);
  picture_->setGeometry(0, 0, 640, 480);
  QPixmap plant = installationPicture(s_, "library\\mixproc.bmp");
  if (!plant.isNull()) picture_->setPixmap(plant);

  // In the order the operator reads the plant: outputs, switches, inputs,
  // weights, the link, the messages, the water adjustment.
  for (int n = 1; n <= 14; ++n) {
    auto* lamp = new PlantLamp(PlantLamp::Kind::Switch, outputName(n), this);
    lamp->setGeometry(px(kOutputs[static_cast<std::size_t>(n - 1)]));
    lamp->setObjectName(QStringLiteral("output%1").arg(n));
    if (!lRun)
      lamp->setClickHandler([this, n](int state) { act([n, state](batching::Engine& e) { e.WRT_IO(n, state); }); });
    outputs_[static_cast<std::size_t>(n - 1)] = lamp;
  }
  for (int i = 1; i <= 4; ++i)
    for (int n = 1; n <= (i == 3 ? 2 : 4); ++n) {
      auto* lamp = new PlantLamp(PlantLamp::Kind::Switch, switchName(i, n), this);
      lamp->setGeometry(px(switchCell(i, n)));
      lamp->setObjectName(QStringLiteral("switch%1.%2").arg(i).arg(n));
      if (!lRun)
        lamp->setClickHandler(
            [this, i, n](int state) { act([i, n, state](batching::Engine& e) { e.BNT_ID(i, n, state); }); });
      switches_[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(n - 1)] = lamp;
    }
  for (int n = 1; n <= 8; ++n) {
    auto* lamp = new PlantLamp(PlantLamp::Kind::Input, inputName(n), this);
    lamp->setGeometry(px(kInputs[static_cast<std::size_t>(n - 1)]));
    lamp->setObjectName(QStringLiteral("input%1").arg(n));
    inputs_[static_cast<std::size_t>(n - 1)] = lamp;
  }
  for (int n = 1; n <= 4; ++n) {
    auto* w = new QLabel(QStringLiteral("0"), this);
    w->setGeometry(px(kWeights[static_cast<std::size_t>(n - 1)]));
    w->setAlignment(Qt::AlignCenter);
    w->setAutoFillBackground(true);
    w->setStyleSheet(colourStyle(qRgb(255, 255, 255), kWeightColours[static_cast<std::size_t>(n - 1)]));
    w->setObjectName(QStringLiteral("weight%1").arg(n));
    nameValue(w, weightName(n));
    weights_[static_cast<std::size_t>(n - 1)] = w;
  }
  comm_ = new QLabel(QStringLiteral("-----"), this);
  comm_->setGeometry(px({224, 10, 30, 9}));
  comm_->setAlignment(Qt::AlignCenter);
  comm_->setStyleSheet(colourStyle(qRgb(255, 255, 255), qRgb(255, 50, 50)));
  comm_->setObjectName(QStringLiteral("comm"));
  nameValue(comm_, T("สถานะการสื่อสาร"));
  comm_->setToolTip(T("สถานะการสื่อสาร: คลิกหรือกด F2 เพื่อดูจำนวนการรับส่งของแต่ละอุปกรณ์"));
  comm_->setCursor(Qt::PointingHandCursor);
  comm_->installEventFilter(this);
  // The link's figures sit over the lower left of the picture beside the
  // link status; hidden until asked for.
  figures_ = new QLabel(this);
  figures_->setObjectName(QStringLiteral("linkFigures"));
  figures_->setAccessibleDescription(T("จำนวนการรับส่งของแต่ละอุปกรณ์"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSize(7);
  figures_->setFont(mono);
  figures_->setStyleSheet(QStringLiteral("QLabel { color: black; background-color: rgba(255, 255, 224, 230); "
                                         "border: 1px solid #808080; padding: 2px; }"));
  figures_->hide();
  for (int n = 1; n <= 5; ++n) {
    auto* m = new QLabel(this);
    m->setGeometry(px({198 + 8 * (n - 1), 195, 120, 9}));
    m->setStyleSheet(colourStyle(kMessageColours[static_cast<std::size_t>(n - 1)], qRgb(255, 255, 255)));
    m->setObjectName(QStringLiteral("message%1").arg(n));
    nameValue(m, messageName(n));
    messages_[static_cast<std::size_t>(n - 1)] = m;
  }
  if (lRun) {
    // Along the bottom left, clear of every lamp: the last batch recorded
    // outside its tolerances, white on red, hidden until there is one.
    deviation_ = new QLabel(this);
    deviation_->setGeometry(px({232, 45, 145, 8}));
    deviation_->setStyleSheet(colourStyle(qRgb(255, 255, 255), qRgb(200, 0, 0)));
    deviation_->setObjectName(QStringLiteral("deviation"));
    deviation_->setAccessibleName(QStringLiteral("batch outside tolerance"));
    deviation_->hide();
    water_ = new QLabel(QStringLiteral("0"), this);
    water_->setGeometry(px({77, 188, 20, 10}));
    water_->setAlignment(Qt::AlignCenter);
    water_->setStyleSheet(colourStyle(qRgb(255, 255, 255), qRgb(0, 0, 100)));
    water_->setObjectName(QStringLiteral("water"));
    nameValue(water_, T("ปรับน้ำ"));
    auto button = [this](const char* pic, const Cell& c, const char* object, const QString& name, int dir) {
      auto* b = new QToolButton(this);
      b->setGeometry(px(c));
      b->setIcon(lampPicture(pic, {24, 24}, Qt::gray));
      b->setIconSize(QSize(24, 24));
      b->setAutoRaise(true);
      // Reached by Tab; Space or Enter presses it ("+" and "-" anywhere).
      b->setFocusPolicy(Qt::StrongFocus);
      b->setObjectName(QLatin1String(object));
      b->setAccessibleName(name);
      b->setToolTip(name);
      b->installEventFilter(this);
      connect(b, &QToolButton::clicked, this,
              [this, dir] { act([dir](batching::Engine& e) { e.WATER_ADJ(dir); }); });
      return b;
    };
    up_ = button("SW_UP", {64, 192, 12, 12}, "waterUp", T("เพิ่มน้ำ (+)"), 1);
    down_ = button("SW_DN", {88, 192, 12, 12}, "waterDown", T("ลดน้ำ (-)"), -1);
  }
  if (!lRun) {
    // The picture's water-adjustment box has nothing to adjust by hand: it
    // says so instead of standing empty.
    auto* note = new QLabel(T("ใช้ขณะผสม"), this);
    note->setGeometry(374, 136, 46, 60);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    QFont small = note->font();
    small.setPixelSize(11);
    note->setFont(small);
    note->setStyleSheet(QStringLiteral("QLabel { color: #304050; }"));
    note->setObjectName(QStringLiteral("waterNote"));
    note->setAccessibleName(T("ปรับน้ำ: ใช้ขณะผสมเท่านั้น"));
  }
  // The picture lies under everything; the opening sequence has just cleared
  // the images, which is what the lamps show.
  picture_->lower();
  figures_->raise();
  // Tab follows the plant as the operator reads it: the scales' feeds from
  // left to right, then the outputs, then the water adjustment.
  QWidget* previous = nullptr;
  auto chain = [&previous](QWidget* w) {
    if (!w || w->focusPolicy() == Qt::NoFocus) return;
    if (previous) setTabOrder(previous, w);
    previous = w;
  };
  for (int i = 1; i <= 4; ++i)
    for (int n = 1; n <= (i == 3 ? 2 : 4); ++n) chain(switchLamp(i, n));
  for (int n = 1; n <= 14; ++n) chain(outputLamp(n));
  chain(up_);
  chain(down_);
  if (previous) {
    for (QWidget* w : std::initializer_list<QWidget*>{switchLamp(1, 1), up_})
      if (w && w->focusPolicy() != Qt::NoFocus) {
        w->setFocus();
        break;
      }
  }
}

bool RunScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == comm_ && event->type() == QEvent::MouseButtonPress) {
    figures_->setVisible(!figures_->isVisible());
    if (figures_->isVisible()) figures_->raise();
    return true;
  }
  // Enter on a focused water button presses it, as Space does.
  if ((watched == up_ || watched == down_) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      static_cast<QToolButton*>(watched)->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void RunScreen::keyPressEvent(QKeyEvent* e) {
  if (up_ && (e->key() == Qt::Key_Plus || e->key() == Qt::Key_Equal)) {
    up_->click();
    return;
  }
  if (down_ && (e->key() == Qt::Key_Minus || e->key() == Qt::Key_Underscore)) {
    down_->click();
    return;
  }
  if (e->key() == Qt::Key_F2 && figures_) {
    figures_->setVisible(!figures_->isVisible());
    if (figures_->isVisible()) figures_->raise();
    return;
  }
  // Enter closes nothing here: the run screen has no default button.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(e);
}

void RunScreen::act(std::function<void(batching::Engine&)> f) {
  if (!thread_ || closed_) return;
  QMetaObject::invokeMethod(ticker_, [t = ticker_, f = std::move(f)] { t->act(f); }, Qt::QueuedConnection);
}

void RunScreen::tickDone(long ticks, const TickFigures& f) {
  ticks_ = ticks;
  tickFigures_ = f;
}

void RunScreen::reject() {
  onGuiThread("RunScreen::reject");
  if (closed_ || asking_ || faulting_) return;
  if (lRun_ && !ended_) {
    // The ticks go on in their thread while the question waits; answering
    // No leaves the run as it was.
    asking_ = true;
    const bool yes = dialogs_.askYesNo(batching::Engine::closeQuestion(), batching::Engine::refusalTitle());
    asking_ = false;
    // The run may have ended (and the screen closed) under the question.
    if (!yes || closed_) return;
  }
  done(QDialog::Rejected);
}

void RunScreen::done(int r) {
  onGuiThread("RunScreen::done");
  if (closed_) return;
  if (faulting_) {
    deferredDone_ = r;
    return;
  }
  closed_ = true;
  QDialog::done(r);
  finish();
  // Let the screen disappear before the caller goes on.
  QApplication::processEvents();
  if (quit_) {
    // Every output is off and the tick thread has ended.
    quit_ = false;
    quitProgram(1);
  }
}

void RunScreen::finish() {
  if (!thread_) return;
  QEventLoop wait;
  connect(thread_, &QThread::finished, &wait, &QEventLoop::quit);
  ticker_->stopRequested_ = true;  // a tick waiting for a silent device ends now
  QMetaObject::invokeMethod(ticker_, [t = ticker_, gui = thread()] { t->close(gui); }, Qt::QueuedConnection);
  // The closing sequence may wait for silent devices: keep painting, and
  // show its messages, but take no input.
  if (!thread_->isFinished()) wait.exec(QEventLoop::ExcludeUserInputEvents);
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  notice_.notice({});
  flushRecords();
}

void RunScreen::flushRecords() {
  if (!records_) return;
  // The tick thread has ended: the records are this thread's again.
  records_->claim();
  // Every output is off: writes still held back wait here, on the GUI
  // thread, in the program's wait window, until they are done or the
  // operator gives up; a write the disk refuses is asked about.
  for (;;) {
    if (records_->flushPending()) return;
    const std::optional<ErrorRecord> f = records_->fault();
    if (!f) break;
    const ErrorAction a = askFault(*f, records_->faultTables());
    records_->answerFault(a == ErrorAction::Retry);
    if (a == ErrorAction::Quit) quit_ = true;
    if (a != ErrorAction::Retry) break;
  }
  const std::vector<std::string> left = records_->dropPending();
  if (!left.empty())
    dialogs_.stop(TH("เลิกรอแล้ว ข้อมูลการผสม ") + std::to_string(left.size()) +
                      TH(" รายการยังไม่ได้บันทึก") + "\n" + left.front(),
                  batching::Engine::refusalTitle());
}

ErrorAction RunScreen::askFault(const ErrorRecord& rec, const std::vector<WorkAreaReport>& tables) {
  if (ErrorHandler* h = installedErrorHandler()) {
    // The report lists the tables the failed write went through, the run's
    // own, not those of the screens.
    auto& areas = h->context().workAreas;
    struct Restore {
      std::function<std::vector<WorkAreaReport>()>& areas;
      std::function<std::vector<WorkAreaReport>()> before;
      ~Restore() { areas = std::move(before); }
    } restore{areas, areas};
    areas = [tables] { return tables; };
    return h->handle(rec);
  }
  dialogs_.stop(ERRORMESSAGE(rec), batching::Engine::refusalTitle());
  return ErrorAction::Default;
}

void RunScreen::writeFault(const ErrorRecord& rec, const std::vector<WorkAreaReport>& tables) {
  onGuiThread("RunScreen::writeFault");
  // Once the run is closing, what is left is asked about after it.
  if (closed_ || faulting_ || !thread_) return;
  faulting_ = true;
  // The handler's dialog is modal; the ticks go on meanwhile.
  const ErrorAction a = askFault(rec, tables);
  faulting_ = false;
  const bool retry = a == ErrorAction::Retry;
  if (a == ErrorAction::Quit) quit_ = true;
  // Before any close: the ticker takes its calls in order.
  QMetaObject::invokeMethod(ticker_, [t = ticker_, retry] { t->answerFault(retry); }, Qt::QueuedConnection);
  if (deferredError_) {
    const std::exception_ptr e = deferredError_;
    deferredError_ = nullptr;
    deferredDone_.reset();
    failed(e);
    return;
  }
  if (!retry) {
    // Given up or quitting: the run stops, every output off.
    deferredDone_.reset();
    ended_ = true;
    done(QDialog::Rejected);
    return;
  }
  if (deferredDone_) {
    const int r = *deferredDone_;
    deferredDone_.reset();
    done(r);
  }
}

void RunScreen::writeWaiting(const std::string& text) {
  if (closed_) return;
  notice_.notice(text);
}

void RunScreen::runEnded() {
  ended_ = true;
  // Closed from the event loop, not from inside whatever reported the end.
  QTimer::singleShot(0, this, [this] { done(QDialog::Accepted); });
}

void RunScreen::failed(std::exception_ptr e) {
  onGuiThread("RunScreen::failed");
  ended_ = true;
  if (faulting_) {
    // Closed, and handed on, once the operator has answered.
    deferredError_ = e;
    return;
  }
  done(QDialog::Rejected);
  std::rethrow_exception(e);
}

// ---------------------------------------------------------------- what the tick thread reports

void RunScreen::outputLamp(int n, bool on) {
  if (n >= 1 && n <= 14 && outputs_[static_cast<std::size_t>(n - 1)])
    outputs_[static_cast<std::size_t>(n - 1)]->setOn(on);
}

void RunScreen::inputLamps(const std::string& CINP) {
  for (int n = 1; n <= 8; ++n) {
    PlantLamp* lamp = inputs_[static_cast<std::size_t>(n - 1)];
    const std::size_t at = static_cast<std::size_t>(8 - n);
    if (lamp && at < CINP.size()) lamp->setOn(CINP[at] == '1');
  }
}

void RunScreen::switchLamp(int ind, int n, bool on) {
  if (ind < 1 || ind > 4 || n < 1 || n > 4) return;
  if (PlantLamp* lamp = switches_[static_cast<std::size_t>(ind - 1)][static_cast<std::size_t>(n - 1)])
    lamp->setOn(on);
}

void RunScreen::weight(int ind, double kg) {
  if (ind < 1 || ind > 4 || !weights_[static_cast<std::size_t>(ind - 1)]) return;
  QLabel* w = weights_[static_cast<std::size_t>(ind - 1)];
  w->setText(weightText(kg));
  nameValue(w, weightName(ind));
}

void RunScreen::message(int line, const std::string& text) {
  if (line < 1 || line > 5 || !messages_[static_cast<std::size_t>(line - 1)]) return;
  QLabel* m = messages_[static_cast<std::size_t>(line - 1)];
  m->setText(qt(text));
  nameValue(m, messageName(line));
}

void RunScreen::deviation(const std::string& text) {
  if (!deviation_) return;
  deviation_->setText(qt(text));
  deviation_->setVisible(!text.empty());
}

void RunScreen::waterAdjust(double WAT_ADJ) {
  if (!water_) return;
  water_->setText(weightText(WAT_ADJ));
  nameValue(water_, T("ปรับน้ำ"));
}

void RunScreen::commStatus(const std::string& CCOMMSTAT) {
  if (!comm_) return;
  comm_->setText(qt(CCOMMSTAT));
  nameValue(comm_, T("สถานะการสื่อสาร"));
}

void RunScreen::linkFigures(const devices::LinkFigures& f) {
  if (!figures_) return;
  // One line per device asked: exchanges, failed, retries, last good reply.
  QString text = QStringLiteral("%1 %2 %3 %4  %5")
                     .arg(QStringLiteral("device"), -7)
                     .arg(QStringLiteral("exch"), 7)
                     .arg(QStringLiteral("fail"), 5)
                     .arg(QStringLiteral("retry"), 5)
                     .arg(QStringLiteral("last good"));
  for (int d = 0; d < static_cast<int>(f.size()); ++d) {
    const devices::DeviceFigures& x = f[static_cast<std::size_t>(d)];
    if (x.exchanges == 0) continue;
    const QString last = x.lastGood ? QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(*x.lastGood))
                                          .toString(QStringLiteral("HH:mm:ss"))
                                    : QStringLiteral("never");
    text += QStringLiteral("\n%1 %2 %3 %4  %5")
                .arg(QString::fromStdString(devices::deviceLabel(d)), -7)
                .arg(static_cast<qulonglong>(x.exchanges), 7)
                .arg(static_cast<qulonglong>(x.failures), 5)
                .arg(static_cast<qulonglong>(x.retries), 5)
                .arg(last);
  }
  figures_->setText(text);
  figures_->adjustSize();
  // Bottom left beside the link status: it covers a few lamps of the skip
  // while it is open, never a weight or a message line.
  figures_->move(comm_->geometry().right() + 4, height() - figures_->height() - 2);
}

// ---------------------------------------------------------------- SEMIPROC

batching::Engine::Opened SEMIPROC(bool lRun, const Settings& s, Runtime& rt, Dialogs& dialogs,
                                  batching::RunRecords* records, QWidget* parent, PlantScreens& plant) {
  // One plant, one port: a screen asked for while one is open (a second
  // press of the key that opened it) opens nothing.
  if (plant.open) return batching::Engine::Opened::Refused;
  plant.open = true;
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{plant.open};
  batching::Clock* clock = plant.clock;
  RunScreen screen(s, rt, [&s, &rt, clock](Dialogs& d) { return serialLine(s, rt, d, clock); }, records, dialogs,
                   parent);
  // Modal from its first showing: a window made modal only after it is
  // shown leaves the windows under it open to input, and the order screen
  // under a run would start another run or re-read the tables the run
  // writes.
  screen.setWindowModality(Qt::ApplicationModal);
  const auto r = screen.begin(lRun);
  if (r == batching::Engine::Opened::Running) screen.exec();
  return r;
}

}  // namespace korvan::ui

namespace korvan::ui {

void installPlantScreens(MainWindowModel& model, const Settings& s, Runtime& rt, Dialogs& dialogs,
                         SoundPlayer& sounds, QWidget* parent, PlantScreens& plant) {
  model.setScreen(Command::SemiProc,
                  [&s, &rt, &dialogs, parent, &plant] { SEMIPROC(false, s, rt, dialogs, nullptr, parent, plant); });
  model.setScreen(Command::IoTest, [&s, &rt, &dialogs, &sounds, parent] { IOTEST(s, rt, dialogs, &sounds, parent); });
}

}  // namespace korvan::ui
