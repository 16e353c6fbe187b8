/*
 * Lays out and writes the text report of one error. errorLogLines always emits the same section
 * headings in a fixed order: application, stack calls, system, variables, RDDs, databases, classes
 * and memory. The context's flags and callbacks decide which sections get lines. stackLines is
 * shared with the dialog, so both show the same call lines, at most 72 of them. writeErrorLog
 * replaces any earlier file, ending each line with CR LF and the file with a 0x1A byte.
 */
#include "errors/error_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "xbase/text/cp874.h"

namespace korvan {
namespace {

// Pads on the left to width w and never shortens a longer text.
std::string right(const std::string& s, std::size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }
std::string right(long long n, std::size_t w) { return right(std::to_string(n), w); }
std::string left(const std::string& s, std::size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); }
std::string logical(bool b) { return b ? ".T." : ".F."; }

void systemLines(std::vector<std::string>& out, const platform::SystemFacts& m) {
  out.push_back("   CPU type: " + m.cpuName + " " + std::to_string(m.cpuMhz) + " Mhz");
  // 1024 is added back as one whole meg even on an exact multiple: 2048 KB reports 3 megs.
  out.push_back("   Hardware memory: " + std::to_string(m.memoryKb / 1024 + 1) + " megs");
  out.push_back("");
  // The old resource heaps are gone; the share of memory still available stands for them.
  std::string pct = std::to_string(m.memoryKb > 0 ? m.availableMemoryKb * 100 / m.memoryKb : 0);
  out.push_back("   Free System resources: " + pct + " %");
  out.push_back("        GDI    resources: " + pct + " %");
  out.push_back("        User   resources: " + pct + " %");
  out.push_back("");
#if defined(__clang__)
  out.push_back(std::string("   Compiler version: Clang ") + __VERSION__);
#else
  out.push_back(std::string("   Compiler version: GCC ") + __VERSION__);
#endif
  std::string version;
  // Without an OS name, the version line keeps its label and nothing after it.
  if (!m.osName.empty())
    version = std::to_string(m.osMajor) + "." + std::to_string(m.osMinor) + ", Build " + std::to_string(m.osBuild) +
              " " + m.osName + " " + m.osRelease;
  out.push_back("   Windows version: " + version);
  out.push_back("");
}

}  // namespace

std::string thousands(long long n, std::size_t width) {
  // The digits of the magnitude are grouped and the sign is put back afterwards.
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string s;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits from it to the end.
    // "1234567" gets one before index 1 and one before index 4, giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  if (n < 0) s = "-" + s;
  return right(s, width);
}

std::vector<std::string> stackLines(const ErrorLogContext& ctx) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ctx.callStack.size() && i < 72; ++i) out.push_back("   Called from: " + ctx.callStack[i]);
  return out;
}

