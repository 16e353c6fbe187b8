#include "ui/run_screen.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "batching/device_plant_io.h"
#include "devices/link.h"
#include "platform/serial_port.h"
#include "app/shell.h"
#include "ui/iotest_screen.h"
#include "ui/pictures.h"
#include "ui/qt_dialogs.h"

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

PlantLamp::PlantLamp(Kind kind, QWidget* parent) : QLabel(parent), kind_(kind) {
  setScaledContents(true);
  setPixmap(lampFace(kind_, false));
}

void PlantLamp::setOn(bool on) {
  on_ = on;
  setPixmap(lampFace(kind_, on));
  setAccessibleDescription(on ? QStringLiteral("1") : QStringLiteral("0"));
}

void PlantLamp::setClickHandler(std::function<void(int)> f) {
  click_ = std::move(f);
  setCursor(click_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PlantLamp::mousePressEvent(QMouseEvent* e) {
  if (click_ && e->button() == Qt::LeftButton) {
    click_(1);
  } else if (click_ && e->button() == Qt::RightButton) {
    click_(0);
  } else {
    QLabel::mousePressEvent(e);
  }
}

// ---------------------------------------------------------------- screen

RunScreen::RunScreen(const Settings& s, Runtime& rt, batching::PlantIO& io, batching::Clock& clock,
                     batching::RunRecords* records, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), s_(s), dialogs_(dialogs), engine_(s, rt, io, clock, *this, records) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { onTick(); });
}

RunScreen::~RunScreen() {
  timer_.stop();
  if (engine_.running()) engine_.close();
}

batching::Engine::Opened RunScreen::begin(bool lRun) {
  const auto r = engine_.open(lRun);
  if (r != batching::Engine::Opened::Running) return r;
  build(lRun);
  setWindowTitle(qt(engine_.caption()));
  // Centred on the parent, or on the screen without one.
  const QRect area = parentWidget() ? parentWidget()->window()->geometry()
                                    : (screen() ? screen()->availableGeometry() : QRect(0, 0, 640, 480));
  move(area.center() - rect().center());
  show();
  sinceTick_.start();
  timer_.start(tickPeriodMs(s_));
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
    auto* lamp = new PlantLamp(PlantLamp::Kind::Switch, this);
    lamp->setGeometry(px(kOutputs[static_cast<std::size_t>(n - 1)]));
    lamp->setObjectName(QStringLiteral("output%1").arg(n));
    lamp->setAccessibleName(QStringLiteral("output %1").arg(n));
    if (!lRun) lamp->setClickHandler([this, n](int state) { engine_.WRT_IO(n, state); });
    outputs_[static_cast<std::size_t>(n - 1)] = lamp;
  }
  for (int i = 1; i <= 4; ++i)
    for (int n = 1; n <= (i == 3 ? 2 : 4); ++n) {
      auto* lamp = new PlantLamp(PlantLamp::Kind::Switch, this);
      lamp->setGeometry(px(switchCell(i, n)));
      lamp->setObjectName(QStringLiteral("switch%1.%2").arg(i).arg(n));
      lamp->setAccessibleName(QStringLiteral("indicator %1 set point %2").arg(i).arg(n));
      if (!lRun) lamp->setClickHandler([this, i, n](int state) { engine_.BNT_ID(i, n, state); });
      switches_[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(n - 1)] = lamp;
    }
  for (int n = 1; n <= 8; ++n) {
    auto* lamp = new PlantLamp(PlantLamp::Kind::Input, this);
    lamp->setGeometry(px(kInputs[static_cast<std::size_t>(n - 1)]));
    lamp->setObjectName(QStringLiteral("input%1").arg(n));
    lamp->setAccessibleName(QStringLiteral("input %1").arg(n));
    inputs_[static_cast<std::size_t>(n - 1)] = lamp;
  }
  for (int n = 1; n <= 4; ++n) {
    auto* w = new QLabel(QStringLiteral("0"), this);
    w->setGeometry(px(kWeights[static_cast<std::size_t>(n - 1)]));
    w->setAlignment(Qt::AlignCenter);
    w->setAutoFillBackground(true);
    w->setStyleSheet(colourStyle(qRgb(255, 255, 255), kWeightColours[static_cast<std::size_t>(n - 1)]));
    w->setObjectName(QStringLiteral("weight%1").arg(n));
    w->setAccessibleName(QStringLiteral("weight %1").arg(n));
    weights_[static_cast<std::size_t>(n - 1)] = w;
  }
  comm_ = new QLabel(QStringLiteral("-----"), this);
  comm_->setGeometry(px({224, 10, 30, 9}));
  comm_->setAlignment(Qt::AlignCenter);
  comm_->setStyleSheet(colourStyle(qRgb(255, 255, 255), qRgb(255, 50, 50)));
  comm_->setObjectName(QStringLiteral("comm"));
  comm_->setAccessibleName(QStringLiteral("link status"));
  for (int n = 1; n <= 5; ++n) {
    auto* m = new QLabel(this);
    m->setGeometry(px({198 + 8 * (n - 1), 195, 120, 9}));
    m->setStyleSheet(colourStyle(kMessageColours[static_cast<std::size_t>(n - 1)], qRgb(255, 255, 255)));
    m->setObjectName(QStringLiteral("message%1").arg(n));
    m->setAccessibleName(QStringLiteral("message %1").arg(n));
    m->setText(qt(engine_.CPMESS()[static_cast<std::size_t>(n - 1)]));
    messages_[static_cast<std::size_t>(n - 1)] = m;
  }
  if (lRun) {
    water_ = new QLabel(QStringLiteral("0"), this);
    water_->setGeometry(px({77, 188, 20, 10}));
    water_->setAlignment(Qt::AlignCenter);
    water_->setStyleSheet(colourStyle(qRgb(255, 255, 255), qRgb(0, 0, 100)));
    water_->setObjectName(QStringLiteral("water"));
    water_->setAccessibleName(QStringLiteral("water adjustment"));
    auto button = [this](const char* pic, const Cell& c, const char* name, int dir) {
      auto* b = new QToolButton(this);
      b->setGeometry(px(c));
      b->setIcon(lampPicture(pic, {24, 24}, Qt::gray));
      b->setIconSize(QSize(24, 24));
      b->setAutoRaise(true);
      b->setFocusPolicy(Qt::NoFocus);
      b->setObjectName(QLatin1String(name));
      b->setAccessibleName(QLatin1String(name));
      connect(b, &QToolButton::clicked, this, [this, dir] { engine_.WATER_ADJ(dir); });
      return b;
    };
    up_ = button("SW_UP", {64, 192, 12, 12}, "water up", 1);
    down_ = button("SW_DN", {88, 192, 12, 12}, "water down", -1);
  }
  // The picture lies under everything; the images as they are now (the
  // opening sequence has just cleared them) give the first lamps.
  picture_->lower();
}

