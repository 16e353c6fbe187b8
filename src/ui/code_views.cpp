/*
 * Builds the code-table screens and their edit dialog on top of store models. CodeEditDialog turns
 * each store::EditField into a PictureEdit tied by index to model.values and fieldValid, then
 * hands the outcome to model.save(). CodeScreenDialog shows a Browse over the model's work area,
 * with a filter field, a search field and buttons that call the model's C* actions. Because the
 * browse never moves the area on its own, each model action comes after toArea() has put the area
 * on the highlighted row. Each action is followed by fromArea(), which moves the highlight to
 * wherever the model left the area. SHOWIMAGE shows one picture, and POPCODE runs a screen through
 * store::POPCODE.
 */
#include "ui/code_views.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/korvan_dialog.h"
#include "ui/pictures.h"
#include "ui/qt_dialogs.h"
#include "ui/users_views.h"
#include "xbase/db/workarea.h"
#include "xbase/text/trim.h"

namespace korvan::ui {

namespace {

// The label's text, with its '&' mnemonic removed and trimmed, also becomes the field's accessible
// name: "&Code " gives "Code".
QLabel* buddyLabel(const QString& text, QWidget* field) {
  auto* l = new QLabel(text);
  l->setBuddy(field);
  field->setAccessibleName(QString(text).remove(QLatin1Char('&')).trimmed());
  return l;
}

// Enter belongs to the screen (or moves between fields), not to a default button.
QPushButton* plainButton(const QString& text) {
  auto* b = new QPushButton(text);
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

// ---- the edit dialogs ----

CodeEditDialog::CodeEditDialog(store::CodeEdit& model, CodeViewEnv venv, QWidget* parent)
    : KorvanDialog(parent), model_(model) {
  setWindowTitle(qt(model.title()));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  const auto& fields = model.fields();
  QString lastLabel;
  int lastRow = -1, inLabel = 0;
  QHBoxLayout* line = nullptr;
  // Edit i always stands for model.values[i] and fields[i]; onSave and the check lambda depend on
  // that order.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const store::EditField& f = fields[i];
    auto* e = new PictureEdit(qt(f.picture));
    e->setText(qt(model.values[i]));
    if (f.width > 0 && !f.numeric) {
      e->setMaxLength(f.width);
      // Room for a long Thai name (a full field shows whole up to 50 characters).
      e->setDisplayChars(std::min(f.width, 50));
    }
    // The model judges the text as bytes, after the code-page conversion that bytes() makes.
    e->setCheck([this, i](const QString& t) { return model_.fieldValid(i, bytes(t)); });
    // Fields of one row share a line, packed side by side; a row without a
    // label lies under the label above it.
    if (f.row != lastRow || !line) {
      // The new line goes into column 1 of the next free grid row, so gridRow below is that row
      // until the field row changes.
      line = new QHBoxLayout;
      line->setSpacing(6);
      grid->addLayout(line, grid->rowCount(), 1);
    }
    const int gridRow = grid->rowCount() - 1;
    lastRow = f.row;
    if (!f.label.empty()) {
      lastLabel = qt(f.label);
      inLabel = 1;
      auto* l = buddyLabel(lastLabel, e);
      labels.push_back(l);
      grid->addWidget(l, gridRow, 0);
    } else {
      // Fields after a label are numbered on from it: a label's own field counts 1, so the next
      // ones are named "Label 2", "Label 3".
      ++inLabel;
      e->setAccessibleName(QString(lastLabel).remove(QLatin1Char('&')).trimmed() + QLatin1Char(' ') +
                           QString::number(inLabel));
    }
    // A number at its picture's width; text takes the row.
    e->setSizePolicy(f.numeric ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->addWidget(e, f.numeric ? 0 : 1);
    edits.push_back(e);
  }
  // Rows of numbers stay packed at the left.
  for (int r = 0; r < grid->rowCount(); ++r)
    if (auto* l = qobject_cast<QHBoxLayout*>(grid->itemAtPosition(r, 1) ? grid->itemAtPosition(r, 1)->layout() : nullptr)) {
      bool allFixed = true;
      for (int k = 0; k < l->count(); ++k)
        if (QWidget* w = l->itemAt(k)->widget(); w && w->sizePolicy().horizontalPolicy() != QSizePolicy::Fixed)
          allFixed = false;
      if (allFixed) l->addStretch(1);
    }
  auto* buttons = new QHBoxLayout;
  save = plainButton(T("&บันทึก"));
  buttons->addWidget(save);
  if (model.passwordButtons()) {
    password = plainButton(T("ร&หัสผ่าน"));
    rights = plainButton(T("&อำนาจ"));
    buttons->addWidget(password);
    buttons->addWidget(rights);
    // Both write their field at once, whatever becomes of this dialog.
    auto onRecord = [this, venv] {
      // PASSUSER and TRUSTEE work on the current record of code table 5, so that table is selected
      // and put on the edited record first.
      venv.env.store.select(store::codeTable(5, venv.env.s).table);
      venv.env.store.current()->goTo(model_.recno());
    };
    connect(password, &QPushButton::clicked, this, [this, venv, onRecord] {
      onRecord();
      PASSUSER(venv.env.store, venv.env.dialogs, venv.sounds, this);
    });
    connect(rights, &QPushButton::clicked, this, [this, venv, onRecord] {
      onRecord();
      TRUSTEE(venv.env.store, venv.env.rt, venv.env.dialogs, venv.env.s, this);
    });
  }
  cancel = plainButton(T("&ยกเลิก"));
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  // Tab runs through the fields in order, then save, then password and rights when present, then
  // cancel.
  QWidget* prev = nullptr;
  std::vector<QWidget*> order(edits.begin(), edits.end());
  order.push_back(save);
  if (password) order.push_back(password);
  if (rights) order.push_back(rights);
  order.push_back(cancel);
  for (QWidget* w : order) {
    if (prev) setTabOrder(prev, w);
    prev = w;
  }
  connect(save, &QPushButton::clicked, this, [this] { onSave(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  edits.front()->setFocus();
}

void CodeEditDialog::onSave() {
  // The values are copied into the model before any check, so the model sees the typed text even
  // when the save stops here.
  for (std::size_t i = 0; i < edits.size(); ++i) model_.values[i] = bytes(edits[i]->text());
  // A blank code cancels without a word.
  if (!edits.front()->text().trimmed().isEmpty()) {
    for (PictureEdit* e : edits)
      if (!e->valid()) {
        // The first field that fails its check takes the focus, and nothing is saved.
        e->setFocus();
        return;
      }
  }
  switch (model_.save()) {
    case store::CodeEdit::Saved::Saved: accept(); break;
    case store::CodeEdit::Saved::Cancelled: reject(); break;
    // A duplicate code sends the operator back to the code field to change it.
    case store::CodeEdit::Saved::Duplicate: edits.front()->setFocus(); break;
    case store::CodeEdit::Saved::GaveUp: break;  // the operator may try again or cancel
  }
}

void CodeEditDialog::keyPressEvent(QKeyEvent* e) {
  // From the last field Enter goes to the save button.
  if (isEnter(e) && focusWidget() == edits.back()) {
    // Enter in the last field lands on save rather than saving, so a second Enter is needed to
    // save.
    save->setFocus();
    e->accept();
    return;
  }
  if (enterMovesOn(e)) return;
  KorvanDialog::keyPressEvent(e);
}

// ---- the screen ----

CodeScreenDialog::CodeScreenDialog(store::CodeScreen& model, CodeViewEnv venv, QWidget* parent)
    : KorvanDialog(parent), model_(model), venv_(venv) {
  const store::CodeTableInfo& info = model.info();
  setWindowTitle(qt(info.title));
  auto* layout = new QVBoxLayout(this);

  auto* fields = new QHBoxLayout;
  filter = new PictureEdit(QStringLiteral("@!"));
  filter->setMaxLength(20);
  // The filter starts with the model's CGET1, trailing blanks removed.
  filter->setText(qt(rtrimmed(model.CGET1)));
  search = new PictureEdit(QStringLiteral("@!"));
  search->setMaxLength(20);
  find = plainButton(T("&ค้นหา"));
  fields->addWidget(buddyLabel(T(" รหัส"), filter));
  fields->addWidget(filter);
  fields->addWidget(buddyLabel(T("ระบุ"), search));
  fields->addWidget(search);
  fields->addWidget(find);
  layout->addLayout(fields);

  browse = new Browse;
  xbase::WorkArea& a = model.area();
  // The rows are read through their own handle where possible, so painting the list leaves the
  // area where the model put it.
  rows_ = std::make_unique<BrowseModel>(
      a, std::vector<BrowseColumn>{fieldColumn(a, qt(info.codeHeading), "CODE"),
                                   fieldColumn(a, qt(info.nameHeading), "NAME")});
  browse->setBrowseModel(rows_.get());
  browse->setAccessibleName(qt(info.title).trimmed());
  browse->setShowGrid(true);
  // Light grey ground, white headings on red, the highlighted row green;
  // the row text keeps its SELCOLOR, highlighted too.
  setListColours(browse);
  browse->setOnActivated([this](int) { select(); });
  layout->addWidget(browse, 1);

  auto* buttons = new QHBoxLayout;
  ok = plainButton(T("&ตกลง"));
  add = plainButton(T("เ&พิ่ม"));
  edit = plainButton(T("แ&ก้ไข"));
  remove = plainButton(T("&ลบ"));
  top = plainButton(T("&บนสุด"));
  bottom = plainButton(T("ล่าง&สุด"));
  for (QPushButton* b : {ok, add, edit, remove, top, bottom}) buttons->addWidget(b);
  count = new QLabel(qt(model.recordLabel()));
  buttons->addStretch();
  buttons->addWidget(count);
  layout->addLayout(buttons);

  add->setEnabled(model.addEnabled());
  edit->setEnabled(model.editEnabled());
  remove->setEnabled(model.deleteEnabled());

  filter->setCheck([this](const QString& t) {
    // The model may rewrite CGET1, so the field is refilled from it afterwards; returning true
    // means the filter can never hold the focus.
    toArea();
    model_.CGET1 = bytes(t);
    model_.CFILTER();
    filter->setText(qt(rtrimmed(model_.CGET1)));
    fromArea();
    return true;  // the filter field is always accepted
  });
  search->setCheck([this](const QString& t) {
    toArea();
    model_.CGET2 = bytes(t);
    model_.CSEARCH();
    fromArea();
    return true;
  });
  connect(find, &QPushButton::clicked, this, [this] {
    toArea();
    model_.CGET2 = bytes(search->text());
    model_.CSEARCH();
    fromArea();
    browse->setFocus();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    toArea();
    model_.accept();
    accept();
  });
  connect(add, &QPushButton::clicked, this, [this] { CEDIT(true); });
  connect(edit, &QPushButton::clicked, this, [this] { CEDIT(false); });
  connect(remove, &QPushButton::clicked, this, [this] {
    toArea();
    // The rows' count and cache are rebuilt only when CDELETE reports that a record went.
    if (model_.CDELETE()) rows_->refresh();
    fromArea();
  });
  connect(top, &QPushButton::clicked, this, [this] {
    // CGOTOP moves the area itself (true to the top, false to the bottom), so no toArea is needed
    // first.
    model_.CGOTOP(true);
    fromArea();
    browse->setFocus();
  });
  connect(bottom, &QPushButton::clicked, this, [this] {
    model_.CGOTOP(false);
    fromArea();
    browse->setFocus();
  });

  setTabOrder(filter, search);
  setTabOrder(search, find);
  setTabOrder(find, browse);
  setTabOrder(browse, ok);
  setTabOrder(ok, add);
  setTabOrder(add, edit);
  setTabOrder(edit, remove);
  setTabOrder(remove, top);
  setTabOrder(top, bottom);
  resize(560, 420);
  filter->setFocus();
  fromArea();
}

CodeScreenDialog::~CodeScreenDialog() {
  // The rows' model reads the area: let go of it before the area's owner does.
  browse->setBrowseModel(nullptr);
}

void CodeScreenDialog::showEvent(QShowEvent* e) {
  KorvanDialog::showEvent(e);
  // showEvent can run again after a hide; the flag keeps the filter to the first showing.
  if (filtered_) return;
  filtered_ = true;
  // The filter runs once as the screen opens.
  model_.CGET1 = bytes(filter->text());
  model_.CFILTER();
  filter->setText(qt(rtrimmed(model_.CGET1)));
  fromArea();
}

void CodeScreenDialog::toArea() {
  xbase::WorkArea& a = model_.area();
  QModelIndex i = browse->currentIndex();
  // When no valid row is highlighted, or position() finds the row past the end, the area is left
  // past the end instead: the bottom record, then one skip forward.
  if (i.isValid() && rows_->position(i.row())) return;
  a.goBottom();
  a.skip(1);
}

void CodeScreenDialog::fromArea(int row) {
  // A -1 from currentRow (the area at the end, or its record not in the index order) clears the
  // highlight.
  const int r = rows_->currentRow();
  if (r < 0) {
    browse->clearSelection();
    browse->setCurrentIndex({});
    return;
  }
  QModelIndex i = rows_->index(r, 0);
  browse->setCurrentIndex(i);
  browse->selectRow(r);
  if (row > 0)
    browse->verticalScrollBar()->setValue(std::max(0, r - (row - 1)));
  else
    browse->scrollTo(i);
}

void CodeScreenDialog::select() {
  toArea();
  switch (model_.CSELECT()) {
    case store::CodeScreen::Selected::Edit: CEDIT(false); break;
    case store::CodeScreen::Selected::Accept: accept(); break;
    default: break;
  }
}

// CEDIT puts the area on the highlighted record, asks mayEdit, and runs the edit dialog on a
// store::CodeEdit; a dialog that is not accepted calls cancel() on the model.
void CodeScreenDialog::CEDIT(bool lAdd) {
  toArea();
  if (!model_.mayEdit(lAdd)) return;
  store::CodeEdit m(venv_.env, model_.table(), lAdd);
  CodeEditDialog dlg(m, venv_, this);
  const bool saved = dlg.exec() == QDialog::Accepted;
  if (!saved) m.cancel();
  // The rows are refreshed whether or not anything was saved, and the record label is reread with
  // them.
  rows_->refresh();
  count->setText(qt(model_.recordLabel()));
  xbase::WorkArea& a = model_.area();
  if (saved) a.goTo(m.recno());
  int shown = 0;
  if (saved && lAdd) {
    const int rowHeight = std::max(1, browse->verticalHeader()->defaultSectionSize());
    // BROWADJ is given the number of whole rows the viewport holds, at least 1: a 400-pixel
    // viewport with 26-pixel rows gives 15.
    shown = store::BROWADJ(a, "", std::max(1, browse->viewport()->height() / rowHeight));
  }
  fromArea(shown);
}

void CodeScreenDialog::keyPressEvent(QKeyEvent* e) {
  if (isEnter(e)) {
    select();
    e->accept();
    return;
  }
  KorvanDialog::keyPressEvent(e);
}

void SHOWIMAGE(const Settings& s, const std::string& cFile, const std::string& cTitle, QWidget* parent,
               const std::function<void(QDialog&)>& shown) {
  // A blank name goes straight to library\noimage.bmp; a named file that does not load falls back
  // to it as well.
  const std::string name = trimmed(cFile);
  QPixmap picture = name.empty() ? QPixmap() : installationPicture(s, "IMAGE\\" + name);
  if (picture.isNull()) picture = installationPicture(s, "library\\noimage.bmp");
  KorvanDialog dlg(parent);
  dlg.setWindowTitle(qt("  " + cTitle));
  auto* area = new ClickPicture(&dlg);
  area->setGeometry(0, 0, 150, 100);
  area->setScaledContents(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setAccessibleName(qt(cTitle));
  if (!picture.isNull()) area->setPixmap(picture);
  // A click on the picture closes the dialog; it has no buttons.
  area->onClick = [&dlg] { dlg.accept(); };
  dlg.setFixedSize(150, 100);
  // The caller's callback gets the dialog once it has opened.
  if (shown) dlg.setOnOpened([&] { shown(dlg); });
  dlg.exec();
}

void installCodeScreens(MainWindowModel& shell, CodeViewEnv& venv, QWidget* parent) {
  const Command commands[] = {Command::PopCode1, Command::PopCode2, Command::PopCode3,
                              Command::PopCode4, Command::PopCode5, Command::PopCode6};
  // Commands PopCode1 to PopCode6 open tables 1 to 6 in Maintain mode. venv is captured by
  // reference, so it must outlive the shell's screens.
  for (int n = 1; n <= 6; ++n)
    shell.setScreen(commands[n - 1], [&venv, parent, n] {
      POPCODE(venv, store::CodeScreen::Mode::Maintain, n, {}, nullptr, parent);
    });
}

bool POPCODE(CodeViewEnv venv, store::CodeScreen::Mode nMode, int nTable, const std::string& cCode,
             store::PickCaller* caller, QWidget* parent) {
  return store::POPCODE(venv.env, nMode, nTable, cCode, caller, [&](store::CodeScreen& screen) {
    CodeScreenDialog dlg(screen, venv, parent);
    dlg.exec();
    // The area is left on the highlighted record, or past the end, for store::POPCODE to read
    // after the screen closes.
    dlg.toArea();  // the record the screen closed on
  });
}

}  // namespace korvan::ui
