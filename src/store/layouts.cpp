/*
 * Describes every table that the program creates: the code tables and Consec in the table
 * directory, and the order and batch tables beside the executable, each with its fields, index
 * file name and key expression. build runs once, on the first call of tableLayouts, and the other
 * functions read that list. createInstallation creates each missing table together with its index,
 * and skips tables that already exist.
 */
#include "store/layouts.h"

#include <strings.h>

#include "store/materials.h"
#include "xbase/db/path.h"
#include "xbase/db/workarea.h"

namespace korvan::store {

using xbase::FieldDef;

namespace {

// Short helpers for character, numeric and date fields; a date field is always 8 wide.
FieldDef C(const char* n, int w) { return {n, 'C', w, 0}; }
FieldDef N(const char* n, int w, int d = 0) { return {n, 'N', w, d}; }
FieldDef D(const char* n) { return {n, 'D', 8, 0}; }

// The weight fields of an order or a batch, with a suffix (F target, A actual).
void weights(std::vector<FieldDef>& f, const char* suffix, int w, int d) {
  // One numeric field per entry of kMaterials, named with the suffix added, so the material list
  // decides how many weight fields a table gets.
  for (const char* n : kMaterials) f.push_back({std::string(n) + suffix, 'N', w, d});
}

std::vector<TableLayout> build() {
  std::vector<TableLayout> t;
  t.push_back({"Company", Dir::Table, "Company", "code",
               {C("CODE", kCodeWidth), C("NAME", kNameWidth), C("ADDR1", kNameWidth), C("ADDR2", kNameWidth),
                C("ADDR3", kNameWidth), C("REMARK1", kNameWidth), C("REMARK2", kNameWidth),
                C("REMARK3", kNameWidth)}});
  {
    std::vector<FieldDef> f{C("CODE", kCodeWidth), C("NAME", kNameWidth)};
    // All fifteen formula quantities are whole numbers 4 digits wide.
    for (const char* n : {"AGG1", "AGG2", "AGG3", "AGG4", "CEMENT1", "CEMENT2", "CEMENT3", "CEMENT4", "WATER1",
                          "ADDIT1", "ADDIT2", "ADDIT3", "ADDIT4", "MIX_TIME", "PRICE"})
      f.push_back(N(n, 4));
    f.push_back(C("REMARKS", kNameWidth));
    t.push_back({"Formula", Dir::Table, "Formula", "code", f});
  }
  t.push_back({"Subcon", Dir::Table, "Subcon", "code",
               {C("CODE", kCodeWidth), C("NAME", kNameWidth), C("REMARKS", kNameWidth)}});
  t.push_back({"TruckDt", Dir::Table, "TruckDt", "code",
               {C("CODE", kCodeWidth), C("NAME", kNameWidth), C("DRIVER", 40), N("WEIGHT", 5),
                C("REMARKS", kNameWidth)}});
  t.push_back({"Employee", Dir::Table, "Employee", "code",
               {C("CODE", kUserCodeWidth), C("NAME", 40), C("PASS_W", 6), C("TRUSTEE", 20)}});
  t.push_back({"Replist", Dir::Table, "Replist", "code", {C("CODE", kCodeWidth), C("NAME", kNameWidth)}});
  t.push_back({"Consec", Dir::Table, "Consec", "code", {C("CODE", 10), N("CSNO", 8)}});
  {
    std::vector<FieldDef> f{C("DOC_NO", 10), D("DOC_DATE"), C("DOC_TIME", 8)};
    f.push_back(C("TRUCK", kCodeWidth));
    f.push_back(C("COMPANY", kCodeWidth));
    f.push_back(C("PRODUCT", kCodeWidth));
    f.push_back(C("REMARK1", kCodeWidth));
    f.push_back(C("REMARK2", kNameWidth));
    f.push_back(C("REMARK3", kNameWidth));
    f.push_back(C("REMARK4", kNameWidth));
    f.push_back(N("QTY", 9, 2));
    f.push_back(N("PRICE", 9, 2));
    f.push_back(C("DISC", 20));
    f.push_back(N("VAT_R", 5, 2));
    // Orders hold target weights before actual ones, 10 wide with 2 decimals; Detail below has the
    // reverse order and a width of 8.
    weights(f, "F", 10, 2);
    weights(f, "A", 10, 2);
    f.push_back(N("MIXED", 2));
    f.push_back(N("PRINTED", 2));
    f.push_back(C("STAFF", kUserCodeWidth));
    f.push_back(C("INDENT", kIndentWidth));
    f.push_back(C("LINK", kLinkWidth));
    // dtos turns the date into text, so the key sorts by date, then time, then INDENT.
    t.push_back({"Data", Dir::Exe, "data", "dtos(doc_date)+doc_time+indent", f});
  }
  {
    std::vector<FieldDef> f{C("INDENT", kIndentWidth), C("BATCH", 2), C("TIME", 8), N("QTY", 6, 2)};
    weights(f, "A", 8, 2);
    weights(f, "F", 8, 2);
    f.push_back(C("LINK", kLinkWidth));
    // Keyed on INDENT then BATCH, with the same INDENT width as Data.
    t.push_back({"Detail", Dir::Exe, "detail", "indent+batch", f});
  }
  return t;
}

}  // namespace

// Built on first use; the static makes every later call return the same list.
const std::vector<TableLayout>& tableLayouts() {
  static const std::vector<TableLayout> layouts = build();
  return layouts;
}

// Compares names without regard to case, so "company" finds Company; nullptr when nothing matches.
const TableLayout* findLayout(const std::string& name) {
  for (const TableLayout& l : tableLayouts())
    if (strcasecmp(l.name, name.c_str()) == 0) return &l;
  return nullptr;
}

// A single CODE character field of the given width, as createWorkTable creates it.
std::vector<FieldDef> workTableLayout(int width) { return {{"CODE", 'C', width, 0}}; }

std::vector<std::string> createInstallation(const std::string& tableDir, const std::string& exeDir) {
  std::vector<std::string> made;
  for (const TableLayout& l : tableLayouts()) {
    std::string dir = l.dir == Dir::Exe ? exeDir : tableDir;
    // The directory and the name are joined directly, so each directory string must end with a
    // separator.
    std::string dbf = dir + l.name + ".DBF";
    // A table that already exists, in any letter case, is skipped together with its index.
    if (xbase::fileExistsNoCase(dbf)) continue;
    xbase::Table::create(dbf, l.fields);
    made.push_back(dbf);
    auto a = xbase::WorkArea::open(dbf, l.name, true);
    // Only Consec gets a starting record, with CSNO set to 1.
    if (std::string(l.name) == "Consec") {
      a->append(false);
      a->table().setNumber(a->table().fieldIndex("CSNO"), 1);
      a->commit();
    }
    std::string ntx = dir + l.index + ".NTX";
    // The index is built after the seed record, so the index includes it.
    a->createIndex(ntx, l.keyExpr);
    made.push_back(ntx);
  }
  return made;
}

}  // namespace korvan::store
