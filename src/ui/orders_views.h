#pragma once
// The production-order screen, its order search, the mix-detail dialog and
// the batch list with its record form, bound to the order screen's model
// (orders/order_screen.h).
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <array>
#include <functional>
#include <map>
#include <memory>

#include "orders/order_screen.h"
#include "ui/browse.h"
#include "ui/code_views.h"
#include "ui/elided_label.h"
#include "ui/korvan_dialog.h"
#include "ui/picture_edit.h"

namespace korvan::ui {

// What "ทำการผสม" and the print picture of the order screen do with the
// order shown. They get its key INDENT and find the order themselves, so
// nothing depends on where the screen's work areas stand. The program's
// session sets them (the run screen lives above this library); unset, the
// button says it is not available.
struct OrderActions {
  std::function<void(const std::string& INDENT, QWidget* parent)> run;
  // The ticket, or with `batchList` the batch list.
  std::function<void(const std::string& INDENT, QWidget* parent, bool batchList)> print;
};

// The twelve picture buttons of the order screen, left to right (the door
// closes the screen).
enum class OrderButton { Previous, Next, First, Last, New, Edit, Delete, Search, Save, Cancel, Print, Close };

class OrderScreenView : public KorvanDialog {
 public:
  // The model must be open (OrderScreen::open). With `codes` the code fields
  // offer the code tables' pick list (an unknown code on leaving, or F4) and
  // the screen plays its opening sound; without, codes are only checked.
  OrderScreenView(orders::OrderScreen& model, Dialogs& dialogs, QWidget* parent = nullptr,
                  CodeViewEnv* codes = nullptr, OrderActions actions = {});
  ~OrderScreenView() override;

  PictureEdit* field(orders::FormField f) const { return edits_.at(f); }
  QLabel* status() const { return status_; }
  QLabel* counter() const { return counter_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* vatLabel() const { return vat_; }
  ElidedLabel* nameLabel(int n) const { return names_[n]; }  // 0 customer, 1 formula, 2 site
  QPushButton* viewButton() const { return view_; }
  QPushButton* runButton() const { return run_; }
  QToolButton* button(OrderButton b) const { return buttons_[static_cast<std::size_t>(b)]; }

  // Model to widgets.
  void refresh();
  // Esc, the close box and the door: only while browsing.
  void reject() override;
  void setActions(OrderActions actions) { actions_ = std::move(actions); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void take(orders::FormField f);
  void act(OrderButton b);
  void search();
  // F4 in a code field: the whole code table to pick from.
  void pickCode(orders::FormField f);
  void runCurrentOrder();
  void printCurrentOrder(bool batchList);

  orders::OrderScreen& m_;
  Dialogs& dialogs_;
  CodeViewEnv* codes_;
  OrderActions actions_;
  std::map<orders::FormField, PictureEdit*> edits_;
  std::array<ElidedLabel*, 3> names_{};
  QLabel *status_ = nullptr, *counter_ = nullptr, *vat_ = nullptr, *total_ = nullptr;
  QPushButton *view_ = nullptr, *run_ = nullptr;
  std::array<QToolButton*, 12> buttons_{};
  bool refreshing_ = false;
};

// The order search (PROCMOVE 5): every order in index order; the order
// highlighted when the operator takes it becomes the current one (Esc leaves
// the current order as it was). Only the rows
// on screen are read, so a table of many orders opens at once.
class OrderSearchDialog : public KorvanDialog {
 public:
  OrderSearchDialog(orders::OrderScreen& model, QWidget* parent = nullptr);
  ~OrderSearchDialog() override;
  Browse* browse = nullptr;
  PictureEdit* text = nullptr;
  QPushButton *ok = nullptr, *top = nullptr, *bottom = nullptr, *find = nullptr;
  // The highlighted order.
  int currentRow() const;
  void done(int r) override;

 private:
  void highlight(int row);
  void searchForward();
  orders::OrderScreen& m_;
  xbase::WorkArea& data_;
  std::uint32_t startRecno_ = 0;  // the order current when the dialog opened
  std::unique_ptr<xbase::WorkArea> companies_;  // the list's own reading of Company
  std::unique_ptr<BrowseModel> rows_;
};

// How a stored number field is shown and typed: its own decimals, as many
// digits before the point as the field holds.
struct NumberShape {
  int decimals = 0;
  int digits = 1;
};

// DETEDIT's form: one batch's number, time, quantity and 13 actual weights.
// It only collects them; the batch list saves them through the model.
// Numbers show with their fields' decimals, and what nobody changed is
// given back as stored.
class BatchEditView : public KorvanDialog {
 public:
  // `row` null: a new batch (blank number and time, weights 0). The batch
  // table of `model` gives the fields' decimals; a time
  // or quantity the picture refuses is said through its dialogs, in Thai.
  BatchEditView(orders::OrderScreen& model, const orders::BatchRow* row, QWidget* parent = nullptr);
  PictureEdit* batch = nullptr;
  PictureEdit* time = nullptr;
  PictureEdit* qty = nullptr;
  std::array<PictureEdit*, 13> weights{};
  QPushButton *save = nullptr, *cancel = nullptr;
  // The 13 weights and the quantity to store.
  orders::Materials values() const;
  double quantity() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  orders::Materials stored_{};
  std::array<QString, 13> shown_;
  double storedQty_ = 0;
  QString shownQty_;
};

// SHOWDET: the batches of the order shown, with add, correct and mark
// deleted; every change is carried into the order's actual totals and
// reported through `changed`.
class BatchListView : public KorvanDialog {
 public:
  BatchListView(orders::OrderScreen& model, std::function<void()> changed = {}, QWidget* parent = nullptr);
  QTableWidget* list = nullptr;
  QPushButton *add = nullptr, *edit = nullptr, *remove = nullptr, *close = nullptr;
  void reload();
  // The actions; `edit` and `remove` work on the highlighted row.
  void DETEDIT(bool isNew);
  void DETDELE();
  const std::vector<orders::BatchRow>& rows() const { return rows_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  const orders::BatchRow* current() const;
  orders::OrderScreen& m_;
  std::function<void()> changed_;
  std::vector<orders::BatchRow> rows_;
};

// FORMDLG: targets and actuals of the order shown, with their fields'
// decimals; the targets editable while the order is not mixed. "บันทึก"
// stores both columns (a target nobody changed as it was stored);
// "รายละเอียด" opens the batch list, whose changes show in the actual column
// at once.
class MixDetailView : public KorvanDialog {
 public:
  MixDetailView(orders::OrderScreen& model, QWidget* parent = nullptr);
  PictureEdit* target(int n) const { return targets_[n]; }
  QLabel* actual(int n) const { return actuals_[n]; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* detailButton() const { return detail_; }
  void refreshActuals();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  orders::OrderScreen& m_;
  std::array<PictureEdit*, 13> targets_{};
  std::array<QLabel*, 13> actuals_{};
  std::array<QString, 13> shownTargets_;
  std::array<NumberShape, 13> targetShapes_{}, actualShapes_{};
  QPushButton* save_ = nullptr;
  QPushButton* detail_ = nullptr;
};

// PROCESS: opens the order screen at the trust level; nothing when a table
// cannot be opened. `codes`: the code tables' pick list and the sounds;
// `actions`: the run and the print of the order shown.
void PROCESS(store::TableStore& store, Dialogs& dialogs, Settings& s, Runtime& rt, ExpressionSession& session,
             int level, QWidget* parent = nullptr, CodeViewEnv* codes = nullptr, const OrderActions& actions = {});

}  // namespace korvan::ui
