#include "ui/browse.h"

#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>
#include <cstdlib>

#include <QStyledItemDelegate>

#include "app/helpers.h"
#include "ui/fonts.h"
#include "ui/korvan_dialog.h"
#include "ui/qt_dialogs.h"

namespace korvan::ui {

namespace {
constexpr std::size_t kCacheRows = 600;  // a few screens of rows
constexpr int kReadAhead = 40;          // rows read in one pass on a miss

// Draws a highlighted row on the highlight colour in the row's own text
// colour (the style would draw every highlighted row in one colour).
class RowColours : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override {
    QStyledItemDelegate::initStyleOption(o, i);
    const QVariant fg = i.data(Qt::ForegroundRole);
    const QColor text = fg.canConvert<QColor>() ? fg.value<QColor>()
                        : fg.canConvert<QBrush>() ? fg.value<QBrush>().color()
                                                  : rowTextColour(false);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
      o->palette.setColor(group, QPalette::Highlight, highlightColour());
      o->palette.setColor(group, QPalette::HighlightedText, text);
      o->palette.setColor(group, QPalette::Text, text);
    }
  }
};
}  // namespace

QColor rowTextColour(bool deleted) {
  // SELCOLOR's red and black; the red darkened to read on grey and green.
  const int bgr = SELCOLOR(deleted);
  return bgr == 0 ? QColor(Qt::black) : QColor(0xb0, 0x00, 0x00);
}

QColor highlightColour() { return QColor(0x90, 0xee, 0x90); }

void setListColours(QTableView* view) {
  view->setStyleSheet(QStringLiteral(
      "QTableView { background-color: #c0c0c0; alternate-background-color: #c0c0c0; gridline-color: #808080; }"
      "QHeaderView::section { color: white; background-color: red; border: 1px outset #800000; padding: 1px 4px; }"));
  view->setItemDelegate(new RowColours(view));
  // Rows and headings high enough for Thai marks above and below.
  view->verticalHeader()->setDefaultSectionSize(thaiLineHeight(view->font()) + 6);
  view->horizontalHeader()->setMinimumHeight(thaiLineHeight(view->font()) + 6);
}

BrowseColumn fieldColumn(xbase::WorkArea& area, const QString& heading, const char* field) {
  const int f = area.table().fieldIndex(field);
  BrowseColumn c;
  c.heading = heading;
  const bool number = f >= 0 && area.table().field(f).type == 'N';
  if (f >= 0) c.chars = area.table().field(f).width;
  if (number) c.align = Qt::AlignRight | Qt::AlignVCenter;
  c.value = [f](xbase::WorkArea& a) { return f < 0 ? QString() : qt(a.table().text(f)); };
  return c;
}

std::unique_ptr<xbase::WorkArea> readHandle(xbase::WorkArea& area) {
  if (area.exclusive()) return nullptr;
  try {
    auto r = xbase::WorkArea::open(area.table().path(), area.alias(), false, true);
    if (!r) return nullptr;
    for (int n = 1; n <= area.indexCount(); ++n) r->addIndex(area.index(n).ntx->path());
    r->setOrder(area.order());
    return r;
  } catch (const std::exception&) {
    // No second handle (the system's file limit, an index another program
    // is rewriting): the browse reads through the screen's area, as it does
    // for a table held exclusively; a fault there is reported as any other.
    return nullptr;
  }
}

namespace {

// Reading through the screen's own area: it is put back on its record (or
// past the end) when the read is done.
class PutBack {
 public:
  PutBack(xbase::WorkArea& area, bool active)
      : area_(area), active_(active), recno_(area.recno()), eof_(area.eof()) {}
  ~PutBack() {
    if (!active_) return;
    try {
      if (eof_) {
        area_.goBottom();
        area_.skip(1);
      } else {
        area_.goTo(recno_);
      }
    } catch (...) {
      // A destructor cannot report: the screen's next read of the record
      // goes to it again and meets the fault there.
    }
  }
  PutBack(const PutBack&) = delete;
  PutBack& operator=(const PutBack&) = delete;

 private:
  xbase::WorkArea& area_;
  bool active_;
  std::uint32_t recno_;
  bool eof_;
};

}  // namespace

BrowseModel::BrowseModel(xbase::WorkArea& area, std::vector<BrowseColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), area_(area), columns_(std::move(columns)) {
  followArea();
  count_ = countRows();
}

BrowseModel::~BrowseModel() = default;

void BrowseModel::followArea() {
  const bool same = own_ && own_->indexCount() == area_.indexCount();
  if (!same) own_ = readHandle(area_);
  if (own_ && own_->order() != area_.order()) own_->setOrder(area_.order());
  read_ = own_ ? own_.get() : &area_;
  cursorRow_ = -1;
}

int BrowseModel::countRows() const {
  xbase::WorkArea& a = *read_;
  // Every record has its key in an index without a FOR condition; only a
  // conditional index needs counting.
  if (a.order() == 0 || !a.index(a.order()).cond) return int(a.recCount());
  PutBack back(area_, !own_);
  int n = 0;
  a.goTop();
  while (!a.eof()) {
    ++n;
    a.skip(1);
  }
  cursorRow_ = -1;
  return n;
}

