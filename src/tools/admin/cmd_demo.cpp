// korvan-admin demo DIR: a demo installation in DIR. A configuration whose
// port is a plant simulator's link inside DIR, the tables of a new
// installation with a few customers, formulas, delivery sites, trucks, one
// employee and unmixed orders whose targets are computed as saving an order
// computes them, and the document counter past those orders. Then
//   korvan-plantsim --config DIR/korvan.ini --link DIR/plant-link
//   korvan-admin run DIR/korvan.ini 000001
// runs the first order.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/helpers.h"
#include "app/rights.h"
#include "platform/env.h"
#include "platform/ini_file.h"
#include "store/layouts.h"
#include "tools/admin/commands.h"
#include "tools/admin/install_assets.h"
#include "users/users.h"
#include "xbase/db/by_name.h"
#include "xbase/db/workarea.h"
#include "xbase/error.h"
#include "xbase/text/ascii.h"
#include "xbase/text/cp874.h"
#include "xbase/text/number.h"
#include "xbase/text/trim.h"

namespace korvan::admin {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLinkName = "plant-link";

struct FormulaRow {
  const char* code;
  const char* name;  // UTF-8
  double agg[4], cem[4], water, add[4];
  int mixTime, price;
};

// Per cubic metre, kg; mixing time s; price baht. Every dose, the half
// batch of order 000003 included, is one its scale weighs within its
// tolerance: no second cement of a few kilograms on a scale of kilograms.
const FormulaRow kFormulas[] = {
    {"C180", "คอนกรีต 180 กก./ตร.ซม.", {820, 1040, 0, 0}, {260, 0, 0, 0}, 190, {2, 0, 0, 0}, 12, 1750},
    {"C240", "คอนกรีต 240 กก./ตร.ซม.", {780, 1020, 0, 0}, {320, 0, 0, 0}, 185, {3, 0, 0, 0}, 15, 1950},
    {"C320", "คอนกรีต 320 กก./ตร.ซม.", {720, 1000, 0, 0}, {400, 0, 0, 0}, 180, {4, 1, 0, 0}, 20, 2300},
};

struct OrderRow {
  const char* company;
  const char* formula;
  const char* site;
  const char* truck;
  double qty, price;
  const char* remark4;  // moisture of the aggregates, per cent
  const char* discount;
};

// The third order has two cements, two additives and a discount: every
// material and every amount of the printed forms shows on it.
const OrderRow kOrders[] = {
    {"CUS001", "C240", "SITE01", "TRK-01", 2.5, 1950, "3,5", ""},
    {"CUS002", "C180", "SITE02", "TRK-02", 3, 1750, "2.5,4", ""},
    {"CUS003", "C320", "SITE01", "TRK-01", 1.5, 2300, "3,4.5", "5%+50"},
};

struct Targets {
  double agg[5]{}, cem[5]{}, water = 0, add[5]{};
};

// The order's targets for quantity q as saving an order computes them: the
// formula's quantities per m3 times q; the moisture mode moves water into
// the aggregates (mode 1: per aggregate, from the numbers of remark 4) or
// takes a share of the water away (mode 2).
Targets computeTargets(const FormulaRow& f, double q, const std::string& CMOIST, const std::string& remark4) {
  Targets t;
  double moved = 0;
  for (int n = 1; n <= 4; ++n) {
    const double plain = f.agg[n - 1] * q;
    double e = 0;
    if (CMOIST.rfind("1", 0) == 0) e = std::get<double>(SPLIT(remark4, n)) * plain / 100;
    t.agg[n] = plain + e;
    moved += e;
    t.cem[n] = f.cem[n - 1] * q;
    t.add[n] = f.add[n - 1] * q;
  }
  const double water = f.water * q;
  if (CMOIST.rfind("1", 0) == 0) {
    t.water = std::max(water - moved, 0.0);
  } else if (CMOIST.rfind("2", 0) == 0) {
    t.water = std::max(water - leadingNumber(remark4) * water / 100, 0.0);
  } else {
    t.water = water;
  }
  return t;
}

// Appends rows to a table of the new installation, its index kept.
template <class Fill>
void addRows(const std::string& dir, const store::TableLayout& l, int count, Fill fill) {
  auto a = xbase::WorkArea::open(dir + l.name + ".DBF", l.name, true);
  a->addIndex(dir + l.index + ".NTX");
  a->setOrder(1);
  for (int i = 0; i < count; ++i) {
    a->append(false);
    fill(a->table(), i);
    a->commit();
  }
}

std::string configText(const std::string& dir) {
  ini::IniFile f;
  auto set = [&](const char* section, const char* key, const std::string& value) { f.set(section, key, value); };
  set("Path", "Table", dir);
  set("Path", "Exe", dir);
  set("Path", "Work", dir + "WORK/");
  set("Path", "BackUp", dir + "BACKUP/");
  set("Comm", "Port", "1,9600,N,8,1");
  set("Comm", "Indicator", "01234");
  set("Comm", "AggInd", "5678");
  set("Comm", "Model", "QZ77");
  set("Comm", "Device", dir + kLinkName);
  set("Misc", "Machine", "1");
  set("Misc", "Moisture", "1");
  set("Misc", "AutoAdj", "Y");
  // The simulator's plant as it starts without options: 100 kg/s of
  // aggregates, half of that of cement and of the water's fast feed, an
  // eighth for the slow feed, 1 kg/s for additives; water weighed in tenths
  // of a kilogram, additives in hundredths; 0.2 s of material in flight
  // after a feed stops: 20, 10, 10, 2.5 and 0.2 kg, the compensations, but
  // for the water's fast feed, which stops
  // twice its fall short, so that the slow feed weighs the last kilograms
  // instead of racing what still falls; 200 kg/s through an open outlet, 2 s
  // for the skip and every gate to travel. The times below let that plant empty
  // what it weighed: the skip dumps up to 1,950 kg of aggregates in
  // DlyAgg 12 s (a batch of the demo formulas holds at most 1,922 kg), and
  // the mixer gate (2 s to open, MixTm1 + MixTm2 + MixTm3 = 3 + 2 + 8 s open,
  // 2 s to close) lets out about 2,600 kg, a batch being at most 2,320 kg.
  const std::pair<const char*, const char*> set_[] = {
      {"MixType", "11111"}, {"MixCap", "1"},   {"FlowRate", "5"},  {"MixTm1", "3"},  {"MixTm2", "2"},
      {"MixTm3", "8"},      {"MixTm4", "10"},  {"CmpAg1", "20"},   {"CmpAg2", "20"}, {"CmpAg3", "20"},
      {"CmpAg4", "20"},     {"CmpCm1", "10"},  {"CmpCm2", "10"},   {"CmpWt1", "20"}, {"CmpWt2", "2.5"},
      {"CmpAd1", "0.2"},    {"CmpAd2", "0.2"},   {"MinAgg", "20"},   {"MinCmt", "5"},  {"MinWat", "5"},
      {"MinAdd", "0.5"},    {"TimAgg", "0"},   {"TimCmt", "1"},    {"TimWat", "1"},  {"TimAdd", "1"},
      {"WstAgg", "1"},      {"WstCmt", "1"},   {"WstWat", "1"},    {"WstAdd", "1"},  {"DlyAgg", "12"},
      {"DlyCmt", "20"},     {"Flasher", "2"},
  };
  for (const auto& [k, v] : set_) set("Set", k, v);
  set("Process", "Active", "100");
  set("Process", "Retry", "2");
  set("Process", "Wait", "0.3");
  set("Process", "Water", "10");
  return f.bytes();
}

}  // namespace

