/*
 * Runs the order screen. It opens the order tables, binds the screen's values as memvars for
 * templates and remark expressions, and shows the current order with its button and field enables.
 * It also moves and searches in index order, edits, saves and marks orders, and edits their
 * batches. Form values go between the Data record and the members through the orderFields list:
 * storeForm writes them, loadForm reads them. Every write locks the record, commits and unlocks.
 * writeOrder sums the order's actual totals from its batches under the order's lock, so every
 * batch change ends with it. pos_ caches the position: moves keep it in step where they can,
 * otherwise it is reset for recountPosition.
 */
#include "orders/order_screen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "app/amounts.h"
#include "app/helpers.h"
#include "batching/hand_over.h"
#include "batching/order_tables.h"
#include "xbase/db/bridge.h"
#include "xbase/db/by_name.h"
#include "xbase/expr/expr.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::orders {

namespace {

// The form values of the order fields into a record: the locked record in
// the table's buffer, or the image of a new one.
template <class Record>
void storeForm(const OrderScreen& s, Record& r) {
  // Columns the record lacks are skipped. The member pointer that is set decides between text,
  // number and date; a date is written as dtos text.
  for (const OrderField& d : orderFields()) {
    const int f = r.fieldIndex(d.column);
    if (f < 0) continue;
    if (d.text) r.setText(f, s.*d.text);
    else if (d.number) r.setNumber(f, s.*d.number);
    else r.setDate(f, xbase::dtos(s.*d.date));
  }
}

// The search text's quantity: TRANSFORM(QTY, "999.99"), asterisks when it does not fit.
std::string qtySearchText(double q) {
  // Rounding comes first, so 999.995 becomes 1000 and gives asterisks. -100 and below would also
  // need seven characters. For example, 12.5 gives " 12.50".
  const double r = XROUND(q, 2);
  if (r >= 1000 || r <= -100) return "******";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%6.2f", r);
  return buf;
}

std::string searchTextOf(const xbase::Table& t) {
  static const xbase::DateSettings dates;
  // Raw, untrimmed field texts are joined, so each part keeps its field's width in the text that
  // searchNext looks through.
  return xbase::fieldText(t, "DOC_NO") + xbase::dtoc(xbase::stod(xbase::fieldText(t, "DOC_DATE")), dates) + xbase::fieldText(t, "DOC_TIME") +
         xbase::fieldText(t, "TRUCK") + xbase::fieldText(t, "COMPANY") + qtySearchText(xbase::fieldNumber(t, "QTY"));
}

const std::string kSaveCaption = TH("  ส่วนบันทึกข้อมูล");

// After the operator gave up waiting for a record another station holds.
const std::string& notSavedText() {
  static const std::string t = TH("ยังไม่ได้บันทึก เพราะเครื่องอื่นกำลังใช้ข้อมูลนี้อยู่ กรุณาบันทึกอีกครั้ง");
  return t;
}
const std::string kRightsCaption = TH("  ส่วนควบคุมอำนาจ");

}  // namespace

// Scales the per-cubic-metre weights by Q. Mode '1' adds REMARK4's parts 1 to 4 as percentages of
// materials 0 to 3, and takes their sum off the water, never below zero. For example, Q=2 and
// 500/m3 give 1000; with 5 percent that becomes 1050, and water loses 50. Mode '2' takes part 1 as
// a percentage off the water. std::get throws when a part is not a double.
Materials orderTargets(const Materials& perM3, double Q, const std::string& CMOIST, const std::string& REMARK4) {
  Materials t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = perM3[i] * Q;
  const char mode = CMOIST.empty() ? '\0' : CMOIST[0];
  // Index 8 is WATER1 in the column order that formulaPerCubicMetre reads.
  constexpr std::size_t water = 8;
  if (mode == '1') {
    double moisture = 0;
    for (int n = 0; n < 4; ++n) {
      const double e = std::get<double>(SPLIT(REMARK4, n + 1)) * t[n] / 100;
      t[n] += e;
      moisture += e;
    }
    t[water] = std::max(t[water] - moisture, 0.0);
  } else if (mode == '2') {
    const double w = std::get<double>(SPLIT(REMARK4, 1)) * t[water] / 100;
    t[water] = std::max(t[water] - w, 0.0);
  }
  return t;
}

// Each step is rounded to two places before the next one uses it. For example, 2.5 at 1000 is
// 2500; with a discount of 100 the net is 2400; at 7 percent VAT is 168, and the total is 2568.
Amounts orderAmounts(double qty, double price, const std::string& discount, double vatRate) {
  Amounts a;
  a.CAMOUNT = XROUND(qty * price, 2);
  a.CDISCOUNT = XROUND(DISC(a.CAMOUNT, discount), 2);
  const double net = XROUND(a.CAMOUNT - a.CDISCOUNT, 2);
  a.CAMVAT = XROUND(net * vatRate / 100, 2);
  a.CTOTAL = XROUND(net + a.CAMVAT, 2);
  return a;
}

