/*
 * Checks logins against the Employee table and changes a user's stored password and rights digits
 * there, behind the models the dialogs use. USERCHK opens the table through the store and seeks
 * the padded, upper-cased code. It compares the scrambled password, fills rt.CUSER and rt.CTRUSTEE
 * on a match, and closes the table again. PassUserModel and TrusteeModel work on the record
 * current in the store's Employee area: they lock it with REC_LOCK, write, commit and unlock.
 * addUser and userCount open the table files directly, apart from the store.
 */
#include "users/users.h"

#include "xbase/db/by_name.h"
#include "xbase/db/workarea.h"

#include "app/paths.h"
#include "app/rights.h"
#include "errors/call_stack.h"
#include "xbase/db/path.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::users {

namespace {

constexpr int kBeepHertz = 900;
constexpr int kBeepMs = 55;  // one tick of 1/18.2 s

// Null when the store cannot select an Employee area; otherwise the area that select() makes
// current.
xbase::WorkArea* employeeArea(store::TableStore& store) {
  if (!store.select("Employee")) return nullptr;
  return store.current();
}

}  // namespace

bool openEmployee(store::TableStore& store, const Settings& s) {
  return store.OPEN(s.CDRV1, "Employee", "code", false, TH("รหัสพนักงาน"), "Employee");
}

bool USERCHK(store::TableStore& store, const Settings& s, Runtime& rt, const std::string& cUser,
             const std::string& cPass) {
  KORVAN_FRAME("USERCHK");
  // The name is trimmed and upper-cased, but the password is only upper-cased, so case never
  // matters and spaces inside the password count.
  const std::string user = trimmed(upperCase(cUser));
  const std::string pass = upperCase(cPass);
  if (!openEmployee(store, s)) return false;
  bool ok = false;
  if (xbase::WorkArea* a = employeeArea(store)) {
    // The code is sought padded to its width: "AD" must not find "ADMIN".
    int f = a->table().fieldIndex("CODE");
    std::string key = user;
    // Padding only widens the key. If there is no CODE field (f < 0), the key stays as typed.
    if (f >= 0 && key.size() < static_cast<std::size_t>(a->table().field(f).width))
      key.resize(static_cast<std::size_t>(a->table().field(f).width), ' ');
    // An empty name never logs in, and a deleted record is refused even when it matches.
    if (!user.empty() && a->seek(key) && !a->deleted()) {
      const std::string stored = xbase::fieldText(a->table(), "PASS_W");
      // A blank stored password refuses the login here, though in PassUserModel::accept it lets a
      // password change through.
      if (!trimmed(stored).empty() && passwordScramble(pass) == stored) {
        // CUSER is stored trimmed; CTRUSTEE is kept exactly as the field holds it.
        rt.CUSER = trimmed(xbase::fieldText(a->table(), "CODE"));
        rt.CTRUSTEE = xbase::fieldText(a->table(), "TRUSTEE");
        ok = true;
      }
    }
  }
  // Reached on every path after a successful open, whether or not the login matched.
  store.workspace().close("Employee");
  return ok;
}

bool addUser(const std::string& tableDir, const std::string& code, const std::string& name,
             const std::string& password, const std::string& rights) {
  auto a = xbase::WorkArea::open(xbase::findFileNoCase(tableDir + "Employee.DBF"), "Employee", false);
  if (!a) return false;
  a->addIndex(xbase::findFileNoCase(tableDir + "Employee.NTX"));
  // Order 1, the code index just added, is what the seek below searches.
  a->setOrder(1);
  xbase::Table& t = a->table();
  const int codeField = t.fieldIndex("CODE");
  // resize pads a short code and cuts a longer one to the field width.
  std::string key = upperCase(trimmed(code));
  key.resize(std::size_t(t.field(codeField).width), ' ');
  // A code that already exists returns false, and nothing is written.
  if (a->seek(key)) return false;
  a->append(true);
  t.setText(codeField, upperCase(trimmed(code)));
  t.setText(t.fieldIndex("NAME"), name);
  // Only the scrambled password is stored, the form USERCHK compares against.
  t.setText(t.fieldIndex("PASS_W"), passwordScramble(password));
  t.setText(t.fieldIndex("TRUSTEE"), rights);
  a->commit();
  a->unlockAll();
  return true;
}

long userCount(const std::string& tableDir) {
  auto a = xbase::WorkArea::open(xbase::findFileNoCase(tableDir + "Employee.DBF"), "Employee", false, true);
  // Gives 0 when the table cannot be opened.
  return a ? long(a->recCount()) : 0;
}

const std::string& LoginModel::title() { return TH("  ส่วนการระบุชื่อผู้ใช้โปรแกรม"); }
const std::string& LoginModel::userLabel() { return TH("ผู้ใช้โปรแกรม"); }
const std::string& LoginModel::passLabel() { return TH("รหัสผ่าน"); }

void LoginModel::opened() { TSOUND(s_, sounds_, 1); }

bool LoginModel::accept(const std::string& user, const std::string& pass) {
  KORVAN_FRAME("PASSWC");
  if (USERCHK(store_, s_, rt_, user, pass)) return true;
  // The message is shown here, so the dialog only resets its fields on false.
  dialogs_.info(TH("ชื่อและรหัสผ่านไม่ถูกต้อง"), TH("ส่วนบันทึกรหัสผ่าน"));
  return false;
}

