/*
 * Builds the Qt dialogs for the login, the password change and the rights digits on top of the
 * users models. Each dialog passes the typed text to its model as bytes and closes only when the
 * model agrees. PASSWC, PASSUSER and TRUSTEE each make their model on the stack and run its dialog
 * modally with exec(). Labels double as the fields' accessible names, and a left click on the
 * login picture opens the announcement viewer.
 */
#include "ui/users_views.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/shell.h"
#include "ui/pictures.h"
#include "ui/qt_dialogs.h"
#include "xbase/text/cp874.h"

namespace korvan::ui {

namespace {

// The '&' mnemonic marker is stripped for the accessible name only: "รหัสใ&หม่" names the field
// "รหัสใหม่", while the label keeps its Alt shortcut.
QLabel* buddyLabel(const QString& text, QWidget* field) {
  auto* l = new QLabel(text);
  l->setBuddy(field);
  field->setAccessibleName(QString(text).remove(QLatin1Char('&')));
  return l;
}

}  // namespace

void ClickPicture::mousePressEvent(QMouseEvent* e) {
  // The handler runs before QLabel's own handling. A right click, or a click with no handler set,
  // only passes the event on.
  if (e->button() == Qt::LeftButton && onClick) onClick();
  QLabel::mousePressEvent(e);
}

LoginDialog::LoginDialog(users::LoginModel& model, const Settings& s, QWidget* parent)
    : KorvanDialog(parent), model_(model) {
  setWindowTitle(qt(users::LoginModel::title()));
  auto* layout = new QVBoxLayout(this);
  picture = new ClickPicture;
  picture->setCursor(Qt::PointingHandCursor);
  picture->setAlignment(Qt::AlignCenter);
  QPixmap welcome = installationPicture(s, "library\\welcome.bmp");
  // A null pixmap, meaning no picture was found, leaves the label empty; further down it is
  // hidden.
  if (!welcome.isNull()) picture->setPixmap(welcome);
  picture->setAccessibleName(qt(announcementTitle()).trimmed());
  // The Settings are captured by reference, so they must outlive the dialog. In PASSWC both live
  // within the one call.
  picture->onClick = [this, &s] { WELMESS(s, [this](const std::string& t) { showAnnouncement(t, this); }); };
  layout->addWidget(picture);
  // Shown only inside the dialog: made visible before it has a parent, the
  // picture would flash up as a window of its own before the login.
  picture->setVisible(!welcome.isNull());

  auto* form = new QFormLayout;
  user = new PictureEdit(QStringLiteral("@!"));
  user->setMaxLength(users::LoginModel::kUserWidth);
  password = new PictureEdit(QStringLiteral("!!!!!!"));
  password->setMasked(true);
  form->addRow(buddyLabel(qt(users::LoginModel::userLabel()), user), user);
  form->addRow(buddyLabel(qt(users::LoginModel::passLabel()), password), password);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox;
  ok = buttons->addButton(T("&ตกลง"), QDialogButtonBox::AcceptRole);
  cancel = buttons->addButton(T("&ยกเลิก"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  layout->addWidget(buttons);
  // On a refusal, where the model has already shown its message, the password is cleared and the
  // user name is selected for retyping; the dialog stays open.
  connect(ok, &QPushButton::clicked, this, [this] {
    if (model_.accept(bytes(user->text()), bytes(password->text()))) {
      accept();
    } else {
      password->clear();
      user->setFocus();
      user->selectAll();
    }
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  setTabOrder(user, password);
  setTabOrder(password, ok);
  setTabOrder(ok, cancel);
  user->setFocus();
  // The model is told when the dialog opens; its opened() plays the start sound.
  setOnOpened([this] { model_.opened(); });
}

bool PASSWC(store::TableStore& store, const Settings& s, Runtime& rt, Dialogs& dialogs, SoundPlayer& sounds) {
  users::LoginModel model(store, s, rt, dialogs, sounds);
  LoginDialog dlg(model, s);
  dlg.exec();
  // The result comes from the model, not from exec(). It is true exactly when rt.CUSER is
  // non-empty afterwards, whichever button closed the dialog.
  return model.finish();
}

void showAnnouncement(const std::string& text, QWidget* parent) {
  KorvanDialog dlg(parent);
  dlg.setWindowTitle(qt(announcementTitle()));
  auto* layout = new QVBoxLayout(&dlg);
  // The box can be edited, but its text is dropped with the dialog, so nothing is saved.
  auto* box = new QPlainTextEdit(qt(text));
  box->setAccessibleName(qt(announcementTitle()).trimmed());
  layout->addWidget(box);
  auto* back = new QPushButton(T("&กลับสู่โปรแกรม"));
  back->setDefault(true);
  QObject::connect(back, &QPushButton::clicked, &dlg, &QDialog::accept);
  layout->addWidget(back, 0, Qt::AlignCenter);
  dlg.resize(520, 360);
  dlg.exec();
}

PassUserDialog::PassUserDialog(users::PassUserModel& model, QWidget* parent) : KorvanDialog(parent) {
  setWindowTitle(qt(model.title()));
  auto* form = new QFormLayout(this);
  // Each of the three fields is masked and checked by fieldValid, which rejects blank or all-space
  // input.
  auto field = [&](const char* label) {
    auto* e = new PictureEdit(QStringLiteral("!!!!!!"));
    e->setMasked(true);
    e->setCheck([](const QString& t) { return users::PassUserModel::fieldValid(bytes(t)); });
    form->addRow(buddyLabel(T(label), e), e);
    return e;
  };
  oldPass = field("รหัสเ&ดิม");
  newPass = field("รหัสใ&หม่");
  again = field("&ทวนรหัสใหม่");
  auto* buttons = new QDialogButtonBox;
  ok = buttons->addButton(T("&ตกลง"), QDialogButtonBox::AcceptRole);
  cancel = buttons->addButton(T("&ยกเลิก"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  form->addRow(buttons);
  connect(ok, &QPushButton::clicked, this, [this, &model] {
    // The first invalid field takes the focus, and nothing is sent to the model.
    for (PictureEdit* e : {oldPass, newPass, again})
      if (!e->valid()) {
        e->setFocus();
        return;
      }
    // Given up on a record held elsewhere: the entries stay to try again.
    if (model.accept(bytes(oldPass->text()), bytes(newPass->text()), bytes(again->text())) ==
        users::PassUserModel::Outcome::GaveUp)
      return;
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TrusteeDialog::TrusteeDialog(users::TrusteeModel& model, QWidget* parent) : KorvanDialog(parent) {
  setWindowTitle(qt(model.title()));
  auto* form = new QFormLayout(this);
  // Field n (1 to 14) starts with the model's digit n. It is checked by TRUSCHK, which also stores
  // a valid digit; n is captured by value for each field.
  for (int n = 1; n <= 14; ++n) {
    auto* e = new PictureEdit(QStringLiteral("9"));
    e->setText(QString(QChar::fromLatin1(model.digit(n))));
    // The field is wide enough for two zero digits plus a 16-pixel margin.
    e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 16);
    e->setCheck([&model, n](const QString& t) { return model.TRUSCHK(n, t.toStdString()); });
    form->addRow(buddyLabel(qt(model.label(n)), e), e);
    digits[std::size_t(n - 1)] = e;
  }
  auto* buttons = new QDialogButtonBox;
  ok = buttons->addButton(T("&ตกลง"), QDialogButtonBox::AcceptRole);
  cancel = buttons->addButton(T("&ยกเลิก"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  form->addRow(buttons);
  connect(ok, &QPushButton::clicked, this, [this, &model] {
    for (PictureEdit* e : digits)
      if (!e->valid()) {
        e->setFocus();
        return;
      }
    // save() is false when the record lock is refused; the dialog then stays open with the digits,
    // so the operator can try again.
    if (model.save()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The model works on whatever Employee record is current in `store`.
void PASSUSER(store::TableStore& store, Dialogs& dialogs, SoundPlayer& sounds, QWidget* parent) {
  users::PassUserModel model(store, dialogs, sounds);
  PassUserDialog dlg(model, parent);
  dlg.exec();
}

void TRUSTEE(store::TableStore& store, Runtime& rt, Dialogs& dialogs, const Settings& s, QWidget* parent) {
  users::TrusteeModel model(store, rt, dialogs, s);
  TrusteeDialog dlg(model, parent);
  dlg.exec();
}

}  // namespace korvan::ui
