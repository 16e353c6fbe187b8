// The single-scale sections: aggregates on indicator 1 (HOPPER11, 12, 13, 15),
// cement (HOPPER21), water (WATER1, 2, 3) and additives (ADDIT1, 2).
#include <cmath>
#include <cstdio>

#include "batching/engine.h"
#include "errors/divide.h"
#include "xbase/text/cp874.h"
#include "xbase/text/number.h"

namespace korvan::batching {

namespace {
using Texts = std::array<const std::string*, 4>;
}

Engine::Weigh Engine::aggWeigh() {
  static const Texts texts{&TH("เติมหินทราย#1 Batch "), &TH("เติมหินทราย#2 Batch "),
                           &TH("เติมหินทราย#3 Batch "), &TH("เติมหินทราย#4 Batch ")};
  return Weigh{1, 1, s_.H1_BAT, s_.HOP1_S, s_.HOP1_W, s_.SETA, s_.AG_A, s_.AG_F, s_.AG_P,
               s_.AG_G, s_.AGG_A, s_.NCMPAG, order_.F.AGG, set_.VWSTAGG, texts};
}

Engine::Weigh Engine::cemWeigh() {
  static const Texts texts{&TH("เติมปูน #1 Batch "), &TH("เติมปูน #2 Batch "),
                           &TH("เติมปูน #3 Batch "), &TH("เติมปูน #4 Batch ")};
  return Weigh{2, 2, s_.H2_BAT, s_.HOP2_S, s_.HOP2_W, s_.SETB, s_.CM_A, s_.CM_F, s_.CM_P,
               s_.CM_G, s_.CMT_A, s_.NCMPCM, order_.F.CEM, set_.VWSTCMT, texts};
}

Engine::Weigh Engine::addWeigh() {
  static const Texts texts{&TH("เติมน้ำยา #1 Batch "), &TH("เติมน้ำยา #2 Batch "),
                           &TH("เติมน้ำยา #3 Batch "), &TH("เติมน้ำยา #4 Batch ")};
  return Weigh{4, 4, s_.AD_BAT, s_.ADD_S, s_.ADD_W, s_.SETD, s_.AD_A, s_.AD_F, s_.AD_P,
               s_.AD_G, s_.ADD_A, s_.NCMPAD, order_.F.ADD, set_.VWSTADD, texts};
}

// Batch fraction rule: per-batch targets of the next batch, or the section
// marks itself finished (counter BATCH + 2) and stays in state 1.
bool Engine::startBatch(Weigh& x) {
  // Example with cBat(x.bat) at 1: an order of QTY 6 holding 1200 of material 1, with VMIXCAP 1.5,
  // gives 1200 / 6 * 1 * 1.5 = 300 for this batch. An order with no amount of this kind at all is
  // marked finished at its first call.
  double sum = 0;
  for (int k = 1; k <= 4; ++k) sum += x.orderF[k];
  // Batches 1 up to BATCH are weighed; the finished mark BATCH + 2 lies past this bound, so every
  // later call fails too.
  if (sum > 0 && x.bat < s_.BATCH + 1) {
    const double c = cBat(x.bat);
    for (int k = 1; k <= 4; ++k) {
      x.a[k] = divide(x.orderF[k], order_.QTY) * c * set_.VMIXCAP;
      // f keeps the target, while a becomes the actual once core has weighed the material.
      x.f[k] = x.a[k];
    }
    return true;
  }
  x.bat = s_.BATCH + 2;
  return false;
}

// Uses the weight just read. True when the scale is empty enough to weigh.
bool Engine::residual(Weigh& x, const std::string& text, double threshold) {
  // While the weight exceeds the threshold either way, the message repeats at each call. An
  // accepted residue becomes set[0], the base of the cumulative set points.
  const double weight = w(x.ind);
  if (std::fabs(weight) > threshold) {
    msg(x.line, text + kg(weight) + TH(" กก."));
    return false;
  }
  x.set[0] = weight;
  return true;
}

// Program the set point of the first taking-part material from k on; one set
// point per tick. Core states relative to o: o program, o+1+3(k-1) wait for
// material k, o+2+3(k-1) settle, o+3+3(k-1) next material, o+12 clear.
void Engine::programFrom(Weigh& x, int o, int k) {
  // Materials with no order amount are skipped. When setPoint refuses, the state is left as it is
  // and the same material is tried again next tick. The return after the first material that takes
  // part keeps the rule of one set point per tick. With o 5, material 2 leads to state 9; with no
  // material left, the state becomes 17.
  for (int j = k; j <= 4; ++j) {
    if (!(x.orderF[j] > 0)) continue;
    if (setPoint(x.ind, j, feedPoint(x.ind, x.set[j], x.cmp[j], x.set[j - 1]))) {
      msgBatch(x.line, *x.texts[j - 1], x.bat);
      x.st = o + 1 + 3 * (j - 1);
    }
    return;
  }
  x.st = o + 12;
}

void Engine::core(Weigh& x, int o) {
  const int r = x.st - o;
  if (r == 0) {
    // Set points are cumulative scale readings from the residue: base 2 and per-batch amounts 300,
    // 200, 0 and 100 give 302, 502, 502 and 602.
    for (int k = 1; k <= 4; ++k) x.set[k] = x.set[k - 1] + x.a[k];
    programFrom(x, o, 1);
    return;
  }
  // Material and phase come from the offset: with o 5 and state 12, r is 7, so k is 3 and (r - 1)
  // % 3 is 0, the wait for material 3.
  const int k = (r - 1) / 3 + 1;
  const double point = held(x.ind, feedPoint(x.ind, x.set[k], x.cmp[k], x.set[k - 1]));
  switch ((r - 1) % 3) {
    case 0:  // wait until the scale reaches the set point
      if (read(x.ind) && w(x.ind) >= point) {
        // The stamp starts the settling time that the next state waits for.
        x.stamp = now();
        x.st = o + 2 + 3 * (k - 1);
      }
      break;
    case 1:  // settle, take the actual, adjust, recompute the later readings
      // Two reads that agree, at the set point: a reading changed on the
      // line is never taken for the weight, nor one taken while the feed
      // still runs after such a reading ended the wait.
      if (elapsed(x.stamp, x.wst) && settled(x.ind, point - count(x.ind))) {
        const double weight = w(x.ind);
        // Every later set point is rebuilt from the true reading, so each later material still
        // gets its own amount. With set points 302, 502, 502 and 602, a reading of 505 for
        // material 2 gives an actual of 203 and later set points of 505 and 605.
        adjust(x.cmp[k], x.set[k], weight);
        x.a[k] = k == 1 ? weight : weight - x.set[k - 1];
        x.set[k] = weight;
        for (int j = k + 1; j <= 4; ++j) x.set[j] = x.set[j - 1] + x.a[j];
        // After material 4 the section goes straight to the clear state o + 12. Otherwise it goes
        // to the next-material state, whose programFrom may reach o + 12 itself.
        x.st = k < 4 ? o + 3 + 3 * (k - 1) : o + 12;
      }
      break;
    default:  // next material
      programFrom(x, o, k + 1);
      break;
  }
}

void Engine::handOver(Weigh& x) {
  // Takes the batch's targets and actuals as its delivered values before the next startBatch
  // overwrites a and f.
  for (int k = 1; k <= 4; ++k) {
    x.p[k] = x.a[k];
    x.g[k] = x.f[k];
  }
}

void Engine::finishBatch(Weigh& x) {
  // Adds the handed-over actuals to the running totals, counts the batch and returns the section
  // to the batch fraction rule.
  for (int k = 1; k <= 4; ++k) x.total[k] += x.p[k];
  x.bat += 1;
  x.st = 1;
}

// ---------------------------------------------------------------- aggregates

void Engine::HOPPER11() {
  Weigh x = aggWeigh();
  const double b = s_.H1_BAT;
  // Skip hoist: states 2 to 4 bring the skip down and check the residue, and 5 to 16 weigh through
  // core. From 17 the set point is cleared, the skip is raised in two steps, held for VDLYAGG and
  // lowered again.
  switch (s_.HOP1_S) {
    case 1:
      if (startBatch(x)) s_.HOP1_S = 2;
      break;
    case 2:
      if (in(kSkipIsDown)) {
        s_.HOP1_W = now();
        s_.HOP1_S = 4;
      } else {
        // The skip is driven down and state 3 waits for it, releasing the drive once it has
        // arrived.
        msg(1, TH("กะบะไม่อยู่ในตำแหน่งล่าง"));
        out(kSkipDown, true);
        s_.HOP1_S = 3;
      }
      break;
    case 3:
      if (in(kSkipIsDown)) {
        out(kSkipDown, false);
        s_.HOP1_W = now();
        s_.HOP1_S = 4;
      }
      break;
    case 4:
      if (elapsed(s_.HOP1_W, set_.VWSTAGG) && read(1) &&
          residual(x, TH("หิน/ทรายค้าง "), set_.VMINAGG))
        s_.HOP1_S = 5;
      break;
    case 17:
      if (setPoint(1, 1, 0)) s_.HOP1_S = 18;
      break;
    case 18:
      msgBatch(1, TH("เลื่อนกะบะขึ้น Step1 Batch "), b);
      out(kSkipUpStep1, true);
      s_.HOP1_S = 19;
      break;
    case 19:
      // The second step waits for every other section to be ready for batch b and for a closed
      // mixer gate. The hand-over is taken here, before the next startBatch can replace this
      // batch's values.
      if (othersReady(Section::Aggregates, b) && in(kMixerGateClosed)) {
        msgBatch(1, TH("เลื่อนกะบะขึ้น Step2 Batch "), b);
        out(kSkipUp, true);
        handOver(x);
        s_.HOP1_S = 20;
      }
      break;
    case 20:
      // At the top both lift outputs are released, and the stamp starts the delay VDLYAGG.
      if (in(kSkipIsUp)) {
        s_.HOP1_W = now();
        out(kSkipUpStep1, false);
        out(kSkipUp, false);
        s_.HOP1_S = 21;
      }
      break;
    case 21:
      if (elapsed(s_.HOP1_W, set_.VDLYAGG)) {
        msgBatch(1, TH("เลื่อนกะบะลง Batch "), b);
        out(kSkipDown, true);
        s_.HOP1_S = 22;
      }
      break;
    case 22:
      if (in(kSkipIsDown)) {
        out(kSkipDown, false);
        finishBatch(x);
      }
      break;
    default:
      if (s_.HOP1_S >= 5 && s_.HOP1_S <= 16) core(x, 5);
      break;
  }
}

void Engine::HOPPER12() {
  Weigh x = aggWeigh();
  const double b = s_.H1_BAT;
  // Belt feed: the settling time starts at the batch fraction rule, and the residue check also
  // needs the hopper gate closed. Core runs in states 3 to 14. States 15 to 19 wait for the feed
  // release and the other sections, then run the belt until the scale is empty.
  switch (s_.HOP1_S) {
    case 1:
      if (startBatch(x)) {
        s_.HOP1_W = now();
        s_.HOP1_S = 2;
      }
      break;
    case 2:
      if (elapsed(s_.HOP1_W, set_.VWSTAGG) && read(1) &&
          residual(x, TH("หิน/ทรายค้าง "), set_.VMINAGG)) {
        if (in(kHopperGateClosed))
          s_.HOP1_S = 3;
        else
          msg(1, TH("ฝาหินทรายไม่ปิด"));
      }
      break;
    case 15:
      if (setPoint(1, 1, 0)) {
        // The message depends on whether the feed is already released; state 16 waits for the
        // release either way.
        msgBatch(1, in(kFeedReleased) ? TH("รอส่วนผสมอื่นพร้อม Batch ") : TH("Lock การป้อนหินทราย Batch "), b);
        s_.HOP1_S = 16;
      }
      break;
    case 16:
      if (in(kFeedReleased)) {
        out(kFeedOn, true);
        msgBatch(1, TH("รอส่วนผสมอื่นพร้อม Batch "), b);
        s_.HOP1_S = 17;
      }
      break;
    case 17:
      if (othersReady(Section::Aggregates, b)) {
        msgBatch(1, TH("เดินสายพานหินทราย Batch "), b);
        out(kAggregateBelt, true);
        handOver(x);
        s_.HOP1_W = now();
        // VIR_W times the vibrator beats of state 18.
        s_.VIR_W = s_.HOP1_W;
        s_.HOP1_S = 18;
      }
      break;
    case 18:
      // Once the scale reads empty, the vibrator stops and the stamp starts VDLYAGG; the discharge
      // output stays on until state 19. A scale that reads empty before VTIMAGG has passed never
      // gets the discharge output.
      if (emptied(1, set_.VMINAGG)) {
        out(kVibrator, false);
        s_.HOP1_W = now();
        s_.HOP1_S = 19;
      } else if (elapsed(s_.HOP1_W, set_.VTIMAGG)) {
        // Discharge with the vibrator beating 5 s on, 5 s off.
        out(kHopperDischarge, true);
        const double v = now() - s_.VIR_W;
        // Beats go by the time since VIR_W: on below 5, off above 5, restarted past 10. At exactly
        // 5 the output keeps its last value.
        if (v < 5)
          out(kVibrator, true);
        else if (v > 5)
          out(kVibrator, false);
        if (v > 10) s_.VIR_W = now();
      }
      break;
    case 19:
      if (elapsed(s_.HOP1_W, set_.VDLYAGG)) {
        msgBatch(1, TH("หยุดเดินสายพานหินทราย Batch "), b);
        out(kHopperDischarge, false);
        out(kFeedOn, false);
        out(kAggregateBelt, false);
        finishBatch(x);
      }
      break;
    default:
      if (s_.HOP1_S >= 3 && s_.HOP1_S <= 14) core(x, 3);
      break;
  }
}

void Engine::HOPPER13() {
  Weigh x = aggWeigh();
  const double b = s_.H1_BAT;
  // Weigh belt into the skip: there is no settling time before the residue check, and core runs in
  // states 3 to 14. The skip is then made sure to be down, the belt runs until the scale is empty
  // plus VWSTAGG, and the skip is raised, held for VDLYAGG and lowered.
  switch (s_.HOP1_S) {
    case 1:
      if (startBatch(x)) s_.HOP1_S = 2;
      break;
    case 2:
      if (read(1) && residual(x, TH("หิน/ทรายค้าง "), set_.VMINAGG)) s_.HOP1_S = 3;
      break;
    case 15:
      // The weigh belt empties into the skip: make sure it is down first
      // (it may have been left up when the previous run was closed).
      if (setPoint(1, 1, 0)) s_.HOP1_S = 16;
      break;
    case 16:
      if (in(kSkipIsDown)) {
        s_.HOP1_W = now();
        s_.HOP1_S = 18;
      } else {
        msg(1, TH("กะบะไม่อยู่ในตำแหน่งล่าง"));
        out(kSkipDown, true);
        s_.HOP1_S = 17;
      }
      break;
    case 17:
      if (in(kSkipIsDown)) {
        out(kSkipDown, false);
        s_.HOP1_W = now();
        s_.HOP1_S = 18;
      }
      break;
    case 18:
      msgBatch(1, TH("เปิดเดินสายพานชั่ง  Batch "), b);
      out(kWeighBelt, true);
      s_.HOP1_S = 19;
      break;
    case 19:
      // The stamp taken on emptying times the belt's run-on in state 20.
      if (emptied(1, set_.VMINAGG)) {
        s_.HOP1_W = now();
        s_.HOP1_S = 20;
      }
      break;
    case 20:
      if (elapsed(s_.HOP1_W, set_.VWSTAGG)) {
        msgBatch(1, TH("หยุดเดินสายพานชั่ง  Batch "), b);
        out(kWeighBelt, false);
        s_.HOP1_S = 21;
      }
      break;
    case 21:
      // Unlike HOPPER11 there is no first lift step: the skip goes up in one step once the others
      // are ready and the mixer gate is closed.
      if (othersReady(Section::Aggregates, b) && in(kMixerGateClosed)) {
        msgBatch(1, TH("เลื่อนกะบะขึ้น Step2 Batch "), b);
        out(kSkipUp, true);
        handOver(x);
        s_.HOP1_S = 22;
      }
      break;
    case 22:
      if (in(kSkipIsUp)) {
        s_.HOP1_W = now();
        out(kSkipUp, false);
        s_.HOP1_S = 23;
      }
      break;
    case 23:
      if (elapsed(s_.HOP1_W, set_.VDLYAGG)) {
        msgBatch(1, TH("เลื่อนกะบะลง Batch "), b);
        out(kSkipDown, true);
        s_.HOP1_S = 24;
      }
      break;
    case 24:
      if (in(kSkipIsDown)) {
        out(kSkipDown, false);
        finishBatch(x);
      }
      break;
    default:
      if (s_.HOP1_S >= 3 && s_.HOP1_S <= 14) core(x, 3);
      break;
  }
}

void Engine::HOPPER15() {
  Weigh x = aggWeigh();
  const double b = s_.H1_BAT;
  // Direct release: core runs in states 3 to 14. The release then waits for mixReached on the
  // previous batch and opens until the scale is empty. It runs on for VWSTAGG, pauses a fixed 3,
  // and finishes only when MX_BAT has caught up with H1_BAT.
  switch (s_.HOP1_S) {
    case 1:
      if (startBatch(x)) s_.HOP1_S = 2;
      break;
    case 2:
      if (read(1) && residual(x, TH("หิน/ทรายค้าง "), set_.VMINAGG)) s_.HOP1_S = 3;
      break;
    case 15:
      if (setPoint(1, 1, 0)) s_.HOP1_S = 16;
      break;
    case 16:
      if (mixReached(b - 1, steps_.SMIX)) {
        if (in(kSkipIsDown)) {
          s_.HOP1_W = now();
          s_.HOP1_S = 17;
        } else {
          // Here the skip is not driven down; the message repeats at each tick until it is down.
          msg(1, TH("กะบะไม่อยู่ในตำแหน่งล่าง"));
        }
      }
      break;
    case 17:
      msgBatch(1, TH("ปล่อยหินทราย  Batch "), b);
      out(kHopperRelease, true);
      s_.HOP1_S = 18;
      break;
    case 18:
      if (emptied(1, set_.VMINAGG)) {
        s_.HOP1_W = now();
        s_.HOP1_S = 19;
      }
      break;
    case 19:
      if (elapsed(s_.HOP1_W, set_.VWSTAGG)) {
        msgBatch(1, TH("หยุดปล่อยหินทราย  Batch "), b);
        out(kHopperRelease, false);
        s_.HOP1_W = now();
        s_.HOP1_S = 20;
      }
      break;
    case 20:
      if (elapsed(s_.HOP1_W, 3)) s_.HOP1_S = 21;
      break;
    case 21:
      // Hand-over and finish come together here, so the batch's values are taken after the release
      // rather than before it.
      if (s_.MX_BAT >= s_.H1_BAT) {
        handOver(x);
        finishBatch(x);
      }
      break;
    default:
      if (s_.HOP1_S >= 3 && s_.HOP1_S <= 14) core(x, 3);
      break;
  }
}

// ---------------------------------------------------------------- cement

// States 1 to 4 and 17 to 19 of a scale that empties through a gate into the
// mixer (cement, HOPPER21; additives, ADDIT1). False in any other state.
//   1  batch fraction rule
//   2  gate closed: stamp, 4; otherwise say so, discharge output off, 3
//   3  wait for the gate to close: stamp, 4
//   4  after the settling time, read the scale: residual check, 5
//  17  clear the set point, say "waiting to discharge", 18
//  18  every other section ready for this batch: stamp, hand over, 19
//  19  after the discharge delay: say "discharging", discharge output on, 20
bool Engine::gatedScale(Weigh& x, const GatedScale& g) {
  // b is read before startBatch can move the counter to the finished mark, and states 17 to 19 use
  // it. A true result tells the caller that the state was handled. That leaves the caller core's
  // states 5 to 16 and its own states from 20 on.
  const double b = x.bat;
  switch (x.st) {
    case 1:
      if (startBatch(x)) x.st = 2;
      return true;
    case 2:
      if (in(g.gateClosed)) {
        x.stamp = now();
        x.st = 4;
      } else {
        msg(x.line, g.gateOpenText);
        out(g.discharge, false);
        x.st = 3;
      }
      return true;
    case 3:
      if (in(g.gateClosed)) {
        x.stamp = now();
        x.st = 4;
      }
      return true;
    case 4:
      if (elapsed(x.stamp, x.wst) && read(x.ind) && residual(x, g.residueText, g.residue)) x.st = 5;
      return true;
    case 17:
      if (setPoint(x.ind, 1, 0)) {
        msgBatch(x.line, g.waitingText, b);
        x.st = 18;
      }
      return true;
    case 18:
      if (othersReady(g.self, b)) {
        // The values are handed over once the others are ready, before the discharge has started.
        x.stamp = now();
        handOver(x);
        x.st = 19;
      }
      return true;
    case 19:
      if (elapsed(x.stamp, g.delay)) {
        msgBatch(x.line, g.dischargingText, b);
        out(g.discharge, true);
        x.st = 20;
      }
      return true;
    default:
      return false;
  }
}

void Engine::HOPPER21() {
  Weigh x = cemWeigh();
  const GatedScale cement{Section::Cement, kCementGateClosed, kCementDischarge,
                          TH("ฝาปูนยังไม่ปิด"), TH("ปูนค้าง "), TH("รอเวลาปล่อยปูน Batch "),
                          TH("ปล่อยปูน Batch "), set_.VMINCMT, set_.VTIMCMT};
  if (gatedScale(x, cement)) return;
  switch (s_.HOP2_S) {
    case 20:
      // Once the reading has fallen below VDLYCMT or reads empty, the emptying output joins the
      // discharge; state 21 then closes both.
      if (read(2) && (w(2) < set_.VDLYCMT || empty(w(2), set_.VMINCMT))) {
        out(kCementEmptying, true);
        s_.HOP2_S = 21;
      }
      break;
    case 21:
      // Two reads: one changed on the line must not close a gate on a
      // scale that still holds cement.
      if (emptied(2, set_.VMINCMT)) {
        out(kCementDischarge, false);
        out(kCementEmptying, false);
        finishBatch(x);
      }
      break;
    default:
      if (s_.HOP2_S >= 5 && s_.HOP2_S <= 16) core(x, 5);
      break;
  }
}

// ---------------------------------------------------------------- water

// Per-batch water target, the run's adjustment included.
bool Engine::waterTarget() {
  // Works like startBatch for one material, with the run's WAT_ADJ added to both target and
  // actual. 900 of water, QTY 6, cBat 1 and VMIXCAP 1.5 give 225, and a WAT_ADJ of 5 makes it 230.
  if (order_.F.WAT > 0 && s_.WT_BAT < s_.BATCH + 1) {
    s_.WT1_A = divide(order_.F.WAT, order_.QTY) * cBat(s_.WT_BAT) * set_.VMIXCAP + s_.WAT_ADJ;
    s_.WT1_F = s_.WT1_A;
    return true;
  }
  s_.WT_BAT = s_.BATCH + 2;
  return false;
}

void Engine::WATER1() {
  const double b = s_.WT_BAT;
  // Weighed water: a valve check and residue check, then a fast and a slow feed to the same target
  // SETC_1 with compensations NCMPWT1 and NCMPWT2. After settling, the water is discharged once
  // the others are ready.
  switch (s_.WAT_S) {
    case 1:
      if (waterTarget()) s_.WAT_S = 2;
      break;
    case 2:
      if (in(kWaterValveClosed)) {
        s_.WAT_W = now();
        s_.WAT_S = 4;
      } else {
        msg(3, TH("วาล์วน้ำยังไม่ปิด"));
        out(kWaterDischarge, false);
        s_.WAT_S = 3;
      }
      break;
    case 3:
      if (in(kWaterValveClosed)) {
        s_.WAT_W = now();
        s_.WAT_S = 4;
      }
      break;
    case 4:
      if (elapsed(s_.WAT_W, set_.VWSTWAT) && read(3)) {
        if (std::fabs(w(3)) > set_.VMINWAT) {
          msg(3, TH("น้ำค้าง ") + kg(w(3)) + TH(" กก."));
        } else {
          // The residue is the base of both feed points.
          s_.SETC_0 = w(3);
          s_.WAT_S = 5;
        }
      }
      break;
    case 5:
      s_.SETC_1 = s_.WT1_A;
      if (setPoint(3, 1, feedPoint(3, s_.SETC_1, s_.NCMPWT1, s_.SETC_0))) {
        msgBatch(3, TH("เติมน้ำ Fast Batch "), b);
        s_.WAT_S = 6;
      }
      break;
    case 6:
      if (read(3) && w(3) >= held(3, feedPoint(3, s_.SETC_1, s_.NCMPWT1, s_.SETC_0))) s_.WAT_S = 7;
      break;
    case 7:
      if (setPoint(3, 2, feedPoint(3, s_.SETC_1, s_.NCMPWT2, s_.SETC_0))) {
        msgBatch(3, TH("เติมน้ำ Slow Batch "), b);
        s_.WAT_S = 8;
      }
      break;
    case 8:
      if (read(3) && w(3) >= held(3, feedPoint(3, s_.SETC_1, s_.NCMPWT2, s_.SETC_0))) {
        s_.WAT_W = now();
        s_.WAT_S = 9;
      }
      break;
    case 9:
      if (elapsed(s_.WAT_W, set_.VWSTWAT) &&
          settled(3, held(3, feedPoint(3, s_.SETC_1, s_.NCMPWT2, s_.SETC_0)) - count(3))) {
        // Only NCMPWT2 is corrected from the settled reading; NCMPWT1 is left as it is.
        adjust(s_.NCMPWT2, s_.SETC_1, w(3));
        s_.WT1_A = w(3);
        s_.SETC_1 = w(3);
        s_.WAT_S = 10;
      }
      break;
    case 10:
      if (setPoint(3, 1, 0)) {
        msgBatch(3, TH("รอเวลาปล่อยน้ำ Batch "), b);
        s_.WAT_S = 11;
      }
      break;
    case 11:
      if (othersReady(Section::Water, b)) {
        s_.WAT_W = now();
        // There is no handOver here: water keeps its own fields, so actual and target are copied
        // to WT1_P and WT1_G directly.
        s_.WT1_P = s_.WT1_A;
        s_.WT1_G = s_.WT1_F;
        s_.WAT_S = 12;
      }
      break;
    case 12:
      if (elapsed(s_.WAT_W, set_.VTIMWAT)) {
        msgBatch(3, TH("ปล่อยน้ำ Batch "), b);
        out(kWaterDischarge, true);
        s_.WAT_S = 13;
      }
      break;
    case 13:
      if (emptied(3, set_.VMINWAT)) {
        out(kWaterDischarge, false);
        // Totals and counter move only after the scale reads empty; the next target is taken at
        // state 1.
        s_.WAT1_A += s_.WT1_P;
        s_.WT_BAT += 1;
        s_.WAT_S = 1;
      }
      break;
    default:
      break;
  }
}

void Engine::WATER2() {
  const double b = s_.WT_BAT;
  // Metered water: the meter is zeroed and checked at the start, and feeding waits for the others
  // to be ready and for VTIMWAT. The fast and slow feeds follow, and a feed whose compensation is
  // not above 0 is skipped.
  switch (s_.WAT_S) {
    case 1:
      if (waterTarget()) {
        s_.WAT_W = now();
        // State 2 repeats zero(3, true) after the settling time until it succeeds.
        zero(3, false);
        s_.WAT_S = 2;
      }
      break;
    case 2:
      if (elapsed(s_.WAT_W, set_.VWSTWAT) && zero(3, true)) {
        obs_.weight(3, w(3));
        if (std::fabs(w(3)) > set_.VMINWAT) {
          msg(3, TH("น้ำค้าง ") + kg(w(3)) + TH(" กก."));
        } else {
          s_.SETC_0 = w(3);
          s_.WAT_S = 3;
        }
      }
      break;
    case 3:
      if (othersReady(Section::Water, b)) {
        s_.WAT_W = now();
        s_.WAT_S = 4;
      }
      break;
    case 4:
      if (elapsed(s_.WAT_W, set_.VTIMWAT)) {
        s_.SETC_1 = s_.WT1_A;
        if (s_.NCMPWT1 > 0) {
          if (setPoint(3, 1, feedPoint(3, s_.SETC_1, s_.NCMPWT1, s_.SETC_0))) {
            msgBatch(3, TH("เติมน้ำ Fast Batch "), b);
            s_.WAT_S = 5;
          }
        } else {
          s_.WAT_S = 6;
        }
      }
      break;
    case 5:
      if (read(3) && w(3) >= held(3, feedPoint(3, s_.SETC_1, s_.NCMPWT1, s_.SETC_0))) s_.WAT_S = 6;
      break;
    case 6:
      if (s_.NCMPWT2 > 0) {
        if (setPoint(3, 2, feedPoint(3, s_.SETC_1, s_.NCMPWT2, s_.SETC_0))) {
          msgBatch(3, TH("เติมน้ำ Slow Batch "), b);
          s_.WAT_S = 7;
        }
      } else {
        s_.WAT_S = 8;
      }
      break;
    case 7:
      if (read(3) && w(3) >= held(3, feedPoint(3, s_.SETC_1, s_.NCMPWT2, s_.SETC_0))) {
        s_.WAT_W = now();
        s_.WAT_S = 8;
      }
      break;
    case 8: {
      // The meter has reached the set point that was sent last, if any.
      const double cmp = s_.NCMPWT2 > 0 ? s_.NCMPWT2 : s_.NCMPWT1;
      // With neither compensation above 0, no set point was sent, so least is -1e300 and any
      // settled reading is accepted. With NCMPWT2 at 0 and NCMPWT1 at 3, the reading is checked
      // against the fast feed point.
      const double least = cmp > 0 ? held(3, feedPoint(3, s_.SETC_1, cmp, s_.SETC_0)) - count(3) : -1e300;
      if (elapsed(s_.WAT_W, set_.VWSTWAT) && settled(3, least)) {
        adjust(s_.NCMPWT2, s_.SETC_1, w(3));
        s_.WT1_A = w(3);
        s_.WT1_P = s_.WT1_A;
        s_.WT1_G = s_.WT1_F;
        s_.SETC_1 = w(3);
        s_.WAT1_A += s_.WT1_P;
        s_.WT_BAT += 1;
        // The set point is cleared in one attempt; its result is not checked, since the section is
        // already back at state 1.
        setPoint(3, 1, 0);
        s_.WAT_S = 1;
      }
      break;
    }
    default:
      break;
  }
}

void Engine::WATER3() {
  const double b = s_.WT_BAT;
  // Timed water with no reading: after the others are ready and VTIMWAT has passed, the valve
  // stays open for WT1_A / VFLOWRATE. The target itself is counted as the actual.
  switch (s_.WAT_S) {
    case 1:
      if (waterTarget()) {
        s_.WAT_W = now();
        s_.WAT_S = 2;
      }
      break;
    case 2:
      if (othersReady(Section::Water, b)) {
        s_.WAT_W = now();
        s_.WT1_P = s_.WT1_A;
        s_.WT1_G = s_.WT1_F;
        s_.WAT_S = 3;
      }
      break;
    case 3:
      if (elapsed(s_.WAT_W, set_.VTIMWAT)) {
        msgBatch(3, TH("ปล่อยน้ำ Batch "), b);
        s_.WAT_W = now();
        out(kWaterDischarge, true);
        s_.WAT_S = 4;
      }
      break;
    case 4: {
      const double t = now() - s_.WAT_W;
      // Example: WT1_A 230 at VFLOWRATE 5 keeps the valve open for 46, and at t = 10 the message
      // shows 50.0.
      if (t < divide(s_.WT1_A, set_.VFLOWRATE)) {
        msg(3, TH("ปล่อยน้ำ ") + fixedText(t * set_.VFLOWRATE, 1) + TH(" ลิตร"));
      } else {
        out(kWaterDischarge, false);
        s_.WAT1_A += s_.WT1_P;
        s_.WT_BAT += 1;
        s_.WAT_S = 1;
      }
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------- additives

void Engine::ADDIT1() {
  Weigh x = addWeigh();
  const GatedScale additives{Section::Additives, kAdditiveGateClosed, kAdditiveDischarge,
                             TH("ฝาถังน้ำยายังไม่ปิด"), TH("น้ำยาค้าง "), TH("รอเวลาปล่อยน้ำยา Batch "),
                             TH("ปล่อยน้ำยา Batch "), set_.VMINADD, set_.VTIMADD};
  if (gatedScale(x, additives)) return;
  // From state 20: once the scale reads empty, the flasher runs for VFLASH. A second empty reading
  // then closes the discharge and finishes the batch.
  switch (s_.ADD_S) {
    case 20:
      if (emptied(4, set_.VMINADD)) {
        out(kFlasher, true);
        s_.ADD_W = now();
        s_.ADD_S = 21;
      }
      break;
    case 21:
      if (elapsed(s_.ADD_W, set_.VFLASH)) {
        out(kFlasher, false);
        s_.ADD_S = 22;
      }
      break;
    case 22:
      if (emptied(4, set_.VMINADD)) {
        out(kAdditiveDischarge, false);
        finishBatch(x);
      }
      break;
    default:
      if (s_.ADD_S >= 5 && s_.ADD_S <= 16) core(x, 5);
      break;
  }
}

void Engine::ADDIT2() {
  Weigh x = addWeigh();
  const double b = s_.AD_BAT;
  // Additives without weighing: startBatch's targets are handed over as the actuals. The discharge
  // output is pulsed for 2, then after VFLASH the flasher for 2, and the batch is finished.
  switch (s_.ADD_S) {
    case 1:
      if (startBatch(x)) {
        msgBatch(4, TH("รอเวลาปล่อยน้ำยา Batch "), b);
        s_.ADD_S = 2;
      }
      break;
    case 2:
      if (othersReady(Section::Additives, b)) {
        s_.ADD_W = now();
        handOver(x);
        s_.ADD_S = 3;
      }
      break;
    case 3:
      if (elapsed(s_.ADD_W, set_.VTIMADD)) {
        msgBatch(4, TH("ปล่อยน้ำยา Batch "), b);
        s_.ADD_W = now();
        out(kAdditiveDischarge, true);
        s_.ADD_S = 4;
      }
      break;
    case 4:
      if (elapsed(s_.ADD_W, 2)) {
        out(kAdditiveDischarge, false);
        s_.ADD_W = now();
        s_.ADD_S = 5;
      }
      break;
    case 5:
      if (elapsed(s_.ADD_W, set_.VFLASH)) {
        out(kFlasher, true);
        s_.ADD_W = now();
        s_.ADD_S = 6;
      }
      break;
    case 6:
      if (elapsed(s_.ADD_W, 2)) {
        out(kFlasher, false);
        finishBatch(x);
      }
      break;
    default:
      break;
  }
}

}  // namespace korvan::batching
