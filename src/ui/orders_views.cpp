#include "ui/orders_views.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/helpers.h"
#include "app/shell.h"
#include "app/sound.h"
#include "batching/tolerance.h"
#include "ui/pictures.h"
#include "ui/qt_dialogs.h"
#include "xbase/expr/value.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::ui {

using orders::FormField;

namespace {

const xbase::DateSettings kDates;

const std::string kSaveCaption = TH("  ส่วนบันทึกข้อมูล");
// The picture "999,999.99".
QString withThousands(double v) {
  QLocale c = QLocale::c();
  c.setNumberOptions({});
  return c.toString(v, 'f', 2);
}

// The materials of a batch row outside their tolerances.
std::vector<batching::Deviation> outsideTolerance(const orders::BatchRow& b, const Settings& s) {
  return batching::deviations(b.target, b.actual, batching::tolerancesOf(s));
}

const char* const kHeadingStyle = "color: white; background: red; padding: 1px 4px;";
const char* const kRowLabelStyle = "color: white; background: blue; padding: 1px 4px;";

const char* const kMaterialLabels[13] = {"หิน/ทราย 1", "หิน/ทราย 2", "หิน/ทราย 3", "หิน/ทราย 4",
                                         "ปูนซีเมนต์ 1", "ปูนซีเมนต์ 2", "ปูนซีเมนต์ 3", "ปูนซีเมนต์ 4",
                                         "น้ำ", "น้ำยา 1", "น้ำยา 2", "น้ำยา 3", "น้ำยา 4"};

NumberShape fieldShape(orders::OrderScreen& m, const char* alias, const std::string& field) {
  NumberShape shape;
  xbase::WorkArea* a = m.store().workspace().find(alias);
  const int f = a ? a->table().fieldIndex(field) : -1;
  if (f < 0) return {2, 6};
  const xbase::Field& d = a->table().field(f);
  shape.decimals = d.decimals;
  shape.digits = std::max(1, d.width - (d.decimals > 0 ? d.decimals + 1 : 0));
  return shape;
}
// The picture of such a field: "9,999,999.99" (with `thousands`) or "99999.99".
QString numberPicture(const NumberShape& s, bool thousands) {
  QString whole;
  for (int i = 0; i < s.digits; ++i) {
    if (thousands && i > 0 && (s.digits - i) % 3 == 0) whole += QLatin1Char(',');
    whole += QLatin1Char('9');
  }
  return s.decimals > 0 ? whole + QLatin1Char('.') + QString(s.decimals, QLatin1Char('9')) : whole;
}
// A stored number as its field shows it (as PictureEdit formats it on leaving).
QString numberText(double v, const NumberShape& s, bool thousands) {
  if (!thousands) return QString::number(v, 'f', s.decimals);
  QLocale c(QLocale::English);
  c.setNumberOptions(QLocale::DefaultNumberOptions);
  return c.toString(v, 'f', s.decimals);
}
// What a form writes back: the stored value itself unless the text shown
// for it was changed, so that saving never rounds what nobody touched.
double formValue(const PictureEdit* e, const QString& shown, double stored) {
  return e->text() == shown ? stored : e->number();
}

// Enter on a button presses it; true when it did.
int codeTable(FormField f) {
  return f == FormField::Company ? 1 : f == FormField::Product ? 2 : f == FormField::Subcon ? 3 : 0;
}

}  // namespace