const std::vector<OrderField>& orderFields() {
  using F = FormField;
  using S = OrderScreen;
  using E = FieldEnables;
  // Each row ties a Data column to its memvar name, to one of three member pointers (text, number
  // or date, the other two null), and to its form field and enable flag. storeForm, loadForm and
  // bind all walk this list.
  static const std::vector<OrderField> fields = {
      {"DOC_NO", "CDOC_NO", &S::CDOC_NO, nullptr, nullptr, F::DocNo, &E::docNo, "เลขที่", "@!", 10},
      {"DOC_DATE", "CDOC_DATE", nullptr, nullptr, &S::CDOC_DATE, F::Date, &E::date, "วันที่", "dd/mm/yyyy", 0},
      {"DOC_TIME", "CDOC_TIME", &S::CDOC_TIME, nullptr, nullptr, F::Time, &E::time, "เวลา", "99:99:99", 0},
      {"TRUCK", "CTRUCK", &S::CTRUCK, nullptr, nullptr, F::Truck, &E::truck, "ทะเบียนรถ", "@!", 12},
      {"COMPANY", "CCOMPANY", &S::CCOMPANY, nullptr, nullptr, F::Company, &E::company, "บริษัท", "@!", 10},
      {"PRODUCT", "CPRODUCT", &S::CPRODUCT, nullptr, nullptr, F::Product, &E::product, "สูตรผสม", "@!", 10},
      {"REMARK1", "CSUBCON", &S::CSUBCON, nullptr, nullptr, F::Subcon, &E::subcon, "", "@!", 10},
      {"REMARK2", "CREMARK2", &S::CREMARK2, nullptr, nullptr, F::Remark2, &E::remark2, "", "", 40},
      {"REMARK3", "CREMARK3", &S::CREMARK3, nullptr, nullptr, F::Remark3, &E::remark3, "", "", 30},
      {"REMARK4", "CREMARK4", &S::CREMARK4, nullptr, nullptr, F::Remark4, &E::remark4, "", "", 30},
      {"QTY", "CQTY", nullptr, &S::CQTY, nullptr, F::Qty, &E::qty, "จำนวน", "999,999.99", 0},
      {"PRICE", "CPRICE", nullptr, &S::CPRICE, nullptr, F::Price, &E::price, "ราคา", "999,999.99", 0},
      {"DISC", "CDISC", &S::CDISC, nullptr, nullptr, F::Disc, &E::disc, "ส่วนลด", "", 10},
      {"VAT_R", "CVAT_R", nullptr, &S::CVAT_R, nullptr, F::VatRate, &E::vatRate, "อัตราภาษี", "999,999.99", 0},
      // Not on the form: a new order takes the user's code, an edited one keeps its own.
      {"STAFF", "CSTAFF", &S::CSTAFF, nullptr, nullptr, std::nullopt, nullptr, "", "", 0},
  };
  return fields;
}

// A linear search that throws when no row has that form field, as for STAFF, whose form field is
// empty.
const OrderField& orderField(FormField f) {
  for (const OrderField& d : orderFields())
    if (d.form == f) return d;
  throw std::out_of_range("order field");
}

OrderScreen::OrderScreen(store::TableStore& store, Dialogs& dialogs, Settings& settings, Runtime& runtime,
                         ExpressionSession& session, KeyClock clock)
    : store_(store),
      dialogs_(dialogs),
      settings_(settings),
      runtime_(runtime),
      vars_(session.vars()),
      functions_(session.functions()),
      clock_(std::move(clock)) {}

OrderScreen::OrderScreen(store::TableStore& store, Dialogs& dialogs, Settings& settings, Runtime& runtime,
                         xbase::Memvars& vars, KeyClock clock)
    : store_(store),
      dialogs_(dialogs),
      settings_(settings),
      runtime_(runtime),
      vars_(vars),
      functions_(xbase::FunctionRegistry::global()),
      clock_(std::move(clock)) {}

OrderScreen::~OrderScreen() { close(); }

xbase::WorkArea* OrderScreen::data() const { return store_.workspace().find("data"); }
xbase::WorkArea* OrderScreen::detail() const { return store_.workspace().find("detail"); }

bool OrderScreen::open(int trustLevel) {
  const batching::HandOverSteps s = batching::handOverSteps(settings_.VMIXTYPE);
  SAGG = s.SAGG, SCEM = s.SCEM, SWAT = s.SWAT, SADD = s.SADD, SMIX = s.SMIX;
  CTRUSLEVEL = trustLevel;
  CSTEP = 0;
  // All tables close first and CPOS becomes -1. If opening the order tables fails, open_ stays
  // false and close() does nothing.
  store_.closeAll();
  CPOS = -1;
  if (!batching::openOrderTables(store_, settings_)) return false;
  open_ = true;
  bind();
  // Templates and macro texts of the configuration call CONSEC and INDENT by
  // name; while the screen is open they work on its tables.
  registerOrderFunctions(functions_, store_, dialogs_, settings_.CDRV1, clock_);
  xbase::WorkArea* d = data();
  // A second read handle on the first index of `data`. Position counting and search walk it
  // without moving `data` itself.
  counting_ = xbase::Ntx::open(d->index(1).ntx->path(), false, true);
  pos_ = static_cast<long>(d->recCount());  // on the last order
  PRODISP();
  return true;
}

