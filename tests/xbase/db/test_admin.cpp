// korvan-admin dump, check and reindex, run as the operator would run them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "db_test_util.h"
#include "store/layouts.h"
#include "xbase/db/ntx.h"
#include "xbase/db/workarea.h"

using namespace korvan::xbase;
using dbtest::fixture;
using json = nlohmann::json;

namespace {

struct Output {
  // The exit code, or -1 when the tool did not exit normally, as after a signal.
  int status;
  std::string out;
};

// Runs korvan-admin with `args` (quoted for the shell), started in `dir` when given.
Output admin(const std::string& args, const std::string& dir = {}) {
  // The whole command goes through the shell. "2>&1" folds error messages into out, so tests look
  // for them there.
  std::string cmd = (dir.empty() ? std::string() : "cd '" + dir + "' && ") + KORVAN_BUILD_DIR + "/korvan-admin " +
                    args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Skips the header row and parses each row's leading number; stoul stops at the first comma, so
// "3,*,C300" gives 3.
std::vector<uint32_t> recnos(const std::string& csv) {
  std::vector<uint32_t> v;
  auto ls = lines(csv);
  for (size_t i = 1; i < ls.size(); ++i) v.push_back(static_cast<uint32_t>(std::stoul(ls[i])));
  return v;
}

}  // namespace

TEST(Admin, DumpShowsEveryFixtureAsItsReadmeSays) {
  json e = json::parse(dbtest::readAll(fixture("expected.json")));
  Output plain = admin("dump " + fixture("CORNER.DBF"));
  ASSERT_EQ(plain.status, 0) << plain.out;
  auto ls = lines(plain.out);
  // The header plus one row per record. A deleted record shows "*" in the second column, as in row
  // 3.
  ASSERT_EQ(ls.size(), 13u);
  EXPECT_EQ(ls[0], "RECNO,DELETED,CODE,NAME,QTY,DDATE,OK,WIDE");
  EXPECT_EQ(ls[1], "1,,B100,สมชาย ใจดี,12.50,2024-01-31,T,short");
  EXPECT_EQ(ls[3].substr(0, 8), "3,*,C300");
  // A field holding a comma is quoted, and an empty date and a never-assigned logical both come
  // out empty.
  EXPECT_EQ(ls[8], "8,,C300,ขอนแก่นพาณิชย์,7.00,,,\"empty date, logical never assigned\"");
  for (auto& [name, ix] : e["CORNER"]["indexes"].items()) {
    Output r = admin("dump " + fixture("CORNER.DBF") + " --index " + fixture(name));
    ASSERT_EQ(r.status, 0) << r.out;
    // Each index in expected.json must give exactly its recorded record order.
    EXPECT_EQ(recnos(r.out), ix["order"].get<std::vector<uint32_t>>()) << name;
  }
  for (const char* pair : {"SHPRE", "SHAPP"}) {
    Output r = admin(std::string("dump ") + fixture(std::string(pair) + ".DBF") + " --index " +
                  fixture(std::string(pair) + ".NTX"));
    EXPECT_EQ(recnos(r.out), e["SHARED"][pair]["order"].get<std::vector<uint32_t>>());
  }
  for (const char* name : {"BIG_K.NTX", "BIG_N.NTX"}) {
    const json& ix = e["BIG"]["indexes"][name];
    Output r = admin("dump " + fixture("BIG.DBF") + " --index " + fixture(name));
    auto order = recnos(r.out);
    ASSERT_EQ(order.size(), 3000u);
    EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.begin() + 5), ix["first5"].get<std::vector<uint32_t>>());
    for (auto& [what, s] : ix["seeks"].items()) {
      // A few seeks through the tool (all of them are checked on the engine).
      if (what != "C:K0029" && what != "C:K0012 " && what != "SC:K0012 " && what != "SN:-2000")
        continue;
      // A leading 'S' asks for a soft seek. The value is everything after the first colon, so
      // "SC:K0012 " searches "K0012 " with its trailing blank kept inside the quotes.
      bool soft = what[0] == 'S';
      std::string v = what.substr(what.find(':') + 1);
      Output q = admin("dump " + fixture("BIG.DBF") + " --index " + fixture(name) + " --seek '" + v + "'" +
                    (soft ? " --soft" : ""));
      ASSERT_EQ(q.status, 0) << q.out;
      auto got = recnos(q.out);
      // An expected end of file means no rows at all; otherwise the first row is the record found.
      if (s["eof"].get<bool>()) {
        EXPECT_TRUE(got.empty()) << what;
      } else {
        ASSERT_FALSE(got.empty()) << what;
        EXPECT_EQ(got[0], s["recno"].get<uint32_t>()) << what;
      }
    }
  }
  EXPECT_NE(admin("dump /nonexistent/X.DBF").status, 0);
}

