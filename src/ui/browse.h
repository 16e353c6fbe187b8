#pragma once
// A browse: a table view over a work area in its controlling index order,
// with headings, deleted records in the SELCOLOR colour, and actions on
// double-click and Enter. Only the rows on screen are read: a row is reached
// by skipping from the nearest known position (the last row read, the top or
// the bottom), and a small cache keeps the rows around the screen.
#include <QAbstractTableModel>
#include <QTableView>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "xbase/db/workarea.h"

namespace korvan::ui {

// The lists' colours: a light grey ground, white headings on red, the
// highlighted row green (a light shade, so black text reads well on it) and
// row text black, or red for a record marked deleted (a dark shade that
// reads on grey and on green alike). The highlighted row keeps its row's
// text colour, so a deleted record stays red when highlighted.
QColor rowTextColour(bool deleted);
QColor highlightColour();
void setListColours(QTableView* view);

struct BrowseColumn {
  QString heading;
  std::function<QString(xbase::WorkArea&)> value;  // read with the area on the row's record
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
  int width = 0;  // pixels; 0 = from `chars` and the heading
  int chars = 0;  // characters the values take (a field's width)
};

// A second, read-only handle on the table and indexes of `area`, in its
// order; null when the table cannot be opened again (this program holds it
// alone). Reading through it never moves `area`.
std::unique_ptr<xbase::WorkArea> readHandle(xbase::WorkArea& area);

// A column showing a field as text (code page 874 converted), numbers right-aligned.
BrowseColumn fieldColumn(xbase::WorkArea& area, const QString& heading, const char* field);

// The rows are read through a handle of the browse's own: the same table
// and indexes opened again, read-only, in `area`'s order. Painting never
// moves `area`, on which a screen acts (a table this program holds alone
// cannot be opened twice: then the rows are read through `area` and it is
// put back where it stood after every read). The columns read the handle
// they are given.
class BrowseModel : public QAbstractTableModel {
 public:
  BrowseModel(xbase::WorkArea& area, std::vector<BrowseColumn> columns, QObject* parent = nullptr);
  ~BrowseModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

  // Puts the area on the record of `row` (false past the end): the one
  // move of the area a browse makes, when asked.
  bool position(int row) const;
  std::uint32_t recnoAt(int row) const;
  // The row of the area's current record (-1 when at the end).
  int currentRow() const;
  // Re-reads the count and drops every cached row (after an append, a delete,
  // or a change made elsewhere).
  void refresh();
  const BrowseColumn& column(int i) const { return columns_.at(std::size_t(i)); }
  // Rows read from the table so far (for benchmarks and tests).
  long rowsRead() const { return rowsRead_; }
  // True when the rows are read through a handle of the browse's own.
  bool ownHandle() const { return own_ != nullptr; }

 private:
  struct Row {
    std::uint32_t recno = 0;
    bool deleted = false;
    std::vector<QString> cells;
  };
  const Row* row(int r) const;
  int countRows() const;
  // Puts the reading handle on row r (false past the end).
  bool seekRow(int r) const;
  // Opens the own handle, or keeps it in `area`'s order.
  void followArea();

  xbase::WorkArea& area_;
  std::unique_ptr<xbase::WorkArea> own_;
  xbase::WorkArea* read_ = nullptr;  // own_, or area_ put back after each read
  std::vector<BrowseColumn> columns_;
  int count_ = 0;
  mutable int cursorRow_ = -1;  // the row the area stands on, -1 unknown
  mutable std::map<int, Row> cache_;
  mutable long rowsRead_ = 0;
};

class Browse : public QTableView {
 public:
  explicit Browse(QWidget* parent = nullptr);
  void setBrowseModel(BrowseModel* m);
  BrowseModel* browseModel() const { return model_; }
  // Double-click or Enter on a row: the area stands on its record.
  void setOnActivated(std::function<void(int row)> f) { onActivated_ = std::move(f); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void activate(const QModelIndex& i);
  BrowseModel* model_ = nullptr;
  std::function<void(int)> onActivated_;
};

}  // namespace korvan::ui
