// The sample report templates and their rows in the report code table.
#include <string>

#include "store/layouts.h"
#include "tools/admin/install_assets.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"
#include "xbase/text/cp874.h"

namespace korvan::admin {

void listSampleReports(const std::string& tableDir) {
  // Code and UTF-8 name of each sample report; the name is converted to CP874 only when written.
  static const char* const reports[][2] = {
      {"COD01", "รายชื่อลูกค้า"},
      {"DAT01", "ใบสั่งผลิตแยกตามลูกค้า พร้อมยอดรวม"},
      {"DET01", "รายการผสมคอนกรีตตามช่วงวันที่"},
      {"DET02", "ความคลาดเคลื่อนน้ำหนักชั่งตามเกณฑ์ ASTM C94"},
  };
  const store::TableLayout& l = *store::findLayout("Replist");
  auto a = xbase::WorkArea::open(xbase::findFileNoCase(tableDir + l.name + ".DBF"), l.name, true);
  // An installation without this table gets no rows and no error.
  if (!a) return;
  a->addIndex(xbase::findFileNoCase(tableDir + l.index + ".NTX"));
  const int code = a->table().fieldIndex("CODE"), name = a->table().fieldIndex("NAME");
  for (const auto& r : reports) {
    // A code already in the table is skipped, so running this again adds nothing and a plant's own
    // row with that code is kept.
    if (a->seek(r[0])) continue;
    a->append(false);
    a->table().setText(code, r[0]);
    a->table().setText(name, cp874::fromUtf8(r[1]));
    // Each new row is committed before the next seek, so the next lookup runs against the table
    // with this row in it.
    a->commit();
  }
}

}  // namespace korvan::admin
