// Rights strings, the password scramble, the login against a real employee
// table, the rights check, and the password and rights dialogs' models.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/rights.h"
#include "store/layouts.h"
#include "support/fake_env.h"
#include "support/recording_sounds.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_wait.h"
#include "support/temp_dir.h"
#include "users/users.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

using namespace korvan;
using namespace korvan::users;

namespace {

// Converts a UTF-8 literal to the CP874 bytes that the tables and dialogs hold, so that expected
// texts compare byte for byte with stored and shown strings.
std::string th(const char* utf8) { return cp874::fromUtf8(utf8); }

// Each case is (trustee, position, level), and positions count from 1. In "61234567890123456789",
// position 1 is '6', position 9 is '8' and position 14 is '3'. A blank, a non-digit, a position
// past the end, an empty string and a position of 0 or below all give 0.
TEST(Rights, LevelOfAPosition) {
  struct Case {
    const char* trustee;
    int func;
    int level;
  } cases[] = {
      {"61234567890123456789", 1, 6},  {"61234567890123456789", 2, 1}, {"61234567890123456789", 8, 7},
      {"61234567890123456789", 9, 8},  {"61234567890123456789", 14, 3}, {"6 3", 2, 0},  // blank
      {"6x3", 2, 0},                                                                     // not a digit
      {"123", 4, 0},                                                                     // short string
      {"", 1, 0},                      {"123", 0, 0},                   {"123", -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(rightsLevel(c.trustee, c.func), c.level) << c.trustee << " @" << c.func;
}

TEST(Rights, EditableFormKeepsSixAndBelowEverywhere) {
  // The string is padded to 20 and every digit above 6 becomes 0. So "1234567" keeps 123456, its 7
  // turns to 0, and positions 8..20 fill with 0. In " 9x6" only the 6 survives, at position 4.
  EXPECT_EQ(editableRights("1234567"), "12345600000000000000");  // 7 -> 0, short -> 0s
  EXPECT_EQ(editableRights(" 9x6"), "00060000000000000000");
  // Positions 15..20: "5" kept, "x" becomes "0"; a longer text is cut to 20.
  EXPECT_EQ(editableRights("66666666666666555555"), "66666666666666555555");
  // Fourteen sixes, then "x5x5x5" becomes "050505", and the "123" past position 20 is dropped.
  EXPECT_EQ(editableRights("66666666666666x5x5x5123"), "66666666666666050505");
  // Exactly one character from '0' to '6' is accepted; the blank, the empty text and the
  // two-character text after the loop are refused.
  for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(validRightsDigit(std::string(1, c)), c <= '6') << c;
  EXPECT_FALSE(validRightsDigit(" "));
  EXPECT_FALSE(validRightsDigit(""));
  EXPECT_FALSE(validRightsDigit("12"));
}

TEST(Rights, PasswordScrambleIsTheStoredTransform) {
  // Byte by byte: b XOR 6, rotated left by the position.
  std::string s = passwordScramble("abc");
  // "abc" yields six bytes because the field upper-cases and pads with blanks to 6 before
  // scrambling, which is why s[3] is a scrambled blank. The XOR value matches the scrambled text's
  // length: 6 here, 9 for the nine-letter text below.
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(static_cast<unsigned char>(s[0]), ('A' ^ 6));
  // A rotation by i is (x << i) | (x >> (8 - i)), kept to one byte. For 'B', 0x42 ^ 6 = 0x44,
  // which rotated left by 1 gives 0x88.
  EXPECT_EQ(static_cast<unsigned char>(s[1]), static_cast<unsigned char>((('B' ^ 6) << 1) | (('B' ^ 6) >> 7)));
  EXPECT_EQ(static_cast<unsigned char>(s[2]), static_cast<unsigned char>((('C' ^ 6) << 2) | (('C' ^ 6) >> 6)));
  EXPECT_EQ(static_cast<unsigned char>(s[3]), static_cast<unsigned char>(((' ' ^ 6) << 3) | ((' ' ^ 6) >> 5)));
  EXPECT_EQ(passwordScramble("abc"), passwordScramble("ABC   "));  // the picture upper-cases and pads
  EXPECT_EQ(passwordScramble("abcdefgh"), passwordScramble("ABCDEF"));
  // Changing only the sixth character changes the result, so the last padded position takes part.
  EXPECT_NE(passwordScramble("ABCDEF"), passwordScramble("ABCDEG"));
  // Rotation within a byte for positions 8 and on (the length is the text's).
  EXPECT_EQ(scramble("AAAAAAAAA").substr(8, 1), std::string(1, static_cast<char>('A' ^ 9)));
  // Thai bytes (no case) pass through the upper-casing untouched.
  EXPECT_EQ(passwordField(th("กขค")), th("กขค") + "   ");
}

class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash is kept because every path below is built by plain concatenation, as in
    // dir + "Employee.DBF".
    dir = tmp.path().string() + "/";
    store::createInstallation(dir, dir);
    s.CDRV1 = dir;
    s.CSYSSOUND = "Y";
    add("ADMIN", "secret", "66666666666666666666");
    add("CLERK", "pw", "10");
    add("GONE", "pw", "66666666666666", /*deleted=*/true);
    add("NOPASS", "", "66666666666666");
    std::filesystem::create_directories(dir + "sounds");
    // A four-byte "RIFF" file is enough to be found; TSound01 is deliberately absent.
    test::writeBytes(dir + "sounds/LOOP1.WAV", "RIFF");
  }
  // Appends through a work area with the index attached, so the CODE key lands in Employee.NTX
  // too. An empty password is stored as six blanks rather than scrambled, the form the login never
  // matches.
  void add(const std::string& code, const std::string& pass, const std::string& rights, bool deleted = false) {
    auto a = xbase::WorkArea::open(dir + "Employee.DBF", "e", true);
    a->addIndex(dir + "Employee.NTX");
    a->append(false);
    auto& t = a->table();
    t.setText(t.fieldIndex("CODE"), code);
    t.setText(t.fieldIndex("NAME"), th("สมชาย ใจดี"));
    t.setText(t.fieldIndex("PASS_W"), pass.empty() ? std::string(6, ' ') : passwordScramble(pass));
    t.setText(t.fieldIndex("TRUSTEE"), rights);
    // The deletion mark is set before the commit, so the record is in both the table and the
    // index, yet USERCHK must pass over it.
    if (deleted) t.setDeleted(true);
    a->commit();
  }
  // Reads a field back from disk through its own work area, bypassing the store, so tests see what
  // was really written. The code is padded to 10 for the seek, so "ADMIN" becomes "ADMIN" followed
  // by five blanks.
  std::string storedField(const std::string& code, const char* name) {
    auto a = xbase::WorkArea::open(dir + "Employee.DBF", "e", false);
    a->addIndex(dir + "Employee.NTX");
    std::string key = code;
    key.resize(10, ' ');
    EXPECT_TRUE(a->seek(key));
    return a->table().text(a->table().fieldIndex(name));
  }

  test::TempDir tmp;
  std::string dir;
  Settings s;
  Runtime rt;
  test::ScriptedDialogs dialogs;
  test::RecordingSounds sounds;
  // Members are built in declaration order, so dialogs exists before the store that is handed it.
  store::TableStore store{dialogs};
};

TEST_F(Login, UserCheckSetsTheUserAndRights) {
  EXPECT_TRUE(USERCHK(store, s, rt, "admin", "SeCrEt"));  // both upper-cased
  EXPECT_EQ(rt.CUSER, "ADMIN");
  EXPECT_EQ(rt.CTRUSTEE, "66666666666666666666");
  // USERCHK opens Employee for itself and leaves no work area behind.
  EXPECT_EQ(store.workspace().find("Employee"), nullptr);  // closed again
}

TEST_F(Login, FailuresLeaveNoUser) {
  struct Case {
    const char* user;
    const char* pass;
  } cases[] = {
      {"ADMIN", "wrong"},  // wrong password
      {"AD", "secret"},    // a prefix of a code is not the code
      {"NOBODY", "secret"},
      {"GONE", "pw"},       // marked deleted
      {"NOPASS", ""},       // a blank stored password never matches
      {"NOPASS", "      "},
      {"", "secret"},
  };
  for (const Case& c : cases) {
    // CUSER is cleared before each case so a value left by an earlier case cannot hide a failure.
    rt.CUSER.clear();
    EXPECT_FALSE(USERCHK(store, s, rt, c.user, c.pass)) << c.user;
    EXPECT_EQ(rt.CUSER, "") << c.user;
    EXPECT_EQ(store.workspace().find("Employee"), nullptr);
  }
}

TEST_F(Login, DialogModelShowsTheFailureAndPlaysTheSounds) {
  LoginModel m(store, s, rt, dialogs, sounds);
  m.opened();
  EXPECT_FALSE(m.accept("admin", "nope"));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Info);
  EXPECT_EQ(dialogs.shown[0].text, th("ชื่อและรหัสผ่านไม่ถูกต้อง"));
  EXPECT_EQ(dialogs.shown[0].caption, th("ส่วนบันทึกรหัสผ่าน"));
  // Success right after a failure shows accept keeps no count of tries.
  EXPECT_TRUE(m.accept("admin", "secret"));  // attempts are not limited
  // finish is true only after a successful accept; the next test shows false without one, and no
  // sound then.
  EXPECT_TRUE(m.finish());
  // TSound01 is missing: nothing for it; loop1.wav found in any case, not waited for.
  ASSERT_EQ(sounds.played.size(), 1u);
  EXPECT_EQ(sounds.played[0].file, "LOOP1.WAV");
  EXPECT_FALSE(sounds.played[0].wait);
}