void OrderScreen::close() {
  if (!open_) return;
  open_ = false;
  // The order tables close with the screen: the functions that need them go too.
  for (const char* name : {"CONSEC", "INDENT"}) functions_.unregisterFunction(name);
  counting_.reset();
  scope_.reset();
  store_.closeAll();
}

void OrderScreen::bind() {
  // The scope binds references to this object's members, so it has to go before they do; close(),
  // called by the destructor, resets it.
  scope_ = std::make_unique<xbase::Memvars::Scope>(vars_);
  auto& sc = *scope_;
  // Templates and the remark texts read the screen's values; only the screen
  // changes them (CTRUSLEVEL is a rights level, CSTEP the edit state).
  sc.protect("a value of the order screen");
  sc.bindRef("CTRUSLEVEL", CTRUSLEVEL);
  sc.bindRef("CSTEP", CSTEP);
  sc.bindRef("CPOS", CPOS);
  sc.bindRef("CSTAT", CSTAT);
  sc.bindRef("CRECP", CRECP);
  sc.bindRef("SAGG", SAGG);
  sc.bindRef("SCEM", SCEM);
  sc.bindRef("SWAT", SWAT);
  sc.bindRef("SADD", SADD);
  sc.bindRef("SMIX", SMIX);
  for (const OrderField& d : orderFields()) {
    if (d.text) {
      sc.bindRef(d.global, this->*d.text);
    } else if (d.number) {
      sc.bindRef(d.global, this->*d.number, 2);
    } else {
      // A date is held as a day number. Assigning a value that is not a date is ignored, so the
      // day keeps its old value.
      std::int32_t& day = this->*d.date;
      sc.bindAccessor(
          d.global, [&day] { return xbase::Value::date(day); },
          [&day](const xbase::Value& v) {
            if (v.isDate()) day = v.day();
          });
    }
  }
  for (std::size_t i = 0; i < kMaterials.size(); ++i) {
    // Two memvars per material: C<name>F for the target and C<name>A for the actual.
    sc.bindRef(std::string("C") + kMaterials[i] + "F", CF[i]);
    sc.bindRef(std::string("C") + kMaterials[i] + "A", CA[i]);
  }
  sc.bindRef("CMIXED", CMIXED);
  sc.bindRef("CPRINTED", CPRINTED);
  sc.bindRef("CCOMNAME", CCOMNAME);
  sc.bindRef("CPRONAME", CPRONAME);
  sc.bindRef("CCONNAME", CCONNAME);
  sc.bindRef("CAMOUNT", CAMOUNT, 2);
  sc.bindRef("CAMVAT", CAMVAT, 2);
  sc.bindRef("CTOTAL", CTOTAL, 2);
}

// ---- display ------------------------------------------------------------

// Every change of an order's batches stores the order's totals by the one
// rule, so showing an order only reads. Only an order whose
// totals disagree with its batches (a totals write given up, a run closed
// before its end, batches changed by another program) is put right here.
void OrderScreen::retotal() {
  xbase::WorkArea* d = data();
  xbase::WorkArea* b = detail();
  if (!d || !b || d->eof()) return;
  // The A fields are compared with the sum of the batches whose INDENT equals the order's; nothing
  // is written when they agree.
  if (store::holdsMaterials(d->table(), 'A', store::orderTotals(*b, xbase::fieldText(d->table(), "INDENT")))) return;
  // Given up (another station holds the order): shown as stored, and the
  // next display tries again.
  (void)writeOrder();
}

void OrderScreen::markChanged(xbase::Table& t) const {
  if (store::linkMarkApplies(settings_.CMACHINE)) xbase::setFieldText(t, "LINK", std::string(20, ' '));
}

bool OrderScreen::writeOrder(const std::function<bool(xbase::Table&)>& more) {
  xbase::WorkArea* d = data();
  store_.select("data");
  // False only when the operator gave up the lock; nothing is written then.
  if (!store_.REC_LOCK(0)) return false;
  // Summed under the order's lock: a batch another station changes now
  // waits for it, and sums again after.
  xbase::Table& t = d->table();
  const Materials totals = store::orderTotals(*detail(), xbase::fieldText(t, "INDENT"));
  // `more` runs before the comparison. It may change the buffer, and a true return blanks LINK
  // even when the totals are unchanged.
  const bool changed = (more && more(t)) || !store::holdsMaterials(t, 'A', totals);
  store::writeMaterials(t, 'A', totals);
  if (changed) markChanged(t);
  d->commit();
  store_.unlockAll();
  // CA is read again from the committed record, so the form shows what was stored.
  CA = store::readMaterials(t, 'A');
  return true;
}

void OrderScreen::notSaved() { dialogs_.warning(notSavedText(), kSaveCaption); }

