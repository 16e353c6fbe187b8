#pragma once
// The views of the login (PASSWC), the password change (PASSUSER) and the
// rights dialog (TRUSTEE). The rules are in the models (users/users.h).
#include <QLabel>
#include <QPushButton>
#include <array>

#include "app/dialogs.h"
#include "app/settings.h"
#include "app/sound.h"
#include "store/table_store.h"
#include "ui/korvan_dialog.h"
#include "ui/picture_edit.h"
#include "users/users.h"

namespace korvan::ui {

// A picture that answers a left click.
class ClickPicture : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> onClick;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

class LoginDialog : public KorvanDialog {
 public:
  LoginDialog(users::LoginModel& model, const Settings& s, QWidget* parent = nullptr);
  ClickPicture* picture;
  PictureEdit* user;
  PictureEdit* password;
  QPushButton* ok;
  QPushButton* cancel;

 private:
  users::LoginModel& model_;
};

// PASSWC: the login dialog; true when a user logged in.
bool PASSWC(store::TableStore& store, const Settings& s, Runtime& rt, Dialogs& dialogs, SoundPlayer& sounds);

// WELMESS's viewer: the announcement in an editable box, nothing saved.
void showAnnouncement(const std::string& text, QWidget* parent);

class PassUserDialog : public KorvanDialog {
 public:
  PassUserDialog(users::PassUserModel& model, QWidget* parent = nullptr);
  PictureEdit* oldPass;
  PictureEdit* newPass;
  PictureEdit* again;
  QPushButton* ok;
  QPushButton* cancel;
};

class TrusteeDialog : public KorvanDialog {
 public:
  TrusteeDialog(users::TrusteeModel& model, QWidget* parent = nullptr);
  std::array<PictureEdit*, 14> digits{};
  QPushButton* ok;
  QPushButton* cancel;
};

// The two buttons of the employee dialog open these on the current record.
void PASSUSER(store::TableStore& store, Dialogs& dialogs, SoundPlayer& sounds, QWidget* parent);
void TRUSTEE(store::TableStore& store, Runtime& rt, Dialogs& dialogs, const Settings& s, QWidget* parent);

}  // namespace korvan::ui