OrderScreenView::OrderScreenView(orders::OrderScreen& model, Dialogs& dialogs, QWidget* parent, CodeViewEnv* codes,
                                 OrderActions actions)
    : KorvanDialog(parent), m_(model), dialogs_(dialogs), codes_(codes), actions_(std::move(actions)) {
  setWindowTitle(QString::fromUtf8("  ส่วนบันทึกข้อมูลการทำงาน"));
  if (codes_) {
    // A code not in its table opens the table's pick list, filtered by what
    // was typed; the code chosen there is taken, a cancelled list keeps the
    // typed text (and the focus in the field).
    m_.setCodeLookup([this](int table, const std::string& typed) -> std::optional<std::string> {
      std::string chosen = typed;
      store::PickCaller caller{chosen, {}, "data"};
      if (!POPCODE(*codes_, store::CodeScreen::Mode::Pick, table, typed, &caller, this)) return std::nullopt;
      return rtrimmed(chosen);
    });
    setOnOpened([this] { TSOUND(m_.settings(), codes_->sounds, 26); });
    m_.setSounds(&codes_->sounds);
  }
  auto* grid = new QGridLayout;
  int row = 0;
  for (const orders::OrderField& d : orders::orderFields()) {
    if (!d.form) continue;
    const FormField f = *d.form;
    // Site and remarks carry the labels the configuration gives them.
    const Settings& s = m_.settings();
    QString label = *d.label ? QString::fromUtf8(d.label)
                    : qt(f == FormField::Subcon    ? s.CSUBNAME
                         : f == FormField::Remark2 ? s.CREMNAME2
                         : f == FormField::Remark3 ? s.CREMNAME3
                                                   : s.CREMNAME4);
    auto* edit = new PictureEdit(QString::fromLatin1(d.picture), this);
    if (d.chars > 0) edit->setDisplayChars(d.chars);
    // A date or time the picture refuses is said, in the system's words.
    edit->setOnRefused([this](const QString& text) { dialogs_.warning(bytes(text), kSaveCaption); });
    // Fields shown but not editable keep their normal colours.
    QPalette colours = edit->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::Base, QPalette::Window})
      colours.setColor(QPalette::Disabled, role, colours.color(QPalette::Active, role));
    edit->setPalette(colours);
    auto* l = new QLabel(label, this);
    l->setBuddy(edit);
    edit->setAccessibleName(label);
    // A remark whose label the configuration leaves blank still has a name
    // for screen readers and for driving the screen from outside.
    if (label.trimmed().isEmpty())
      edit->setAccessibleName(
          T("หมายเหตุ %1").arg(f == FormField::Remark2 ? 2 : f == FormField::Remark3 ? 3 : 4));
    grid->addWidget(l, row, 0);
    // The field keeps its picture's width, whatever the name beside it.
    const bool wide = f == FormField::Remark2 || f == FormField::Remark3 || f == FormField::Remark4;
    if (wide)
      grid->addWidget(edit, row, 1, 1, 2);
    else
      grid->addWidget(edit, row, 1, Qt::AlignLeft);
    edit->setCheck([this, f](const QString&) {
      if (refreshing_) return true;
      take(f);
      const bool ok = m_.leaveField(f);
      refresh();
      return ok;
    });
    edits_[f] = edit;
    if (codeTable(f)) {
      auto* pick = new QShortcut(QKeySequence(Qt::Key_F4), edit, nullptr, nullptr, Qt::WidgetShortcut);
      connect(pick, &QShortcut::activated, this, [this, f] { pickCode(f); });
      auto* name = new ElidedLabel(this);
      names_[f == FormField::Company ? 0 : f == FormField::Product ? 1 : 2] = name;
      grid->addWidget(name, row, 2);
    }
    ++row;
  }
  vat_ = new QLabel(this);
  total_ = new QLabel(this);
  // Amounts as their picture writes them, right-aligned in a field's frame.
  for (QLabel* amount : {vat_, total_}) {
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    amount->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    amount->setMinimumWidth(edits_[FormField::Qty]->minimumSizeHint().width());
    amount->setMinimumHeight(edits_[FormField::Qty]->minimumSizeHint().height());
    // One line high, like the fields above, on a screen of any height.
    amount->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  auto* vatLabel = new QLabel(QString::fromUtf8("ภาษี"), this);
  vatLabel->setBuddy(vat_);
  vat_->setAccessibleName(vatLabel->text());
  auto* totalLabel = new QLabel(QString::fromUtf8("ยอดเงิน"), this);
  totalLabel->setBuddy(total_);
  total_->setAccessibleName(totalLabel->text());
  grid->addWidget(vatLabel, row, 0);
  grid->addWidget(vat_, row++, 1, Qt::AlignLeft);
  grid->addWidget(totalLabel, row, 0);
  grid->addWidget(total_, row++, 1, Qt::AlignLeft);
  // The names take what is left, the fields what they need.
  grid->setColumnStretch(2, 1);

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
    // The installation's 14 x 14 pictures; the tooltip's text when one is missing.
    const QPixmap picture = installationPicture(m_.settings(), std::string("library\\") + pictures[n] + ".bmp");
    if (!picture.isNull()) {
      b->setIcon(QIcon(picture));
      b->setIconSize(QSize(14, 14));
      b->setToolButtonStyle(Qt::ToolButtonIconOnly);
      b->setFixedSize(14, 14);
      b->setStyleSheet("QToolButton { border: none; padding: 0; } QToolButton:focus { border: 1px dotted black; }");
    }
    b->setFocusPolicy(Qt::StrongFocus);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QToolButton::clicked, this, [this, n] { act(static_cast<OrderButton>(n)); });
    if (static_cast<OrderButton>(n) == OrderButton::Print) {
      // The print picture: a left click prints the ticket, a right click the batch list.
      b->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(b, &QToolButton::customContextMenuRequested, this, [this] { printCurrentOrder(true); });
    }
    buttons_[static_cast<std::size_t>(n)] = b;
    row2->addWidget(b);
  }
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(grid);
  outer->addStretch(1);
  outer->addLayout(texts);
  outer->addLayout(row2);
  refresh();
}