int cmdDemo(const Args& argv) {
  // DIR and the demo user's password: there is no built-in one.
  Args args;
  std::string password;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "--password" && i + 1 < argv.size()) {
      password = argv[++i];
    } else if (argv[i].rfind("--password=", 0) == 0) {
      password = argv[i].substr(11);
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() != 1 || password.empty()) {
    std::fprintf(stderr, "usage: korvan-admin demo DIR --password PW   (PW: 1 to 6 characters, for this demo only)\n");
    return 2;
  }
  if (password.size() > users::kPasswordWidth || trimmed(password).empty()) {
    std::fprintf(stderr, "korvan-admin demo: the password must be 1 to 6 characters\n");
    return 2;
  }
  std::error_code ec;
  fs::create_directories(args[0], ec);
  const fs::path root = fs::absolute(args[0], ec).lexically_normal();
  if (ec || !fs::is_directory(root)) {
    std::fprintf(stderr, "korvan-admin demo: cannot make the directory %s\n", args[0].c_str());
    return 1;
  }
  const fs::path ini = root / "korvan.ini";
  if (fs::exists(ini)) {
    std::fprintf(stderr, "korvan-admin demo: %s exists; an installation is never overwritten\n", ini.c_str());
    return 1;
  }
  std::string dir = root.string();
  if (dir.back() != '/') dir += '/';
  for (const char* table : {"Data.DBF", "Detail.DBF", "Formula.DBF", "Company.DBF"}) {
    if (fs::exists(dir + table)) {
      std::fprintf(stderr, "korvan-admin demo: %s%s exists; an installation is never overwritten\n", dir.c_str(),
                   table);
      return 1;
    }
  }
  {
    // Failures reach the error handler at the tool's main.
    fs::create_directories(root / "WORK");
    fs::create_directories(root / "BACKUP");
    const std::string cfgDir = cp874::fromUtf8(dir);
    const std::string text = configText(cfgDir);
    ini::save(ini, ini::IniFile::parse(text));
    Settings s;
    readSettings(cp874::fromUtf8(ini.string()), s);
    store::createInstallation(dir, dir);
    installAssets(dir);
    listSampleReports(dir);

    const char* customers[][2] = {{"CUS001", "บริษัท ก่อสร้างรุ่งเรือง จำกัด"},
                                  {"CUS002", "ห้างหุ้นส่วน ศิลาทอง"},
                                  {"CUS003", "องค์การบริหารส่วนตำบลบ้านใหม่"}};
    addRows(dir, *store::findLayout("Company"), 3, [&](xbase::Table& t, int i) {
      xbase::setFieldText(t, "CODE", customers[i][0]);
      xbase::setFieldText(t, "NAME", cp874::fromUtf8(customers[i][1]));
      xbase::setFieldText(t, "ADDR1", cp874::fromUtf8("99 หมู่ 1 ถนนสายหลัก"));
    });
    addRows(dir, *store::findLayout("Formula"), 3, [&](xbase::Table& t, int i) {
      const FormulaRow& f = kFormulas[i];
      xbase::setFieldText(t, "CODE", f.code);
      xbase::setFieldText(t, "NAME", cp874::fromUtf8(f.name));
      const char* aggs[] = {"AGG1", "AGG2", "AGG3", "AGG4"};
      const char* cems[] = {"CEMENT1", "CEMENT2", "CEMENT3", "CEMENT4"};
      const char* adds[] = {"ADDIT1", "ADDIT2", "ADDIT3", "ADDIT4"};
      for (int n = 0; n < 4; ++n) {
        xbase::setFieldNumber(t, aggs[n], f.agg[n]);
        xbase::setFieldNumber(t, cems[n], f.cem[n]);
        xbase::setFieldNumber(t, adds[n], f.add[n]);
      }
      xbase::setFieldNumber(t, "WATER1", f.water);
      xbase::setFieldNumber(t, "MIX_TIME", f.mixTime);
      xbase::setFieldNumber(t, "PRICE", f.price);
    });
    const char* sites[][2] = {{"SITE01", "หมู่บ้านสวนสวย โครงการ 2"}, {"SITE02", "โรงเรียนบ้านใหม่"}};
    addRows(dir, *store::findLayout("Subcon"), 2, [&](xbase::Table& t, int i) {
      xbase::setFieldText(t, "CODE", sites[i][0]);
      xbase::setFieldText(t, "NAME", cp874::fromUtf8(sites[i][1]));
    });
    const char* trucks[][3] = {{"TRK-01", "รถโม่ 1", "สมชาย ใจดี"}, {"TRK-02", "รถโม่ 2", "สมศักดิ์ มั่นคง"}};
    addRows(dir, *store::findLayout("TruckDt"), 2, [&](xbase::Table& t, int i) {
      xbase::setFieldText(t, "CODE", trucks[i][0]);
      xbase::setFieldText(t, "NAME", cp874::fromUtf8(trucks[i][1]));
      xbase::setFieldText(t, "DRIVER", cp874::fromUtf8(trucks[i][2]));
      xbase::setFieldNumber(t, "WEIGHT", 12000);
    });
    users::addUser(dir, "ADMIN", cp874::fromUtf8("ผู้ดูแลระบบ"), cp874::fromUtf8(password), std::string(20, '6'));

    // Orders of today, numbered by the counter as saving takes numbers.
    std::time_t now = std::chrono::system_clock::to_time_t(platform::defaultEnv().wallNow());
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const int count = static_cast<int>(std::size(kOrders));
    addRows(dir, *store::findLayout("Data"), count, [&](xbase::Table& t, int i) {
      const OrderRow& o = kOrders[i];
      const FormulaRow* f = nullptr;
      for (const FormulaRow& r : kFormulas)
        if (std::string(r.code) == o.formula) f = &r;
      // A minute apart and none later than now, so an order entered next
      // gets a later key; the first minutes of a day still keep them apart.
      const int at = std::max(seconds, (count - 1) * 60) - (count - 1 - i) * 60;
      xbase::setFieldText(t, "DOC_NO", ZERO(i + 1, 6));
      t.setDate(t.fieldIndex("DOC_DATE"), date);
      xbase::setFieldText(t, "DOC_TIME", SEC2TIME(at));
      xbase::setFieldText(t, "TRUCK", o.truck);
      xbase::setFieldText(t, "COMPANY", o.company);
      xbase::setFieldText(t, "PRODUCT", o.formula);
      xbase::setFieldText(t, "REMARK1", o.site);
      xbase::setFieldText(t, "REMARK4", o.remark4);
      xbase::setFieldNumber(t, "QTY", o.qty);
      xbase::setFieldNumber(t, "PRICE", o.price);
      xbase::setFieldNumber(t, "VAT_R", 7);
      xbase::setFieldText(t, "DISC", o.discount);
      xbase::setFieldText(t, "STAFF", "ADMIN");
      // The order key: date, seconds since midnight, hundredths.
      xbase::setFieldText(t, "INDENT", std::string(date) + ZERO(at, 5) + "00");
      const Targets g = computeTargets(*f, o.qty, s.CMOIST, o.remark4);
      const char* fields[][4] = {{"AGG_1F", "AGG_2F", "AGG_3F", "AGG_4F"},
                                 {"CEM_1F", "CEM_2F", "CEM_3F", "CEM_4F"},
                                 {"ADD_1F", "ADD_2F", "ADD_3F", "ADD_4F"}};
      for (int n = 1; n <= 4; ++n) {
        xbase::setFieldNumber(t, fields[0][n - 1], g.agg[n]);
        xbase::setFieldNumber(t, fields[1][n - 1], g.cem[n]);
        xbase::setFieldNumber(t, fields[2][n - 1], g.add[n]);
      }
      xbase::setFieldNumber(t, "WAT_1F", g.water);
    });
    {
      auto c = xbase::WorkArea::open(dir + "Consec.DBF", "Consec", true);
      c->goTop();
      c->table().setNumber(c->table().fieldIndex("CSNO"), count + 1);
      c->commit();
    }
    std::printf("demo installation in %s (user ADMIN with the password given)\n", dir.c_str());
    std::printf("  korvan-plantsim --config %skorvan.ini --link %s%s\n", dir.c_str(), dir.c_str(), kLinkName);
    std::printf("  korvan-admin run %skorvan.ini 000001\n", dir.c_str());
    return 0;
  }
}

}  // namespace korvan::admin
