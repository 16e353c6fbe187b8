// korvan-admin dump: a table as CSV (UTF-8), in record or index order.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "errors/error_handler.h"
#include "platform/strings.h"
#include "store/open_tables_report.h"
#include "tools/admin/commands.h"
#include "xbase/db/workarea.h"
#include "xbase/error.h"
#include "xbase/text/cp874.h"

using namespace korvan;
using namespace korvan::xbase;

namespace {

// Values with a comma, quote or line break are wrapped in quotes, each inner quote doubled: a"b,c
// becomes "a""b,c"; any other value passes unchanged.
std::string csv(const std::string& utf8) {
  if (utf8.find_first_of(",\"\n\r") == std::string::npos) return utf8;
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Fields are padded with spaces.
std::string value(const Table& t, int f) {
  // Numbers lose their leading padding; dates stored as eight digits come out as year-month-day
  // with hyphens, and a blank date as empty; logicals give T, F or empty when unset; memo text is
  // only trimmed; the rest is converted from code page 874 to UTF-8.
  const Field& fd = t.field(f);
  std::string raw = t.text(f);
  switch (fd.type) {
    case 'N': return std::string(trimLeft(raw));
    case 'D':
      if (rtrimmed(raw).empty()) return {};
      return raw.substr(0, 4) + "-" + raw.substr(4, 2) + "-" + raw.substr(6, 2);
    case 'L': return t.logicalSet(f) ? (t.logical(f) ? "T" : "F") : "";
    case 'M': return trimmed(raw);
    default: return cp874::toUtf8(rtrimmed(raw));
  }
}

}  // namespace

int korvan::admin::cmdDump(const Args& args) {
  std::string table, index, seekKey;
  bool seek = false, soft = false;
  // The first argument not starting with "--" is the table; a second one, or an unknown option,
  // ends with exit code 2.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--index" && i + 1 < args.size()) index = args[++i];
    else if (args[i] == "--seek" && i + 1 < args.size()) seekKey = args[++i], seek = true;
    else if (args[i] == "--soft") soft = true;
    else if (table.empty() && args[i].rfind("--", 0) != 0) table = args[i];
    else {
      std::fprintf(stderr, "dump: unexpected argument '%s'\n", args[i].c_str());
      return 2;
    }
  }
  // Seeking needs an index because the key is looked up in the first index order.
  if (table.empty() || (seek && index.empty())) {
    std::fprintf(stderr, "usage: korvan-admin dump TABLE.dbf [--index INDEX.ntx] [--seek KEY] [--soft]\n");
    return 2;
  }
  std::unique_ptr<WorkArea> a;
  // An error goes to the handler while the table is open, so that Error.log
  // shows it.
  store::OpenTablesInErrorLog reported([&a] {
    // Until the table opens, the report lists no work area.
    return a ? std::vector<WorkAreaReport>{store::describeWorkArea(*a, 1, true)} : std::vector<WorkAreaReport>{};
  });
  return guarded([&]() -> int {
    // A null work area is reported as the table being held exclusively, with exit code 1.
    a = WorkArea::open(table, "DUMP", false, true);
    if (!a) {
      std::fprintf(stderr, "dump: %s is held exclusively by another program\n", table.c_str());
      return 1;
    }
    if (!index.empty()) a->addIndex(index);
    Table& t = a->table();
    std::string line = "RECNO,DELETED";
    for (int f = 0; f < t.fieldCount(); ++f) line += "," + csv(t.field(f).name);
    std::printf("%s\n", line.c_str());
    if (seek) {
      // A numeric index key is sought as a number; any other key is converted to code page 874 and
      // cut to the index's key width; soft is passed through unchanged.
      const NtxHeader& h = a->index(1).ntx->header();
      bool numeric = a->index(1).key && a->index(1).key->type() == 'N';
      if (numeric) a->seekNumber(std::stod(seekKey), soft);
      else a->seek(cp874::fromUtf8(seekKey).substr(0, h.keySize), soft);
    } else {
      a->goTop();
    }
    // Rows follow the active order from the seek position or the top, so a seek lists that record
    // and every one after it, not only matching keys.
    for (; !a->eof(); a->skip()) {
      // Deleted records are still listed, marked with an asterisk.
      line = std::to_string(a->recno()) + "," + (t.deleted() ? "*" : "");
      for (int f = 0; f < t.fieldCount(); ++f) line += "," + csv(value(t, f));
      std::printf("%s\n", line.c_str());
    }
    return 0;
  }, 1);
}