TEST_F(Login, CancelledOrMissingTableEndsWithoutUser) {
  LoginModel m(store, s, rt, dialogs, sounds);
  EXPECT_FALSE(m.finish());
  EXPECT_TRUE(sounds.played.empty());
  std::filesystem::remove(dir + "Employee.DBF");
  // With the table gone, the store reports its own Stop message before the login's usual failure
  // message.
  EXPECT_FALSE(m.accept("ADMIN", "secret"));
  // The table store's message, then the wrong-password message.
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[0].kind, MessageKind::Stop);
  EXPECT_EQ(dialogs.shown[1].text, th("ชื่อและรหัสผ่านไม่ถูกต้อง"));
}

TEST_F(Login, RightsCheckRefusesBelowTheLevel) {
  rt.CTRUSTEE = "10";
  // With "10", function 1 grants level 1 only. Function 2 holds '0', and function 14 lies past the
  // end, so it counts as 0. Each refusal shows one Info message, a grant none.
  EXPECT_TRUE(AUTHCHK(rt, dialogs, 1, 1));
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_FALSE(AUTHCHK(rt, dialogs, 1, 2));
  EXPECT_FALSE(AUTHCHK(rt, dialogs, 2, 1));
  EXPECT_FALSE(AUTHCHK(rt, dialogs, 14, 1));  // beyond the string
  ASSERT_EQ(dialogs.shown.size(), 3u);
  for (const auto& m : dialogs.shown) {
    EXPECT_EQ(m.kind, MessageKind::Info);
    EXPECT_EQ(m.text, th("คุณไม่มีอำนาจที่จะใช้คำสั่งนี้"));
    EXPECT_EQ(m.caption, th("  ส่วนการกำหนดอำนาจ"));
  }
  // A 9 that the editable form would show as 0 still grants every level up to 9.
  rt.CTRUSTEE = "9";  // a stored 9 counts as 9
  EXPECT_TRUE(AUTHCHK(rt, dialogs, 1, 6));
}