std::vector<std::string> errorLogLines(const ErrorRecord& rec, const ErrorLogContext& ctx) {
  std::vector<std::string> out{"Application", "==========="};
  std::error_code ec;
  // An empty path or a failed size query reports 0 bytes.
  auto size = ctx.programFile.empty() ? 0 : std::filesystem::file_size(ctx.programFile, ec);
  if (ec) size = 0;
  out.push_back("   Path and name: " + cp874::fromUtf8(ctx.programFile.string()) + " (" +
                std::to_string(sizeof(void*) * 8) + " bits)");
  out.push_back("   Size: " + thousands((long long)size, 9) + " bytes");
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(ctx.now - ctx.started).count();
  // A clock reading before the start reports zero. 3725 seconds show as 1 hours 2 mins 5 secs.
  if (secs < 0) secs = 0;
  out.push_back("   Time from start: " + std::to_string(secs / 3600) + " hours " + std::to_string(secs / 60 % 60) +
                " mins " + std::to_string(secs % 60) + " secs ");
  std::time_t t = std::chrono::system_clock::to_time_t(ctx.wallClock);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char when[64];
  // Day first, then month and a four-digit year.
  std::snprintf(when, sizeof when, "%02d/%02d/%04d, %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  out.push_back(std::string("   Error occurred at: ") + when);
  out.push_back("   Error description: " + ERRORMESSAGE(rec));
  if (rec.args) {
    out.push_back("   Args:");
    for (std::size_t i = 0; i < rec.args->size(); ++i)
      out.push_back("     [" + right((long long)i + 1, 4) + "] = " + (*rec.args)[i].type + "   " + (*rec.args)[i].value);
  }

  out.insert(out.end(), {"", "Stack Calls", "==========="});
  for (auto& l : stackLines(ctx)) out.push_back(l);

  out.insert(out.end(), {"", "System", "======"});
  if (ctx.systemFacts) systemLines(out, ctx.machine);
  if (ctx.windowTitles) {
    std::vector<std::string> titles;
    std::set<std::string> seen;
    // Repeated titles count once, in the order they were first seen.
    for (auto& t : ctx.windowTitles())
      if (seen.insert(t).second) titles.push_back(t);
    out.push_back("   Windows total applications running: " + std::to_string(titles.size()));
    for (std::size_t i = 0; i < titles.size(); ++i) out.push_back("    " + right((long long)i + 1, 3) + " " + titles[i]);
  }

  // Only the heading rows are written; no variables follow.
  out.insert(out.end(), {"", "Variables in use", "================", "   Procedure     Type   Value",
                         "   =========================="});

  out.insert(out.end(), {"", "Linked RDDs", "==========="});
  for (auto& r : ctx.rddNames) out.push_back("   " + r);

  out.insert(out.end(), {"", "DataBases in use", "================"});
  if (ctx.workAreas) {
    for (const WorkAreaReport& a : ctx.workAreas()) {
      out.push_back("");
      // The area number is right-aligned to three places, and "=> " marks the selected area.
      out.push_back(right(a.area, 3) + ": " + (a.selected ? "=> " : "   ") + left(a.alias, 15) + std::string(20, ' ') +
                    "RddName: " + a.rddName);
      out.push_back("     ==============================");
      out.push_back("     RecNo    RecCount    BOF   EOF");
      out.push_back("    " + right(a.recNo, 7) + std::string(6, ' ') + right(a.recCount, 7) + std::string(6, ' ') +
                    logical(a.bof) + "   " + logical(a.eof));
      out.push_back("");
      out.push_back("     Indexes in use" + std::string(23, ' ') + "TagName");
      // At most 15 orders are listed per area, and at most 8 relations below.
      for (std::size_t i = 0; i < a.orders.size() && i < 15; ++i)
        out.push_back(std::string(8, ' ') + (a.orders[i].controlling ? "=> " : "   ") + left(a.orders[i].key, 35) +
                      a.orders[i].name);
      out.push_back("");
      out.push_back("     Relations in use");
      for (std::size_t i = 0; i < a.relations.size() && i < 8; ++i)
        out.push_back(std::string(8, ' ') + right((long long)i + 1, 10) + ": TO " + a.relations[i].expression +
                      " INTO " + a.relations[i].target);
    }
  }

  out.insert(out.end(), {"", "Classes in use:", "==============="});

  out.insert(out.end(), {"", "Memory Analysis", "==============="});
  if (ctx.systemFacts) {
    long long rss = ctx.machine.residentBytes;
    long long peak = ctx.machine.peakResidentBytes;
    out.push_back("");
    out.push_back("   Dynamic memory consume:");
    out.push_back("      Actual  Value: " + right(rss, 10) + " bytes");
    out.push_back("      Highest Value: " + right(peak, 10) + " bytes");
  }
  return out;
}

bool writeErrorLog(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  // Binary mode writes "\r\n" unchanged, and trunc drops any earlier report.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  for (const auto& l : lines) out << l << "\r\n";
  // The 0x1A byte follows the last line's CR LF.
  out << '\x1A';
  out.close();
  // False when the file could not be opened or a write failed; handle() ignores the result.
  return bool(out);
}

}  // namespace korvan
