/*
 * Builds the main window from three parts. The menu bar and toolbar are built from the shell's
 * entry lists, and their commands go to MainWindowModel::run. The central picture sends clicks, in
 * picture coordinates, to MAPSEL, and the status bar has a date and clock refreshed each second.
 * The model is told once, after the first show, that the window is up, and closing asks FINISH
 * through an exit prompt whose default button keeps the program running.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/fonts.h"
#include "ui/korvan_dialog.h"
#include "ui/pictures.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_services.h"

namespace korvan::ui {

namespace {
constexpr int kButtonSize = 34;
}  // namespace

MainPicture::MainPicture(MainWindowModel& model, const Settings& s, QWidget* parent)
    : QWidget(parent), model_(model), picture_(installationPicture(s, "LIBRARY\\MAIN.BMP")) {
  setMouseTracking(true);
  setAutoFillBackground(false);
}

QRect MainPicture::pictureRect() const {
  // The rule places the picture by the screen's size; inside the window that
  // is the area below the menu and the toolbar.
  return QRect(std::max(0, mainPictureLeft(width())), std::max(0, mainPictureTop(height())), kMainPictureWidth,
               kMainPictureHeight);
}

void MainPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QBrush(palette().color(QPalette::Window)));
  p.fillRect(rect(), QBrush(palette().color(QPalette::Mid), Qt::Dense6Pattern));  // the patterned background
  const QRect r = pictureRect();
  if (!picture_.isNull()) {
    // Only the top-left kMainPictureWidth x kMainPictureHeight of the bitmap is drawn, whatever
    // its size.
    p.drawPixmap(r.topLeft(), picture_, QRect(0, 0, kMainPictureWidth, kMainPictureHeight));
  } else {
    // No picture: a plain frame that still names what its two areas open.
    p.fillRect(r, QColor(0x30, 0x50, 0x70));
    p.setPen(Qt::white);
    // The frame rectangles are in picture coordinates and are shifted by r.topLeft() onto the
    // widget.
    const QRect order = QRect(130, 130, 151, 131).translated(r.topLeft());
    const QRect report = QRect(460, 310, 111, 71).translated(r.topLeft());
    p.drawRect(order);
    p.drawRect(report);
    p.drawText(order, Qt::AlignCenter | Qt::TextWordWrap, T("บันทึกการทำงาน"));
    p.drawText(report, Qt::AlignCenter | Qt::TextWordWrap, T("รายงาน"));
  }
  const BuildMarker m = SAYTEXT();
  p.setPen(QColor::fromRgb(QRgb(m.rgb)));
  p.setFont(font());
  const QFontMetrics fm(font());
  // At its place in the picture, moved in just as far as it takes to stay
  // inside the picture whole (a longer text or a larger font than the
  // picture's own marker).
  const QString text = qt(m.text);
  // For example, with a picture 640 wide, a marker at left 600 whose text is 100 px wide moves to
  // 640 - 100 - 4 = 536; the max keeps it at 0 when the text is wider than the picture.
  const int left = std::max(0, std::min(m.left, kMainPictureWidth - fm.horizontalAdvance(text) - 4));
  const int top = std::max(0, std::min(m.top, kMainPictureHeight - fm.height() - 2));
  // drawText takes a baseline, so the ascent is added to put the top of the text at `top`.
  p.drawText(r.topLeft() + QPoint(left, top + fm.ascent()), text);
}

void MainPicture::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The click is made relative to the picture, and clicks outside the picture are ignored.
  const QPoint at = e->position().toPoint() - pictureRect().topLeft();
  if (at.x() < 0 || at.y() < 0 || at.x() >= kMainPictureWidth || at.y() >= kMainPictureHeight) return;
  // MAPSEL takes the row first, so y goes before x.
  model_.MAPSEL(at.y(), at.x());
}

void MainPicture::mouseMoveEvent(QMouseEvent* e) {
  setCursor(pictureRect().contains(e->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

MainWindow::MainWindow(Settings& s, Runtime& rt, Dialogs& dialogs, SoundPlayer& sounds, QWidget* parent,
                       QPrinter* printerSetup)
    : QMainWindow(parent),
      s_(s),
      sounds_(sounds),
      services_(new QtShellServices(this, printerSetup)),
      model_(s, rt, dialogs, sounds, *services_),
      exitPrompt_(nullptr) {
  setWindowTitle(qt(mainWindowTitle(s)));
  QPixmap icon = installationPicture(s, "library\\MAIN.ico");
  if (!icon.isNull()) setWindowIcon(QIcon(icon));

  // A null target puts the top-level entries straight on the menu bar.
  buildMenu(nullptr, BUILDMENU(s));
  buildToolbar();
  picture_ = new MainPicture(model_, s, this);
  setCentralWidget(picture_);

  // The message bar: a centred default line, then the date and the clock.
  auto* line = new QLabel(T("Korvan — ระบบควบคุมการผลิตคอนกรีตผสมเสร็จ"));
  line->setAlignment(Qt::AlignCenter);
  statusBar()->addWidget(line, 1);
  date_ = new QLabel;
  clock_ = new QLabel;
  date_->setAccessibleName(T("วันที่"));
  clock_->setAccessibleName(T("เวลา"));
  statusBar()->addPermanentWidget(date_);
  statusBar()->addPermanentWidget(clock_);
  // The timer is parented to the window, so it goes with it; tick() runs once now so the date and
  // clock are not blank during the first second.
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] { tick(); });
  timer->start(1000);
  tick();

  // The menu bar from the keyboard: F10 opens the first menu (its texts
  // carry no mnemonics).
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(f10, &QShortcut::activated, this, [this] {
    if (!menuBar()->actions().isEmpty()) {
      menuBar()->setFocus(Qt::ShortcutFocusReason);
      menuBar()->setActiveAction(menuBar()->actions().first());
    }
  });
}

MainWindow::~MainWindow() { delete services_; }

void MainWindow::tick() {
  const QDateTime now = QDateTime::currentDateTime();
  date_->setText(now.toString(QStringLiteral("dd/MM/yyyy")));
  clock_->setText(now.toString(QStringLiteral("HH:mm:ss")));
}

void MainWindow::buildMenu(QMenu* into, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& e : entries) {
    QAction* a;
    if (!e.children.empty()) {
      // An entry with children becomes a submenu built recursively, and its menu action gets a
      // status tip like any other.
      QMenu* sub = into ? into->addMenu(qt(e.text)) : menuBar()->addMenu(qt(e.text));
      buildMenu(sub, e.children);
      a = sub->menuAction();
    } else if (into) {
      a = into->addAction(qt(e.text));
    } else {
      a = menuBar()->addAction(qt(e.text));
    }
    a->setStatusTip(qt(e.message));
    connect(a, &QAction::hovered, this, [this, a] { statusBar()->showMessage(a->statusTip()); });
    // Entries with Command::None get no handler; a later entry with the same command replaces the
    // earlier one in menuActions_.
    if (e.command != Command::None) {
      menuActions_[e.command] = a;
      const Command c = e.command;
      connect(a, &QAction::triggered, this, [this, c] { model_.run(c); });
    }
    // Separators are added only inside menus, never on the menu bar itself.
    if (e.separatorAfter && into) into->addSeparator();
  }
}

void MainWindow::buildToolbar() {
  toolbar_ = addToolBar(T("แถบเครื่องมือ"));
  toolbar_->setMovable(false);
  toolbar_->setIconSize(QSize(kButtonSize - 6, kButtonSize - 6));
  bool first = true;
  for (const ToolButton& b : toolbarButtons()) {
    // newGroup puts a separator before the button, except before the first button.
    if (b.newGroup && !first) toolbar_->addSeparator();
    first = false;
    QPixmap pm = installationPicture(s_, b.picture);
    auto* a = new QAction(qt(b.tooltip), this);
    if (!pm.isNull()) a->setIcon(QIcon(pm));
    a->setToolTip(qt(b.tooltip));
    a->setStatusTip(qt(b.message));
    connect(a, &QAction::hovered, this, [this, a] { statusBar()->showMessage(a->statusTip()); });
    toolbar_->addAction(a);
    // widgetForAction returns the button Qt made for the action; a button without an icon shows
    // its text and keeps its natural size.
    if (auto* w = qobject_cast<QToolButton*>(toolbar_->widgetForAction(a))) {
      w->setAccessibleName(qt(b.tooltip));
      w->setCursor(Qt::PointingHandCursor);
      w->setAutoRaise(false);  // a raised three-dimensional button
      w->setToolButtonStyle(pm.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
      if (!pm.isNull()) w->setFixedSize(kButtonSize, kButtonSize);
      // With TabFocus only, a mouse click does not take the focus from where it is.
      w->setFocusPolicy(Qt::TabFocus);
    }
    // As with the menus, a repeated command keeps only the last action.
    toolActions_[b.command] = a;
    const Command c = b.command;
    connect(a, &QAction::triggered, this, [this, c] { model_.run(c); });
  }
}

QAction* MainWindow::menuAction(Command c) const {
  auto it = menuActions_.find(c);
  return it == menuActions_.end() ? nullptr : it->second;
}

QAction* MainWindow::toolAction(Command c) const {
  auto it = toolActions_.find(c);
  return it == toolActions_.end() ? nullptr : it->second;
}

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (shown_) return;
  shown_ = true;
  // model_.shown() is queued once, to run after the first show event has returned.
  QTimer::singleShot(0, this, [this] { model_.shown(); });
}

void MainWindow::closeEvent(QCloseEvent* e) {
  QtExitPrompt prompt(s_, this);
  // A prompt set in exitPrompt_ is used instead of the dialog.
  ExitPrompt& ask = exitPrompt_ ? *exitPrompt_ : prompt;
  // The close is accepted only when FINISH returns true; otherwise the window stays open.
  if (FINISH(s_, sounds_, ask)) {
    e->accept();
  } else {
    e->ignore();
  }
}

bool QtExitPrompt::confirm(const std::function<void()>& shown) {
  KorvanDialog dlg(parent_);
  dlg.setWindowTitle(qt(exitTitle()));
  auto* layout = new QVBoxLayout(&dlg);
  auto* pic = new QLabel;
  QPixmap goodbye = installationPicture(s_, "library\\goodbye.bmp");
  if (!goodbye.isNull()) {
    // Only the top-left 125 x 60 of goodbye.bmp is shown; when the bitmap is missing, no picture
    // row is added.
    pic->setPixmap(goodbye.copy(0, 0, 125, 60));
    pic->setFixedSize(125, 60);
    layout->addWidget(pic, 0, Qt::AlignLeft);
  }
  auto* text = new QLabel(qt(exitQuestion()));
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(T("&ตกลง"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(T("&ยกเลิก"), QDialogButtonBox::RejectRole);
  // A stray Enter must not end the program: the default is to stay.
  ok->setAutoDefault(false);
  cancel->setDefault(true);
  cancel->setFocus();
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  layout->addWidget(buttons);
  dlg.setOnOpened(shown);
  // True only for OK; Cancel, Esc and the close box all count as staying.
  return dlg.exec() == QDialog::Accepted;
}

}  // namespace korvan::ui
