// The yardstick of bench_startup: a minimal Qt program showing a login
// dialog (two labelled fields, two buttons) titled by its first argument.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The title is argv[1] when given. The exit code is 0 on OK and 1 on Cancel or close.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dlg;
  dlg.setWindowTitle(QString::fromUtf8(argc > 1 ? argv[1] : "Login"));
  // Constructed with &dlg, this becomes the dialog's layout. Widgets added below are reparented to
  // dlg and deleted with it.
  auto* layout = new QVBoxLayout(&dlg);
  auto* form = new QFormLayout;
  auto* user = new QLineEdit;
  auto* password = new QLineEdit;
  // Masks the typed password.
  password->setEchoMode(QLineEdit::Password);
  auto* userLabel = new QLabel(QString::fromUtf8("ชื่อผู้ใช้"));
  userLabel->setBuddy(user);
  auto* passLabel = new QLabel(QString::fromUtf8("รหัสผ่าน"));
  passLabel->setBuddy(password);
  form->addRow(userLabel, user);
  form->addRow(passLabel, password);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  layout->addWidget(buttons);
  // Runs the modal event loop until accept or reject is called through the button box.
  return dlg.exec() == QDialog::Accepted ? 0 : 1;
}