void OrderScreenView::refresh() {
  refreshing_ = true;
  for (const orders::OrderField& d : orders::orderFields()) {
    if (!d.form) continue;
    PictureEdit* e = edits_[*d.form];
    const bool enabled = m_.fields.*d.enabled;
    if (d.number) {
      e->setNumber(m_.*d.number);
    } else {
      const std::int32_t day = d.date ? m_.*d.date : 0;
      e->setText(qt(d.text ? m_.*d.text : day ? xbase::dtoc(day, kDates) : std::string()));
      e->setReadOnly(!enabled);
    }
    e->setEnabled(enabled);
  }
  names_[0]->setFullText(qt(m_.CCOMNAME));
  names_[1]->setFullText(qt(m_.CPRONAME));
  names_[2]->setFullText(qt(m_.CCONNAME));
  vat_->setText(withThousands(m_.CAMVAT));
  total_->setText(withThousands(m_.CTOTAL));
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
  const orders::OrderField& d = orders::orderField(f);
  const PictureEdit* e = edits_[f];
  if (d.number) m_.*d.number = e->number();
  else if (d.date) m_.*d.date = xbase::ctod(bytes(e->text()), kDates);
  else m_.*d.text = bytes(e->text());
}

OrderScreenView::~OrderScreenView() {
  // The model outlives the view; its lookups must not call back into it.
  if (codes_) {
    m_.setCodeLookup({});
    m_.setSounds(nullptr);
  }
}

void OrderScreenView::pickCode(FormField f) {
  PictureEdit* e = edits_[f];
  if (!codes_ || !e->isEnabled() || e->isReadOnly()) return;
  // An empty code is in no table: the list opens on the whole table.
  std::string chosen;
  store::PickCaller caller{chosen, {}, "data"};
  if (!POPCODE(*codes_, store::CodeScreen::Mode::Pick, codeTable(f), {}, &caller, this)) return;
  e->setText(qt(rtrimmed(chosen)));
  // The chosen code is checked as on leaving: its name, the price, the remarks.
  take(f);
  m_.leaveField(f);
  refresh();
  e->setFocus();
}

void OrderScreenView::search() {
  OrderSearchDialog dlg(m_, this);
  dlg.exec();
}

