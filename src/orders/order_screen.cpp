#include "orders/order_screen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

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

Weights weights(const xbase::Table& t, char suffix) {
  Weights w{};
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = xbase::fieldNumber(t, std::string(kMaterials[i]) + suffix);
  return w;
}
void setWeights(xbase::Table& t, char suffix, const Weights& w) {
  for (std::size_t i = 0; i < w.size(); ++i) xbase::setFieldNumber(t, std::string(kMaterials[i]) + suffix, w[i]);
}

// The search text's quantity: TRANSFORM(QTY, "999.99"), asterisks when it does not fit.
std::string qtySearchText(double q) {
  const double r = XROUND(q, 2);
  if (r >= 1000 || r <= -100) return "******";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%6.2f", r);
  return buf;
}

std::string searchTextOf(const xbase::Table& t) {
  static const xbase::DateSettings dates;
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

Weights orderTargets(const Weights& perM3, double Q, const std::string& CMOIST, const std::string& REMARK4) {
  Weights t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = perM3[i] * Q;
  const char mode = CMOIST.empty() ? '\0' : CMOIST[0];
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

Amounts orderAmounts(double qty, double price, const std::string& discount, double vatRate) {
  Amounts a;
  a.CAMOUNT = XROUND(qty * price, 2);
  a.CDISCOUNT = XROUND(DISC(a.CAMOUNT, discount), 2);
  const double net = XROUND(a.CAMOUNT - a.CDISCOUNT, 2);
  a.CAMVAT = XROUND(net * vatRate / 100, 2);
  a.CTOTAL = XROUND(net + a.CAMVAT, 2);
  return a;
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
  store_.closeAll();
  CPOS = -1;
  if (!batching::openOrderTables(store_, settings_)) return false;
  open_ = true;
  bind();
  // Templates and macro texts of the configuration call CONSEC and INDENT by
  // name; while the screen is open they work on its tables.
  registerOrderFunctions(functions_, store_, dialogs_, settings_.CDRV1, clock_);
  xbase::WorkArea* d = data();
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
  sc.bindRef("CDOC_NO", CDOC_NO);
  sc.bindAccessor(
      "CDOC_DATE", [this] { return xbase::Value::date(CDOC_DATE); },
      [this](const xbase::Value& v) {
        if (v.isDate()) CDOC_DATE = v.day();
      });
  sc.bindRef("CDOC_TIME", CDOC_TIME);
  sc.bindRef("CTRUCK", CTRUCK);
  sc.bindRef("CCOMPANY", CCOMPANY);
  sc.bindRef("CPRODUCT", CPRODUCT);
  sc.bindRef("CSUBCON", CSUBCON);
  sc.bindRef("CREMARK2", CREMARK2);
  sc.bindRef("CREMARK3", CREMARK3);
  sc.bindRef("CREMARK4", CREMARK4);
  sc.bindRef("CQTY", CQTY, 2);
  sc.bindRef("CPRICE", CPRICE, 2);
  sc.bindRef("CDISC", CDISC);
  sc.bindRef("CVAT_R", CVAT_R, 2);
  sc.bindRef("CSTAFF", CSTAFF);
  for (std::size_t i = 0; i < kMaterials.size(); ++i) {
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

void OrderScreen::retotal() {
  xbase::WorkArea* d = data();
  xbase::WorkArea* b = detail();
  if (!d || !b || d->eof()) return;
  const std::string key = xbase::fieldText(d->table(), "INDENT");
  Weights sums{};
  for (b->seek(key); !b->eof() && xbase::fieldText(b->table(), "INDENT") == key; b->skip(1)) {
    if (b->deleted()) continue;
    const Weights w = weights(b->table(), 'A');
    for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += w[i];
  }
  const Weights stored = weights(d->table(), 'A');
  double diff = 0;
  for (std::size_t i = 0; i < sums.size(); ++i) diff += std::fabs(sums[i] - stored[i]);
  // Given up (another station holds the order): shown as stored, and the
  // next display tries again.
  if (diff != 0) writeActuals(sums);
}

bool OrderScreen::writeActuals(const Weights& totals) {
  store_.select("data");
  if (!store_.REC_LOCK(0)) return false;
  setWeights(data()->table(), 'A', totals);
  data()->commit();
  store_.unlockAll();
  return blankLink("data");
}

bool OrderScreen::blankLink(const std::string& alias) {
  if (!store::linkMarkApplies(settings_.CMACHINE)) return true;
  store_.select(alias);
  const bool done = store::blankLinkMark(store_);
  store_.select("data");
  return done;
}

void OrderScreen::notSaved() { dialogs_.warning(notSavedText(), kSaveCaption); }

void OrderScreen::loadForm() {
  xbase::WorkArea* d = data();
  const xbase::Table& t = d->table();
  // Past the end the buffer holds a blank record: blank form values.
  const bool none = d->eof();
  auto txt = [&](const char* f) { return none ? std::string() : rtrimmed(xbase::fieldText(t, f)); };
  auto nm = [&](const char* f) { return none ? 0.0 : xbase::fieldNumber(t, f); };
  CDOC_NO = txt("DOC_NO");
  CDOC_DATE = none ? 0 : xbase::stod(xbase::fieldText(t, "DOC_DATE"));
  CDOC_TIME = txt("DOC_TIME");
  CTRUCK = txt("TRUCK");
  CCOMPANY = txt("COMPANY");
  CPRODUCT = txt("PRODUCT");
  CSUBCON = txt("REMARK1");
  CREMARK2 = txt("REMARK2");
  CREMARK3 = txt("REMARK3");
  CREMARK4 = txt("REMARK4");
  CQTY = nm("QTY");
  CPRICE = nm("PRICE");
  CDISC = txt("DISC");
  CVAT_R = nm("VAT_R");
  CSTAFF = txt("STAFF");
  CF = none ? Weights{} : weights(t, 'F');
  CA = none ? Weights{} : weights(t, 'A');
  CMIXED = nm("MIXED");
  CPRINTED = nm("PRINTED");
  deleted = !none && d->deleted();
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
  retotal();
  loadForm();
  amounts();
  fields = FieldEnables{};
  CSTAT = deleted ? TH("สั่งลบ") : CMIXED > 0 ? TH("ผสมแล้ว") : TH("ยังไม่ผสม");
  const std::uint32_t count = data()->recCount();
  CRECP = "Rec.:" + std::to_string(position()) + "/" + std::to_string(count);
  ButtonEnables b;
  b.add = true;
  if (count > 0) {
    b.del = true;
    b.view = b.run = b.edit = b.print = !deleted;
  }
  b.prev = b.next = b.first = b.last = b.search = true;
  b.save = b.cancel = false;
  b.door = CSTEP == 0;
  buttons = b;
  applyTrust();
}

void OrderScreen::applyTrust() {
  ButtonEnables& b = buttons;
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
    pos_ = count == 0 ? 0 : count + 1;
    return;
  }
  xbase::OpenIndex& ix = d->index(1);
  if (!ix.key || !counting_) {
    pos_ = static_cast<long>(d->recno());
    return;
  }
  const std::string key = ix.key->key(d->table());
  auto back = xbase::Ntx::open(ix.ntx->path(), false, true);
  if (!counting_->locate(key, d->recno()) || !back || !back->locate(key, d->recno())) {
    pos_ = static_cast<long>(d->recno());
    return;
  }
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

long OrderScreen::position() {
  if (!pos_) recountPosition();
  return *pos_;
}

bool OrderScreen::showOrder(const std::string& docNo) {
  const bool found = batching::seekOrder(store_, trimmed(docNo));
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
  const std::string wanted = upperCase(trimmed(typed));
  std::uint32_t match = 0;
  long steps = 0;
  if (!d->eof() && counting_) {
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
      d->goTo(match ? match : start);
    }
  }
  if (!match) {
    dialogs_.info(TH("ไม่พบข้อความที่ระบุ"), TH("  ส่วนค้นหาข้อมูล"));
    return false;
  }
  if (pos_) *pos_ += steps;
  return true;
}

void OrderScreen::PCANCEL() {
  if (sounds_) TSOUND(settings_, *sounds_, 11);
  xbase::WorkArea* d = data();
  store_.select("data");
  if (CPOS > 0) d->goTo(static_cast<std::uint32_t>(CPOS));
  else d->goBottom();
  CSTEP = 0;
  pos_.reset();
  PRODISP();
}

bool OrderScreen::runAllowed() {
  if (CMIXED <= 0 || CTRUSLEVEL >= 5) return true;
  dialogs_.info(TH("ใบสั่งนี้ผสมแล้ว การผสมซ้ำต้องมีอำนาจระดับ 5 ขึ้นไป"), kRightsCaption);
  return false;
}

// ---- the order form ----------------------------------------------------------

void OrderScreen::PROCEDIT(bool isNew) {
  xbase::WorkArea* d = data();
  store_.select("data");
  if (!isNew && !d->eof() && d->deleted()) {
    dialogs_.info(TH("ข้อมูลนี้ถูกสั่งลบ"));
    return;
  }
  CPOS = d->eof() ? 0 : d->recno();
  if (isNew) {
    d->goBottom();
    d->skip(1);
    pos_.reset();
  }
  PRODISP();
  if (isNew) {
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
    fields.docNo = fields.date = fields.time = true;
    CSTEP = 2;
  }
  fields.truck = fields.company = fields.subcon = fields.remark2 = fields.remark3 = true;
  if (CSTEP == 1 || CMIXED == 0) fields.product = fields.qty = fields.remark4 = true;
  fields.price = fields.disc = fields.vatRate = true;
  ButtonEnables b;
  b.save = b.cancel = true;
  b.door = false;
  buttons = b;
  amounts();
}

std::optional<std::string> OrderScreen::lookupCode(int table, const std::string& typed) {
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
  store_.select("data");
  if (!code) return false;
  value = *code;
  xbase::WorkArea* a = store_.workspace().find(names[table]);
  name = a && !a->eof() ? rtrimmed(xbase::fieldText(a->table(), "NAME")) : std::string();
  return true;
}

bool OrderScreen::leaveField(FormField f) {
  switch (f) {
    case FormField::DocNo: CDOC_NO = upperCase(CDOC_NO); return PROCSAY(true);
    case FormField::Date: return PROCSAY(true);
    case FormField::Time:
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
      PRCSET();
      return PROCSAY(true);
    case FormField::Subcon:
      if (!lookupField(3, CSUBCON, CCONNAME)) return false;
      return PROCSAY(true);
    case FormField::Remark2:
    case FormField::Remark3:
    case FormField::Remark4: return true;
    case FormField::Qty:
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

Weights OrderScreen::formulaPerCubicMetre() {
  Weights w{};
  xbase::WorkArea* f = store_.workspace().find("Formula");
  const std::string code = trimmed(CPRODUCT);
  if (!f || !f->seek(code) || trimmed(xbase::fieldText(f->table(), "CODE")) != code) return w;
  static const char* const names[] = {"AGG1",    "AGG2",    "AGG3",    "AGG4",   "CEMENT1", "CEMENT2", "CEMENT3",
                                      "CEMENT4", "WATER1",  "ADDIT1",  "ADDIT2", "ADDIT3",  "ADDIT4"};
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = xbase::fieldNumber(f->table(), names[i]);
  return w;
}

bool OrderScreen::PROCSAVE() {
  if (CSTEP == 0) return false;
  if (trimmed(CTRUCK).empty() || trimmed(CCOMPANY).empty() || trimmed(CPRODUCT).empty() || !(CQTY > 0)) {
    dialogs_.info(TH("การระบุข้อมูลยังไม่ครบถ้วน"), kSaveCaption);
    return false;
  }
  xbase::WorkArea* d = data();
  store_.select("data");
  const bool isNew = CSTEP == 1;
  auto fill = [this](xbase::Table& t) {
    xbase::setFieldText(t, "DOC_NO", CDOC_NO);
    t.setDate(t.fieldIndex("DOC_DATE"), xbase::dtos(CDOC_DATE));
    xbase::setFieldText(t, "DOC_TIME", CDOC_TIME);
    xbase::setFieldText(t, "TRUCK", CTRUCK);
    xbase::setFieldText(t, "COMPANY", CCOMPANY);
    xbase::setFieldText(t, "PRODUCT", CPRODUCT);
    xbase::setFieldText(t, "REMARK1", CSUBCON);
    xbase::setFieldText(t, "REMARK2", CREMARK2);
    xbase::setFieldText(t, "REMARK3", CREMARK3);
    xbase::setFieldText(t, "REMARK4", CREMARK4);
    xbase::setFieldNumber(t, "QTY", CQTY);
    xbase::setFieldNumber(t, "PRICE", CPRICE);
    xbase::setFieldText(t, "DISC", CDISC);
    xbase::setFieldNumber(t, "VAT_R", CVAT_R);
    xbase::setFieldText(t, "STAFF", CSTAFF);
  };
  if (isNew) {
    const TakenOrder taken = takeOrderNumber(store_, dialogs_, settings_.CDRV1, clock_, [&](xbase::Table& t) {
      CDOC_NO = ZERO(std::atof(CDOC_NO.c_str()), 6);
      fill(t);
    });
    switch (taken.result) {
      case TakenOrder::Result::NoCounter: return false;
      case TakenOrder::Result::GaveUp: notSaved(); return false;
      case TakenOrder::Result::NumberInUse:
        dialogs_.warning(TH("เลขที่เอกสาร ") + taken.DOC_NO + TH(" มีอยู่แล้ว ไม่ทำการบันทึก กรุณาบันทึกอีกครั้ง"),
                         kSaveCaption);
        return false;
      case TakenOrder::Result::Saved: CDOC_NO = taken.DOC_NO; break;
    }
  } else {
    if (!store_.REC_LOCK(0)) {
      notSaved();
      return false;
    }
    fill(d->table());
    d->commit();
    store_.unlockAll();
  }
  // From here on the order is on disk. Should the operator give up one of
  // the locks that follow, the screen goes on editing that order (a new
  // one as well: saving again must not take another number), so that a
  // second save completes it.
  auto unfinished = [&] {
    if (isNew) {
      CSTEP = 2;
      CPOS = d->recno();
      pos_.reset();
      fields.docNo = fields.date = fields.time = true;
    }
    notSaved();
    return false;
  };
  if (isNew || xbase::fieldNumber(d->table(), "MIXED") == 0) {
    CF = orderTargets(formulaPerCubicMetre(), CQTY, settings_.CMOIST, CREMARK4);
    store_.select("data");
    if (!store_.REC_LOCK(0)) return unfinished();
    setWeights(d->table(), 'F', CF);
    d->commit();
    store_.unlockAll();
  }
  if (!blankLink("data")) return unfinished();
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
  auto order = [&](bool markIt) {
    store_.select("data");
    if (!store_.REC_LOCK(0)) return false;
    if (markIt) d->deleteRecord();
    else d->recall();
    d->commit();
    store_.unlockAll();
    return true;
  };
  const bool done = recall ? order(false) && batches(false) : batches(true) && order(true);
  store_.select("data");
  PRODISP();
  if (!done) notSaved();
}

bool OrderScreen::saveMixDetail() {
  xbase::WorkArea* d = data();
  if (d->eof()) return true;
  store_.select("data");
  if (!store_.REC_LOCK(0)) {
    notSaved();
    return false;
  }
  setWeights(d->table(), 'F', CF);
  setWeights(d->table(), 'A', CA);
  d->commit();
  store_.unlockAll();
  if (!blankLink("data")) {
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
  for (b->seek(key); !b->eof() && xbase::fieldText(b->table(), "INDENT") == key; b->skip(1)) {
    BatchRow r;
    r.recno = b->recno();
    r.BATCH = xbase::fieldText(b->table(), "BATCH");
    r.TIME = xbase::fieldText(b->table(), "TIME");
    r.QTY = xbase::fieldNumber(b->table(), "QTY");
    r.actual = weights(b->table(), 'A');
    r.target = weights(b->table(), 'F');
    r.deleted = b->deleted();
    rows.push_back(std::move(r));
  }
  store_.select("data");
  return rows;
}

Weights OrderScreen::orderActuals() { return weights(data()->table(), 'A'); }

bool OrderScreen::allowBatchChange(bool markDeleted) {
  if (CTRUSLEVEL >= (markDeleted ? 5 : 4)) return true;
  dialogs_.info(TH("คุณไม่มีอำนาจใช้คำสั่งนี้!"), kRightsCaption);
  return false;
}

bool OrderScreen::DETEDIT(std::uint32_t recno, const std::string& batch, const std::string& time, double qty,
                          const Weights& actual) {
  if (!allowBatchChange(false)) return false;
  xbase::WorkArea* d = data();
  xbase::WorkArea* b = detail();
  if (d->eof()) return false;
  const std::string key = xbase::fieldText(d->table(), "INDENT");
  Weights before{};
  if (recno) {
    b->goTo(recno);
    if (b->eof() || xbase::fieldText(b->table(), "INDENT") != key) return false;
    before = weights(b->table(), 'A');
  }
  if (trimmed(batch).empty()) {
    dialogs_.info(TH("ไม่ได้ระบุ Batch Number") + "\n" + TH("ไม่ทำการบันทึก"));
    return false;
  }
  // The batch is written first and the order's totals after it: should the
  // second step be lost, the next display re-totals the order from its batches.
  store_.select("detail");
  if (recno) {
    if (!store_.REC_LOCK(0)) {
      store_.select("data");
      notSaved();
      return false;
    }
  } else if (!store_.ADD_REC(0)) {
    store_.select("data");
    dialogs_.info(TH("ไม่สามารถเพิ่มข้อมูลได้"));
    return false;
  }
  xbase::Table& bt = b->table();
  if (!recno) xbase::setFieldText(bt, "INDENT", key);
  xbase::setFieldText(bt, "BATCH", ZERO(std::atof(trimmed(batch).c_str()), 2));
  xbase::setFieldText(bt, "TIME", time);
  xbase::setFieldNumber(bt, "QTY", qty);
  setWeights(bt, 'A', actual);
  b->commit();
  store_.unlockAll();
  const bool linked = blankLink("detail");
  store_.select("data");
  Weights totals = orderActuals();
  for (std::size_t i = 0; i < totals.size(); ++i) totals[i] += actual[i] - before[i];
  // The batch is stored; totals given up are put right by the next display.
  if (!writeActuals(totals) || !linked) notSaved();
  CA = orderActuals();
  return true;
}

bool OrderScreen::DETDELE(std::uint32_t recno) {
  if (!allowBatchChange(true)) return false;
  xbase::WorkArea* d = data();
  xbase::WorkArea* b = detail();
  if (d->eof() || !recno) return false;
  b->goTo(recno);
  if (b->eof() || xbase::fieldText(b->table(), "INDENT") != xbase::fieldText(d->table(), "INDENT")) return false;
  const bool recall = b->deleted();
  const Weights w = weights(b->table(), 'A');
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
  Weights totals = orderActuals();
  for (std::size_t i = 0; i < totals.size(); ++i) totals[i] += recall ? w[i] : -w[i];
  if (!writeActuals(totals)) notSaved();
  CA = orderActuals();
  return true;
}

}  // namespace korvan::orders