void RunScreen::onTick() {
  if (closed_ || inTick_) return;
  inTick_ = true;
  const double late = std::max(0.0, static_cast<double>(sinceTick_.elapsed()) - tickPeriodMs(s_));
  QElapsedTimer length;
  length.start();
  engine_.tick();
  const double ms = static_cast<double>(length.nsecsElapsed()) / 1e6;
  ++ticks_;
  figures_.lengthTotal += ms;
  figures_.lengthWorst = std::max(figures_.lengthWorst, ms);
  figures_.lateTotal += late;
  figures_.lateWorst = std::max(figures_.lateWorst, late);
  inTick_ = false;
  if (engine_.ended()) return;  // runEnded() has asked for the close
  if (!closed_) {
    sinceTick_.start();
    timer_.start(tickPeriodMs(s_));
  }
}

void RunScreen::reject() {
  if (closed_) return;
  // Ticks go on while the question is open (the timer runs in its loop).
  const bool ok = engine_.mayClose() || engine_.ended();
  if (ok && !closed_) done(QDialog::Rejected);
}

void RunScreen::done(int r) {
  if (closed_) return;
  closed_ = true;
  timer_.stop();
  QDialog::done(r);
  engine_.close();
  // Let the screen disappear before the caller goes on.
  QApplication::processEvents();
}

// ---------------------------------------------------------------- observer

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
  if (ind >= 1 && ind <= 4 && weights_[static_cast<std::size_t>(ind - 1)])
    weights_[static_cast<std::size_t>(ind - 1)]->setText(weightText(kg));
}

void RunScreen::message(int line, const std::string& text) {
  if (line >= 1 && line <= 5 && messages_[static_cast<std::size_t>(line - 1)])
    messages_[static_cast<std::size_t>(line - 1)]->setText(qt(text));
}

void RunScreen::waterAdjust(double WAT_ADJ) {
  if (water_) water_->setText(weightText(WAT_ADJ));
}

void RunScreen::commStatus(const std::string& CCOMMSTAT) {
  if (comm_) comm_->setText(qt(CCOMMSTAT));
}

void RunScreen::runEnded() {
  // The tick that ended the run is still on the stack: close after it.
  QTimer::singleShot(0, this, [this] { done(QDialog::Accepted); });
}

bool RunScreen::ask(const std::string& text, const std::string& title) { return dialogs_.askYesNo(text, title); }

void RunScreen::stop(const std::string& text, const std::string& title) { dialogs_.stop(text, title); }

// ---------------------------------------------------------------- SEMIPROC

batching::Engine::Opened SEMIPROC(bool lRun, const Settings& s, Runtime& rt, Dialogs& dialogs,
                                  batching::RunRecords* records, QWidget* parent) {
  std::unique_ptr<platform::SerialPort> port = platform::makeQtSerialPort();
  devices::DeviceLink link(s, rt, *port, nullptr,
                           [&dialogs](const std::string& text, const std::string& title) { dialogs.info(text, title); });
  batching::DevicePlantIO io(link);
  batching::SystemClock clock;
  RunScreen screen(s, rt, io, clock, records, dialogs, parent);
  const auto r = screen.begin(lRun);
  if (r == batching::Engine::Opened::Running) {
    screen.setModal(true);
    screen.exec();
  }
  return r;
}

}  // namespace korvan::ui

namespace korvan::ui {

void installPlantScreens(MainWindowModel& model, const Settings& s, Runtime& rt, Dialogs& dialogs,
                         SoundPlayer& sounds, QWidget* parent) {
  model.setScreen(Command::SemiProc, [&s, &rt, &dialogs, parent] { SEMIPROC(false, s, rt, dialogs, nullptr, parent); });
  model.setScreen(Command::IoTest, [&s, &rt, &dialogs, &sounds, parent] { IOTEST(s, rt, dialogs, &sounds, parent); });
}

}  // namespace korvan::ui