void OrderScreen::loadForm() {
  xbase::WorkArea* d = data();
  const xbase::Table& t = d->table();
  // Past the end the buffer holds a blank record: blank form values.
  const bool none = d->eof();
  // Past the end every number reads as 0.
  auto nm = [&](const char* f) { return none ? 0.0 : xbase::fieldNumber(t, f); };
  for (const OrderField& d : orderFields()) {
    if (d.text) this->*d.text = none ? std::string() : rtrimmed(xbase::fieldText(t, d.column));
    else if (d.number) this->*d.number = nm(d.column);
    else this->*d.date = none ? 0 : xbase::stod(xbase::fieldText(t, d.column));
  }
  CF = none ? Materials{} : store::readMaterials(t, 'F');
  CA = none ? Materials{} : store::readMaterials(t, 'A');
  CMIXED = nm("MIXED");
  CPRINTED = nm("PRINTED");
  deleted = !none && d->deleted();
  // Each name comes from whatever record the Company, Formula or Subcon area is on; it is blank
  // when that area is missing or past its end.
  auto name = [&](const char* alias) {
    xbase::WorkArea* a = store_.workspace().find(alias);
    return (none || !a || a->eof()) ? std::string() : rtrimmed(xbase::fieldText(a->table(), "NAME"));
  };
  CCOMNAME = name("Company");
  CPRONAME = name("Formula");
  CCONNAME = name("Subcon");
}

void OrderScreen::amounts() {
  const Amounts a = orderAmounts(CQTY, CPRICE, CDISC, CVAT_R);
  CAMOUNT = a.CAMOUNT;
  CAMVAT = a.CAMVAT;
  CTOTAL = a.CTOTAL;
}

void OrderScreen::PRODISP() {
  store_.select("data");
  // retotal runs before loadForm, so the form shows totals that have already been put right.
  retotal();
  loadForm();
  amounts();
  fields = FieldEnables{};
  // A deletion mark outranks the mixed state; the status shows mixed when MIXED is above zero.
  CSTAT = deleted ? TH("สั่งลบ") : CMIXED > 0 ? TH("ผสมแล้ว") : TH("ยังไม่ผสม");
  const std::uint32_t count = data()->recCount();
  // For example, "Rec.:5/120". position() may count here when the cache is empty.
  CRECP = "Rec.:" + std::to_string(position()) + "/" + std::to_string(count);
  ButtonEnables b;
  b.add = true;
  if (count > 0) {
    b.del = true;
    // A marked order keeps only delete, so the mark can be taken off again.
    b.view = b.run = b.edit = b.print = !deleted;
  }
  b.prev = b.next = b.first = b.last = b.search = true;
  b.save = b.cancel = false;
  // The door button is on only while no edit is in progress (CSTEP 0).
  b.door = CSTEP == 0;
  buttons = b;
  // The trust level only takes buttons away, so it is applied last.
  applyTrust();
}

void OrderScreen::applyTrust() {
  ButtonEnables& b = buttons;
  // Level 1 or below leaves moving and searching. Level 2 adds view, run and print; level 3 adds
  // add; level 4 adds edit; level 5 and above adds delete.
  if (CTRUSLEVEL <= 1) b.view = b.run = b.add = b.edit = b.del = b.print = false;
  else if (CTRUSLEVEL == 2) b.add = b.edit = b.del = false;
  else if (CTRUSLEVEL == 3) b.edit = b.del = false;
  else if (CTRUSLEVEL == 4) b.del = false;
}

// The position in index order: counted from whichever end of the index is
// nearer, walking two cursors of a second handle in step, so that the last
// (or first) of any number of orders costs nothing.
void OrderScreen::recountPosition() {
  xbase::WorkArea* d = data();
  const long count = static_cast<long>(d->recCount());
  if (d->eof() || count == 0) {
    // Past the end the position is count+1 (121 of 120 orders), or 0 when the table is empty.
    pos_ = count == 0 ? 0 : count + 1;
    return;
  }
  xbase::OpenIndex& ix = d->index(1);
  // Without an index key or a counting handle, the record number stands in for the position.
  if (!ix.key || !counting_) {
    pos_ = static_cast<long>(d->recno());
    return;
  }
  const std::string key = ix.key->key(d->table());
  auto back = xbase::Ntx::open(ix.ntx->path(), false, true);
  // Both handles are placed on the current key and record number; a failed locate falls back to
  // the record number.
  if (!counting_->locate(key, d->recno()) || !back || !back->locate(key, d->recno())) {
    pos_ = static_cast<long>(d->recno());
    return;
  }
  // back walks towards the first key and counting_ towards the last, one step each. Whichever
  // reaches its end first gives the position. For example, with 100 orders and the 98th current,
  // counting_ fails at steps 2, so pos_ is 100-2=98. On the first order, back fails at once and
  // pos_ is 1. counting_ is left wherever it stopped.
  for (long steps = 0;; ++steps) {
    if (!back->prev()) {
      pos_ = steps + 1;
      return;
    }
    if (!counting_->next()) {
      pos_ = count - steps;
      return;
    }
  }
}

std::string OrderScreen::orderKey() const {
  xbase::WorkArea* d = open_ ? data() : nullptr;
  // Empty when the screen is closed or past the end; otherwise the untrimmed INDENT text.
  if (!d || d->eof()) return {};
  const int f = d->table().fieldIndex("INDENT");
  return f < 0 ? std::string() : d->table().text(f);
}

long OrderScreen::position() {
  // Counted only when the cache is empty and kept until a move resets it.
  if (!pos_) recountPosition();
  return *pos_;
}

bool OrderScreen::showOrder(const std::string& docNo) {
  const bool found = batching::seekOrder(store_, trimmed(docNo));
  // A jump loses track of the index position, so it is counted again on display.
  pos_.reset();
  PRODISP();
  return found;
}

