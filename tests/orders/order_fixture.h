/*
 * Sets up order tests with a fresh installation in a temporary directory and a clock the test
 * controls. Installation creates the installation files, points both data drives in Settings at
 * that directory, and seeds one Company, Subcon, TruckDt and Formula record. TestClock hands out a
 * KeyClock whose time moves only when its pause is called. addRecord and setCounter each open a
 * table, change it and commit; counter reads Consec's CSNO back.
 */
#pragma once
// A new installation in a temporary directory with a few codes and a formula,
// the settings pointing at it, and a clock the test sets.
#include <chrono>
#include <map>
#include <string>

#include "app/settings.h"
#include "orders/order_screen.h"
#include "store/layouts.h"
#include "store/table_store.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "xbase/db/workarea.h"
#include "xbase/expr/memvars.h"
#include "xbase/text/cp874.h"

namespace korvan::orders::testing {

// A wall clock standing still until the test moves it.
struct TestClock {
  std::chrono::system_clock::time_point t;
  // The time is built as local time through mktime, with tm_isdst set to -1 so the library decides
  // daylight saving.
  TestClock() {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 15;
    tm.tm_hour = 8;
    tm.tm_isdst = -1;
    t = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  }
  KeyClock keyClock() {
    KeyClock c;
    // Both lambdas capture this, so the KeyClock must not outlive its TestClock. Each pause
    // advances the time by 10 ms.
    c.now = [this] { return t; };
    c.pause = [this] { t += std::chrono::milliseconds(10); };
    return c;
  }
};

class Installation {
 public:
  test::TempDir dir;
  // d is initialised from dir, so dir must stay declared above it.
  std::string d = dir.path().string() + "/";
  Settings settings;
  Runtime runtime;

  Installation() {
    store::createInstallation(d, d);
    settings.CDRV1 = settings.CDRV2 = d;
    settings.CMOIST = "0";
    settings.CMACHINE = "1";
    runtime.CUSER = "ADMIN";
    addRecord("Company", {{"CODE", "C1"}, {"NAME", "Customer one"}});
    addRecord("Subcon", {{"CODE", "S1"}, {"NAME", "Site one"}});
    addRecord("TruckDt", {{"CODE", "T1"}, {"NAME", "Truck"}, {"DRIVER", "Somchai"}});
    addRecord("Formula", {{"CODE", "F1"}, {"NAME", "Mix 240"}},
              {{"AGG1", 800}, {"WATER1", 180}, {"CEMENT1", 300}, {"ADDIT1", 2}, {"PRICE", 1000}});
  }

  void addRecord(const std::string& table, const std::map<std::string, std::string>& texts,
                 const std::map<std::string, double>& numbers = {}) {
    // The table is opened with its index and order 1, a blank record is appended, and text and
    // number fields are filled by name before the commit.
    auto a = xbase::WorkArea::open(d + table + ".DBF", table, true);
    a->addIndex(d + table + ".NTX");
    a->setOrder(1);
    a->append(false);
    for (const auto& [f, v] : texts) a->table().setText(a->table().fieldIndex(f), v);
    for (const auto& [f, v] : numbers) a->table().setNumber(a->table().fieldIndex(f), v);
    a->commit();
  }

  void setCounter(double n) {
    auto a = xbase::WorkArea::open(d + "Consec.DBF", "Consec", true);
    // The counter is kept in the first record of Consec.
    a->goTop();
    a->table().setNumber(a->table().fieldIndex("CSNO"), n);
    a->commit();
  }
  double counter() {
    auto a = xbase::WorkArea::open(d + "Consec.DBF", "Consec", false, true);
    a->goTop();
    return a->table().number(a->table().fieldIndex("CSNO"));
  }
};

}  // namespace korvan::orders::testing
