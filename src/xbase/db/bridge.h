#pragma once
// Where the table engine meets the expression language:
//  - index keys and FOR conditions are expressions of the language, compiled
//    once per index and evaluated per record against the table's buffer
//    (ExprKeyCompiler, the engine's key compiler);
//  - the work areas of a Workspace are the language's FieldSource, so that
//    texts read fields of the selected area, ALIAS->FIELD of any open area,
//    and EOF() BOF() FOUND() DELETED() RECNO() RECCOUNT() of the selected one.
//
//   Workspace ws;  ... open tables ...
//   WorkspaceFields fields(ws);
//   Context ctx;
//   ctx.fields = &fields;
//   Value v = evaluate("ORDERS->INDENT + DTOS(DOC_DATE)", ctx);
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xbase/db/key.h"
#include "xbase/db/workarea.h"
#include "xbase/expr/fields.h"
#include "xbase/expr/value.h"

namespace korvan::xbase {

// A field of the table's current buffer as a value of the language: C the
// padded bytes, N with the field's width and decimals, D a day number (0 for
// a blank or invalid date), L, and M (a memo's block number) as its text.
void readField(const Table& table, int field, Value& out);
// The blank value of a field (what a record past the end reads).
void blankField(const Field& field, Value& out);

// Compiles key and FOR texts with the expression language. A key's type and
// width come from evaluating it on a blank record of the table, as the index
// file records them; a FOR condition must give a logical.
class ExprKeyCompiler : public KeyCompiler {
 public:
  std::unique_ptr<KeyFunction> compileKey(const std::string& text, const Table& table) override;
  std::unique_ptr<Condition> compileCondition(const std::string& text, const Table& table) override;
};

ExprKeyCompiler& exprKeyCompiler();

// A Workspace as the expression language's FieldSource. Areas are the
// workspace's area numbers (1-based).
class WorkspaceFields : public FieldSource {
 public:
  explicit WorkspaceFields(Workspace& ws) : ws_(ws) {}

  Resolve resolve(std::string_view alias, std::string_view name, FieldRef& out) override;
  void read(const FieldRef& ref, Value& out) override;
  std::uint64_t layoutVersion() const override { return ws_.layoutVersion(); }
  int currentArea() const override { return ws_.current() ? ws_.selectedArea() : -1; }
  bool flag(Flag f) override;
  long count(Count c) override;
  int selectArea(std::string_view alias) override;
  void restoreArea(int previous) override;

 private:
  Workspace& ws_;
};

}  // namespace korvan::xbase
