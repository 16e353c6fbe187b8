/*
 * Sets up a small installation inside a temporary directory: table, data and work subdirectories,
 * an empty korvan.ini read into the settings, and the installation's tables created. The settings
 * are bound as memory variables and the helper functions are registered as the program does. Tests
 * then write templates and append orders, batches and code records through work areas in ws. Every
 * append commits and unlocks before returning. env hands all of this to the print jobs.
 */
#pragma once
// A small installation in a temporary directory for the print jobs: tables
// as init creates them, templates written by the test, orders and batches
// appended directly, the settings and helpers bound as the program binds them.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/helper_functions.h"
#include "app/setting_vars.h"
#include "print/print_job.h"
#include "store/layouts.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "xbase/db/by_name.h"
#include "xbase/db/workarea.h"
#include "xbase/expr/memvars.h"

namespace korvan::test {

struct PrintPlant {
  // Members are built in declaration order, so scope gets vars and env gets s, rt, ws, vars, fns
  // and dialogs only after each exists; moving env or scope above them would pass unbuilt objects.
  PrintPlant() : scope(vars), fns(&xbase::FunctionRegistry::global()), env{s, rt, ws, vars, &fns, dialogs, 0, {}} {
    for (const char* d : {"table", "data", "work"}) std::filesystem::create_directories(dir / d);
    std::ofstream(dir / "korvan.ini").close();
    readSettings((dir / "korvan.ini").string(), s);
    // The drive paths are set after readSettings, so they replace whatever it read; each ends in a
    // slash.
    s.CDRV1 = (dir / "table").string() + "/";
    s.CDRV2 = (dir / "data").string() + "/";
    s.CDRV4 = (dir / "work").string() + "/";
    // Needs CDRV1 and CDRV2 already pointing into the temporary directory.
    store::createInstallation(s.CDRV1, s.CDRV2);
    rt.CUSER = "TESTER";
    bindSettings(scope, s, rt);
    registerHelperFunctions(fns, dialogs);
  }

  void writeTemplate(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(dir / "table" / name, std::ios::binary);
    for (const std::string& l : lines) out << l << "\r\n";
  }

  xbase::WorkArea* open(const std::string& table, const std::string& alias, const std::string& dirName,
                        const std::string& index) {
    xbase::selectFreeArea(ws);
    xbase::WorkArea* a = ws.open((dir / dirName / (table + ".DBF")).string(), alias, false);
    a->addIndex((dir / dirName / (index + ".NTX")).string());
    return a;
  }
  void openOrderTables() {
    // A table is opened only when its alias is not yet in use, so repeated calls reuse the open
    // area.
    if (!ws.find("Detail")) open("Detail", "Detail", "data", "detail");
    if (!ws.find("Data")) open("Data", "Data", "data", "data");
  }

  // Appends an order (the Data table open as "Data").
  void addOrder(const std::string& docNo, const std::string& indent, const std::string& company,
                const std::string& date, double qty, double printed = 0, const std::string& product = "F1") {
    openOrderTables();
    xbase::WorkArea* a = ws.find("Data");
    // Each record is appended, filled, committed and unlocked within one call, so a later open or
    // read sees it whole.
    a->append(true);
    xbase::Table& t = a->table();
    t.setText(t.fieldIndex("DOC_NO"), docNo);
    t.setText(t.fieldIndex("DOC_DATE"), date);
    t.setText(t.fieldIndex("DOC_TIME"), "08:00:00");
    t.setText(t.fieldIndex("INDENT"), indent);
    t.setText(t.fieldIndex("COMPANY"), company);
    t.setText(t.fieldIndex("PRODUCT"), product);
    t.setText(t.fieldIndex("REMARK1"), "S1");
    t.setText(t.fieldIndex("STAFF"), "E1");
    t.setNumber(t.fieldIndex("QTY"), qty);
    t.setNumber(t.fieldIndex("PRINTED"), printed);
    a->commit();
    a->unlockAll();
  }
  void addBatch(const std::string& indent, int batch, double cement, bool deleted = false) {
    openOrderTables();
    xbase::WorkArea* a = ws.find("Detail");
    a->append(true);
    xbase::Table& t = a->table();
    t.setText(t.fieldIndex("INDENT"), indent);
    // Only the last two digits are stored: batch 7 gives "07", batch 123 gives 23 and so "23".
    const int n = batch % 100;
    const std::string b{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
    t.setText(t.fieldIndex("BATCH"), b);
    t.setNumber(t.fieldIndex("CEM_1A"), cement);
    t.setNumber(t.fieldIndex("QTY"), 1);
    // Marked deleted before the commit, so it is saved as a deleted record.
    if (deleted) a->deleteRecord();
    a->commit();
    a->unlockAll();
  }
  // A code-table record (Company, Formula, Subcon, Employee, ...).
  void addCode(const std::string& table, const std::string& code, const std::string& name) {
    xbase::WorkArea* a = ws.find(table);
    // A code table is opened on first use, under its own name as alias and index name.
    if (!a) a = open(table, table, "table", table);
    a->append(true);
    a->table().setText(a->table().fieldIndex("CODE"), code);
    a->table().setText(a->table().fieldIndex("NAME"), name);
    a->commit();
    a->unlockAll();
  }
  // Positions Data on the order with that key.
  void selectOrder(const std::string& indent) {
    openOrderTables();
    xbase::WorkArea* a = ws.find("Data");
    // Stops at the first record whose INDENT starts with the key, so "A1" also matches "A12"; with
    // no match Data is left at end of file.
    for (a->goTop(); !a->eof(); a->skip())
      if (a->table().text(a->table().fieldIndex("INDENT")).rfind(indent, 0) == 0) break;
    ws.select("Data");
  }
  double printedCount() {
    xbase::WorkArea* a = ws.find("Data");
    // The record is refreshed before PRINTED is read, so a count written since the last read is
    // seen.
    a->refresh();
    return a->table().number(a->table().fieldIndex("PRINTED"));
  }

  TempDir dir;
  Settings s;
  Runtime rt;
  xbase::Workspace ws;
  xbase::Memvars vars;
  xbase::Memvars::Scope scope;
  xbase::FunctionRegistry fns;
  ScriptedDialogs dialogs;
  print::PrintEnv env;
};

}  // namespace korvan::test
