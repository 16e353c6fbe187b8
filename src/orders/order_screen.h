#pragma once
// The production-order screen, its order form and the batch details, without
// Qt: the screen state under the names expression texts read (bound in
// Memvars while the screen is open), the actions as methods and the enable
// state of every field and button as plain booleans. The Qt view binds
// widgets to this model and calls the actions; the model asks `Dialogs` for
// every message and question.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/expression_session.h"
#include "app/settings.h"
#include "app/sound.h"
#include "orders/counter.h"
#include "store/materials.h"
#include "store/table_store.h"
#include "xbase/db/ntx.h"
#include "xbase/expr/memvars.h"

namespace korvan::orders {

// The thirteen materials, in the order of the forms (m[0] ... m[12]): the
// one type the run and the order screen share.
using store::kMaterials;
using store::Materials;

// Targets of an order of Q m³ from a formula's quantities per m³ (same order
// as kMaterials), with the moisture mode CMOIST and the percentages of remark 4.
Materials orderTargets(const Materials& perCubicMetre, double Q, const std::string& CMOIST, const std::string& REMARK4);

// The money of an order, every step rounded to 2 decimals by XROUND as the
// ticket prints it: amount = qty × price, less the discount, plus VAT.
struct Amounts {
  double CAMOUNT = 0, CDISCOUNT = 0, CAMVAT = 0, CTOTAL = 0;
};
Amounts orderAmounts(double qty, double price, const std::string& discount, double vatRate);

// What the operator can reach. Fields in the order of the form.
struct FieldEnables {
  bool docNo = false, date = false, time = false, truck = false, company = false, product = false, subcon = false,
       remark2 = false, remark3 = false, remark4 = false, qty = false, price = false, disc = false, vatRate = false;
};
struct ButtonEnables {
  bool view = false, run = false;  // "ดูส่วนผสม", "ทำการผสม"
  bool prev = false, next = false, first = false, last = false, add = false, edit = false, del = false,
       search = false, save = false, cancel = false, print = false;
  bool door = true;
};

enum class FormField { DocNo, Date, Time, Truck, Company, Product, Subcon, Remark2, Remark3, Remark4, Qty, Price,
                       Disc, VatRate };

class OrderScreen;

// One field of an order as the screen holds it: the Data field, the form
// value's name as expression texts read it, the member that holds the value
// (exactly one of text, number with two decimals, or date as a day number),
// and its place on the form with its label, picture and enable flag.
// orderFields() lists them all once, in the order of the form; the screen's
// globals, loading, saving, and the view's reading and showing of the
// fields all walk that one list.
struct OrderField {
  const char* column;  // the Data field: "DOC_NO"
  const char* global;  // the form value: "CDOC_NO"
  std::string OrderScreen::*text = nullptr;
  double OrderScreen::*number = nullptr;
  std::int32_t OrderScreen::*date = nullptr;
  std::optional<FormField> form;    // none: not on the form (STAFF)
  bool FieldEnables::*enabled = nullptr;
  const char* label = "";           // UTF-8; empty: the label the configuration gives
  const char* picture = "";
  int chars = 0;                    // characters shown whole (codes and free text)
};
const std::vector<OrderField>& orderFields();
// The field on the form at `f`.
const OrderField& orderField(FormField f);

// One batch of the batch list.
struct BatchRow {
  std::uint32_t recno = 0;
  std::string BATCH, TIME;
  double QTY = 0;
  Materials actual{};
  Materials target{};
  bool deleted = false;
};

// Looks a code up in code table 1 Company, 2 Formula, 3 Subcon. The plain
// lookup checks the code in the table; the pick list of the code tables
// replaces it (it may offer the table's list and return the chosen code).
// Returns the accepted code, or nullopt when the code is refused.
using CodeLookup = std::function<std::optional<std::string>(int table, const std::string& typed)>;

class OrderScreen {
 public:
  // The screen's state is bound in the session's globals while the screen is
  // open, and its remark texts call the session's functions (CONSEC and
  // INDENT are registered there while the tables are open).
  OrderScreen(store::TableStore& store, Dialogs& dialogs, Settings& settings, Runtime& runtime,
              ExpressionSession& session, KeyClock clock = defaultKeyClock());
  // A screen over its own globals and the global function registry.
  OrderScreen(store::TableStore& store, Dialogs& dialogs, Settings& settings, Runtime& runtime,
              xbase::Memvars& vars, KeyClock clock = defaultKeyClock());
  ~OrderScreen();
  OrderScreen(const OrderScreen&) = delete;
  OrderScreen& operator=(const OrderScreen&) = delete;

  // Opening (PROCESS up to showing the dialog): state, hand-over steps,
  // tables and relations, the last order, PRODISP. False when a table cannot
  // be opened (its message shown); the screen does not open then.
  [[nodiscard]] bool open(int trustLevel);
  // After the dialog closed: tables closed, state unbound.
  void close();
  // The dialog may be closed only while browsing.
  bool canClose() const { return CSTEP == 0; }