TEST(Admin, CheckFindsIndexDamageAndReindexRepairsIt) {
  dbtest::TempDir d;
  std::filesystem::create_directories(d.path / "TABLE");
  std::filesystem::create_directories(d.path / "EXE");
  korvan::store::createInstallation(d.file("TABLE/"), d.file("EXE/"));
  // The configuration gives Windows-style paths relative to its own directory, and "table" is not
  // in the case of the folder made on disk.
  dbtest::writeAll(d.file("korvan.ini"), "[Path]\r\nTable=.\\table\\\r\nExe=.\\EXE\\\r\n");
  {
    auto a = WorkArea::open(d.file("EXE/Detail.DBF"), "Detail", false);
    a->addIndex(d.file("EXE/detail.NTX"));
    for (int i = 0; i < 30; ++i) {
      a->append(false);
      a->table().setText(0, "202401010000" + std::to_string(100 + i));
      a->table().setText(1, "01");
      // i = 0, 3, ..., 27 are deleted, ten records, hence "packed 30 -> 20" after reindex.
      if (i % 3 == 0) a->deleteRecord();
      a->unlockAll();
    }
  }
  Output ok = admin("check " + d.file("korvan.ini"));
  EXPECT_EQ(ok.status, 0) << ok.out;
  {
    // A key lost by a writer that died, another with a stale key.
    auto n = Ntx::open(d.file("EXE/detail.NTX"), false, false);
    std::string k = "202401010000105";
    ASSERT_TRUE(n->remove(k + "01", 6));
    n->insert("ZZZ", 7);
  }
  Output bad = admin("check " + d.file("korvan.ini"));
  // Status 1 reports damage, and reindex then packs and rebuilds so the next check passes.
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("Detail: record 6 is missing from the index"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("Detail: record 7 appears 2 times"), std::string::npos) << bad.out;
  Output re = admin("reindex " + d.file("korvan.ini"));
  EXPECT_EQ(re.status, 0) << re.out;
  EXPECT_NE(re.out.find("Detail: packed 30 -> 20 records"), std::string::npos) << re.out;
  Output again = admin("check " + d.file("korvan.ini"));
  EXPECT_EQ(again.status, 0) << again.out;
}