void OrderScreenView::act(OrderButton b) {
  using Move = orders::OrderScreen::Move;
  switch (b) {
    case OrderButton::Previous: m_.PROCMOVE(Move::Previous); m_.PRODISP(); break;
    case OrderButton::Next: m_.PROCMOVE(Move::Next); m_.PRODISP(); break;
    case OrderButton::First: m_.PROCMOVE(Move::First); m_.PRODISP(); break;
    case OrderButton::Last: m_.PROCMOVE(Move::Last); m_.PRODISP(); break;
    case OrderButton::New:
      m_.PROCEDIT(true);
      refresh();
      edits_[FormField::Truck]->setFocus();
      return;
    case OrderButton::Edit:
      m_.PROCEDIT(false);
      refresh();
      if (m_.CSTEP == 2) edits_[FormField::DocNo]->setFocus();
      return;
    case OrderButton::Delete: m_.PDELETE(); break;
    case OrderButton::Search: search(); m_.PRODISP(); break;
    case OrderButton::Save:
      // The focus goes to the save button, so that the field being edited
      // is checked as it is left (a click has done so already); a field that
      // refuses keeps the focus, and nothing is saved.
      button(OrderButton::Save)->setFocus(Qt::OtherFocusReason);
      if (dynamic_cast<PictureEdit*>(focusWidget())) return;
      for (auto& [f, e] : edits_)
        if (e->isEnabled()) take(f);
      // Refused (said by the model): the form stays as typed, to save again.
      (void)m_.PROCSAVE();
      break;
    case OrderButton::Cancel: m_.PCANCEL(); break;
    case OrderButton::Print: printCurrentOrder(false); break;
    case OrderButton::Close: reject(); return;
  }
  refresh();
}

void OrderScreenView::keyPressEvent(QKeyEvent* e) {
  // Enter in a field (its check passed) goes on to the next one, as Tab does.
  if (enterMovesOn(e)) return;
  KorvanDialog::keyPressEvent(e);
}

void OrderScreenView::reject() {
  if (m_.canClose()) KorvanDialog::reject();
}

