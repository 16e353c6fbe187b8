/*
 * Converts admin dates to and from dd/MM/yyyy text and runs the wait window and sounds of
 * maintenance jobs. It also builds the copy, delete and read-back dialogs from one range-and-name
 * form. Each FG function first closes every open table through m.store, then either runs the
 * code-table job at once (n == 2) or makes a model and its view on the stack and runs the view
 * modally. The view fills its fields from the model, and only when OK finds every field valid does
 * onOk write them back and call the model's ok().
 */
#include "ui/admin/maintenance_views.h"

#include <QApplication>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/fonts.h"
#include "ui/korvan_dialog.h"
#include "ui/qt_dialogs.h"
#include "xbase/text/cp874.h"

namespace korvan::ui {

namespace {

// One tick of the PC timer, 1/18.2 s.
constexpr int kTickMs = 55;

}  // namespace

// Goes through QDate, so year 2024, month 3, day 5 gives "05/03/2024".
QString dateText(admin::Date d) { return toQDate(d).toString(QStringLiteral("dd/MM/yyyy")); }

QDate toQDate(admin::Date d) {
  // The year converts to int directly; month and day are read through unsigned, the way their
  // values come out of the chrono types.
  return QDate(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
               static_cast<int>(static_cast<unsigned>(d.day())));
}

admin::Date fromQDate(QDate q) {
  return admin::Date{std::chrono::year{q.year()}, std::chrono::month{static_cast<unsigned>(q.month())},
                     std::chrono::day{static_cast<unsigned>(q.day())}};
}

// The text is trimmed first, so " 05/03/2024 " parses. "31/02/2024" gives an invalid QDate and so
// a default-built admin::Date.
admin::Date parseDate(const QString& text) {
  const QDate q = QDate::fromString(text.trimmed(), QStringLiteral("dd/MM/yyyy"));
  return q.isValid() ? fromQDate(q) : admin::Date{};
}

// Closes any wait window still up, so a job that never called waitDone leaves neither the window
// nor the wait cursor behind.
QtMaintenanceFeedback::~QtMaintenanceFeedback() { waitDone(); }

void QtMaintenanceFeedback::sound(int n) {
  // With no sound player, sounds and the beep are skipped without notice.
  if (sounds_) TSOUND(s_, *sounds_, n);
}

void QtMaintenanceFeedback::beep() {
  // The beep lasts one timer tick.
  if (sounds_) sounds_->beep(800, kTickMs);
}

void QtMaintenanceFeedback::wait(const std::string& text, const std::string& title) {
  // The window and its label are made on the first call only; later calls just change the title
  // and text. The override cursor is therefore pushed once, matching the single restore in
  // waitDone.
  if (!wait_) {
    wait_ = new QDialog(parent_, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    waitText_ = new QLabel(wait_);
    waitText_->setMargin(24);
    waitText_->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(wait_))->addWidget(waitText_);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  wait_->setWindowTitle(qt(title));
  waitText_->setText(qt(text));
  wait_->setAccessibleName(qt(text));
  wait_->adjustSize();
  wait_->show();
  // It is sized and shown before it is centred, so centring uses its final size.
  centre(wait_);
  wait_->repaint();
  // The job runs on this thread: the window is painted before it goes on.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Runs on every call, after the window has been painted.
  if (onWait) onWait(wait_);
}

void QtMaintenanceFeedback::waitDone() {
  // Does nothing when no window is up, so the destructor can follow an explicit waitDone.
  if (!wait_) return;
  wait_->close();
  delete wait_;
  wait_ = nullptr;
  waitText_ = nullptr;
  QApplication::restoreOverrideCursor();
}

RangeNameDialog::RangeNameDialog(const std::string& title, bool dates, bool name, QWidget* parent)
    : KorvanDialog(parent) {
  setWindowTitle(qt(title));
  auto* form = new QFormLayout;
  // The label is the field's buddy, for its mnemonic. The accessible name is the label without
  // '&', so "&จนถึง" gives "จนถึง".
  auto addRow = [&](const std::string& label, PictureEdit* e) {
    auto* l = new QLabel(qt(label));
    l->setBuddy(e);
    e->setAccessibleName(QString(l->text()).remove(QLatin1Char('&')));
    form->addRow(l, e);
  };
  // Accepts only a text that parses to an existing date; an empty or impossible date is refused.
  auto notEmpty = [](const QString& t) { return parseDate(t).ok(); };
  if (dates) {
    from_ = new PictureEdit(QStringLiteral("dd/mm/yyyy"));
    to_ = new PictureEdit(QStringLiteral("dd/mm/yyyy"));
    from_->setCheck(notEmpty);
    to_->setCheck(notEmpty);
    addRow(TH("เ&ริ่มต้น"), from_);
    addRow(TH("&จนถึง"), to_);
  }
  if (name) {
    name_ = new PictureEdit(QStringLiteral("@!"));
    name_->setMaxLength(7);
    // A name is accepted when admin::checkBackupName returns a non-empty result for its bytes.
    name_->setCheck([](const QString& t) { return !admin::checkBackupName(bytes(t)).empty(); });
    addRow(TH("&ชื่อแฟ้ม"), name_);
  }
  ok_ = new QPushButton(qt(TH("&ตกลง")));
  auto* cancel = new QPushButton(qt(TH("&ยกเลิก")));
  ok_->setDefault(true);
  // OK goes through ok(), which validates first; Cancel rejects without touching the model.
  connect(ok_, &QPushButton::clicked, this, &RangeNameDialog::ok);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
}

void RangeNameDialog::tellRefusals(Dialogs& dialogs) {
  // Only the two date fields get a refusal handler, and the warning carries the dialog's title.
  // `dialogs` is captured by reference, so it must outlive the dialog.
  for (PictureEdit* e : {from_, to_})
    if (e) e->setOnRefused([&dialogs, this](const QString& text) { dialogs.warning(bytes(text), bytes(windowTitle())); });
}

void RangeNameDialog::ok() {
  // Fields are checked in the order from, to, name, and the ones this dialog lacks are null and
  // skipped. The first invalid one ends the check.
  for (PictureEdit* e : {from_, to_, name_}) {
    if (e && !e->valid()) {
      // The field that is wrong keeps the focus until it is put right.
      e->setFocus();
      e->selectAll();
      return;
    }
  }
  // onOk runs before accept, so the model holds the new values before exec() returns.
  if (onOk) onOk();
  accept();
}

BackupDialogView::BackupDialogView(admin::BackupModel& model, QWidget* parent)
    : RangeNameDialog(admin::MaintenanceTexts::backupTitle(), true, true, parent) {
  fromEdit()->setText(dateText(model.from));
  toEdit()->setText(dateText(model.to));
  nameEdit()->setText(qt(model.name));
  // The model is captured by reference; in FGBACKUP it is declared before the view, so it outlives
  // it.
  onOk = [this, &model] {
    model.from = parseDate(fromEdit()->text());
    model.to = parseDate(toEdit()->text());
    model.name = bytes(nameEdit()->text());
    model.ok();
  };
}

DeleteDialogView::DeleteDialogView(admin::DeleteModel& model, QWidget* parent)
    : RangeNameDialog(admin::MaintenanceTexts::deleteTitle(), true, false, parent) {
  fromEdit()->setText(dateText(model.from));
  toEdit()->setText(dateText(model.to));
  onOk = [this, &model] {
    model.from = parseDate(fromEdit()->text());
    model.to = parseDate(toEdit()->text());
    model.ok();
  };
}

RestoreDialogView::RestoreDialogView(admin::RestoreModel& model, QWidget* parent)
    : RangeNameDialog(admin::MaintenanceTexts::restoreTitle(), false, true, parent) {
  nameEdit()->setText(qt(model.name));
  onOk = [this, &model] {
    model.name = bytes(nameEdit()->text());
    model.ok();
  };
}

void FGBACKUP(int n, admin::Maintenance& m, admin::Date today, QWidget* parent) {
  // Tables are closed before either branch, so neither the dialog nor the code-table job starts
  // with a table open.
  m.store.closeAll();
  if (n == 2) {
    admin::backupCodeTables(m);
    return;
  }
  admin::BackupModel model(m, today);
  BackupDialogView view(model, parent);
  view.tellRefusals(m.dialogs);
  view.exec();
}

void FGDELETE(admin::Maintenance& m, admin::Date today, QWidget* parent) {
  m.store.closeAll();
  admin::DeleteModel model(m, today);
  // If the first question is declined, no dialog is shown.
  if (!model.confirm()) return;
  DeleteDialogView view(model, parent);
  view.tellRefusals(m.dialogs);
  view.exec();
}

void FGRESTORE(int n, admin::Maintenance& m, QWidget* parent) {
  m.store.closeAll();
  if (n == 2) {
    admin::restoreCodeTables(m);
    return;
  }
  admin::RestoreModel model(m);
  RestoreDialogView view(model, parent);
  // Read-back has no date fields, so no refusal handler is set up.
  view.exec();
}

}  // namespace korvan::ui
