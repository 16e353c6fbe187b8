#include "ui/orders_views.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QVBoxLayout>

#include "app/shell.h"
#include "ui/pictures.h"
#include "ui/qt_dialogs.h"
#include "xbase/expr/value.h"
#include "xbase/text/cp874.h"

namespace korvan::ui {

using orders::FormField;

namespace {

const xbase::DateSettings kDates;

QString number(double v) { return QString::number(v, 'f', 2); }

struct FieldDef {
  FormField f;
  const char* label;  // UTF-8; empty: a configured label
  const char* picture;
};

}  // namespace

OrderScreenView::OrderScreenView(orders::OrderScreen& model, Dialogs& dialogs, QWidget* parent)
    : KorvanDialog(parent), m_(model), dialogs_(dialogs) {
  setWindowTitle(QString::fromUtf8("  ส่วนบันทึกข้อมูลการทำงาน"));
  auto* grid = new QGridLayout;
  const FieldDef defs[] = {
      {FormField::DocNo, "เลขที่", "@!"},          {FormField::Date, "วันที่", "dd/mm/yyyy"},
      {FormField::Time, "เวลา", "99:99:99"},        {FormField::Truck, "ทะเบียนรถ", "@!"},
      {FormField::Company, "บริษัท", "@!"},         {FormField::Product, "สูตรผสม", "@!"},
      {FormField::Subcon, "", "@!"},                {FormField::Remark2, "", ""},
      {FormField::Remark3, "", ""},                 {FormField::Remark4, "", ""},
      {FormField::Qty, "จำนวน", "999,999.99"},      {FormField::Price, "ราคา", "999,999.99"},
      {FormField::Disc, "ส่วนลด", ""},              {FormField::VatRate, "อัตราภาษี", "999,999.99"},
  };
  int row = 0;
  for (const FieldDef& d : defs) {
    // Site and remarks carry the labels the configuration gives them.
    const Settings& s = m_.settings();
    QString label = *d.label ? QString::fromUtf8(d.label)
                    : qt(d.f == FormField::Subcon    ? s.CSUBNAME
                         : d.f == FormField::Remark2 ? s.CREMNAME2
                         : d.f == FormField::Remark3 ? s.CREMNAME3
                                                     : s.CREMNAME4);
    auto* edit = new PictureEdit(QString::fromLatin1(d.picture), this);
    auto* l = new QLabel(label, this);
    l->setBuddy(edit);
    edit->setAccessibleName(label);
    grid->addWidget(l, row, 0);
    grid->addWidget(edit, row, 1);
    const FormField f = d.f;
    edit->setCheck([this, f](const QString&) {
      if (refreshing_) return true;
      take(f);
      const bool ok = m_.leaveField(f);
      refresh();
      return ok;
    });
    edits_[f] = edit;
    if (f == FormField::Company || f == FormField::Product || f == FormField::Subcon) {
      auto* name = new QLabel(this);
      names_[f == FormField::Company ? 0 : f == FormField::Product ? 1 : 2] = name;
      grid->addWidget(name, row, 2);
    }
    ++row;
  }
  vat_ = new QLabel(this);
  total_ = new QLabel(this);
  auto* vatLabel = new QLabel(QString::fromUtf8("ภาษี"), this);
  vatLabel->setBuddy(vat_);
  vat_->setAccessibleName(vatLabel->text());
  auto* totalLabel = new QLabel(QString::fromUtf8("ยอดเงิน"), this);
  totalLabel->setBuddy(total_);
  total_->setAccessibleName(totalLabel->text());
  grid->addWidget(vatLabel, row, 0);
  grid->addWidget(vat_, row++, 1);
  grid->addWidget(totalLabel, row, 0);
  grid->addWidget(total_, row++, 1);

  status_ = new QLabel(this);
  status_->setStyleSheet("color: white; background: red;");
  counter_ = new QLabel(this);
  counter_->setStyleSheet("color: white; background: green;");
  view_ = new QPushButton(QString::fromUtf8("ดูส่วนผสม"), this);
  view_->setToolTip(QString::fromUtf8("ดูรายละเอียดของส่วนผสม"));
  run_ = new QPushButton(QString::fromUtf8("ทำการผสม"), this);
  run_->setToolTip(QString::fromUtf8("เริ่มทำการเดินเครื่องผสม"));
  connect(view_, &QPushButton::clicked, this, [this] {
    m_.PRODISP();
    MixDetailView dlg(m_, this);
    dlg.exec();
    refresh();
  });
  connect(run_, &QPushButton::clicked, this, [this] { runCurrentOrder(); });
  auto* texts = new QHBoxLayout;
  texts->addWidget(status_);
  texts->addWidget(counter_);
  texts->addWidget(view_);
  texts->addWidget(run_);

  static const char* const pictures[12] = {"prev", "next", "top", "bottom", "new", "config",
                                           "del", "inspsma", "save", "cancel", "report", "door"};
  static const char* const tips[12] = {"ก่อนหน้า", "ถัดไป", "แรกสุด", "สุดท้าย", "เพิ่มข้อมูล", "แก้ไขข้อมูล",
                                       "สั่งลบ", "ค้นหา", "บันทึกข้อมูล", "ยกเลิก", "พิมพ์", "ออกจากส่วนนี้"};
  auto* row2 = new QHBoxLayout;
  for (int n = 0; n < 12; ++n) {
    auto* b = new QToolButton(this);
    b->setToolTip(QString::fromUtf8(tips[n]));
    b->setAccessibleName(b->toolTip());
    b->setText(b->toolTip());
    b->setObjectName(pictures[n]);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QToolButton::clicked, this, [this, n] { act(n); });
    if (n == 10) {
      // The print picture: a left click prints the ticket, a right click the batch list.
      b->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(b, &QToolButton::customContextMenuRequested, this, [this] { printCurrentOrder(true); });
    }
    buttons_[static_cast<std::size_t>(n)] = b;
    row2->addWidget(b);
  }
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(grid);
  outer->addLayout(texts);
  outer->addLayout(row2);
  refresh();
}

