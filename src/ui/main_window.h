#pragma once
// The main window: menu, toolbar, main picture and message bar, bound to the
// main window's model (app/shell.h).
#include <QLabel>
#include <QMainWindow>
#include <QToolBar>
#include <map>

#include "app/shell.h"

class QPrinter;

namespace korvan::ui {

// The main picture: MAIN.BMP placed by the screen rule, the build marker
// painted on it, clicks handed to MAPSEL. Without the file a plain frame
// with the two areas named stands in.
class MainPicture : public QWidget {
 public:
  MainPicture(MainWindowModel& model, const Settings& s, QWidget* parent = nullptr);
  QRect pictureRect() const;
  bool hasPicture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  MainWindowModel& model_;
  QPixmap picture_;
};

class MainWindow : public QMainWindow {
 public:
  // `printerSetup`: the program's printer set-up, which the menu's printer
  // set-up changes (none: one of the window's own).
  MainWindow(Settings& s, Runtime& rt, Dialogs& dialogs, SoundPlayer& sounds, QWidget* parent = nullptr,
             QPrinter* printerSetup = nullptr);
  ~MainWindow() override;

  MainWindowModel& model() { return model_; }
  QToolBar* toolbar() const { return toolbar_; }
  MainPicture* picture() const { return picture_; }
  // The action of a command (menu item or toolbar button).
  QAction* menuAction(Command c) const;
  QAction* toolAction(Command c) const;
  QLabel* dateLabel() const { return date_; }
  QLabel* clockLabel() const { return clock_; }

  // The exit dialog is asked through this; tests replace it.
  void setExitPrompt(ExitPrompt* p) { exitPrompt_ = p; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void buildMenu(QMenu* into, const std::vector<MenuEntry>& entries);
  void buildToolbar();
  void tick();

  Settings& s_;
  SoundPlayer& sounds_;
  ShellServices* services_;
  MainWindowModel model_;
  ExitPrompt* exitPrompt_;
  QToolBar* toolbar_ = nullptr;
  MainPicture* picture_ = nullptr;
  QLabel* date_ = nullptr;
  QLabel* clock_ = nullptr;
  std::map<Command, QAction*> menuActions_, toolActions_;
  bool shown_ = false;
};

// The exit confirmation of FINISH as a dialog.
class QtExitPrompt : public ExitPrompt {
 public:
  QtExitPrompt(const Settings& s, QWidget* parent) : s_(s), parent_(parent) {}
  bool confirm(const std::function<void()>& shown) override;

 private:
  const Settings& s_;
  QWidget* parent_;
};

}  // namespace korvan::ui