MixDetailView::MixDetailView(orders::OrderScreen& model, QWidget* parent) : KorvanDialog(parent), m_(model) {
  setWindowTitle(T("  รายละเอียดสูตรผสม"));
  auto* grid = new QGridLayout;
  auto heading = [this](const char* text) {
    auto* l = new QLabel(T(text), this);
    l->setStyleSheet(kHeadingStyle);
    l->setAlignment(Qt::AlignCenter);
    return l;
  };
  grid->addWidget(heading("ค่าตามสูตร"), 0, 1);
  grid->addWidget(heading("ผสมจริง"), 0, 2);
  for (int n = 0; n < 13; ++n) {
    auto* l = new QLabel(T(kMaterialLabels[n]), this);
    l->setStyleSheet(kRowLabelStyle);
    const std::size_t i = static_cast<std::size_t>(n);
    targetShapes_[i] = fieldShape(m_, "data", std::string(orders::kMaterials[i]) + "F");
    actualShapes_[i] = fieldShape(m_, "data", std::string(orders::kMaterials[i]) + "A");
    auto* t = new PictureEdit(numberPicture(targetShapes_[i], true), this);
    shownTargets_[i] = numberText(m_.CF[i], targetShapes_[i], true);
    t->setText(shownTargets_[i]);
    t->setEnabled(m_.targetsEditable());
    t->setAccessibleName(l->text());
    l->setBuddy(t);
    auto* a = new QLabel(this);
    a->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    a->setAccessibleName(T("ผสมจริง") + ' ' + l->text());
    grid->addWidget(l, n + 1, 0);
    grid->addWidget(t, n + 1, 1);
    grid->addWidget(a, n + 1, 2);
    targets_[static_cast<std::size_t>(n)] = t;
    actuals_[static_cast<std::size_t>(n)] = a;
  }
  refreshActuals();
  save_ = new QPushButton(T("บันทึก"), this);
  detail_ = new QPushButton(T("รายละเอียด"), this);
  auto* cancel = new QPushButton(T("ยกเลิก"), this);
  connect(save_, &QPushButton::clicked, this, [this] {
    // A field that refuses its text keeps the focus, and nothing is saved.
    for (PictureEdit* t : targets_)
      if (t->isEnabled() && !t->valid()) {
        t->setFocus();
        return;
      }
    if (m_.targetsEditable())
      for (std::size_t n = 0; n < 13; ++n) m_.CF[n] = formValue(targets_[n], shownTargets_[n], m_.CF[n]);
    // Refused (the order held elsewhere and the wait given up, said by the
    // model): the dialog stays open with what was typed.
    if (!m_.saveMixDetail()) return;
    accept();
  });
  connect(detail_, &QPushButton::clicked, this, [this] {
    BatchListView list(m_, [this] { refreshActuals(); }, this);
    list.exec();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(save_);
  buttons->addWidget(detail_);
  buttons->addWidget(cancel);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(grid);
  outer->addLayout(buttons);
}

void MixDetailView::keyPressEvent(QKeyEvent* e) {
  if (enterMovesOn(e)) return;
  KorvanDialog::keyPressEvent(e);
}

void MixDetailView::refreshActuals() {
  for (std::size_t n = 0; n < 13; ++n) actuals_[n]->setText(numberText(m_.CA[n], actualShapes_[n], true));
}

// ---- the order search -------------------------------------------------------

OrderSearchDialog::OrderSearchDialog(orders::OrderScreen& model, QWidget* parent)
    : KorvanDialog(parent), m_(model), data_(*model.store().workspace().find("data")) {
  setWindowTitle(T("  กรุณาเลือกข้อมูลที่ท่านต้องการ"));
  if (xbase::WorkArea* company = model.store().workspace().find("Company")) companies_ = readHandle(*company);
  auto column = [](const char* heading, std::function<QString(xbase::WorkArea&)> value, bool right = false) {
    BrowseColumn c;
    c.heading = T(heading);
    c.value = std::move(value);
    c.width = 100;
    if (right) c.align = Qt::AlignRight | Qt::AlignVCenter;
    return c;
  };
  auto field = [](xbase::WorkArea& a, const char* name) { return a.table().text(a.table().fieldIndex(name)); };
  std::vector<BrowseColumn> columns{
      column("  เลขที่", [field](xbase::WorkArea& a) { return qt(field(a, "DOC_NO")); }),
      column("    วันที่",
             [field](xbase::WorkArea& a) { return qt(xbase::dtoc(xbase::stod(field(a, "DOC_DATE")), kDates)); }),
      column("  เวลา", [field](xbase::WorkArea& a) { return qt(field(a, "DOC_TIME")); }),
      column("   ทะเบียนรถ", [field](xbase::WorkArea& a) { return qt(field(a, "TRUCK")); }),
      // The customer of the row's order, found as Data's relation finds it,
      // through a handle of the list's own: the screen's Company stays put.
      column("  บริษัท",
             [companies = companies_.get(), field](xbase::WorkArea& a) {
               if (!companies || !companies->seek(field(a, "COMPANY")) || companies->eof()) return QString();
               return qt(field(*companies, "NAME"));
             }),
      column("จำนวน", [](xbase::WorkArea& a) { return withThousands(a.table().number(a.table().fieldIndex("QTY"))); },
             true),
  };
  startRecno_ = data_.eof() ? 0 : data_.recno();
  rows_ = std::make_unique<BrowseModel>(data_, std::move(columns));
  browse = new Browse(this);
  browse->setBrowseModel(rows_.get());
  browse->setAccessibleName(windowTitle().trimmed());
  browse->setShowGrid(true);
  setListColours(browse);
  // Enter, a double click and a right click take the highlighted order.
  browse->setOnActivated([this](int) { accept(); });
  browse->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(browse, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex i = browse->indexAt(at);
    if (i.isValid()) highlight(i.row());
    accept();
  });

  ok = new QPushButton(T("&ตกลง"), this);
  ok->setDefault(true);
  top = new QPushButton(T("&บนสุด"), this);
  bottom = new QPushButton(T("&ล่างสุด"), this);
  find = new QPushButton(T("&ค้นหา"), this);
  // Leaving the text box searches already: a click on the button must not
  // take the focus and search a second time.
  find->setFocusPolicy(Qt::NoFocus);
  text = new PictureEdit(QString(), this);
  text->setAccessibleName(T("ค้นหา"));
  text->setCheck([this](const QString&) {
    searchForward();
    return true;
  });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(top, &QPushButton::clicked, this, [this] { highlight(0); });
  connect(bottom, &QPushButton::clicked, this, [this] { highlight(rows_->rowCount() - 1); });
  connect(find, &QPushButton::clicked, this, [this] { searchForward(); });
  auto* buttons = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{ok, top, bottom, find, text}) buttons->addWidget(w);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(browse, 1);
  outer->addLayout(buttons);
  setTabOrder(browse, ok);
  setTabOrder(ok, top);
  setTabOrder(top, bottom);
  setTabOrder(bottom, text);
  resize(640, 420);
  // The current order is highlighted; its row is its place in index order.
  highlight(data_.eof() ? 0 : int(m_.position()) - 1);
  browse->setFocus();
}

