// The mixer: receive, mix, discharge in two gate openings, close the gate and
// write the batch record (MIXER1, 2, 4, 5, 6, 7).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "batching/engine.h"
#include "batching/tolerance.h"
#include "store/table_store.h"
#include "xbase/text/cp874.h"

namespace korvan::batching {

namespace {

// A number as a 4-character field without decimals.
std::string field4(double v) {
  // "%4ld" pads to at least four characters but never cuts a wider number: 7.6 gives "   8", while
  // 12345 stays "12345".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%4ld", std::lround(v));
  return buf;
}

// lround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
long whole(double v) { return std::lround(v); }

}  // namespace

// Seconds mixed so far, counted from MIX_W, shown against the formula's mixing time. Both are
// rounded to four-character fields.
std::string Engine::mixTimeText() const {
  return TH("เวลาผสม ") + field4(now() - s_.MIX_W) + "  /" + field4(order_.MIX_TIME);
}

// Every other section has finished this batch.
bool Engine::othersFinished() const {
  // Step 99 is the step a section reaches once it has finished batch MX_BAT.
  const double b = s_.MX_BAT;
  return aggReached(b, 99) && cemReached(b, 99) && watReached(b, 99) && addReached(b, 99);
}

// Every other section has reached its hand-over step in the next batch or has
// no batch left.
bool Engine::othersAtNextOrDone() const {
  // A section passes once it has reached its hand-over step in the next batch, or once its own
  // batch counter is past BATCH. For example, with BATCH 5 and MX_BAT 5, b is 6; H1_BAT 6 > 5 lets
  // the aggregates pass without reaching SAGG.
  const double b = s_.MX_BAT + 1;
  return (aggReached(b, steps_.SAGG) || s_.H1_BAT > s_.BATCH) &&
         (cemReached(b, steps_.SCEM) || s_.H2_BAT > s_.BATCH) &&
         (watReached(b, steps_.SWAT) || s_.WT_BAT > s_.BATCH) &&
         (addReached(b, steps_.SADD) || s_.AD_BAT > s_.BATCH);
}

void Engine::chooseMixTm() {
  // Only the last batch can hold the second gate open longer. With VMIXTM3 8 and VMIXTM4 15, the
  // last batch gets 15 and every other batch gets 8.
  s_.MIX_TM = s_.MX_BAT == s_.BATCH ? std::max(set_.VMIXTM3, set_.VMIXTM4) : set_.VMIXTM3;
}

void Engine::writeBatchRecord() {
  // A batch numbered within BATCH counts as one full mixer load. Past BATCH, the count is the
  // remainder: a BATCH holding 4.5 with MX_BAT 5 gives QTY_F 0.5, which is half of VMIXCAP.
  s_.QTY_F = s_.BATCH >= s_.MX_BAT ? 1 : s_.BATCH - s_.MX_BAT + 1;
  char two[8];
  // Batch number modulo 100 with a leading zero: batch 7 becomes "07" and batch 123 becomes "23".
  std::snprintf(two, sizeof two, "%02ld", whole(s_.MX_BAT) % 100);
  BatchRecord rec;
  rec.INDENT = order_.INDENT;
  rec.BATCH = two;
  rec.QTY = s_.QTY_F * set_.VMIXCAP;
  // Time of day is floored to whole seconds and wrapped into one day. For example, 3725.9 s gives
  // 01:02:05.
  const long secs = static_cast<long>(std::floor(clock_.timeOfDay())) % 86400;
  char time[16];
  std::snprintf(time, sizeof time, "%02ld:%02ld:%02ld", secs / 3600, secs / 60 % 60, secs % 60);
  rec.TIME = time;
  // Materials are numbered 1..4, so index 0 is not written.
  for (int k = 1; k <= 4; ++k) {
    rec.A.AGG[k] = s_.AG_P[k];
    rec.A.CEM[k] = s_.CM_P[k];
    rec.A.ADD[k] = s_.AD_P[k];
    rec.F.AGG[k] = s_.AG_G[k];
    rec.F.CEM[k] = s_.CM_G[k];
    rec.F.ADD[k] = s_.AD_G[k];
  }
  rec.A.WAT = s_.WT1_P;
  rec.F.WAT = s_.WT1_G;
  records_->writeBatch(rec, store::linkMarkApplies(set_.CMACHINE));
  ++recorded_;
  // MX_BAT moves on and MIX_S returns to 1 only after the record is written, so the next tick
  // starts the next batch from its first state.
  gateOpened_ = false;
  s_.MX_BAT += 1;
  s_.MIX_S = 1;
  // The batch as recorded, against its tolerances: said until another batch
  // is outside them.
  const std::vector<Deviation> off = deviations(rec.F, rec.A, tolerancesOf(set_));
  // A batch whose actuals are within tolerance leaves lastDeviation_ as it was, so the previous
  // text stays shown.
  if (!off.empty()) {
    ++outOfTolerance_;
    lastDeviation_ = "Batch " + rec.BATCH + TH(" นอกเกณฑ์: ") + deviationText(off);
    obs_.deviation(lastDeviation_);
  }
}

void Engine::MIXER1() { gateMixer(1); }
void Engine::MIXER4() { gateMixer(4); }
void Engine::MIXER6() { gateMixer(6); }
void Engine::MIXER5() { skipMixer(5); }
void Engine::MIXER7() { skipMixer(7); }

// Types 1, 4 and 6: the mixer receives from belts and chutes.
void Engine::gateMixer(int type) {
  // The batch is taken once, before the switch; writeBatchRecord raises MX_BAT during the last
  // state.
  const double b = s_.MX_BAT;
  switch (s_.MIX_S) {
    case 1:
      // State 1 keeps driving the gate shut, with both open outputs off, until the closed sensor
      // answers.
      if (!in(kMixerGateClosed)) {
        msg(5, TH("ฝาถังผสมยังไม่ปิด"));
        out(kGateOpen1, false);
        out(kGateOpen2, false);
        out(kGateClose, true);
      } else {
        msg(5, type == 1 ? TH("รอการชั่งส่วนผสม") : TH("ตรวจความพร้อมถังผสม"));
        s_.MIX_S = 2;
      }
      break;
    case 2:
      // The close command is dropped once the gate is shut. Only type 1 starts the mixer motor
      // before the materials arrive.
      if (in(kMixerGateClosed)) {
        out(kGateClose, false);
        if (type == 1) out(kMixerRunning, true);
        msg(5, TH("รอการชั่งส่วนผสม"));
        s_.MIX_S = 3;
      }
      break;
    case 3:
      // Mixing waits until every section is one step past its hand-over step in this batch.
      if (aggReached(b, steps_.SAGG + 1) && cemReached(b, steps_.SCEM + 1) &&
          watReached(b, steps_.SWAT + 1) && addReached(b, steps_.SADD + 1)) {
        if (type != 1) out(kMixing, true);
        out(kMixerRunning, true);
        s_.MIX_W = now();
        s_.MIX_S = 4;
      }
      break;
    case 4:
      msg(5, mixTimeText());
      // The mixing time counts from MIX_W, which state 3 set.
      if (elapsed(s_.MIX_W, order_.MIX_TIME)) {
        if (type != 1) out(kMixing, false);
        s_.MIX_S = 5;
      }
      break;
    case 5:
      // Type 6 first waits for the other sections to finish and then checks the lock. Types 1 and
      // 4 check the lock first and wait for the sections in state 6.
      if (type == 6) {
        msgBatch(5, TH("รอการป้อนส่วนผสมเสร็จ Batch "), b);
        if (othersFinished()) {
          msgBatch(5, TH("ปล่อยคอนกรีต  Batch "), b);
          s_.MIX_S = 6;
        }
      } else if (in(kMixerLocked)) {
        msg(5, type == 1 ? TH("ผู้ควบคุม Lock การผสม") : TH("ผู้ใช้ lock ถังผสม"));
      } else {
        msgBatch(5, type == 1 ? TH("รอส่วนผสม Batch ") : TH("เสร็จสิ้นการผสม  Batch "), b);
        s_.MIX_S = 6;
      }
      break;
    case 6:
      if (type == 6) {
        if (in(kMixerLocked)) {
          msg(5, TH("ผู้ใช้ lock ถังผสม"));
        } else {
          msgBatch(5, TH("เสร็จสิ้นการผสม  Batch "), b);
          out(kGateOpen1, true);
          s_.MIX_W = now();
          s_.MIX_S = 7;
        }
      } else if (othersFinished()) {
        msgBatch(5, type == 1 ? TH("ปล่อยคอนกรีต Batch ") : TH("ปล่อยคอนกรีต  Batch "), b);
        // Discharge runs in stages: gate 1 stays open for VMIXTM1, then both gates are shut for
        // VMIXTM2, then gate 2 is open for MIX_TM.
        out(kGateOpen1, true);
        s_.MIX_W = now();
        s_.MIX_S = 7;
      }
      break;
    case 7:
      if (elapsed(s_.MIX_W, set_.VMIXTM1)) {
        out(kGateOpen1, false);
        s_.MIX_W = now();
        s_.MIX_S = 8;
      }
      break;
    case 8:
      if (elapsed(s_.MIX_W, set_.VMIXTM2)) {
        out(kGateOpen2, true);
        chooseMixTm();
        s_.MIX_W = now();
        s_.MIX_S = 9;
      }
      break;
    case 9:
      if (elapsed(s_.MIX_W, s_.MIX_TM)) {
        out(kGateOpen2, false);
        // Closing starts with the close output plus a pulse output that is held for one second in
        // state 10.
        out(kGateClose, true);
        out(kGatePulse, true);
        s_.MIX_W = now();
        s_.MIX_S = 10;
      }
      break;
    case 10:
      if (elapsed(s_.MIX_W, 1)) {
        out(kGatePulse, false);
        s_.MIX_S = 11;
      }
      break;
    case 11:
      // No time limit applies here: the run waits for the closed sensor as long as it takes.
      if (in(kMixerGateClosed)) {
        out(kGateClose, false);
        s_.MIX_S = 12;
      }
      break;
    case 12: {
      // Type 1 waits until every other section's batch counter has passed b. Types 4 and 6 wait
      // only for the hand-over steps of the next batch.
      const bool go = type == 1 ? s_.H1_BAT > b && s_.H2_BAT > b && s_.AD_BAT > b && s_.WT_BAT > b
                                : othersAtNextOrDone();
      if (go) writeBatchRecord();
      break;
    }
    default:
      break;
  }
}

// Types 5 and 7: the mixer routine also raises and lowers the skip.
void Engine::skipMixer(int type) {
  const double b = s_.MX_BAT;
  const int st = s_.MIX_S;
  // In the states where the skip may still be travelling down, the down command is dropped as soon
  // as the skip reports down.
  if ((st == 7 || st == 8 || st == 14) && in(kSkipIsDown)) out(kSkipDown, false);
  switch (st) {
    case 1:
      // State 1 issues the skip and gate commands without waiting and always moves on; state 2
      // waits for both sensors.
      if (!in(kSkipIsDown)) {
        out(kSkipDown, true);
        msg(5, TH("เลื่อนกะบะลง"));
      } else {
        out(kSkipDown, false);
      }
      if (!in(kMixerGateClosed)) {
        msg(5, TH("ฝาถังผสมยังไม่ปิด"));
        out(kGateOpen1, false);
        out(kGateOpen2, false);
        out(kGateClose, true);
      }
      s_.MIX_S = 2;
      break;
    case 2:
      if (in(kSkipIsDown)) out(kSkipDown, false);
      if (in(kMixerGateClosed)) out(kGateClose, false);
      if (in(kSkipIsDown) && in(kMixerGateClosed)) {
        msg(5, TH("รอการชั่งส่วนผสม"));
        s_.MIX_S = 3;
      }
      break;
    case 3:
      if (othersReady(Section::Mixer, b)) {
        msgBatch(5, TH("เลื่อนกะบะขึ้น Batch "), b);
        out(kSkipUp, true);
        out(kMixerRunning, true);
        s_.MIX_S = 4;
      }
      break;
    case 4:
      if (in(kSkipIsUp)) {
        msgBatch(5, TH("กะบะหยุดตำแหน่งบนสุด Batch "), b);
        out(kSkipUp, false);
        s_.MIX_W = now();
        s_.MIX_S = 5;
      }
      break;
    case 5:
      if (type == 7)
        msg(5, TH("รอการเทหินทราย Time ") + field4(now() - s_.MIX_W) + "  /" + field4(set_.VDLYAGG));
      // The skip stays up for VDLYAGG after reaching the top before it is sent down.
      if (elapsed(s_.MIX_W, set_.VDLYAGG)) {
        msgBatch(5, TH("เลื่อนกะบะลง Batch "), b);
        out(kSkipDown, true);
        s_.MIX_W = now();
        s_.MIX_S = 6;
      }
      break;
    case 6:
      msg(5, mixTimeText());
      // The mixing time counts from when the skip was sent down.
      if (elapsed(s_.MIX_W, order_.MIX_TIME)) {
        if (in(kSkipIsDown)) out(kSkipDown, false);
        s_.MIX_S = 7;
      }
      break;
    case 7:
      if (in(kMixerLocked)) {
        msg(5, TH("ผู้ควบคุม Lock การผสม"));
      } else {
        msgBatch(5, TH("รอส่วนผสม Batch "), b);
        s_.MIX_S = 8;
      }
      break;
    case 8:
      if (othersFinished()) {
        msgBatch(5, TH("ปล่อยคอนกรีต Batch "), b);
        out(kGateOpen1, true);
        s_.MIX_W = now();
        s_.MIX_S = 9;
      }
      break;
    case 9:
      if (elapsed(s_.MIX_W, set_.VMIXTM1)) {
        out(kGateOpen1, false);
        s_.MIX_W = now();
        s_.MIX_S = 10;
      }
      break;
    case 10:
      if (elapsed(s_.MIX_W, set_.VMIXTM2)) {
        out(kGateOpen2, true);
        chooseMixTm();
        s_.MIX_W = now();
        s_.MIX_S = 11;
      }
      break;
    case 11:
      if (elapsed(s_.MIX_W, s_.MIX_TM)) {
        out(kGateOpen2, false);
        out(kGateClose, true);
        out(kGatePulse, true);
        s_.MIX_W = now();
        s_.MIX_S = 12;
      }
      break;
    case 12:
      if (elapsed(s_.MIX_W, 1)) {
        out(kGatePulse, false);
        s_.MIX_S = 13;
      }
      break;
    case 13:
      if (in(kMixerGateClosed)) {
        out(kGateClose, false);
        s_.MIX_S = 14;
      }
      break;
    case 14: {
      bool go;
      if (type == 5) {
        go = othersAtNextOrDone();
      } else {
        // Type 7 compares batch counters rounded to whole numbers with the next batch.
        const long next = whole(b + 1);
        go = whole(s_.H1_BAT) >= next && whole(s_.H2_BAT) >= next && whole(s_.WT_BAT) >= next &&
             whole(s_.AD_BAT) >= next;
      }
      if (go) writeBatchRecord();
      break;
    }
    default:
      break;
  }
}

void Engine::MIXER2() {
  const double b = s_.MX_BAT;
  switch (s_.MIX_S) {
    case 1:
      if (in(kMixerLocked)) {
        msg(5, TH("ผู้ควบคุม Lock การผสม"));
      } else {
        msgBatch(5, TH("รอส่วนผสม Batch "), b);
        s_.MIX_S = 2;
      }
      break;
    case 2:
      if (othersFinished()) {
        msgBatch(5, TH("ปล่อยคอนกรีต Batch "), b);
        // Type 2 has no receiving or mixing states: gate 1 and the pulse open together for
        // VMIXTM1.
        out(kGateOpen1, true);
        out(kGatePulse, true);
        s_.MIX_W = now();
        s_.MIX_S = 3;
      }
      break;
    case 3:
      if (elapsed(s_.MIX_W, set_.VMIXTM1)) {
        out(kGateOpen1, false);
        out(kGatePulse, false);
        s_.MIX_S = 4;
      }
      break;
    case 4:
      // The record waits until every other section's batch counter has passed b.
      if (s_.H1_BAT > b && s_.H2_BAT > b && s_.AD_BAT > b && s_.WT_BAT > b) writeBatchRecord();
      break;
    default:
      break;
  }
}

}  // namespace korvan::batching
