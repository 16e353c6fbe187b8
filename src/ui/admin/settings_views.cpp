/*
 * Builds the settings dialog from the model's field list. Fields on pages 0 and 1 go into form
 * layouts, and those on page 2 go into a grid of materials by parameters; each becomes a
 * PictureEdit kept in edits_ under its global name. Every edit sends both its leave check and its
 * refusal to the model's leave, and an accepted value is rewritten with the model's text. However
 * the dialog is closed, done calls the model's close once. The index dialog writes its check boxes
 * straight into the model's ticked flags, and its start button runs the model's start before
 * accepting.
 */
#include "ui/admin/settings_views.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/korvan_dialog.h"
#include "ui/picture_edit.h"
#include "ui/qt_dialogs.h"
#include "xbase/text/cp874.h"

namespace korvan::ui {

namespace {

// "&ตกลง" becomes "ตกลง", the form used for accessible names.
QString plain(const std::string& label) { return qt(label).remove(QLatin1Char('&')); }

QWidget* colouredHeading(const QString& text, QColor bar) {
  auto* l = new QLabel(text);
  // Without auto-fill the Window colour of the palette would not be painted behind the label.
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  p.setColor(QPalette::Window, bar);
  p.setColor(QPalette::WindowText, Qt::white);
  l->setPalette(p);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

}  // namespace

SettingsDialogView::SettingsDialogView(SettingsDialogModel& model, QWidget* parent, std::function<void()> opened)
    : QDialog(parent), model_(model), onOpened_(std::move(opened)) {
  setWindowTitle(qt(SettingsDialogModel::title()));
  setModal(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(191, 191, 191));
  setPalette(pal);
  tabs_ = new QTabWidget(this);
  const std::vector<std::string> tabNames = SettingsDialogModel::tabs();
  // Three pages, so tabs() must give at least three names; only the first two get form layouts.
  QWidget* pages[3];
  QFormLayout* forms[2];
  for (int i = 0; i < 3; ++i) {
    pages[i] = new QWidget;
    pages[i]->setAutoFillBackground(true);
    QPalette pp = pages[i]->palette();
    pp.setColor(QPalette::Window, QColor(200, 200, 200));
    pages[i]->setPalette(pp);
    if (i < 2) forms[i] = new QFormLayout(pages[i]);
    tabs_->addTab(pages[i], qt(tabNames[static_cast<size_t>(i)]));
  }
  auto makeEdit = [&](const VarsetField& f) {
    // Directories are typed freely (a directory of this system keeps its
    // case); the model upper-cases a Windows-form one when it is left.
    const bool directory = f.kind == VarsetField::Kind::Directory;
    // Directory and text fields get an empty picture; the others use the field's own picture.
    auto* e = new PictureEdit(directory || f.kind == VarsetField::Kind::Text ? QString() : qt(f.picture));
    e->setText(qt(model_.text(f.global)));
    e->setMaxLength(f.width);
    e->setAccessibleName(plain(f.label));
    e->setObjectName(QString::fromStdString(f.global));
    // The model checks the value when the field is left and says what is
    // wrong; a refused value keeps the focus until it is put right.
    e->setCheck([this, g = f.global](const QString&) { return leave(g); });
    // What the picture itself refuses is told by the model too, in its words.
    e->setOnRefused([this, g = f.global](const QString&) { leave(g); });
    // Short fields at their own width; texts and directories take the row.
    const bool fixed = f.kind != VarsetField::Kind::Text && !directory;
    e->setSizePolicy(fixed ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    edits_[f.global] = e;
    return e;
  };
  for (const VarsetField& f : SettingsDialogModel::fields()) {
    // Page 2 fields are made below, in the grid, through field(g). Any other field's page indexes
    // forms, so it must be 0 or 1.
    if (f.page == 2) continue;
    QLineEdit* e = makeEdit(f);
    auto* label = new QLabel(qt(f.label));
    label->setBuddy(e);
    forms[f.page]->addRow(label, e);
  }
  // The Setting page: one column per material, one row per parameter.
  auto* grid = new QGridLayout(pages[2]);
  // bars is indexed by column, so gridColumns must have no more than four entries.
  const QColor bars[] = {QColor(30, 40, 100), QColor(0, 60, 40), QColor(150, 10, 60), QColor(70, 70, 0)};
  const std::vector<std::string> columns = SettingsDialogModel::gridColumns();
  const std::vector<std::string> rows = SettingsDialogModel::gridRows();
  for (size_t c = 0; c < columns.size(); ++c)
    grid->addWidget(colouredHeading(qt(columns[c]), bars[c]), 0, static_cast<int>(c) + 1);
  for (size_t r = 0; r < rows.size(); ++r) {
    // The cast holds because colouredHeading makes a QLabel.
    auto* rowLabel = static_cast<QLabel*>(colouredHeading(qt(rows[r]), Qt::red));
    grid->addWidget(rowLabel, static_cast<int>(r) + 1, 0);
    const auto cells = SettingsDialogModel::gridCell(static_cast<int>(r));
    for (size_t c = 0; c < cells.size(); ++c) {
      auto* cell = new QHBoxLayout;
      for (const std::string& g : cells[c]) {
        // field(g) is dereferenced, so every global in a grid cell must name a known field.
        QLineEdit* e = makeEdit(*SettingsDialogModel::field(g));
        // Comparing addresses finds each cell's first edit. As the cells are walked, each one's
        // first edit in turn becomes the row label's buddy, and the last cell's first edit is the
        // one that stays.
        if (&g == &cells[c].front()) rowLabel->setBuddy(e);
        cell->addWidget(e);
      }
      grid->addLayout(cell, static_cast<int>(r) + 1, static_cast<int>(c) + 1);
    }
  }
  // The headings and rows keep their height; the page's spare room stays below.
  grid->setRowStretch(static_cast<int>(rows.size()) + 1, 1);
  ok_ = new QPushButton(qt(SettingsDialogModel::okLabel()));
  // Enter leaves a field for the next one; only the button closes.
  ok_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(ok_, 0, Qt::AlignHCenter);
  // Tab follows the order the fields are listed in.
  QWidget* previous = nullptr;
  // Runs over fields() again, so the grid edits take their list position in the tab order, not the
  // order the grid made them in.
  for (const VarsetField& f : SettingsDialogModel::fields()) {
    QLineEdit* e = edits_.at(f.global);
    if (previous && previous->window() == e->window()) QWidget::setTabOrder(previous, e);
    previous = e;
  }
}

PictureEdit* SettingsDialogView::edit(const std::string& global) const {
  auto it = edits_.find(global);
  return it == edits_.end() ? nullptr : it->second;
}

bool SettingsDialogView::leave(const std::string& global) {
  PictureEdit* e = edit(global);
  // When the model accepts, the field shows the model's form of the value. The outcome is also
  // kept in the dynamic property "refused".
  const bool ok = model_.leave(global, bytes(e->text()));
  if (ok) e->setText(qt(model_.text(global)));
  e->setProperty("refused", !ok);
  return ok;
}

void SettingsDialogView::keyPressEvent(QKeyEvent* event) {
  // Enter on any widget but OK moves focus to the next one. Enter on OK falls through to QDialog's
  // own handling.
  if (isEnter(event) && focusWidget() != ok_) {
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(event);
}

void SettingsDialogView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // showEvent fires on every show, so opened_ keeps the callback to one run. The zero-delay timer
  // runs it from the event loop, after the dialog is on screen.
  if (opened_) return;
  opened_ = true;
  if (onOpened_) QTimer::singleShot(0, this, [this] { onOpened_(); });
}

void IndexDialogView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (opened_) return;
  opened_ = true;
  // The same one-time, deferred call, here to the model's opened().
  QTimer::singleShot(0, this, [this] { model_.opened(); });
}

void SettingsDialogView::done(int r) {
  // closed_ makes sure the model's close runs once, even if done is reached again.
  if (!closed_) {
    closed_ = true;
    model_.close();
  }
  QDialog::done(r);
}

IndexDialogView::IndexDialogView(admin::IndexModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(qt(admin::MaintenanceTexts::indexTitle()));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  const std::vector<std::string> labels = model_.boxLabels();
  // kBoxes boxes, so boxLabels must give at least that many labels.
  for (int i = 0; i < admin::IndexModel::kBoxes; ++i) {
    boxes_[i] = new QCheckBox(qt(labels[static_cast<size_t>(i)]));
    boxes_[i]->setChecked(model_.ticked[i]);
    // Each toggle writes to the model at once, so Cancel does not undo a change.
    connect(boxes_[i], &QCheckBox::toggled, this, [this, i](bool on) { model_.ticked[i] = on; });
    layout->addWidget(boxes_[i]);
  }
  status_ = new QLabel(qt(model_.statusLine()));
  status_->setAutoFillBackground(true);
  QPalette p = status_->palette();
  p.setColor(QPalette::Window, Qt::blue);
  p.setColor(QPalette::WindowText, Qt::white);
  status_->setPalette(p);
  layout->addWidget(status_);
  start_ = new QPushButton(qt(TH("เ&ริ่ม")));
  auto* cancel = new QPushButton(qt(TH("&ยกเลิก")));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The model's start runs to its end on this thread. The status line is then refreshed, and only
  // after that does the dialog accept.
  connect(start_, &QPushButton::clicked, this, [this] {
    model_.start();
    status_->setText(qt(model_.statusLine()));
    accept();
  });
}

}  // namespace korvan::ui