class Employee : public Login {
 protected:
  // Opens Employee through the store and seeks the 10-wide key, leaving store.current() on that
  // record for the dialog models.
  void position(const std::string& code) {
    ASSERT_TRUE(openEmployee(store, s));
    std::string key = code;
    key.resize(10, ' ');
    ASSERT_TRUE(store.current()->seek(key));
  }
};

TEST_F(Employee, PasswordChange) {
  position("ADMIN");
  PassUserModel m(store, dialogs, sounds);
  EXPECT_EQ(cp874::toUtf8(m.title()), "  ADMIN - สมชาย ใจดี");
  EXPECT_FALSE(PassUserModel::fieldValid("   "));
  EXPECT_TRUE(PassUserModel::fieldValid("a"));

  // "new1" and "new2" differ even after upper-casing, while "new1" and "NEW1" match. Every outcome
  // below shows one Warning and beeps once: three accepts, three messages, three beeps.
  EXPECT_EQ(m.accept("secret", "new1", "new2"), PassUserModel::Outcome::Mismatch);
  EXPECT_EQ(m.accept("wrong", "new1", "NEW1"), PassUserModel::Outcome::WrongOld);
  // A wrong old password leaves the stored scramble untouched.
  EXPECT_EQ(storedField("ADMIN", "PASS_W"), passwordScramble("secret"));
  EXPECT_EQ(m.accept("secret", "new1", "NEW1"), PassUserModel::Outcome::Changed);
  EXPECT_EQ(storedField("ADMIN", "PASS_W"), passwordScramble("NEW1"));
  ASSERT_EQ(dialogs.shown.size(), 3u);
  EXPECT_EQ(dialogs.shown[0].text, th("การทวนรหัสใหม่ไม่ถูกต้อง"));
  EXPECT_EQ(dialogs.shown[1].text, th("ระบุรหัสเดิมไม่ถูกต้อง"));
  EXPECT_EQ(dialogs.shown[2].text, th("การเปลี่ยนรหัสใหม่เรียบร้อย"));
  for (const auto& s : dialogs.shown) {
    EXPECT_EQ(s.kind, MessageKind::Warning);
    EXPECT_EQ(s.caption, th("  ส่วนการกำหนดรหัสผ่าน"));
  }
  EXPECT_EQ(sounds.beeps.size(), 3u);
  store.closeAll();
  // The lower-case "new1" logs in, since both the stored and the entered password go through the
  // same upper-casing scramble.
  EXPECT_TRUE(USERCHK(store, s, rt, "admin", "new1"));
}