// ---- moving and searching -------------------------------------------------

void OrderScreen::PROCMOVE(Move move) {
  xbase::WorkArea* d = data();
  store_.select("data");
  switch (move) {
    case Move::Next:
      d->skip(1);
      // Next at the last order stays on the last, with the position equal to the count.
      if (d->eof()) {
        d->goBottom();
        pos_ = static_cast<long>(d->recCount());
      } else if (pos_) {
        ++*pos_;
      }
      break;
    case Move::Previous: {
      const bool wasEof = d->eof();
      d->skip(-1);
      // Beginning of file after the step back means the top was passed: the area stays on the
      // first order with position 1, or 0 when the table is empty.
      if (d->bof()) pos_ = d->eof() ? 0 : 1;
      else if (pos_ && !wasEof) --*pos_;
      else pos_.reset();
      break;
    }
    case Move::Last:
      d->goBottom();
      pos_ = static_cast<long>(d->recCount());
      break;
    case Move::First:
      d->goTop();
      pos_ = d->eof() ? 0 : 1;
      break;
  }
}

std::string OrderScreen::searchText() {
  xbase::WorkArea* d = data();
  return d->eof() ? std::string() : searchTextOf(d->table());
}

bool OrderScreen::searchNext(const std::string& typed) {
  xbase::WorkArea* d = data();
  store_.select("data");
  // The search is case-blind and looks for a substring. It goes forward in index order from the
  // order after the current one and does not wrap around.
  const std::string wanted = upperCase(trimmed(typed));
  std::uint32_t match = 0;
  long steps = 0;
  if (!d->eof() && counting_) {
    // Pending changes are committed before other records are loaded into the table's buffer.
    d->commit();
    xbase::OpenIndex& ix = d->index(1);
    const std::uint32_t start = d->recno();
    if (ix.key && counting_->locate(ix.key->key(d->table()), start)) {
      xbase::Table& t = d->table();
      while (counting_->next()) {
        ++steps;
        t.load(counting_->recno());
        if (upperCase(searchTextOf(t)).find(wanted) != std::string::npos) {
          match = counting_->recno();
          break;
        }
      }
      // Goes to the match, or back to the starting record so the buffer holds it again.
      d->goTo(match ? match : start);
    }
  }
  // No match, or a start past the end, gives the message and leaves the position as it was.
  if (!match) {
    dialogs_.info(TH("ไม่พบข้อความที่ระบุ"), TH("  ส่วนค้นหาข้อมูล"));
    return false;
  }
  // The steps walked keep the cached position in step without a recount.
  if (pos_) *pos_ += steps;
  return true;
}

void OrderScreen::PCANCEL() {
  if (sounds_) TSOUND(settings_, *sounds_, 11);
  xbase::WorkArea* d = data();
  store_.select("data");
  // Returns to the record the edit started from. CPOS 0 (started past the end) or -1 goes to the
  // last order.
  if (CPOS > 0) d->goTo(static_cast<std::uint32_t>(CPOS));
  else d->goBottom();
  CSTEP = 0;
  pos_.reset();
  PRODISP();
}

bool OrderScreen::runAllowed() {
  // An order not yet mixed can always be run; a mixed one only from level 5.
  if (CMIXED <= 0 || CTRUSLEVEL >= 5) return true;
  dialogs_.info(TH("ใบสั่งนี้ผสมแล้ว การผสมซ้ำต้องมีอำนาจระดับ 5 ขึ้นไป"), kRightsCaption);
  return false;
}

// ---- the order form ----------------------------------------------------------