TEST(Admin, EvalSeesTablesInIndexOrderTheSettingsAndTheProgramsFunctions) {
  dbtest::TempDir d;
  std::filesystem::create_directories(d.path / "inst" / "EXE");
  std::filesystem::create_directories(d.path / "inst" / "TABLE");
  korvan::store::createInstallation(d.file("inst/TABLE/"), d.file("inst/EXE/"));
  dbtest::writeAll(d.file("inst/korvan.ini"),
                   "[Data]\r\nName=Plant One\r\n[Path]\r\nTable=.\\TABLE\\\r\nExe=.\\EXE\\\r\n");
  {
    auto a = WorkArea::open(d.file("inst/EXE/Detail.DBF"), "Detail", false);
    a->addIndex(d.file("inst/EXE/detail.NTX"));
    for (const char* k : {"B00201", "A00102", "A00101"}) {
      a->append(false);
      // "B00201" splits into "B002" and "01". Index order puts "A00101", record 3, first, which
      // the first case reads.
      a->table().setText(0, std::string(k, 4));
      a->table().setText(1, std::string(k + 4, 2));
      a->table().setNumber(a->table().fieldIndex("QTY"), 1.5);
      a->unlockAll();
    }
  }
  // Tables are named from where the command starts; the configuration's own
  // directory holds the installation.
  const std::string detail = " --open D=inst/exe/detail:inst/EXE/DETAIL ";
  struct Case {
    std::string args;
    std::string out;
  } cases[] = {
      {detail + "'TRIM(INDENT) + BATCH + \"/\" + STR(RECNO(),1)'", "A00101/3"},
      {detail + "--open C=inst/TABLE/Consec.dbf 'C->CSNO + D->QTY'", "2.50"},
      {detail + "--open C=inst/TABLE/CONSEC 'EOF() .OR. DELETED() .OR. C->(EOF())'", ".F."},
      {"--config inst/korvan.ini 'CHLINE + \"|\" + CDRV2 + \"|\" + STR(VACTIVE,3)'", "Plant One|.\\EXE\\|100"},
      {"--config inst/korvan.ini" + detail + "'ZERO(D->QTY * 10, 4) + MONTHNAME(13)'", "0015"},
  };
  // Expected values: CSNO + 1.5 giving 2.50 means CSNO is 1 here. D->QTY * 10 is 15, zero-padded
  // to "0015", and MONTHNAME(13) adds nothing.
  for (const Case& c : cases) {
    Output r = admin("eval " + c.args, d.path.string());
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.out, c.out + "\n") << c.args;
  }
  // Faults: a table that is not there, a malformed --open, a missing configuration.
  struct Bad {
    std::string args;
    int status;
    std::string says;
  } bad[] = {
      {"--open D=inst/EXE/NONE '1'", 1, "NONE"},
      {"--open D '1'", 2, "ALIAS=TABLE"},
      {"--config inst/none.ini '1'", 1, "cannot read"},
      {detail + "'D->NOSUCH'", 1, "NOSUCH"},
  };
  // A malformed --open ends with status 2, the other faults with 1, and each names the thing at
  // fault.
  for (const Bad& b : bad) {
    Output r = admin("eval " + b.args, d.path.string());
    EXPECT_EQ(r.status, b.status) << b.args;
    EXPECT_NE(r.out.find(b.says), std::string::npos) << r.out;
  }
}

TEST(Admin, InitMakesAnInstallationThatChecksSoundAndKeepsWhatExists) {
  dbtest::TempDir d;
  std::string dir = d.file("plant/new");
  // The first administrator's code and password twice, as lines.
  const std::string answers = d.file("answers");
  dbtest::writeAll(answers, "boss\nPw1\nPw1\n");
  Output first = admin("init " + dir + " < " + answers);
  ASSERT_EQ(first.status, 0) << first.out;
  // The configuration, two files per table, the pictures' and the sounds'
  // folders, the administrator, nothing else said.
  EXPECT_EQ(lines(first.out).size(), 1 + 2 * korvan::store::tableLayouts().size() + 2 + 1) << first.out;
  EXPECT_NE(first.out.find("administrator BOSS"), std::string::npos) << first.out;
  std::string ini = dbtest::readAll(dir + "/korvan.ini");
  EXPECT_NE(ini.find("[Path]"), std::string::npos) << ini;
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/WORK"));
  Output check = admin("check " + dir + "/korvan.ini");
  EXPECT_EQ(check.status, 0) << check.out;
  struct Count {
    const char* table;
    uint32_t records;
  } counts[] = {{"Consec", 1}, {"Employee", 1}, {"Data", 0}};
  for (const Count& c : counts) {
    auto a = WorkArea::open(dir + "/" + c.table + ".DBF", c.table, false, true);
    ASSERT_TRUE(a) << c.table;
    EXPECT_EQ(a->recCount(), c.records) << c.table;
  }
  // Again: everything exists, nothing is made or changed.
  dbtest::writeAll(dir + "/korvan.ini", ini + "[Data]\r\nName=Kept\r\n");
  Output again = admin("init " + dir);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out, "");
  EXPECT_NE(dbtest::readAll(dir + "/korvan.ini").find("Name=Kept"), std::string::npos);
  // No directory given ends with status 2, like the malformed --open above.
  EXPECT_EQ(admin("init").status, 2);
}

