#pragma once
// The settings dialog (VARSET) and the pack-and-re-index dialog (FGINDEX):
// thin views over their models. Every field has its Thai label as buddy, the
// tab order follows the fields' order, Enter leaves a field as Tab does.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <map>
#include <string>

#include "admin/maintenance.h"
#include <functional>

#include "app/varset.h"
#include "ui/picture_edit.h"

namespace korvan::ui {

class SettingsDialogView : public QDialog {
  Q_OBJECT
 public:
  // `opened` runs once the dialog is on screen (interface sound 7).
  SettingsDialogView(SettingsDialogModel& model, QWidget* parent = nullptr, std::function<void()> opened = {});
  PictureEdit* edit(const std::string& global) const;
  QTabWidget* tabs() const { return tabs_; }
  QPushButton* okButton() const { return ok_; }
  // "&ตกลง", the close box and Escape all close through the model.
  void done(int r) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool leave(const std::string& global);
  SettingsDialogModel& model_;
  std::function<void()> onOpened_;
  bool opened_ = false;
  QTabWidget* tabs_;
  QPushButton* ok_;
  std::map<std::string, PictureEdit*> edits_;
  bool closed_ = false;
};

class IndexDialogView : public QDialog {
  Q_OBJECT
 public:
  IndexDialogView(admin::IndexModel& model, QWidget* parent = nullptr);
  QCheckBox* box(int i) const { return boxes_[i]; }
  QLabel* status() const { return status_; }
  QPushButton* startButton() const { return start_; }

 protected:
  // Opening plays interface sound 5.
  void showEvent(QShowEvent* event) override;

 private:
  bool opened_ = false;
  admin::IndexModel& model_;
  QCheckBox* boxes_[admin::IndexModel::kBoxes];
  QLabel* status_;
  QPushButton* start_;
};

}  // namespace korvan::ui