void OrderScreen::PROCEDIT(bool isNew) {
  xbase::WorkArea* d = data();
  store_.select("data");
  // A marked order cannot be edited; a new order can still be started from one.
  if (!isNew && !d->eof() && d->deleted()) {
    dialogs_.info(TH("ข้อมูลนี้ถูกสั่งลบ"));
    return;
  }
  // CPOS remembers where to go back to when the edit is cancelled (PCANCEL) and after the save.
  CPOS = d->eof() ? 0 : d->recno();
  if (isNew) {
    d->goBottom();
    // Past the end the buffer is blank, so PRODISP shows an empty form.
    d->skip(1);
    pos_.reset();
  }
  PRODISP();
  if (isNew) {
    // "R" only reads the next number. The number really taken at save may differ, and PROCSAVE
    // then puts it in CDOC_NO.
    CDOC_NO = CONSEC(store_, dialogs_, settings_.CDRV1, "R");
    const std::time_t now = std::chrono::system_clock::to_time_t(clock_.now());
    std::tm tm{};
    localtime_r(&now, &tm);
    CDOC_DATE = xbase::dayNumber(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    char hms[16];
    std::strftime(hms, sizeof hms, "%H:%M:%S", &tm);
    CDOC_TIME = hms;
    CVAT_R = std::atof(trimmed(settings_.CVATRATE).c_str());
    CSTAFF = runtime_.CUSER;
    CSTEP = 1;
  } else {
    // Number, date and time are open for editing only on existing orders; a new order gets them
    // filled in.
    fields.docNo = fields.date = fields.time = true;
    CSTEP = 2;
  }
  fields.truck = fields.company = fields.subcon = fields.remark2 = fields.remark3 = true;
  // Product, quantity and REMARK4 stay open only for a new order or one not yet mixed.
  if (CSTEP == 1 || CMIXED == 0) fields.product = fields.qty = fields.remark4 = true;
  fields.price = fields.disc = fields.vatRate = true;
  ButtonEnables b;
  b.save = b.cancel = true;
  b.door = false;
  buttons = b;
  amounts();
}

std::optional<std::string> OrderScreen::lookupCode(int table, const std::string& typed) {
  // A lookup_ set on the screen replaces the code-table search.
  if (lookup_) return lookup_(table, typed);
  static const char* const names[] = {"", "Company", "Formula", "Subcon"};
  xbase::WorkArea* a = store_.workspace().find(names[table]);
  const std::string code = upperCase(trimmed(typed));
  if (!a || code.empty()) return std::nullopt;
  // The pick list of the code tables takes over here: it is offered when the
  // code is not found, and the code chosen there is accepted.
  if (a->seek(code) && upperCase(trimmed(xbase::fieldText(a->table(), "CODE"))) == code) return code;
  return std::nullopt;
}

bool OrderScreen::lookupField(int table, std::string& value, std::string& name) {
  static const char* const names[] = {"", "Company", "Formula", "Subcon"};
  std::optional<std::string> code;
  if (table == 3 && trimmed(value).empty()) {
    // A delivery site is not required.
    name.clear();
    value.clear();
    return true;
  }
  code = lookupCode(table, value);
  // data is selected again whatever the lookup selected, before the result is checked.
  store_.select("data");
  if (!code) return false;
  value = *code;
  xbase::WorkArea* a = store_.workspace().find(names[table]);
  // The name comes from the record the code area is on after the lookup.
  name = a && !a->eof() ? rtrimmed(xbase::fieldText(a->table(), "NAME")) : std::string();
  return true;
}

bool OrderScreen::leaveField(FormField f) {
  switch (f) {
    case FormField::DocNo: CDOC_NO = upperCase(CDOC_NO); return PROCSAY(true);
    case FormField::Date: return PROCSAY(true);
    case FormField::Time:
      // The time must fill its eight characters with no blank, as in "08:30:00".
      if (CDOC_TIME.size() < 8 || CDOC_TIME.find(' ') != std::string::npos) return false;
      return PROCSAY(true);
    case FormField::Truck:
      CTRUCK = upperCase(trimmed(CTRUCK));
      if (CTRUCK.empty()) return false;
      return PROCSAY(true);
    case FormField::Company:
      if (!lookupField(1, CCOMPANY, CCOMNAME)) return false;
      return PROCSAY(true);
    case FormField::Product:
      if (!lookupField(2, CPRODUCT, CPRONAME)) return false;
      // Choosing a product fills the price from the formula, but only when the price is still 0.
      PRCSET();
      return PROCSAY(true);
    case FormField::Subcon:
      if (!lookupField(3, CSUBCON, CCONNAME)) return false;
      return PROCSAY(true);
    case FormField::Remark2:
    case FormField::Remark3:
    case FormField::Remark4: return true;
    case FormField::Qty:
      // Number fields only recompute the amounts; the remark expressions are not run again.
      if (!(CQTY > 0)) return false;
      return PROCSAY(false);
    case FormField::Price:
      if (CPRICE < 0) return false;
      return PROCSAY(false);
    case FormField::Disc: return PROCSAY(false);
    case FormField::VatRate:
      if (CVAT_R < 0) return false;
      return PROCSAY(false);
  }
  return true;
}

bool OrderScreen::PROCSAY(bool withRemarks) {
  if (withRemarks) {
    xbase::WorkArea* truck = store_.workspace().find("TruckDt");
    if (truck) {
      const std::string code = trimmed(CTRUCK);
      // The truck area is placed on the truck's record, or past the end when the code is blank or
      // not found, so remark expressions read blank truck fields rather than another truck's.
      if (!(truck->seek(code) && trimmed(xbase::fieldText(truck->table(), "CODE")) == code) || code.empty()) {
        truck->goBottom();
        truck->skip(1);
      }
    }
    store_.select("data");
    xbase::WorkspaceFields fieldSource(store_.workspace());
    xbase::Context ctx;
    ctx.memvars = &vars_;
    ctx.fields = &fieldSource;
    ctx.functions = &functions_;
    ctx.clock = clock_.now;
    // SVAR1 to SVAR3 fill REMARK2 to REMARK4 in turn. A blank expression leaves its remark as it
    // is.
    const std::string* exprs[] = {&settings_.SVAR1, &settings_.SVAR2, &settings_.SVAR3};
    std::string* remarks[] = {&CREMARK2, &CREMARK3, &CREMARK4};
    for (int i = 0; i < 3; ++i) {
      if (trimmed(*exprs[i]).empty()) continue;
      const xbase::Value v = xbase::evaluate(*exprs[i], ctx);
      *remarks[i] = rtrimmed(xbase::displayText(v, ctx.dates));
    }
    store_.select("data");
  }
  amounts();
  return true;
}

bool OrderScreen::PRCSET() {
  xbase::WorkArea* f = store_.workspace().find("Formula");
  if (CPRICE == 0 && f && !f->eof()) CPRICE = xbase::fieldNumber(f->table(), "PRICE");
  return true;
}

Materials OrderScreen::formulaPerCubicMetre() {
  Materials w{};
  xbase::WorkArea* f = store_.workspace().find("Formula");
  const std::string code = trimmed(CPRODUCT);
  // All zeros when the product's code is not found exactly.
  if (!f || !f->seek(code) || trimmed(xbase::fieldText(f->table(), "CODE")) != code) return w;
  static const char* const names[] = {"AGG1",    "AGG2",    "AGG3",    "AGG4",   "CEMENT1", "CEMENT2", "CEMENT3",
                                      "CEMENT4", "WATER1",  "ADDIT1",  "ADDIT2", "ADDIT3",  "ADDIT4"};
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = xbase::fieldNumber(f->table(), names[i]);
  return w;
}

bool OrderScreen::PROCSAVE() {
  if (CSTEP == 0) return false;
  // Truck, company and product must be filled in and the quantity above zero before anything is
  // locked.
  if (trimmed(CTRUCK).empty() || trimmed(CCOMPANY).empty() || trimmed(CPRODUCT).empty() || !(CQTY > 0)) {
    dialogs_.info(TH("การระบุข้อมูลยังไม่ครบถ้วน"), kSaveCaption);
    return false;
  }
  xbase::WorkArea* d = data();
  const bool isNew = CSTEP == 1;
  // Worked out before the order is locked; an order already mixed keeps its own.
  const Materials targets = orderTargets(formulaPerCubicMetre(), CQTY, settings_.CMOIST, CREMARK4);
  store_.select("data");
  // The whole order in one write, so that another station reads it as it
  // was or as it is now, never its fields without their targets.
  if (isNew) {
    // The new record is written whole in its append (its LINK blank).
    const TakenOrder taken =
        takeOrderNumber(store_, dialogs_, settings_.CDRV1, clock_, [&](xbase::RecordImage& r) {
          storeForm(*this, r);
          store::writeMaterials(r, 'F', targets);
        });
    // GaveUp warns that nothing was saved; NoCounter already had its message inside CONSEC's
    // counter handling.
    switch (taken.result) {
      case TakenOrder::Result::NoCounter: return false;
      case TakenOrder::Result::GaveUp: notSaved(); return false;
      case TakenOrder::Result::NumberInUse:
        dialogs_.warning(TH("เลขที่เอกสาร ") + taken.DOC_NO + TH(" มีอยู่แล้ว ไม่ทำการบันทึก กรุณาบันทึกอีกครั้ง"),
                         kSaveCaption);
        return false;
      case TakenOrder::Result::Saved: CDOC_NO = taken.DOC_NO; break;
    }
    CF = targets;
  } else {
    if (!store_.REC_LOCK(0)) {
      notSaved();
      return false;
    }
    xbase::Table& t = d->table();
    storeForm(*this, t);
    // Targets are rewritten only while MIXED is 0. The form's other values are stored either way.
    if (xbase::fieldNumber(t, "MIXED") == 0) {
      store::writeMaterials(t, 'F', targets);
      CF = targets;
    }
    markChanged(t);
    d->commit();
    store_.unlockAll();
  }
  // CPOS now points at the saved order, so the screen comes back to it.
  CPOS = d->recno();
  pos_.reset();
  d->goTo(d->recno());  // the code tables follow the saved codes
  CSTEP = 0;
  PRODISP();
  return true;
}

void OrderScreen::PDELETE() {
  xbase::WorkArea* d = data();
  xbase::WorkArea* b = detail();
  store_.select("data");
  if (d->eof()) return;
  const bool recall = d->deleted();
  if (!dialogs_.askYesNo(recall ? TH("ยกเลิกการสั่งลบข้อมูลนี้") : TH("สั่งทำเครื่องหมายลบข้อมูลนี้"),
                         TH("  กรุณายืนยันการทำงาน")))
    return;
  const std::string key = xbase::fieldText(d->table(), "INDENT");
  // Each returns false when the operator gave up a lock: what was done
  // stays done (the mark can be set or taken off again), the rest is not.
  auto batches = [&](bool markThem) {
    store_.select("detail");
    // Walks the order's batches in index order. Each one not yet in the wanted state is locked,
    // changed, committed and unlocked on its own.
    for (b->seek(key); !b->eof() && xbase::fieldText(b->table(), "INDENT") == key; b->skip(1)) {
      if (b->deleted() == markThem) continue;
      if (!store_.REC_LOCK(0)) {
        store_.select("data");
        return false;
      }
      if (markThem) b->deleteRecord();
      else b->recall();
      b->commit();
      store_.unlockAll();
    }
    store_.select("data");
    return true;
  };
  // The order last, its mark and its totals (the sum of the batches now not
  // marked deleted) in one write; LINK is blanked only when the totals change.
  auto order = [&](bool markIt) {
    return writeOrder([&](xbase::Table&) {
      if (markIt) d->deleteRecord();
      else d->recall();
      return false;
    });
  };
  // The order is written only after every batch is done; a lock given up on a batch leaves the
  // order untouched.
  const bool done = batches(!recall) && order(!recall);
  store_.select("data");
  PRODISP();
  if (!done) notSaved();
}

bool OrderScreen::saveMixDetail() {
  xbase::WorkArea* d = data();
  if (d->eof()) return true;
  // The targets of the dialog; the actuals it shows are the order's totals,
  // stored by their rule in the same write.
  if (!writeOrder([this](xbase::Table& t) {
        store::writeMaterials(t, 'F', CF);
        return true;
      })) {
    notSaved();
    return false;
  }
  return true;
}

// ---- batch details ----------------------------------------------------------

std::vector<BatchRow> OrderScreen::batchRows() {
  std::vector<BatchRow> rows;
  xbase::WorkArea* d = data();
  xbase::WorkArea* b = detail();
  if (d->eof()) return rows;
  const std::string key = xbase::fieldText(d->table(), "INDENT");
  // Every batch carrying the order's key, marked ones included and flagged.
  for (b->seek(key); !b->eof() && xbase::fieldText(b->table(), "INDENT") == key; b->skip(1)) {
    BatchRow r;
    r.recno = b->recno();
    r.BATCH = xbase::fieldText(b->table(), "BATCH");
    r.TIME = xbase::fieldText(b->table(), "TIME");
    r.QTY = xbase::fieldNumber(b->table(), "QTY");
    r.actual = store::readMaterials(b->table(), 'A');
    r.target = store::readMaterials(b->table(), 'F');
    r.deleted = b->deleted();
    rows.push_back(std::move(r));
  }
  store_.select("data");
  return rows;
}

bool OrderScreen::allowBatchChange(bool markDeleted) {
  // Editing or adding a batch needs level 4; marking or unmarking one needs level 5.
  if (CTRUSLEVEL >= (markDeleted ? 5 : 4)) return true;
  dialogs_.info(TH("คุณไม่มีอำนาจใช้คำสั่งนี้!"), kRightsCaption);
  return false;
}

bool OrderScreen::DETEDIT(std::uint32_t recno, const std::string& batch, const std::string& time, double qty,
                          const Materials& actual) {
  if (!allowBatchChange(false)) return false;
  xbase::WorkArea* d = data();
  xbase::WorkArea* b = detail();
  if (d->eof()) return false;
  const std::string key = xbase::fieldText(d->table(), "INDENT");
  // recno 0 adds a new batch. A given record must belong to the current order, or nothing is done.
  if (recno) {
    b->goTo(recno);
    if (b->eof() || xbase::fieldText(b->table(), "INDENT") != key) return false;
  }
  if (trimmed(batch).empty()) {
    dialogs_.info(TH("ไม่ได้ระบุ Batch Number") + "\n" + TH("ไม่ทำการบันทึก"));
    return false;
  }
  // The batch in one write (a new one whole in its append), then the
  // order's totals: should the second be given up, the next display sums
  // the order from its batches.
  auto fill = [&](auto& r) {
    const auto put = [&r](const char* name, const std::string& v) {
      const int f = r.fieldIndex(name);
      if (f >= 0) r.setText(f, v);
    };
    if (!recno) put("INDENT", key);
    // The typed batch text is taken as a number and written through ZERO with width 2, so text
    // that is not a number becomes ZERO of 0.
    put("BATCH", ZERO(std::atof(trimmed(batch).c_str()), 2));
    put("TIME", time);
    const int q = r.fieldIndex("QTY");
    if (q >= 0) r.setNumber(q, qty);
    store::writeMaterials(r, 'A', actual);
  };
  store_.select("detail");
  if (recno) {
    if (!store_.REC_LOCK(0)) {
      store_.select("data");
      notSaved();
      return false;
    }
    fill(b->table());
    markChanged(b->table());
    b->commit();
    store_.unlockAll();
  } else {
    xbase::RecordImage image(b->table());
    fill(image);
    if (!store_.ADD_REC(0, image.bytes())) {
      store_.select("data");
      dialogs_.info(TH("ไม่สามารถเพิ่มข้อมูลได้"));
      return false;
    }
    b->commit();
    store_.unlockAll();
  }
  store_.select("data");
  // If the totals write is given up, CA is read again from the stored order. The call still
  // returns true, because the batch itself was saved.
  if (!writeOrder([](xbase::Table&) { return true; })) {
    CA = store::readMaterials(d->table(), 'A');
    notSaved();
  }
  return true;
}

bool OrderScreen::DETDELE(std::uint32_t recno) {
  if (!allowBatchChange(true)) return false;
  xbase::WorkArea* d = data();
  xbase::WorkArea* b = detail();
  if (d->eof() || !recno) return false;
  b->goTo(recno);
  if (b->eof() || xbase::fieldText(b->table(), "INDENT") != xbase::fieldText(d->table(), "INDENT")) return false;
  // The call toggles: a marked batch is recalled and an unmarked one is marked.
  const bool recall = b->deleted();
  store_.select("detail");
  if (!store_.REC_LOCK(0)) {
    store_.select("data");
    notSaved();
    return false;
  }
  if (recall) b->recall();
  else b->deleteRecord();
  b->commit();
  store_.unlockAll();
  store_.select("data");
  if (!writeOrder([](xbase::Table&) { return true; })) {
    CA = store::readMaterials(d->table(), 'A');
    notSaved();
  }
  return true;
}

}  // namespace korvan::orders