namespace {

// An installation whose Detail table holds 30 records, every third deleted.
void detailInstallation(const dbtest::TempDir& d) {
  std::filesystem::create_directories(d.path / "TABLE");
  std::filesystem::create_directories(d.path / "EXE");
  korvan::store::createInstallation(d.file("TABLE/"), d.file("EXE/"));
  dbtest::writeAll(d.file("korvan.ini"), "[Path]\r\nTable=.\\table\\\r\nExe=.\\EXE\\\r\n");
  auto a = WorkArea::open(d.file("EXE/Detail.DBF"), "Detail", false);
  a->addIndex(d.file("EXE/detail.NTX"));
  for (int i = 0; i < 30; ++i) {
    a->append(false);
    a->table().setText(0, "202401010000" + std::to_string(100 + i));
    a->table().setText(1, "01");
    if (i % 3 == 0) a->deleteRecord();
    a->unlockAll();
  }
}

}  // namespace

// reindex rebuilds on the key the table's layout gives, whatever a damaged
// index says, and tries everything that can fail before it changes a file.
TEST(Admin, ReindexUsesTheLayoutsKeyAndChangesNothingWhenItCannotFinish) {
  dbtest::TempDir d;
  detailInstallation(d);
  const std::string dbf = d.file("EXE/Detail.DBF"), ntx = d.file("EXE/detail.NTX");
  for (const char* stored : {"BATCH", "indent+("}) {
    SCOPED_TRACE(stored);
    std::string s = dbtest::readAll(ntx);
    // The 256 bytes from offset 22 of the index header are where keyExpr is read back from; two
    // bad texts are written there, and the rebuild must ignore both.
    std::fill(s.begin() + 22, s.begin() + 278, '\0');
    std::copy(stored, stored + std::strlen(stored), s.begin() + 22);
    dbtest::writeAll(ntx, s);
    Output re = admin("reindex " + d.file("korvan.ini"));
    EXPECT_EQ(re.status, 0) << re.out;
    EXPECT_EQ(Ntx::open(ntx, false, true)->header().keyExpr, "indent+batch");
    Output check = admin("check " + d.file("korvan.ini"));
    EXPECT_EQ(check.status, 0) << check.out;
  }
  const std::string whole = dbtest::readAll(dbf), index = dbtest::readAll(ntx);
  // The header length is a little-endian 16-bit value at bytes 8 and 9.
  const int headerLen = static_cast<unsigned char>(whole[8]) | static_cast<unsigned char>(whole[9]) << 8;
  // 32 bytes of main header, 32 per field, then the end mark and a NUL. So 6 fields give 226
  // bytes, and (226 - 34) / 32 = 6.
  const int fields = (headerLen - 34) / 32;  // written with the NUL pad after the end mark
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    std::string says;
  } cases[] = {
      {"header length one too long",
       [&](std::string s) {
         // One byte longer fits no field count. The message offers headerLen - 1, without the pad,
         // or headerLen, with it.
         s[8] = static_cast<char>((headerLen + 1) & 0xFF);
         s[9] = static_cast<char>((headerLen + 1) >> 8);
         return s;
       },
       "Header length " + std::to_string(headerLen + 1) + " does not fit " + std::to_string(fields) +
           " fields (expected " + std::to_string(headerLen - 1) + " or " + std::to_string(headerLen) + "): ./EXE/Detail.DBF"},
      {"header length one too short: every record read a byte early",
       [&](std::string s) {
         // One byte shorter still fits the field list, but then record 1 would start a byte early.
         // The message names byte headerLen - 2, where the end mark sits, and headerLen, where the
         // first record really starts.
         s[8] = static_cast<char>((headerLen - 1) & 0xFF);
         s[9] = static_cast<char>((headerLen - 1) >> 8);
         return s;
       },
       "Header length " + std::to_string(headerLen - 1) + " does not fit the records: the field list ends at byte " +
           std::to_string(headerLen - 2) + " and record 1 starts at byte " + std::to_string(headerLen) +
           " (expected length " + std::to_string(headerLen) + "): ./EXE/Detail.DBF"},
      {"last record cut short", [](std::string s) { return s.substr(0, s.size() - 4); }, "not a whole record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = c.damage(whole);
    dbtest::writeAll(dbf, bad);
    Output re = admin("reindex " + d.file("korvan.ini"));
    EXPECT_EQ(re.status, 1) << re.out;
    EXPECT_NE(re.out.find(c.says), std::string::npos) << re.out;
    // A failed reindex leaves both files byte for byte as they were.
    EXPECT_EQ(dbtest::readAll(dbf), bad);
    EXPECT_EQ(dbtest::readAll(ntx), index);
    // check says the same, and reads no further into the table.
    Output check = admin("check " + d.file("korvan.ini"));
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.out.find("Detail: "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(c.says), std::string::npos) << check.out;
    // check must stop at the header fault and never report the table as sound.
    EXPECT_EQ(check.out.find("Detail: 30 records, index sound"), std::string::npos) << check.out;
  }
}

