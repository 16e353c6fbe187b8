/*
 * Qt versions of the program's dialogs: message boxes, a yes/no question, a pick list, a wait
 * window, file open and save, and the run-time error dialog with its bare stop box. Text passes
 * between the program's cp874 byte strings and Qt's Unicode through qt() and bytes(). Most dialogs
 * sit over parent_, which the session points at the main window while it is open. waitBegin and
 * waitEnd come in pairs around slow work.
 */
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/fonts.h"
#include "ui/korvan_dialog.h"
#include "ui/system_programs.h"
#include "xbase/text/cp874.h"

namespace korvan::ui {

// cp874 bytes become UTF-8 and then a QString; bytes() goes back the same way, so Thai text passes
// between the tables' encoding and the widgets.
QString qt(const std::string& cp874Text) { return QString::fromStdString(cp874::toUtf8(cp874Text)); }
std::string bytes(const QString& text) { return cp874::fromUtf8(text.toStdString()); }

void QtDialogs::message(MessageKind kind, const std::string& text, const std::string& caption) {
  // Info maps to Information and Warning to Warning; any other kind shows as Critical.
  QMessageBox::Icon icon = kind == MessageKind::Info      ? QMessageBox::Information
                           : kind == MessageKind::Warning ? QMessageBox::Warning
                                                          : QMessageBox::Critical;
  QMessageBox box(icon, qt(caption), qt(text), QMessageBox::Ok, parent_);
  // Plain text, so characters that look like markup show as typed.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool QtDialogs::askYesNo(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Question, qt(caption), qt(text), QMessageBox::Yes | QMessageBox::No, parent_);
  box.setTextFormat(Qt::PlainText);
  // No is the default, so a stray Enter never answers yes.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::size_t> QtDialogs::pickList(const std::string& title, const std::vector<std::string>& items,
                                               std::size_t initial) {
  // A list to pick from: Enter or a double click takes the row, Esc cancels.
  KorvanDialog dlg(parent_);
  dlg.setWindowTitle(qt(title));
  auto* layout = new QVBoxLayout(&dlg);
  auto* list = new QListWidget;
  list->setAccessibleName(qt(title).trimmed());
  for (const auto& i : items) list->addItem(qt(i));
  // initial is clamped to the last row: initial 9 with 3 items selects row 2. An empty list
  // selects nothing.
  if (!items.empty()) list->setCurrentRow(int(std::min(initial, items.size() - 1)));
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(QStringLiteral("&ตกลง"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QStringLiteral("&ยกเลิก"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemActivated, &dlg, &QDialog::accept);
  layout->addWidget(buttons);
  list->setFocus();
  // A cancel, or an accept with no current row (an empty list gives -1), returns nullopt;
  // otherwise the row is the index into items.
  if (dlg.exec() != QDialog::Accepted || list->currentRow() < 0) return std::nullopt;
  return std::size_t(list->currentRow());
}

void QtDialogs::waitBegin(const std::string& text) {
  // The label and the wait cursor are made only on the first call; later calls only change the
  // text, so the single restore in waitEnd balances the one override.
  if (!wait_) {
    wait_ = new QLabel(parent_, Qt::Dialog | Qt::FramelessWindowHint);
    // Closing then deletes the label, which is why waitEnd forgets the pointer right after
    // close().
    wait_->setAttribute(Qt::WA_DeleteOnClose);
    static_cast<QLabel*>(wait_)->setMargin(24);
    static_cast<QLabel*>(wait_)->setFrameStyle(QFrame::Box | QFrame::Raised);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  static_cast<QLabel*>(wait_)->setText(qt(text));
  wait_->adjustSize();
  wait_->show();
  centre(wait_);
  wait_->repaint();
  // Lets the label paint while the caller keeps the thread busy, but holds back keys and clicks so
  // they don't reach other widgets meanwhile.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtDialogs::waitEnd() {
  if (!wait_) return;
  wait_->close();
  wait_ = nullptr;
  QApplication::restoreOverrideCursor();
}

std::optional<std::string> QtDialogs::openFile(const std::string& title, const std::string& dir,
                                               const std::string& filter) {
  QString f = QFileDialog::getOpenFileName(parent_, qt(title), QString::fromStdString(dir), QString::fromStdString(filter));
  // An empty name from the dialog means it was cancelled. The path comes back as UTF-8, not
  // through bytes().
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}

std::optional<std::string> QtDialogs::saveFile(const std::string& title, const std::string& dir,
                                               const std::string& filter) {
  QString f = QFileDialog::getSaveFileName(parent_, qt(title), QString::fromStdString(dir), QString::fromStdString(filter));
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}

ErrorAction QtErrorDialog::ask(const ErrorDialogRequest& request) {
  // Sits over whatever window is active, not parent_, so it can show wherever the error happened.
  KorvanDialog dlg(QApplication::activeWindow());
  dlg.setWindowTitle(QStringLiteral("Korvan - run-time error"));
  auto* layout = new QVBoxLayout(&dlg);
  auto* description = new QLabel(qt(request.message));
  description->setTextFormat(Qt::PlainText);  // "&" is an ordinary character here
  description->setWordWrap(true);
  layout->addWidget(description);
  auto* list = new QListWidget;
  auto* stackLabel = new QLabel(QStringLiteral("&Stack List"));
  stackLabel->setBuddy(list);
  layout->addWidget(stackLabel);
  for (const auto& l : request.stackList) list->addItem(qt(l));
  if (list->count() > 0) list->setCurrentRow(0);
  layout->addWidget(list);
  auto* seeLog = new QPushButton(QStringLiteral("See Error.log file"));
  seeLog->setAutoDefault(false);
  // Tries the program's text editor first, then the desktop's handler for the file, and tells the
  // user only when both fail.
  QObject::connect(seeLog, &QPushButton::clicked, [this, &dlg] {
    const QString path = QFileInfo(logFile_).absoluteFilePath();
    if (!openInTextEditor(path) && !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
      QMessageBox::information(&dlg, QStringLiteral("Information"),
                               QStringLiteral("ไม่พบโปรแกรมแก้ไขข้อความในเครื่องนี้\n") + path);
  });
  layout->addWidget(seeLog, 0, Qt::AlignLeft);
  auto* row = new QHBoxLayout;
  row->addStretch();
  // Stays Quit unless a button sets it; closing with Esc also gives Quit through the check after
  // exec().
  ErrorAction chosen = ErrorAction::Quit;
  for (std::size_t i = 0; i < request.buttons.size(); ++i) {
    ErrorAction a = request.buttons[i];
    QString label = a == ErrorAction::Retry ? QStringLiteral("&Retry")
                    : a == ErrorAction::Quit ? QStringLiteral("&Quit")
                                             : QStringLiteral("&Default");
    auto* b = new QPushButton(label);
    // defaultButton is an index into buttons; an index past the end leaves no default.
    if (i == request.defaultButton) b->setDefault(true);
    QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, &chosen, a] {
      chosen = a;
      dlg.accept();
    });
    row->addWidget(b);
  }
  row->addStretch();
  layout->addLayout(row);
  dlg.resize(640, 420);
  if (dlg.exec() != QDialog::Accepted) return ErrorAction::Quit;
  return chosen;
}

void QtErrorDialog::fallbackStop(const std::string& text) {
  // No parent: this box stands alone.
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Stop"), qt(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace korvan::ui