void OrderScreenView::refresh() {
  refreshing_ = true;
  auto set = [&](FormField f, const std::string& text, bool enabled) {
    PictureEdit* e = edits_[f];
    e->setText(qt(text));
    e->setReadOnly(!enabled);
    e->setEnabled(enabled);
  };
  const orders::FieldEnables& en = m_.fields;
  set(FormField::DocNo, m_.CDOC_NO, en.docNo);
  set(FormField::Date, m_.CDOC_DATE ? xbase::dtoc(m_.CDOC_DATE, kDates) : std::string(), en.date);
  set(FormField::Time, m_.CDOC_TIME, en.time);
  set(FormField::Truck, m_.CTRUCK, en.truck);
  set(FormField::Company, m_.CCOMPANY, en.company);
  set(FormField::Product, m_.CPRODUCT, en.product);
  set(FormField::Subcon, m_.CSUBCON, en.subcon);
  set(FormField::Remark2, m_.CREMARK2, en.remark2);
  set(FormField::Remark3, m_.CREMARK3, en.remark3);
  set(FormField::Remark4, m_.CREMARK4, en.remark4);
  set(FormField::Disc, m_.CDISC, en.disc);
  edits_[FormField::Qty]->setText(number(m_.CQTY));
  edits_[FormField::Qty]->setEnabled(en.qty);
  edits_[FormField::Price]->setText(number(m_.CPRICE));
  edits_[FormField::Price]->setEnabled(en.price);
  edits_[FormField::VatRate]->setText(number(m_.CVAT_R));
  edits_[FormField::VatRate]->setEnabled(en.vatRate);
  names_[0]->setText(qt(m_.CCOMNAME));
  names_[1]->setText(qt(m_.CPRONAME));
  names_[2]->setText(qt(m_.CCONNAME));
  vat_->setText(number(m_.CAMVAT));
  total_->setText(number(m_.CTOTAL));
  status_->setText(qt(m_.CSTAT));
  counter_->setText(qt(m_.CRECP));
  const orders::ButtonEnables& b = m_.buttons;
  view_->setEnabled(b.view);
  run_->setEnabled(b.run);
  const bool on[12] = {b.prev, b.next, b.first, b.last, b.add, b.edit, b.del, b.search, b.save, b.cancel, b.print,
                       m_.canClose()};
  for (int n = 0; n < 12; ++n) buttons_[static_cast<std::size_t>(n)]->setEnabled(on[n]);
  refreshing_ = false;
}

void OrderScreenView::take(FormField f) {
  const QString t = edits_[f]->text();
  const std::string v = bytes(t);
  switch (f) {
    case FormField::DocNo: m_.CDOC_NO = v; break;
    case FormField::Date: m_.CDOC_DATE = xbase::ctod(v, kDates); break;
    case FormField::Time: m_.CDOC_TIME = v; break;
    case FormField::Truck: m_.CTRUCK = v; break;
    case FormField::Company: m_.CCOMPANY = v; break;
    case FormField::Product: m_.CPRODUCT = v; break;
    case FormField::Subcon: m_.CSUBCON = v; break;
    case FormField::Remark2: m_.CREMARK2 = v; break;
    case FormField::Remark3: m_.CREMARK3 = v; break;
    case FormField::Remark4: m_.CREMARK4 = v; break;
    case FormField::Qty: m_.CQTY = edits_[f]->number(); break;
    case FormField::Price: m_.CPRICE = edits_[f]->number(); break;
    case FormField::Disc: m_.CDISC = v; break;
    case FormField::VatRate: m_.CVAT_R = edits_[f]->number(); break;
  }
}

void OrderScreenView::search() {
  bool ok = false;
  const QString text = QInputDialog::getText(this, QString::fromUtf8("  กรุณาเลือกข้อมูลที่ท่านต้องการ"),
                                             QString::fromUtf8("&ค้นหา"), QLineEdit::Normal, QString(), &ok);
  if (ok) m_.searchNext(bytes(text));
}