  void PRODISP();
  // Shows the order with document number `docNo` (blanks around it ignored);
  // false when there is none.
  [[nodiscard]] bool showOrder(const std::string& docNo);
  // The moves of the four arrow pictures (their numbers are the old ones).
  enum class Move { Next = 1, Previous = 2, Last = 3, First = 4 };
  void PROCMOVE(Move move);
  // The order search (browse search operation 3): the next order after the
  // current one whose search text contains `text` (trimmed, case ignored)
  // becomes current; otherwise "ไม่พบข้อความที่ระบุ" and nothing moves.
  bool searchNext(const std::string& text);
  // The text searched in the current order.
  std::string searchText();
  // The order search dialog's list reads Data by moving it: the order it
  // closes on is current, and its position is counted again when asked for.
  void searchMoved() { pos_.reset(); }
  void PCANCEL();

  // The order form.
  void PROCEDIT(bool isNew);
  // Check when leaving a field (the form value already holds what was typed).
  // False keeps the focus in the field.
  bool leaveField(FormField f);
  bool PROCSAY(bool withRemarks);
  bool PRCSET();
  // True when the order was saved and the screen is browsing again.
  [[nodiscard]] bool PROCSAVE();
  void PDELETE();
  // The mix-detail dialog's save: the 13 targets and actuals of the form
  // values (CAGG_1F ... CADD_4A) into the order. False (after the message)
  // when the operator gave up waiting for the order held elsewhere.
  [[nodiscard]] bool saveMixDetail();
  bool targetsEditable() const { return CMIXED == 0; }

  // The batch details of the order shown.
  std::vector<BatchRow> batchRows();
  // The rights check every batch action makes first: adding and correcting
  // need trust level 4, marking deleted or recalling 5. A refusal is told.
  bool allowBatchChange(bool markDeleted);
  // Adds (recno 0) or corrects a batch. False when refused or not saved
  // (the message shown); the order's totals follow the change.
  [[nodiscard]] bool DETEDIT(std::uint32_t recno, const std::string& batch, const std::string& time, double qty,
               const Materials& actual);
  // Marks the batch deleted or recalls it; the order's totals follow.
  [[nodiscard]] bool DETDELE(std::uint32_t recno);

  void setCodeLookup(CodeLookup lookup) { lookup_ = std::move(lookup); }
  // The interface sounds the screen plays (cancelling an edit: 11).
  void setSounds(SoundPlayer* sounds) { sounds_ = sounds; }

  // "ทำการผสม" on an order mixed before, below trust level 5: the run screen
  // would refuse it; the operator is told why. True when the run may start.
  bool runAllowed();

  // Position of the order shown in index order (1-based; 0 for none).
  long position();
  // The key INDENT of the order shown, as stored (empty when none): what the
  // screen hands to the run and the ticket, which find the order by it.
  std::string orderKey() const;

  // ---- screen state (names as expression texts read them) ----
  double CTRUSLEVEL = 0, CSTEP = 0, CPOS = -1;
  std::string CSTAT, CRECP;
  double SAGG = 21, SCEM = 18, SWAT = 11, SADD = 18, SMIX = 3;
  std::string CDOC_NO, CDOC_TIME, CTRUCK, CCOMPANY, CPRODUCT, CSUBCON, CREMARK2, CREMARK3, CREMARK4, CDISC, CSTAFF;
  std::int32_t CDOC_DATE = 0;  // day number, 0 = empty
  double CQTY = 0, CPRICE = 0, CVAT_R = 0;
  Materials CF{}, CA{};  // CAGG_1F ... CADD_4F, CAGG_1A ... CADD_4A
  double CMIXED = 0, CPRINTED = 0;
  std::string CCOMNAME, CPRONAME, CCONNAME;
  double CAMOUNT = 0, CAMVAT = 0, CTOTAL = 0;

  FieldEnables fields;
  ButtonEnables buttons;
  bool deleted = false;  // the order shown is marked deleted

  store::TableStore& store() { return store_; }
  Dialogs& dialogs() { return dialogs_; }
  const Settings& settings() const { return settings_; }
  xbase::Memvars& memvars() { return vars_; }
  xbase::FunctionRegistry& functions() { return functions_; }

 private:
  xbase::WorkArea* data() const;
  xbase::WorkArea* detail() const;
  void bind();
  void loadForm();
  void retotal();
  void applyTrust();
  void amounts();
  // Locks the order shown and stores its actual totals by the one rule (the
  // sum of its batches not marked deleted) with what `more` writes, in one
  // write; LINK is blanked (when the machine setting asks for it) when `more`
  // says so or the totals change. The totals are read into CA. False when
  // the operator gave up waiting for the lock.
  [[nodiscard]] bool writeOrder(const std::function<bool(xbase::Table&)>& more = {});
  // LINK of the record in the buffer := 20 blanks when the machine setting asks for it.
  void markChanged(xbase::Table& t) const;
  void notSaved();
  std::optional<std::string> lookupCode(int table, const std::string& typed);
  bool lookupField(int table, std::string& value, std::string& name);
  Materials formulaPerCubicMetre();
  void recountPosition();

  store::TableStore& store_;
  Dialogs& dialogs_;
  Settings& settings_;
  Runtime& runtime_;
  xbase::Memvars& vars_;
  xbase::FunctionRegistry& functions_;
  KeyClock clock_;
  CodeLookup lookup_;
  SoundPlayer* sounds_ = nullptr;
  std::unique_ptr<xbase::Memvars::Scope> scope_;
  std::unique_ptr<xbase::Ntx> counting_;  // a second cursor on Data's index
  std::optional<long> pos_;
  bool open_ = false;
};

}  // namespace korvan::orders
