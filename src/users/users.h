#pragma once
// Login and access rights: the user check against the employee table, the
// rights check every function passes, and the models of the login, password
// and rights dialogs. The views (src/ui/users) only bind widgets to these.
#include <array>
#include <string>

#include "app/dialogs.h"
#include "app/settings.h"
#include "app/sound.h"
#include "store/table_store.h"

namespace korvan::users {

// The employee table of the code-table directory, opened shared with its index.
bool openEmployee(store::TableStore& store, const Settings& s);

// Looks up the user (upper-cased, exact code) and compares the password
// scrambles; on success CUSER := the code trimmed, CTRUSTEE := its rights.
// A record marked deleted, a blank stored password or a missing table fail.
// The employee table is closed in every case.
bool USERCHK(store::TableStore& store, const Settings& s, Runtime& rt, const std::string& cUser,
             const std::string& cPass);

// Appends a user to the employee table of `tableDir` (this system's path,
// ending with '/'), its index kept: code upper-cased, the password's
// scramble, the rights string. False when the code exists already.
bool addUser(const std::string& tableDir, const std::string& code, const std::string& name,
             const std::string& password, const std::string& rights);
// The number of users in the employee table of `tableDir` (deleted ones too).
long userCount(const std::string& tableDir);

// The login dialog (PASSWC) without its widgets.
class LoginModel {
 public:
  LoginModel(store::TableStore& store, const Settings& s, Runtime& rt, Dialogs& dialogs, SoundPlayer& sounds)
      : store_(store), s_(s), rt_(rt), dialogs_(dialogs), sounds_(sounds) {}

  static const std::string& title();      // "  ส่วนการระบุชื่อผู้ใช้โปรแกรม"
  static const std::string& userLabel();  // "ผู้ใช้โปรแกรม"
  static const std::string& passLabel();  // "รหัสผ่าน"
  static constexpr int kUserWidth = 10;

  // Played when the dialog opens.
  void opened();
  // "&ตกลง": true when the user is identified and the dialog closes; else
  // the wrong-password box and the dialog stays.
  bool accept(const std::string& user, const std::string& pass);
  // After the dialog closed (by OK or cancel): loop1.wav when someone logged
  // in, all tables closed. True exactly when CUSER is set.
  bool finish();

 private:
  store::TableStore& store_;
  const Settings& s_;
  Runtime& rt_;
  Dialogs& dialogs_;
  SoundPlayer& sounds_;
};

// The title line of the password and rights dialogs from the current
// employee record: "  CODE" + separator + "NAME", both trimmed.
std::string employeeTitle(store::TableStore& store, const std::string& separator);

// Password change (PASSUSER) on the current record of the employee table.
class PassUserModel {
 public:
  // GaveUp: the operator gave up waiting for the record another station
  // holds; nothing was stored (told, the dialog stays to try again).
  enum class Outcome { Mismatch, Changed, WrongOld, GaveUp };
  PassUserModel(store::TableStore& store, Dialogs& dialogs, SoundPlayer& sounds)
      : store_(store), dialogs_(dialogs), sounds_(sounds) {}

  std::string title() { return employeeTitle(store_, " - "); }
  static const std::string& caption();  // "  ส่วนการกำหนดรหัสผ่าน"
  // Leaving a field: it must not be blank.
  static bool fieldValid(const std::string& typed);
  // "&ตกลง": the beep and a warning box in every case; stores the new
  // scramble when the old password matches or none was ever set.
  Outcome accept(const std::string& oldPass, const std::string& newPass, const std::string& again);

 private:
  store::TableStore& store_;
  Dialogs& dialogs_;
  SoundPlayer& sounds_;
};

// The rights dialog (TRUSTEE) on the current record of the employee table.
class TrusteeModel {
 public:
  TrusteeModel(store::TableStore& store, Runtime& rt, Dialogs& dialogs, const Settings& s);

  std::string title() { return employeeTitle(store_, " : "); }
  static const std::string& helpCaption();  // "  การกำหนดระดับอำนาจ"
  std::string label(int n) const;            // function n, 1..14
  // Position n (1..20) as the dialog shows it.
  char digit(int n) const { return digits_[static_cast<std::size_t>(n - 1)]; }
  // TRUSCHK on leaving field n: a valid digit is taken; anything else shows
  // the level help and is refused (the field keeps the focus).
  bool TRUSCHK(int n, const std::string& cDigit);
  // "&ตกลง": writes the 20 positions under a record lock; a user editing his
  // own record gets the new rights at once. False (told) when the operator
  // gave up waiting for the record held elsewhere: nothing written.
  bool save();
  const std::string& rights() const { return digits_; }

 private:
  store::TableStore& store_;
  Runtime& rt_;
  Dialogs& dialogs_;
  std::string subName_;
  std::string digits_;
};


}  // namespace korvan::users