TEST_F(Employee, BlankPasswordTakesAnyOldEntry) {
  position("NOPASS");
  PassUserModel m(store, dialogs, sounds);
  // A blank stored password accepts any old entry, here "zz", although the login itself refuses a
  // blank one.
  EXPECT_EQ(m.accept("zz", "abc", "abc"), PassUserModel::Outcome::Changed);
  store.closeAll();
  EXPECT_TRUE(USERCHK(store, s, rt, "nopass", "abc"));
}

TEST_F(Employee, RightsDialogLoadsValidatesAndSaves) {
  add("PART", "pw", "123789 6666666x5x5x5");
  position("PART");
  TrusteeModel m(store, rt, dialogs, s);
  EXPECT_EQ(cp874::toUtf8(m.title()), "  PART : สมชาย ใจดี");
  // 7..9 and blanks show as 0; positions 15..20: 5 kept, x -> 0.
  EXPECT_EQ(m.rights(), "12300006666666050505");
  EXPECT_TRUE(m.TRUSCHK(4, "5"));
  // Each refused digit shows the level help, whose text includes the last help line.
  EXPECT_FALSE(m.TRUSCHK(5, "7"));
  EXPECT_FALSE(m.TRUSCHK(5, " "));
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[0].caption, th("  การกำหนดระดับอำนาจ"));
  EXPECT_NE(dialogs.shown[0].text.find(levelHelpLines()[6]), std::string::npos);
  // Refused entries leave position 5 at its loaded '0'; only the accepted 5 at position 4 reaches
  // the saved string.
  EXPECT_EQ(m.digit(5), '0');
  m.save();
  EXPECT_EQ(storedField("PART", "TRUSTEE"), "12350006666666050505");
  // No one is logged in as PART, so the runtime rights stay as they were.
  EXPECT_EQ(rt.CTRUSTEE, "");  // someone else's record
}

