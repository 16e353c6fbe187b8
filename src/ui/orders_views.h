#pragma once
#include <functional>
// The production-order screen and its mix-detail dialog, bound to the order
// screen's model (orders/order_screen.h).
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <array>
#include <map>

#include "orders/order_screen.h"
#include "ui/korvan_dialog.h"
#include "ui/picture_edit.h"

namespace korvan::ui {

class OrderScreenView : public KorvanDialog {
 public:
  // The model must be open (OrderScreen::open).
  OrderScreenView(orders::OrderScreen& model, Dialogs& dialogs, QWidget* parent = nullptr);

  PictureEdit* field(orders::FormField f) const { return edits_.at(f); }
  QLabel* status() const { return status_; }
  QLabel* counter() const { return counter_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* vatLabel() const { return vat_; }
  QLabel* nameLabel(int n) const { return names_[n]; }  // 0 customer, 1 formula, 2 site
  QPushButton* viewButton() const { return view_; }
  QPushButton* runButton() const { return run_; }
  // The twelve picture buttons, left to right (prev, next, top, bottom, new,
  // edit, delete, search, save, cancel, print, door).
  QToolButton* button(int n) const { return buttons_[n]; }

  // Model to widgets.
  void refresh();
  // Esc, the close box and the door: only while browsing.
  void reject() override;

 private:
  void take(orders::FormField f);
  void act(int n);
  void search();
  void runCurrentOrder();
  void printCurrentOrder(bool batchList);

  orders::OrderScreen& m_;
  Dialogs& dialogs_;
  std::map<orders::FormField, PictureEdit*> edits_;
  std::array<QLabel*, 3> names_{};
  QLabel *status_ = nullptr, *counter_ = nullptr, *vat_ = nullptr, *total_ = nullptr;
  QPushButton *view_ = nullptr, *run_ = nullptr;
  std::array<QToolButton*, 12> buttons_{};
  bool refreshing_ = false;
};

// FORMDLG: targets and actuals of the order shown; the targets editable while
// the order is not mixed. "บันทึก" stores both columns.
class MixDetailView : public KorvanDialog {
 public:
  MixDetailView(orders::OrderScreen& model, QWidget* parent = nullptr);
  PictureEdit* target(int n) const { return targets_[n]; }
  QLabel* actual(int n) const { return actuals_[n]; }
  QPushButton* saveButton() const { return save_; }

 private:
  orders::OrderScreen& m_;
  std::array<PictureEdit*, 13> targets_{};
  std::array<QLabel*, 13> actuals_{};
  QPushButton* save_ = nullptr;
};

// What "ทำการผสม" does with the order on screen: the program sets it to the
// run screen (which lives above this library); unset, the button says the
// run is not available.
void setOrderRunner(std::function<void(orders::OrderScreen&, QWidget*)> run);
// What the print picture does: the ticket (left click) or the batch list
// (right click) of the order on screen; set by the program like the runner.
void setOrderPrinter(std::function<void(orders::OrderScreen&, QWidget*, bool batchList)> print);

// PROCESS: opens the order screen at the trust level; nothing when a table
// cannot be opened.
void PROCESS(store::TableStore& store, Dialogs& dialogs, Settings& s, Runtime& rt, xbase::Memvars& vars, int level,
             QWidget* parent = nullptr);

}  // namespace korvan::ui
