#pragma once
// Rights strings and passwords of the employee table. A rights string holds,
// at position n (from 1), the rights level 0..6 of function number n; the
// stored password is a keyless scramble of the 6-character typed text. The
// rights check every function of the program passes lives here too, so that
// the menu and the code tables can ask it without the employee table.
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs.h"
#include "app/settings.h"

namespace korvan::users {

inline constexpr int kFunctionCount = 14;  // functions with a rights level
inline constexpr int kRightsWidth = 20;    // positions 15..20 belong to no function
inline constexpr int kPasswordWidth = 6;

// The level at position nFunc: the character's digit value, 0 for a blank, a
// missing position or anything that is not a digit ("7".."9" count as such).
int rightsLevel(std::string_view trustee, int nFunc);

// The rights string as the rights dialog edits it: 20 characters, each "0".."6";
// anything else (a blank, a missing position, "7".."9", "x") becomes "0".
std::string editableRights(std::string_view trustee);

// A digit the rights dialog accepts: "0".."6".
bool validRightsDigit(std::string_view digit);

// The picture "!!!!!!": letters upper case, cut or padded with blanks to 6.
std::string passwordField(std::string_view typed);

// Each byte b at position i becomes (b XOR length) rotated left by (i mod 8)
// bits. Other stations on the share read Employee with the same transform, so
// it stays exactly this: it hides a password from a glance and no more.
std::string scramble(std::string_view text);
// The stored form of a typed password: scramble(passwordField(typed)).
std::string passwordScramble(std::string_view typed);

// True when the user's level at nFunc is at least nLevel; otherwise the
// refusal box and false.
bool AUTHCHK(const Runtime& rt, Dialogs& dialogs, int nFunc, int nLevel);

const std::string& refusalText();     // "คุณไม่มีอำนาจที่จะใช้คำสั่งนี้"
const std::string& refusalCaption();  // "  ส่วนการกำหนดอำนาจ"

// The label of function n in the rights dialog; function 6 ends with the
// configured name of the delivery-site table.
std::string functionLabel(int n, const std::string& CSUBNAME);
// The seven lines of the level help, each padded to one width.
const std::vector<std::string>& levelHelpLines();

}  // namespace korvan::users