TEST_F(Employee, OwnRightsTakeEffectAtOnce) {
  ASSERT_TRUE(USERCHK(store, s, rt, "ADMIN", "secret"));
  position("ADMIN");
  TrusteeModel m(store, rt, dialogs, s);
  // Editing one's own record: after save, position 8 is 0 in CTRUSTEE at once, and function 8 is
  // then refused.
  EXPECT_TRUE(m.TRUSCHK(8, "0"));
  m.save();
  EXPECT_EQ(rt.CTRUSTEE, "66666660666666666666");
  EXPECT_FALSE(AUTHCHK(rt, dialogs, 8, 1));
}


// Another station holds the employee record: both dialogs wait in the wait
// window; an operator who gives up is told, and nothing is stored.
TEST_F(Employee, PasswordAndRightsGivenUpOnAHeldRecordStoreNothing) {
  test::FakeEnv env;
  store.setEnv(env);
  test::ScriptedWait wait;
  wait.patience = 1;
  store.setLockWait(&wait);
  position("CLERK");
  auto other = xbase::Table::open(dir + "Employee.DBF", xbase::Table::Mode::Shared);
  // A second open of the same file takes the lock on the store's current record, so both saves
  // must wait for it.
  ASSERT_TRUE(other->lockRecord(store.current()->recno()));
  PassUserModel p(store, dialogs, sounds);
  EXPECT_EQ(p.accept("pw", "new1", "new1"), PassUserModel::Outcome::GaveUp);
  EXPECT_EQ(storedField("CLERK", "PASS_W"), passwordScramble("pw"));
  TrusteeModel t(store, rt, dialogs, s);
  // TRUSCHK only changes the digits in memory and succeeds under the lock; only save is refused.
  EXPECT_TRUE(t.TRUSCHK(1, "5"));
  EXPECT_FALSE(t.save());
  EXPECT_EQ(storedField("CLERK", "TRUSTEE").substr(0, 2), "10");
  // One wait text per dialog; the first names the employee code.
  ASSERT_EQ(wait.texts.size(), 2u);
  EXPECT_NE(wait.texts[0].find(th("รหัสพนักงาน")), std::string::npos);
  ASSERT_EQ(dialogs.shown.size(), 2u);
  for (const auto& m : dialogs.shown)
    EXPECT_EQ(m.text, th("ยังไม่ได้บันทึก เพราะเครื่องอื่นกำลังใช้ข้อมูลนี้อยู่ กรุณาลองอีกครั้ง"));
  other->unlockAll();
  // With the lock released and the wait reset, the same model saves. The loaded "10" with position
  // 1 set to 5 is written as "50".
  wait = test::ScriptedWait{};
  EXPECT_TRUE(t.save());
  EXPECT_EQ(storedField("CLERK", "TRUSTEE").substr(0, 2), "50");
}

TEST(RightsLabels, FunctionSixTakesTheSiteName) {
  // Only function 6 builds its label from the given site name; function 15 has none.
  EXPECT_EQ(functionLabel(6, th("สถานที่ส่ง")), th("ส่วนกำหนดตารางรหัสสถานที่ส่ง"));
  EXPECT_EQ(functionLabel(1, ""), th("ส่วนบันทึกข้อมูลการทำงาน"));
  EXPECT_EQ(functionLabel(15, ""), "");
  EXPECT_EQ(levelHelpLines().size(), 7u);
  for (const auto& l : levelHelpLines()) EXPECT_EQ(l.size(), levelHelpLines()[0].size());
}

}  // namespace