void OrderScreenView::act(int n) {
  switch (n) {
    case 0: m_.PROCMOVE(2); m_.PRODISP(); break;
    case 1: m_.PROCMOVE(1); m_.PRODISP(); break;
    case 2: m_.PROCMOVE(4); m_.PRODISP(); break;
    case 3: m_.PROCMOVE(3); m_.PRODISP(); break;
    case 4:
      m_.PROCEDIT(true);
      refresh();
      edits_[FormField::Truck]->setFocus();
      return;
    case 5:
      m_.PROCEDIT(false);
      refresh();
      if (m_.CSTEP == 2) edits_[FormField::DocNo]->setFocus();
      return;
    case 6: m_.PDELETE(); break;
    case 7: search(); m_.PRODISP(); break;
    case 8:
      // The field being edited is checked and taken first.
      for (auto& [f, e] : edits_) if (e->isEnabled()) take(f);
      m_.PROCSAVE();
      break;
    case 9: m_.PCANCEL(); break;
    case 10: printCurrentOrder(false); break;
    case 11: reject(); return;
  }
  refresh();
}

void OrderScreenView::reject() {
  if (m_.canClose()) KorvanDialog::reject();
}

MixDetailView::MixDetailView(orders::OrderScreen& model, QWidget* parent) : KorvanDialog(parent), m_(model) {
  setWindowTitle(QString::fromUtf8("  รายละเอียดสูตรผสม"));
  static const char* const labels[13] = {"หิน/ทราย 1", "หิน/ทราย 2", "หิน/ทราย 3", "หิน/ทราย 4",
                                         "ปูนซีเมนต์ 1", "ปูนซีเมนต์ 2", "ปูนซีเมนต์ 3", "ปูนซีเมนต์ 4",
                                         "น้ำ", "น้ำยา 1", "น้ำยา 2", "น้ำยา 3", "น้ำยา 4"};
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QString::fromUtf8("ค่าตามสูตร"), this), 0, 1);
  grid->addWidget(new QLabel(QString::fromUtf8("ผสมจริง"), this), 0, 2);
  for (int n = 0; n < 13; ++n) {
    auto* l = new QLabel(QString::fromUtf8(labels[n]), this);
    auto* t = new PictureEdit("999,999", this);
    t->setText(QString::number(m_.CF[static_cast<std::size_t>(n)], 'f', 0));
    t->setEnabled(m_.targetsEditable());
    t->setAccessibleName(l->text());
    l->setBuddy(t);
    auto* a = new QLabel(QString::number(m_.CA[static_cast<std::size_t>(n)], 'f', 0), this);
    grid->addWidget(l, n + 1, 0);
    grid->addWidget(t, n + 1, 1);
    grid->addWidget(a, n + 1, 2);
    targets_[static_cast<std::size_t>(n)] = t;
    actuals_[static_cast<std::size_t>(n)] = a;
  }
  save_ = new QPushButton(QString::fromUtf8("บันทึก"), this);
  auto* cancel = new QPushButton(QString::fromUtf8("ยกเลิก"), this);
  connect(save_, &QPushButton::clicked, this, [this] {
    if (m_.targetsEditable())
      for (std::size_t n = 0; n < 13; ++n) m_.CF[n] = targets_[n]->number();
    m_.saveMixDetail();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(save_);
  buttons->addWidget(cancel);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(grid);
  outer->addLayout(buttons);
}

namespace {
std::function<void(orders::OrderScreen&, QWidget*)>& orderRunner() {
  static std::function<void(orders::OrderScreen&, QWidget*)> run;
  return run;
}
}  // namespace

void setOrderRunner(std::function<void(orders::OrderScreen&, QWidget*)> run) { orderRunner() = std::move(run); }

static std::function<void(orders::OrderScreen&, QWidget*, bool)>& orderPrinter() {
  static std::function<void(orders::OrderScreen&, QWidget*, bool)> print;
  return print;
}

void setOrderPrinter(std::function<void(orders::OrderScreen&, QWidget*, bool batchList)> print) {
  orderPrinter() = std::move(print);
}

void OrderScreenView::printCurrentOrder(bool batchList) {
  if (!orderPrinter()) {
    notAvailableYet(dialogs_);
    return;
  }
  m_.PRODISP();
  orderPrinter()(m_, this, batchList);
  // A printed ticket raised the order's PRINTED mark.
  m_.PRODISP();
  refresh();
}

void OrderScreenView::runCurrentOrder() {
  if (orderRunner())
    orderRunner()(m_, this);
  else
    notAvailableYet(dialogs_);
  // The run wrote batches and totals: show the order as it now stands.
  m_.PRODISP();
  refresh();
}

void PROCESS(store::TableStore& store, Dialogs& dialogs, Settings& s, Runtime& rt, xbase::Memvars& vars, int level,
             QWidget* parent) {
  orders::OrderScreen model(store, dialogs, s, rt, vars);
  if (!model.open(level)) return;
  OrderScreenView view(model, dialogs, parent);
  view.exec();
  model.close();
}

}  // namespace korvan::ui
