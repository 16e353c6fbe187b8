#include "tools/plantsim/comm_settings.h"

#include <QSettings>
#include <QStringList>

#include "devices/protocol.h"

namespace korvan::tools {

namespace {

// QSettings splits a value with commas into a list; a configuration value is
// one text, so the list is joined back.
std::string text(QSettings& ini, const char* key, const char* fallback) {
  QVariant v = ini.value(QString::fromLatin1(key));
  if (!v.isValid()) return fallback;
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(',')).toStdString();
  return v.toString().toStdString();
}

}  // namespace

Settings loadCommSettings(const std::string& path) {
  QSettings ini(QString::fromStdString(path), QSettings::IniFormat);
  Settings s;
  s.CCPORT = text(ini, "Comm/Port", "1,9600,N,8,1");
  s.CINDIC = text(ini, "Comm/Indicator", "01234");
  s.CINDAGG = text(ini, "Comm/AggInd", "1234");
  s.CMODEL = text(ini, "Comm/Model", "QZ77");
  s.commDevice = text(ini, "Comm/Device", "");
  s.VRETRY = std::max(1.0, devices::leadingNumber(text(ini, "Process/Retry", "1")));
  s.VWAIT = std::max(0.1, devices::leadingNumber(text(ini, "Process/Wait", "0.5")));
  s.VMIXTYPE = text(ini, "Set/MixType", "11111");
  return s;
}

}  // namespace korvan::tools
