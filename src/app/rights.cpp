/*
 * Works on the employee table's rights strings and passwords as plain byte texts. rightsLevel and
 * editableRights read one digit per function position. AUTHCHK gates a function on the logged-in
 * user's string held in Runtime and shows the refusal box through Dialogs. passwordScramble
 * normalises a typed password before scrambling it. The labels and the level help are code page
 * 874 texts for the rights dialog.
 */
#include "app/rights.h"

#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::users {

int rightsLevel(std::string_view trustee, int nFunc) {
  // Positions count from 1. Position 0, negatives and positions past the string's end all give
  // level 0, so a short rights string denies the functions it lacks.
  if (nFunc < 1 || static_cast<std::size_t>(nFunc) > trustee.size()) return 0;
  char c = trustee[static_cast<std::size_t>(nFunc - 1)];
  // '7'..'9' read as 7..9 here, although editableRights turns them into '0'.
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

std::string editableRights(std::string_view trustee) {
  // The result always has kRightsWidth characters: a longer string is cut to 20 and a shorter one
  // is padded with '0'.
  std::string r(kRightsWidth, '0');
  for (std::size_t i = 0; i < r.size() && i < trustee.size(); ++i)
    if (trustee[i] >= '0' && trustee[i] <= '6') r[i] = trustee[i];
  return r;
}

const std::string& refusalText() { return TH("คุณไม่มีอำนาจที่จะใช้คำสั่งนี้"); }
const std::string& refusalCaption() { return TH("  ส่วนการกำหนดอำนาจ"); }

bool AUTHCHK(const Runtime& rt, Dialogs& dialogs, int nFunc, int nLevel) {
  // A request for level 0 always passes, since every level is at least 0.
  if (rightsLevel(rt.CTRUSTEE, nFunc) >= nLevel) return true;
  dialogs.info(refusalText(), refusalCaption());
  return false;
}

bool validRightsDigit(std::string_view digit) { return digit.size() == 1 && digit[0] >= '0' && digit[0] <= '6'; }

std::string passwordField(std::string_view typed) {
  // Upper-casing before padding makes "abc" and "ABC" store the same form, "ABC   ".
  std::string s = upperCase(typed.substr(0, kPasswordWidth));
  s.resize(kPasswordWidth, ' ');
  return s;
}

std::string scramble(std::string_view text) {
  std::string out(text);
  // The length of the whole text is mixed into every byte, so the same byte scrambles differently
  // in texts of different lengths; passwordScramble always passes 6 bytes.
  const unsigned length = static_cast<unsigned>(text.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned b = (static_cast<unsigned char>(out[i]) ^ length) & 0xFFu;
    const unsigned r = i % 8;
    // (8 - r) % 8 keeps the right shift at 0 when r is 0 instead of 8. With r = 3, the byte 0x81
    // becomes 0x0C.
    b = ((b << r) | (b >> ((8 - r) % 8))) & 0xFFu;
    out[i] = static_cast<char>(b);
  }
  return out;
}

std::string passwordScramble(std::string_view typed) { return scramble(passwordField(typed)); }

std::string functionLabel(int n, const std::string& CSUBNAME) {
  switch (n) {
    case 1: return TH("ส่วนบันทึกข้อมูลการทำงาน");
    case 2: return TH("ส่วนการทำรายงานต่างๆ");
    case 3: return TH("ส่วนควบคุมการทำงานของอุปกรณ์");
    case 4: return TH("ส่วนกำหนดตารางรหัสบริษัท");
    case 5: return TH("ส่วนกำหนดตารางรหัสสูตรการผสม");
    case 6: return TH("ส่วนกำหนดตารางรหัส") + CSUBNAME;
    case 7: return TH("ส่วนกำหนดตารางรหัสทะเบียนรถ");
    case 8: return TH("ส่วนกำหนดตารางรหัสพนักงาน");
    case 9: return TH("ส่วนกำหนดตารางรหัสรายงาน");
    case 10: return TH("ส่วนบำรุงรักษาแฟ้มข้อมูล");
    case 11: return TH("ส่วนการทำสำเนาแฟ้มข้อมูล");
    case 12: return TH("ส่วนการสั่งลบข้อมูลต่างๆ");
    case 13: return TH("อ่านแฟ้มข้อมูลบันทึกการทำงาน");
    case 14: return TH("ส่วนการกำหนดและตั้งค่าตัวแปร");
    // Numbers outside 1..14 have no label.
    default: return {};
  }
}

const std::vector<std::string>& levelHelpLines() {
  static const std::vector<std::string> lines{
      cp874::fromUtf8("0 = ไม่มีอำนาจ                      "),
      cp874::fromUtf8("1 = ดู/ค้นหา                        "),
      cp874::fromUtf8("2 = ดู/ค้นหา/พิมพ์                  "),
      cp874::fromUtf8("3 = ดู/ค้นหา/พิมพ์/บันทึก           "),
      cp874::fromUtf8("4 = ดู/ค้นหา/พิมพ์/บันทึก/แก้ไข     "),
      cp874::fromUtf8("5 = ดู/ค้นหา/พิมพ์/บันทึก/แก้ไข/ลบ  "),
      cp874::fromUtf8("6 = อำนาจเต็มที่                    "),
  };
  return lines;
}

}  // namespace korvan::users
