#include "ui/admin/tool_views.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/sound.h"
#include "platform/env.h"
#include "platform/qt_page_painter.h"
#include "ui/admin/maintenance_views.h"
#include "ui/qt_dialogs.h"
#include "xbase/text/cp874.h"

namespace korvan::ui {

std::vector<std::string> installedThaiFaces() {
  const QStringList thai = QFontDatabase::families(QFontDatabase::Thai);
  QStringList ordered;
  for (const QString& f : thaiFallbackFaces())
    if (thai.contains(f, Qt::CaseInsensitive)) ordered << f;
  for (const QString& f : thai)
    if (!ordered.contains(f, Qt::CaseInsensitive)) ordered << f;
  std::vector<std::string> out;
  for (const QString& f : ordered) out.push_back(bytes(f));
  return out;
}

FontSelectView::FontSelectView(FontSelectModel& model, int n, QWidget* parent)
    : QFontDialog(parent), model_(model) {
  // Qt's own dialog: the platform's would list every face, and only this
  // one can be narrowed to the faces that draw Thai.
  setOption(QFontDialog::DontUseNativeDialog);
  setWindowTitle(qt(fontMenuEntry(n)));
  const QString thai = QFontDatabase::writingSystemName(QFontDatabase::Thai);
  for (QComboBox* c : findChildren<QComboBox*>()) {
    const int i = c->findText(thai);
    if (i < 0) continue;
    c->setCurrentIndex(i);
    // The dialog narrows its list on the combo box's activation only.
    emit c->activated(i);
  }
  const FontChoice preset = model_.preset();
  presetWidth_ = preset.width;
  QFont f(qt(model_.drawingFace()));
  f.setPointSize(preset.height > 0 ? preset.height : 10);
  setCurrentFont(f);
  note_ = new QLabel(qt(model_.fallbackNote()), this);
  note_->setWordWrap(true);
  note_->setVisible(!model_.fallbackNote().empty());
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(note_, grid->rowCount(), 0, 1, grid->columnCount());
  else if (layout())
    layout()->addWidget(note_);
}

void FontSelectView::done(int r) {
  if (!closed_) {
    closed_ = true;
    std::optional<FontChoice> chosen;
    if (r == QDialog::Accepted) {
      const QFont f = currentFont();
      // The dialog sets no width: the configured one stays.
      chosen = FontChoice{bytes(f.family()), f.pointSize() > 0 ? f.pointSize() : 0, presetWidth_};
    }
    model_.choose(chosen);
  }
  QFontDialog::done(r);
}

void FONTSEL(int n, Settings& s, const std::string& VARFILE, QWidget* parent) {
  FontSelectModel model(s, VARFILE, n, installedThaiFaces());
  FontSelectView view(model, n, parent);
  view.exec();
}

DateSetView::DateSetView(DateSetModel& model, QWidget* parent) : KorvanDialog(parent), model_(model) {
  setWindowTitle(QStringLiteral("Select a date"));
  calendar_ = new QCalendarWidget;
  calendar_->setSelectedDate(toQDate(model_.today()));
  calendar_->setAccessibleName(qt(DateSetModel::caption()).trimmed());
  ok_ = new QPushButton(QStringLiteral("OK"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  ok_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(calendar_);
  layout->addLayout(buttons);
  auto pick = [this] {
    changed_ = model_.apply(fromQDate(calendar_->selectedDate()));
    accept();
  };
  connect(ok_, &QPushButton::clicked, this, pick);
  connect(calendar_, &QCalendarWidget::activated, this, pick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  calendar_->setFocus();
}

TextEditView::TextEditView(TextEditModel& model, QWidget* parent) : KorvanDialog(parent), model_(model) {
  setWindowTitle(QString::fromStdString(model_.path()));
  editor_ = new QPlainTextEdit(QString::fromStdString(model_.textUtf8()));
  editor_->setAccessibleName(QString::fromStdString(model_.path()));
  editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab leaves the text for the buttons, as in every other field (a
  // template has no use for a tab character); Ctrl+S saves.
  editor_->setTabChangesFocus(true);
  save_ = new QPushButton(QStringLiteral("SAVE"));
  auto* cancel = new QPushButton(QStringLiteral("CANCEL"));
  // Enter belongs to the text.
  save_->setAutoDefault(false);
  cancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(editor_);
  layout->addLayout(buttons);
  resize(720, 480);
  connect(save_, &QPushButton::clicked, this, [this] {
    // Refused (a character code page 874 cannot hold, a failed write): the
    // message has been shown and the text stays in the editor to be put right.
    if (model_.save(editor_->toPlainText().toStdString())) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* saveKey = new QShortcut(QKeySequence::Save, this);
  connect(saveKey, &QShortcut::activated, save_, &QPushButton::click);
  save_->setToolTip(QStringLiteral("Ctrl+S"));
  editor_->setFocus();
}

void TEXTEDIT(Dialogs& dialogs, const Settings& s, QWidget* parent) {
  TextEditModel model(dialogs, s);
  if (!model.open()) return;
  TextEditView view(model, parent);
  view.exec();
}

void DTSET(Dialogs& dialogs, const Settings& s, SoundPlayer* sounds, QWidget* parent) {
  DateSetModel model(dialogs, platform::defaultEnv());
  DateSetView view(model, parent);
  // Opening plays interface sound 6.
  if (sounds) view.setOnOpened([&s, sounds] { TSOUND(s, *sounds, 6); });
  view.exec();
}

}  // namespace korvan::ui
