// The layout engine on a recording painter: what each kind of template line
// draws where, and what it does to the job state.
#include <gtest/gtest.h>

#include "print/layout_engine.h"
#include "print/recording_painter.h"
#include "xbase/error.h"
#include "xbase/expr/expr.h"

namespace korvan::print {
namespace {

using test::RecordingPainter;
using test::tline;

// Builds a LayoutEngine over the given template lines with a recording painter, binds its job
// state into a memvar scope so that expressions can read NLINE, CSUB, CTOT and the rest, and sets
// metrics for 60 lines and 5 foot lines.
struct Engine {
  explicit Engine(const std::vector<std::string>& lines) : scope(vars) {
    xbase::Context ctx;
    ctx.memvars = &vars;
    // The 30 agrees with the sum slots in SumsAddToTheirSlotOnly: slot 30 takes values there,
    // while slot 31 takes none.
    engine = std::make_unique<LayoutEngine>(lines, painter, ctx, 30);
    engine->bind(scope);
    PageMetrics m = pageMetrics(painter, "60", "5", 0);
    engine->setMetrics(m);
  }
  // Evaluates an expression in the engine's own context, so it sees the sums, stored names and
  // NLINE that the template lines changed.
  double num(const std::string& expr) { return xbase::evaluate(expr, engine->context()).num(); }
  // Members are built in declaration order and torn down in reverse. So scope binds a vars that
  // already exists, and the engine goes before the painter and memvars it was built with.
  xbase::Memvars vars;
  xbase::Memvars::Scope scope;
  RecordingPainter painter;
  std::unique_ptr<LayoutEngine> engine;
};

TEST(LayoutEngine, PitchLeavesRoomForTheFootLines) {
  Engine e({});
  // The 60 lines and the 5 foot lines share the recording painter's 1300 units: 1300 / 65 = 20 a
  // line.
  EXPECT_EQ(e.engine->metrics().pitch, 1300 / 65);
  EXPECT_EQ(e.engine->metrics().linesPerPage, 60);
}

TEST(LayoutEngine, TextLinesAdvanceOrStayAndAlign) {
  Engine e({tline('D', "LF", "SAYR1", "00150", "'AB'"),       // next line, begins 1.5 in from the margin
            tline('D', "NF", "SAYL2", "00300", "'  CDE  '"),  // same line, ends at 3 in, trimmed
            tline('D', "NF", "SAYC3", "00400", "'WXYZ'"),     // centred on 4 in
            tline('D', "NF", "SAYL1", "00010", "'LONGTEXT'"), // would begin left of 0
            tline('D', "LO", "SAYR2", "00250", "00100 'ABS'"),
            tline('d', "LF", "SAYR1", "00000", "'lower'")});
  e.engine->state().NLINE = 3;
  e.engine->REPMAKE('D');
  const int pitch = e.engine->metrics().pitch;
  // Each x follows the recording painter's 10 units a character. 'CDE' ends at 300, so it starts
  // at 270. 'WXYZ' is 40 wide, so centring on 400 puts it at 380. 'LONGTEXT' at 10 would start at
  // -70 and is held at 0. The LO line takes x from its text (100) and y from column B (250). The
  // lowercase 'd' line prints with the D section.
  struct Want {
    const char* text;
    int x, y, font;
  } want[] = {{"AB", 150, 4 * pitch, 1},   {"CDE", 300 - 30, 4 * pitch, 2}, {"WXYZ", 400 - 20, 4 * pitch, 3},
              {"LONGTEXT", 0, 4 * pitch, 1}, {"ABS", 100, 250, 2},           {"lower", 0, 5 * pitch, 1}};
  ASSERT_EQ(e.painter.ops.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const auto& op = e.painter.ops[i];
    EXPECT_EQ(op.text, want[i].text);
    EXPECT_EQ(op.x, want[i].x) << want[i].text;
    EXPECT_EQ(op.y, want[i].y) << want[i].text;
    EXPECT_EQ(op.n, want[i].font) << want[i].text;
  }
  // Only the two LF lines moved, taking NLINE from 3 to 5; the NF and LO lines draw without
  // advancing.
  EXPECT_EQ(e.engine->state().NLINE, 5);
}

TEST(LayoutEngine, LeftMarginShiftsEveryColumn) {
  Engine e({tline('H', "LF", "SAYR1", "00100", "'M'")});
  PageMetrics m = e.engine->metrics();
  m.leftMargin = 50;
  e.engine->setMetrics(m);
  e.engine->REPMAKE('H');
  ASSERT_EQ(e.painter.ops.size(), 1u);
  // The margin of 50 is added to column 00100, giving 150.
  EXPECT_EQ(e.painter.ops[0].x, 150);
}

TEST(LayoutEngine, ReplineMovesTheLineAndPrintsNothing) {
  Engine e({tline('D', "LF", "SAYR1", "00000", "REPLINE(2)")});
  e.engine->REPMAKE('D');
  EXPECT_EQ(e.engine->state().NLINE, 3);
  EXPECT_TRUE(e.painter.ops.empty());
}

TEST(LayoutEngine, SumsAddToTheirSlotOnly) {
  // Column B over 100 names the slot: 00500 is slot 5 and 03000 is slot 30. 00050 and 03100 reach
  // no slot, as the check of the other slots shows. Each REPMAKE adds 2.5 to slot 5, so two runs
  // give 5.
  Engine e({tline('D', "SM", "     ", "00500", "2.5"), tline('D', "SM", "     ", "00050", "100"),
            tline('D', "SM", "     ", "03100", "100"), tline('D', "SM", "     ", "03000", "NLINE+1")});
  e.engine->REPMAKE('D');
  e.engine->REPMAKE('D');
  EXPECT_EQ(e.num("CSUB[5]"), 5);
  EXPECT_EQ(e.num("CSUM[5]"), 5);
  EXPECT_EQ(e.num("CTOT[5]"), 5);
  // SM lines do not move the line, so NLINE+1 is 1 on both runs, giving 2.
  EXPECT_EQ(e.num("CTOT[30]"), 2);
  double others = 0;
  for (int i = 1; i <= 29; ++i)
    if (i != 5) others += e.num("CTOT[" + std::to_string(i) + "]");
  EXPECT_EQ(others, 0);
  // clear empties only the array it is given, so CTOT keeps its 5.
  LayoutEngine::clear(e.engine->state().CSUB);
  EXPECT_EQ(e.num("CSUB[5]"), 0);
  EXPECT_EQ(e.num("CTOT[5]"), 5);
}

TEST(LayoutEngine, StoredValuesPrintInALaterSection) {
  Engine e({tline('G', "NA", "     ", "00200", "'CUSTOMER A'"), tline('G', "NA", "     ", "01100", "'lost'"),
            tline('S', "LF", "SAYR1", "00000", "'TOTAL ' + CDNAME[2]")});
  // The G line's column 00200 stores 'CUSTOMER A' as CDNAME[2], which the S section then prints.
  e.engine->REPMAKE('G');
  e.engine->REPMAKE('S');
  ASSERT_EQ(e.painter.texts(), std::vector<std::string>{"TOTAL CUSTOMER A"});
}

TEST(LayoutEngine, RulesAndFrameMarks) {
  Engine e({tline('H', "NH", "     ", "00000", ""), tline('H', "LH", "LINE2", "00100", "00500"),
            tline('H', "LH", "LINE1", "00100", "00500"), tline('H', "LV", "LINE3", "00100", ""),
            tline('H', "LX", "LINE1", "00200", "00300 00500"), tline('H', "LH", "SAYR1", "00100", "00500")});
  e.engine->state().NLINE = 2;
  e.engine->REPMAKE('H');
  const int pitch = e.engine->metrics().pitch;
  const auto& ops = e.painter.ops;
  ASSERT_EQ(ops.size(), 4u);  // the LH line with a text command draws nothing
  const int row3 = static_cast<int>(3.5 * pitch), row4 = static_cast<int>(4.5 * pitch);
  EXPECT_EQ((std::vector<int>{ops[0].x, ops[0].y, ops[0].x2, ops[0].y2, ops[0].n}),
            (std::vector<int>{100, row3, 500, row3, 2}));
  EXPECT_EQ(ops[1].y, row4);
  // The vertical runs from the NH mark (above the first rule) to the lowest rule.
  EXPECT_EQ((std::vector<int>{ops[2].x, ops[2].y, ops[2].x2, ops[2].y2, ops[2].n}),
            (std::vector<int>{100, static_cast<int>(2.5 * pitch), 100, row4, 3}));
  EXPECT_EQ((std::vector<int>{ops[3].x, ops[3].y, ops[3].y2}), (std::vector<int>{200, 4 * pitch, 6 * pitch}));
  // NMAXLH reads 5.5 pitches although the vertical stopped at row4: the mismatched LH moved the
  // mark after LV had drawn.
  EXPECT_EQ(e.engine->state().NLINE, 5);  // the mismatched LH still advanced
  EXPECT_EQ(e.engine->state().NMAXLH, 5.5 * pitch);
}

TEST(LayoutEngine, VerticalWithoutMarksRunsFromTheResetValues) {
  Engine e({tline('F', "LV", "LINE1", "00300", "")});
  e.engine->resetMarks();
  e.engine->REPMAKE('F');
  ASSERT_EQ(e.painter.ops.size(), 1u);
  // After resetMarks the top mark is 99999 and the bottom mark is 0, and LV draws between them as
  // they stand.
  EXPECT_EQ(e.painter.ops[0].y, 99999);
  EXPECT_EQ(e.painter.ops[0].y2, 0);
}

TEST(LayoutEngine, MismatchedCommandsDrawNothingButLfStillEvaluates) {
  Engine e({tline('D', "LF", "LINE1", "00000", "REPLINE(1)"), tline('D', "NF", "SAYR4", "00000", "'X'"),
            tline('D', "LV", "SAYR1", "00000", ""), tline('D', "XX", "SAYR1", "00000", "'Y'"),
            tline('I', "LF", "SAYR1", "00000", "'settings'")});
  e.engine->REPMAKE('D');
  EXPECT_TRUE(e.painter.ops.empty());
  EXPECT_EQ(e.engine->state().NLINE, 2);
}

TEST(LayoutEngine, ATextLineWithANumberIsARunTimeError) {
  Engine e({tline('D', "LF", "SAYR1", "00000", "12")});
  // A number where a text line expects text throws instead of printing.
  EXPECT_THROW(e.engine->REPMAKE('D'), Error);
}

TEST(LayoutEngine, HeadLinesLeavesTheStateAsItWas) {
  Engine e({tline('H', "LF", "SAYR1", "00000", "REPLINE(58)"), tline('H', "SM", "     ", "00100", "1"),
            tline('H', "NA", "     ", "00100", "'x'")});
  // LF plus REPLINE(58) counts 59 lines. Measuring the head draws nothing and undoes the line
  // move, the sum and the stored name.
  EXPECT_EQ(e.engine->headLines(), 59);
  EXPECT_TRUE(e.painter.ops.empty());
  EXPECT_EQ(e.engine->state().NLINE, 0);
  EXPECT_EQ(e.num("CTOT[1]"), 0);
  EXPECT_TRUE(xbase::evaluate("CDNAME[1]", e.engine->context()).isNil());
}

}  // namespace
}  // namespace korvan::print