OrderSearchDialog::~OrderSearchDialog() { browse->setBrowseModel(nullptr); }

int OrderSearchDialog::currentRow() const { return browse->currentIndex().row(); }

void OrderSearchDialog::highlight(int row) {
  if (row < 0 || row >= rows_->rowCount()) return;
  const QModelIndex i = rows_->index(row, 0);
  browse->setCurrentIndex(i);
  browse->selectRow(row);
  browse->scrollTo(i);
}

void OrderSearchDialog::searchForward() {
  const std::string wanted = bytes(text->text());
  if (wanted.find_first_not_of(' ') == std::string::npos || rows_->rowCount() == 0) return;
  // From the highlighted order forward; not found, the highlight stays.
  if (!rows_->position(std::max(0, currentRow()))) return;
  const std::uint32_t start = data_.recno();
  const bool found = m_.searchNext(wanted);
  m_.searchMoved();
  if (found && data_.recno() != start) highlight(int(m_.position()) - 1);
}

void OrderSearchDialog::done(int r) {
  // The order highlighted becomes current when the operator takes it (Enter,
  // "&ตกลง", a double or right click); Esc and the close box leave the order
  // that was current as it was.
  if (r == QDialog::Accepted) {
    const int row = currentRow();
    if (row >= 0) rows_->position(row);
  } else if (startRecno_ > 0) {
    data_.goTo(startRecno_);
  } else {
    data_.goBottom();
    data_.skip(1);
  }
  m_.searchMoved();
  KorvanDialog::done(r);
}

// ---- the batch list ----------------------------------------------------------

BatchEditView::BatchEditView(orders::OrderScreen& model, const orders::BatchRow* row, QWidget* parent)
    : KorvanDialog(parent) {
  if (row) stored_ = row->actual;
  const NumberShape qtyShape = fieldShape(model, "detail", "QTY");
  setWindowTitle(T("  รายละเอียดบันทึกการทำงาน"));
  auto* grid = new QGridLayout;
  for (auto [text, col] : {std::pair{"รายการ", 0}, std::pair{"ค่าจริง", 1}}) {
    auto* h = new QLabel(T(text), this);
    h->setStyleSheet(kHeadingStyle);
    h->setAlignment(Qt::AlignCenter);
    grid->addWidget(h, 0, col);
  }
  int line = 1;
  auto addRow = [&](const QString& label, const QString& picture) {
    auto* l = new QLabel(label, this);
    l->setStyleSheet(kRowLabelStyle);
    auto* e = new PictureEdit(picture, this);
    l->setBuddy(e);
    e->setAccessibleName(label);
    grid->addWidget(l, line, 0);
    grid->addWidget(e, line++, 1);
    return e;
  };
  batch = addRow("Batch No.", "99");
  time = addRow(T("เวลาผสม"), "99:99:99");
  qty = addRow(T("จำนวน(คิว)"), numberPicture(qtyShape, false));
  std::array<NumberShape, 13> shapes;
  for (std::size_t n = 0; n < 13; ++n) {
    shapes[n] = fieldShape(model, "detail", std::string(orders::kMaterials[n]) + "A");
    weights[n] = addRow(T(kMaterialLabels[n]), numberPicture(shapes[n], false));
  }
  batch->setCheck([](const QString& t) { return !t.trimmed().isEmpty(); });
  time->setCheck([](const QString& t) { return t.size() == 8 && !t.contains(' '); });
  for (PictureEdit* e : std::initializer_list<PictureEdit*>{time, qty})
    e->setOnRefused([&model](const QString& text) { model.dialogs().warning(bytes(text), kSaveCaption); });
  if (row) {
    batch->setText(qt(row->BATCH).trimmed());
    time->setText(qt(row->TIME));
  }
  storedQty_ = row ? row->QTY : 0;
  shownQty_ = numberText(storedQty_, qtyShape, false);
  qty->setText(shownQty_);
  for (std::size_t n = 0; n < 13; ++n) {
    shown_[n] = numberText(stored_[n], shapes[n], false);
    weights[n]->setText(shown_[n]);
  }
  save = new QPushButton(T("บันทึก"), this);
  cancel = new QPushButton(T("ยกเลิก"), this);
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(grid);
  outer->addLayout(buttons);
  batch->setFocus();
}

