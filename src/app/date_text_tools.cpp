/*
 * Backs the date-setting and text-editor tools. DateSetModel compares the picked calendar day with
 * the local date from the environment's clock and passes a different day to the setter, reporting
 * a refusal in Thai. TextEditModel reads a code page 874 file with its line ends reduced to "\n",
 * remembering whether it used CRLF, and hands the text to the editor as UTF-8. save converts it
 * back one character at a time, restores CRLF and the trailing 0x1A, and writes to the path
 * openPath stored, so a file must be opened before saving.
 */
#include "app/date_text_tools.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "app/paths.h"
#include "xbase/text/cp874.h"

namespace korvan {

DateSetModel::DateSetModel(Dialogs& dialogs, platform::Env& env, Setter setter)
    : dialogs_(dialogs), env_(env), setter_(std::move(setter)) {}

const std::string& DateSetModel::caption() { return TH("  ตั้งวันและเวลา"); }

Date DateSetModel::today() const {
  // localtime_r gives the local date, not UTC; tm_year counts from 1900 and tm_mon from 0, hence
  // the +1900 and +1.
  const std::time_t now = std::chrono::system_clock::to_time_t(env_.wallNow());
  std::tm local{};
  ::localtime_r(&now, &local);
  return Date{std::chrono::year{local.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
              std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

bool DateSetModel::apply(std::optional<Date> picked) {
  // Today is judged now, not when the calendar opened, so that picking
  // today shortly after midnight changes nothing.
  if (!picked || !picked->ok() || *picked == today()) return false;
  platform::DateChange r = setter_(*picked);
  if (!r.done) {
    dialogs_.stop(TH("ตั้งวันที่ของเครื่องไม่ได้ ระบบไม่อนุญาต (ต้องมีสิทธิ์ผู้ดูแลระบบ): ") + cp874::fromUtf8(r.reason),
                  caption());
    return false;
  }
  return true;
}

const std::string& TextEditModel::openTitle() { return TH("  KORV Text Editot"); }
const std::string& TextEditModel::filter() {
  static const std::string f = "TextFile (*.txt)";
  return f;
}

bool TextEditModel::open() {
  // An empty CDRV2 starts the dialog in the current directory; a path that cannot be mapped gives
  // an empty start directory.
  std::optional<std::filesystem::path> dir = mapWindowsPath(s_.CDRV2.empty() ? ".\\" : s_.CDRV2);
  std::optional<std::string> chosen = dialogs_.openFile(openTitle(), dir ? dir->string() : std::string(), filter());
  if (!chosen) return false;
  openPath(*chosen);
  return true;
}

void TextEditModel::openPath(const std::string& path) {
  path_ = path;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  if (in) ss << in.rdbuf();
  std::string bytes = ss.str();
  // Only one trailing 0x1A end-of-file mark is dropped; save appends one again.
  if (!bytes.empty() && bytes.back() == '\x1A') bytes.pop_back();
  // Any single CRLF in the file makes save write CRLF on every line.
  crlf_ = bytes.find("\r\n") != std::string::npos;
  text_.clear();
  // Only a CR directly followed by LF is removed; a lone CR stays in the text.
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text_ += bytes[i];
}

std::string TextEditModel::textUtf8() const { return cp874::toUtf8(text_); }

namespace {

// The length of the UTF-8 sequence that begins with byte b (1 for a stray byte).
size_t sequenceLength(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

unsigned codePoint(const std::string& seq) {
  const auto* p = reinterpret_cast<const unsigned char*>(seq.data());
  switch (seq.size()) {
    case 2: return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3: return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    case 4: return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    default: return p[0];
  }
}

}  // namespace

bool TextEditModel::save(const std::string& utf8) {
  std::string bytes;
  int line = 1;
  for (size_t i = 0; i < utf8.size();) {
    // n is capped at the bytes left, so a sequence cut short at the end converts as what remains.
    const size_t n = std::min(sequenceLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    const std::string seq = utf8.substr(i, n);
    const std::string b = cp874::fromUtf8(seq);
    // A '?' out of the conversion for anything but a typed '?' means the character has no code
    // page 874 byte.
    if (seq != "?" && b == "?") {
      // Writing a '?' in its place would change a template without a word.
      char code[16];
      // Four hex digits at least: 0xE9 prints as U+00E9, 0x1F600 as U+1F600.
      std::snprintf(code, sizeof code, "U+%04X", codePoint(seq));
      dialogs_.stop(TH("บันทึกไม่ได้: ตัวอักษร ") + code + TH(" ในบรรทัดที่ ") + std::to_string(line) +
                        TH(" ไม่มีในรหัสอักขระ 874 (ภาษาไทย)"),
                    openTitle());
      return false;
    }
    if (seq == "\n") {
      ++line;
      if (crlf_) bytes += '\r';
    }
    bytes += b;
    i += n;
  }
  bytes += '\x1A';
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.flush();
  if (!out) {
    dialogs_.stop(TH("บันทึกแฟ้ม ") + cp874::fromUtf8(path_) + TH(" ไม่ได้"), openTitle());
    return false;
  }
  // The held text becomes what was written, without the 0x1A and with every CR removed, lone ones
  // included.
  text_ = bytes.substr(0, bytes.size() - 1);
  std::string plain;
  for (char c : text_)
    if (c != '\r') plain += c;
  text_ = plain;
  return true;
}

}  // namespace korvan