void BrowseModel::refresh() {
  beginResetModel();
  cache_.clear();
  followArea();
  count_ = countRows();
  endResetModel();
}

int BrowseModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }
int BrowseModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

bool BrowseModel::seekRow(int r) const {
  if (r < 0 || r >= count_) return false;
  xbase::WorkArea& a = *read_;
  // The row the handle stands on counts only while nobody has moved it
  // (through the screen's own area: always moved back).
  if (cursorRow_ >= 0) {
    auto it = cache_.find(cursorRow_);
    if (!own_ || a.eof() || it == cache_.end() || it->second.recno != a.recno()) cursorRow_ = -1;
  }
  // The nearest known place: the row the handle stands on, the top or the bottom.
  const long fromCursor = cursorRow_ >= 0 ? std::labs(long(r) - cursorRow_) : long(count_) * 2;
  const long fromTop = r;
  const long fromBottom = count_ - 1 - r;
  if (fromCursor <= fromTop && fromCursor <= fromBottom) {
    a.skip(long(r) - cursorRow_);
  } else if (fromTop <= fromBottom) {
    a.goTop();
    if (r > 0) a.skip(r);
  } else {
    a.goBottom();
    if (fromBottom > 0) a.skip(-fromBottom);
  }
  cursorRow_ = a.eof() ? -1 : r;
  return !a.eof();
}

bool BrowseModel::position(int r) const {
  if (!seekRow(r)) return false;
  if (own_) area_.goTo(own_->recno());
  return !area_.eof();
}

const BrowseModel::Row* BrowseModel::row(int r) const {
  if (auto it = cache_.find(r); it != cache_.end()) return &it->second;
  if (cache_.size() > kCacheRows) cache_.clear();
  xbase::WorkArea& a = *read_;
  PutBack back(area_, !own_);
  // Read a short run forward from r: the view asks for its rows in order.
  if (!seekRow(r)) return nullptr;
  for (int i = r; i < count_ && i < r + kReadAhead; ++i) {
    if (i > r) {
      a.skip(1);
      if (a.eof()) {
        cursorRow_ = -1;
        break;
      }
      cursorRow_ = i;
    }
    Row row;
    row.recno = a.recno();
    row.deleted = a.deleted();
    for (const BrowseColumn& c : columns_) row.cells.push_back(c.value ? c.value(a) : QString());
    ++rowsRead_;
    cache_[i] = std::move(row);
  }
  auto it = cache_.find(r);
  return it == cache_.end() ? nullptr : &it->second;
}

std::uint32_t BrowseModel::recnoAt(int r) const {
  const Row* x = row(r);
  return x ? x->recno : 0;
}

int BrowseModel::currentRow() const {
  if (area_.eof()) return -1;
  const std::uint32_t rec = area_.recno();
  for (const auto& [r, x] : cache_)
    if (x.recno == rec) return r;
  // Count from the top in index order.
  xbase::WorkArea& a = *read_;
  PutBack back(area_, !own_);
  int n = 0;
  a.goTop();
  while (!a.eof() && a.recno() != rec) {
    a.skip(1);
    ++n;
  }
  const bool found = !a.eof();
  cursorRow_ = found && own_ ? n : -1;
  return found ? n : -1;
}

QVariant BrowseModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Row* x = row(index.row());
  if (!x) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return x->cells.at(std::size_t(index.column()));
    case Qt::ForegroundRole: return rowTextColour(x->deleted);
    case Qt::TextAlignmentRole: return int(columns_.at(std::size_t(index.column())).align);
    default: return {};
  }
}

QVariant BrowseModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < int(columns_.size()))
    return columns_[std::size_t(section)].heading;
  return {};
}

Browse::Browse(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(false);  // Tab leaves the browse, as in every other control
  verticalHeader()->setVisible(false);
  // Fixed row heights: the view never measures rows it does not show.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(thaiLineHeight(font()) + 6);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Column widths are measured on the rows on screen only.
  horizontalHeader()->setResizeContentsPrecision(0);
  verticalHeader()->setResizeContentsPrecision(0);
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { activate(i); });
}

void Browse::setBrowseModel(BrowseModel* m) {
  model_ = m;
  setModel(m);
  if (!m) return;
  // Widths from the columns' descriptions, never from the rows: measuring
  // rows would read the whole table before the view is shown.
  const QFontMetrics fm(font());
  for (int i = 0; i < m->columnCount(); ++i) {
    const BrowseColumn& c = m->column(i);
    int w = c.width > 0 ? c.width : fm.averageCharWidth() * c.chars + 12;
    w = std::max(w, fm.horizontalAdvance(c.heading) + 16);
    setColumnWidth(i, w);
  }
  if (m->rowCount() > 0) selectRow(0);
}

void Browse::activate(const QModelIndex& i) {
  if (!i.isValid() || !model_ || !onActivated_) return;
  if (!model_->position(i.row())) return;
  onActivated_(i.row());
}

void Browse::keyPressEvent(QKeyEvent* e) {
  if (isEnter(e)) {
    activate(currentIndex());
    e->accept();
    return;
  }
  QTableView::keyPressEvent(e);
}

}  // namespace korvan::ui