void BatchEditView::keyPressEvent(QKeyEvent* e) {
  if (enterMovesOn(e)) return;
  KorvanDialog::keyPressEvent(e);
}

orders::Materials BatchEditView::values() const {
  orders::Materials w{};
  for (std::size_t n = 0; n < 13; ++n) w[n] = formValue(weights[n], shown_[n], stored_[n]);
  return w;
}

double BatchEditView::quantity() const { return formValue(qty, shownQty_, storedQty_); }

BatchListView::BatchListView(orders::OrderScreen& model, std::function<void()> changed, QWidget* parent)
    : KorvanDialog(parent), m_(model), changed_(std::move(changed)) {
  setWindowTitle(T("  ส่วนบันทึกรายละเอียดการทำงาน"));
  static const char* const headings[] = {"Batch", "  เวลา", "Qty. ", "Ag1 ", "Ag2 ", "Ag3 ", "Ag4 ", "Cm1 ",
                                         "Cm2 ", "Cm3 ", "Cm4 ", "Water", "Ad1 ", "Ad2 ", "Ad3 ", "Ad4 "};
  list = new QTableWidget(0, 16, this);
  QStringList h;
  for (const char* x : headings) h << T(x);
  list->setHorizontalHeaderLabels(h);
  // The widths of a 96-dpi screen, wider only where the font would cut a
  // heading or a value off.
  const QFontMetrics fm(list->font());
  for (int c = 0; c < 16; ++c) {
    const char* widest = c == 0 ? "00" : c == 1 ? "00:00:00" : c == 2 ? "000.00" : "9999";
    const int need = std::max(fm.horizontalAdvance(h[c]), fm.horizontalAdvance(QString::fromLatin1(widest))) + 12;
    list->setColumnWidth(c, std::max(c == 0 ? 30 : c == 1 ? 60 : 55, need));
  }
  list->verticalHeader()->setVisible(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setTabKeyNavigation(false);
  setListColours(list);
  list->setAccessibleName(windowTitle().trimmed());
  connect(list, &QTableWidget::cellDoubleClicked, this, [this](int, int) { DETEDIT(false); });

  add = new QPushButton(T("เพิ่ม"), this);
  edit = new QPushButton(T("แก้ไข"), this);
  remove = new QPushButton(T("สั่งลบ"), this);
  close = new QPushButton(T("ออก"), this);
  connect(add, &QPushButton::clicked, this, [this] { DETEDIT(true); });
  connect(edit, &QPushButton::clicked, this, [this] { DETEDIT(false); });
  connect(remove, &QPushButton::clicked, this, [this] { DETDELE(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {add, edit, remove, close}) buttons->addWidget(b);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(list, 1);
  outer->addLayout(buttons);
  int width = 40;
  for (int c = 0; c < 16; ++c) width += list->columnWidth(c);
  resize(width, 360);
  reload();
  list->setFocus();
}

void BatchListView::keyPressEvent(QKeyEvent* e) {
  // Enter on a row corrects it, as a double click does.
  if (isEnter(e)) {
    if (!pressFocusedButton(focusWidget()) && focusWidget() == list) DETEDIT(false);
    e->accept();
    return;
  }
  KorvanDialog::keyPressEvent(e);
}

void BatchListView::reload() {
  const orders::BatchRow* was = current();
  const std::uint32_t keep = was ? was->recno : 0;
  rows_ = m_.batchRows();
  list->setRowCount(int(rows_.size()));
  int highlighted = rows_.empty() ? -1 : 0;
  for (int r = 0; r < int(rows_.size()); ++r) {
    const orders::BatchRow& b = rows_[std::size_t(r)];
    if (b.recno == keep) highlighted = r;
    QStringList cells{qt(b.BATCH), qt(b.TIME), QString::number(b.QTY, 'f', 2)};
    for (std::size_t n = 0; n < b.actual.size(); ++n) cells << QString::number(b.actual[n], 'f', 0);
    // A batch with an actual outside its tolerance lies on red; the
    // materials and their deviations are its description.
    const std::vector<batching::Deviation> off = outsideTolerance(b, m_.settings());
    const QString why = off.empty() ? QString() : qt(batching::deviationText(off));
    for (int c = 0; c < 16; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c >= 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      item->setForeground(rowTextColour(b.deleted));
      if (!off.empty()) {
        item->setBackground(QColor(255, 170, 170));
        item->setToolTip(why);
        item->setData(Qt::AccessibleDescriptionRole, why);
      }
      list->setItem(r, c, item);
    }
  }
  if (highlighted >= 0) list->selectRow(highlighted);
}

const orders::BatchRow* BatchListView::current() const {
  const int r = list->currentRow();
  return r >= 0 && r < int(rows_.size()) ? &rows_[std::size_t(r)] : nullptr;
}

void BatchListView::DETEDIT(bool isNew) {
  if (!m_.allowBatchChange(false)) return;
  const orders::BatchRow* row = isNew ? nullptr : current();
  if (!isNew && !row) return;  // an empty list has nothing to correct
  BatchEditView form(m_, row, this);
  if (form.exec() != QDialog::Accepted) return;
  if (!m_.DETEDIT(row ? row->recno : 0, bytes(form.batch->text()), bytes(form.time->text()),
                  form.quantity(), form.values()))
    return;
  reload();
  if (changed_) changed_();
}

void BatchListView::DETDELE() {
  if (!m_.allowBatchChange(true)) return;
  const orders::BatchRow* row = current();
  if (!row || !m_.DETDELE(row->recno)) return;
  reload();
  if (changed_) changed_();
}

void OrderScreenView::printCurrentOrder(bool batchList) {
  if (!actions_.print) {
    notAvailableYet(dialogs_);
    return;
  }
  m_.PRODISP();
  actions_.print(m_.orderKey(), this, batchList);
  // A printed ticket raised the order's PRINTED mark.
  m_.PRODISP();
  refresh();
}

void OrderScreenView::runCurrentOrder() {
  if (!m_.runAllowed()) return;
  if (actions_.run)
    actions_.run(m_.orderKey(), this);
  else
    notAvailableYet(dialogs_);
  // The run wrote batches and totals: show the order as it now stands.
  m_.PRODISP();
  refresh();
}

void PROCESS(store::TableStore& store, Dialogs& dialogs, Settings& s, Runtime& rt, ExpressionSession& session,
             int level, QWidget* parent, CodeViewEnv* codes, const OrderActions& actions) {
  orders::OrderScreen model(store, dialogs, s, rt, session);
  if (!model.open(level)) return;
  OrderScreenView view(model, dialogs, parent, codes, actions);
  view.exec();
  model.close();
}

}  // namespace korvan::ui
