#pragma once
// The layout of every table the application uses, in one place. Widths the
// application never fixes itself are chosen here for new installations; a
// plant's existing tables may have other widths, and every rule reads the
// widths from the files it opens.
#include <string>
#include <vector>

#include "xbase/db/dbf.h"

namespace korvan::store {

enum class Dir { Table, Exe, Work };  // CDRV1, CDRV2, CDRV4

struct TableLayout {
  const char* name;      // table (file) name and default alias
  Dir dir;
  const char* index;     // index file name, empty for work tables
  const char* keyExpr;
  std::vector<xbase::FieldDef> fields;
};

// Widths chosen for new installations.
constexpr int kCodeWidth = 20;     // codes typed in the code pickers
constexpr int kUserCodeWidth = 10; // a login enters up to 10 characters
constexpr int kNameWidth = 60;
constexpr int kIndentWidth = 15;
constexpr int kLinkWidth = 20;

// Company, Formula, Subcon, TruckDt, Employee, Replist, Consec, Data, Detail.
const std::vector<TableLayout>& tableLayouts();
const TableLayout* findLayout(const std::string& name);  // case-insensitive
// The per-user work tables: one character field "Code".
std::vector<xbase::FieldDef> workTableLayout(int width);  // 200 or 250

// Creates every missing table of a new installation with its index (and the
// counter's single record, next number 1). tableDir / exeDir are mapped paths
// ending with '/'. Existing tables are left alone. Returns the files created.
std::vector<std::string> createInstallation(const std::string& tableDir, const std::string& exeDir);

}  // namespace korvan::store