// A FIFO named like a table is refused at once by dump and check.
TEST(Admin, DumpAndCheckRefuseAFifoNamedLikeATable) {
  dbtest::TempDir d;
  detailInstallation(d);
  const std::string dbf = d.file("EXE/Detail.DBF");
  std::filesystem::remove(dbf);
  // Opening a FIFO for reading blocks until a writer appears, so a tool that opened it would hang
  // this test rather than fail.
  ASSERT_EQ(mkfifo(dbf.c_str(), 0600), 0);
  Output dump = admin("dump " + dbf, d.path.string());
  EXPECT_EQ(dump.status, 1) << dump.out;
  EXPECT_NE(dump.out.find("Not a regular file"), std::string::npos) << dump.out;
  Output check = admin("check " + d.file("korvan.ini"));
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_NE(check.out.find("Detail: Error DBFNTX/1001  Not a regular file"), std::string::npos) << check.out;
}

TEST(Admin, InitRefusesAnAdministratorWithoutMatchingPasswords) {
  dbtest::TempDir d;
  struct Case {
    const char* input;
    const char* says;
  } cases[] = {
      {"boss\nPw1\nPw2\n", "the two passwords differ"},
      {"boss\n", "no first administrator given"},
      {"boss\n\n\n", "1 to 6 characters"},
      {"boss\nsevenxx\nsevenxx\n", "1 to 6 characters"},
      {"\nPw1\nPw1\n", "the code must be"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own directory, so one refusal cannot leave files behind for the next.
    std::string dir = d.file("plant" + std::to_string(n++));
    const std::string answers = dir + ".answers";
    dbtest::writeAll(answers, c.input);
    Output r = admin("init " + dir + " < " + answers);
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    auto a = WorkArea::open(dir + "/Employee.DBF", "Employee", false, true);
    ASSERT_TRUE(a);
    // init still creates the tables when it refuses the administrator, but Employee stays empty.
    EXPECT_EQ(a->recCount(), 0u) << "no user without a confirmed password";
  }
}
