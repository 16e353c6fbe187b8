#include "app/setting_vars.h"

#include <algorithm>
#include <string>

#include "app/settings_table.h"
#include "xbase/error.h"

namespace korvan {
namespace {

// Decimals of the number's text form: those it carries, at most 6.
int shownDecimals(double value, int carried) {
  const std::string text = formatNumber(value, carried);
  const auto point = text.find('.');
  return point == std::string::npos ? 0 : std::min(int(text.size() - point - 1), 6);
}

// A number setting read and assigned by name. An assigned number goes
// through the same clamp as the configuration file's value (VACTIVE := 0
// gives 100) and is saved with its decimals; a value of another type is the
// argument error any typed binding raises.
void bindNumber(xbase::Memvars::Scope& b, const SettingDef& d, Settings& s) {
  const SettingDef* def = &d;
  b.bindAccessor(
      d.global,
      [def, &s] {
        auto it = s.decimals.find(def->global);
        const double x = def->number(s);
        return xbase::Value::number(x, shownDecimals(x, it == s.decimals.end() ? 0 : it->second));
      },
      [def, &s](const xbase::Value& v) {
        if (v.isNumeric()) {
          setNumber(*def, s, v.num(), v.decimals());
        } else {
          ErrorRecord rec;
          rec.genCode = 1;  // argument error, as for any typed binding
          rec.subsystem = "BASE";
          rec.subCode = 1003;
          rec.description =
              std::string("Cannot assign a value of type ") + v.typeLetter() + " to " + def->global + " (type N)";
          rec.operation = def->global;
          throw Error(std::move(rec));
        }
      });
}

}  // namespace

void bindSettings(xbase::Memvars::Scope& b, Settings& s, Runtime& rt) {
  for (const SettingDef& d : settingTable()) {
    if (d.global.empty()) continue;
    if (d.isNumber())
      bindNumber(b, d, s);
    else
      b.bindRef(d.global, d.text(s));
  }

  b.bindRef("VARFILE", rt.VARFILE);
  b.bindRef("CCOMMSTAT", rt.CCOMMSTAT);
  b.bindRef("COUT", rt.COUT);
  b.bindRef("CINP", rt.CINP);
  b.bindArrayRef("CIND", rt.CIND);
  b.bindArrayRef("NWEIGHT", rt.NWEIGHT);
  b.bindArrayRef("AGWEIGHT", rt.AGWEIGHT);
  b.bindRef("CUSER", rt.CUSER);
  b.bindRef("CTRUSTEE", rt.CTRUSTEE);
}

}  // namespace korvan