bool LoginModel::finish() {
  // The loop sound plays only after a successful login with sounds on, and only if the resolved
  // path is a regular file; a filesystem error counts as no file.
  if (!rt_.CUSER.empty() && soundsOn(s_)) {
    if (auto p = configuredFile(s_.CDRV1, "sounds\\loop1.wav")) {
      std::string file = xbase::findFileNoCase(p->string());
      std::error_code ec;
      if (std::filesystem::is_regular_file(file, ec)) sounds_.play(file, false);
    }
  }
  // Every table in the store is closed whether or not a user logged in.
  store_.closeAll();
  return !rt_.CUSER.empty();
}

std::string employeeTitle(store::TableStore& store, const std::string& separator) {
  xbase::WorkArea* a = employeeArea(store);
  // With no Employee area, the title is two spaces followed by the separator.
  if (!a) return "  " + separator;
  return "  " + trimmed(xbase::fieldText(a->table(), "CODE")) + separator + trimmed(xbase::fieldText(a->table(), "NAME"));
}

namespace {
const std::string& notStoredText() {
  static const std::string t = TH("ยังไม่ได้บันทึก เพราะเครื่องอื่นกำลังใช้ข้อมูลนี้อยู่ กรุณาลองอีกครั้ง");
  return t;
}
}  // namespace

const std::string& PassUserModel::caption() { return TH("  ส่วนการกำหนดรหัสผ่าน"); }

bool PassUserModel::fieldValid(const std::string& typed) { return !trimmed(typed).empty(); }

PassUserModel::Outcome PassUserModel::accept(const std::string& oldPass, const std::string& newPass,
                                             const std::string& again) {
  KORVAN_FRAME("PASSUSER");
  // The new and repeated passwords are compared as passwordField forms. A mismatch returns before
  // the table is read.
  if (passwordField(newPass) != passwordField(again)) {
    sounds_.beep(kBeepHertz, kBeepMs);
    dialogs_.warning(TH("การทวนรหัสใหม่ไม่ถูกต้อง"), caption());
    return Outcome::Mismatch;
  }
  xbase::WorkArea* a = employeeArea(store_);
  const std::string stored = a ? xbase::fieldText(a->table(), "PASS_W") : std::string();
  // The change is allowed when the stored password is blank or the old one scrambles to it.
  // Without an Employee area, the outcome is WrongOld.
  if (a && (trimmed(stored).empty() || stored == passwordScramble(oldPass))) {
    // A refused lock writes nothing and returns GaveUp, so the dialog keeps the entries.
    if (!store_.REC_LOCK(0)) {
      dialogs_.warning(notStoredText(), caption());
      return Outcome::GaveUp;
    }
    xbase::setFieldText(a->table(), "PASS_W", passwordScramble(newPass));
    a->commit();
    store_.unlockAll();
    sounds_.beep(kBeepHertz, kBeepMs);
    dialogs_.warning(TH("การเปลี่ยนรหัสใหม่เรียบร้อย"), caption());
    return Outcome::Changed;
  }
  sounds_.beep(kBeepHertz, kBeepMs);
  dialogs_.warning(TH("ระบุรหัสเดิมไม่ถูกต้อง"), caption());
  return Outcome::WrongOld;
}

TrusteeModel::TrusteeModel(store::TableStore& store, Runtime& rt, Dialogs& dialogs, const Settings& s)
    : store_(store), rt_(rt), dialogs_(dialogs), subName_(s.CSUBNAME) {
  xbase::WorkArea* a = employeeArea(store_);
  // With no Employee area, the digits come from an empty rights string.
  digits_ = editableRights(a ? xbase::fieldText(a->table(), "TRUSTEE") : std::string());
}

const std::string& TrusteeModel::helpCaption() { return TH("  การกำหนดระดับอำนาจ"); }

std::string TrusteeModel::label(int n) const { return functionLabel(n, subName_); }

bool TrusteeModel::TRUSCHK(int n, const std::string& cDigit) {
  if (validRightsDigit(cDigit)) {
    // Valid digits outside positions 1..kRightsWidth are accepted but not stored.
    if (n >= 1 && n <= kRightsWidth) digits_[static_cast<std::size_t>(n - 1)] = cDigit[0];
    return true;
  }
  std::string help;
  for (const std::string& line : levelHelpLines()) help += line + "\n";
  // Drops the newline after the last help line.
  help.pop_back();
  dialogs_.info(help, helpCaption());
  return false;
}

bool TrusteeModel::save() {
  KORVAN_FRAME("TRUSTEE");
  xbase::WorkArea* a = employeeArea(store_);
  // With no Employee area there is nothing to write, and true lets the dialog close.
  if (!a) return true;
  if (!store_.REC_LOCK(0)) {
    dialogs_.warning(notStoredText(), helpCaption());
    return false;
  }
  xbase::setFieldText(a->table(), "TRUSTEE", digits_);
  a->commit();
  store_.unlockAll();
  // When the edited record is the logged-in user's own, the runtime rights change at once.
  if (trimmed(xbase::fieldText(a->table(), "CODE")) == rt_.CUSER) rt_.CTRUSTEE = digits_;
  return true;
}

}  // namespace korvan::users
