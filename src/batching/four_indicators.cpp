// Aggregates weighed on four aggregate indicators at once (HOPPER14, 16, 17).
// SETA[k] marks whether bin k's set point has been sent in this batch.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "batching/engine.h"
#include "xbase/text/cp874.h"
#include "xbase/text/number.h"

namespace korvan::batching {

namespace {

// An unpadded decimal number: 1043, 1043.5, 0.25.
std::string plain(double v) {
  std::string s = fixedText(v, 2);  // a point whatever the locale
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string seconds2(double v) {
  return fixedText(std::max(v, 0.0), 2);
}

}  // namespace

std::string Engine::weightList() const {
  std::string text;
  for (int n = 0; n < 4; ++n) {
    if (n > 0) text += ",";
    text += plain(rt_.AGWEIGHT[n]);
  }
  return text + " Batch " + std::to_string(std::lround(s_.H1_BAT));
}

void Engine::HOPPER14() { fourIndicators(4); }
void Engine::HOPPER16() { fourIndicators(6); }
void Engine::HOPPER17() { fourIndicators(7); }

void Engine::fourIndicators(int type) {
  static const std::array<const std::string*, 4> fill2{
      &TH("เติมหินทราย#1  Batch "), &TH("เติมหินทราย#2  Batch "), &TH("เติมหินทราย#3  Batch "),
      &TH("เติมหินทราย#4  Batch ")};
  static const std::array<const std::string*, 4> fill1{
      &TH("เติมหินทราย#1 Batch "), &TH("เติมหินทราย#2 Batch "), &TH("เติมหินทราย#3 Batch "),
      &TH("เติมหินทราย#4 Batch ")};
  static const std::array<const std::string*, 4> stop{
      &TH("หยุดเติมหินทราย#1  Batch "), &TH("หยุดเติมหินทราย#2  Batch "),
      &TH("หยุดเติมหินทราย#3  Batch "), &TH("หยุดเติมหินทราย#4  Batch ")};

  Weigh x = aggWeigh();
  const double b = s_.H1_BAT;
  auto takes = [&](int k) { return s_.AG_F[k] > 0; };
  auto weightOf = [&](int k) { return rt_.AGWEIGHT[k - 1]; };
  auto pointOf = [&](int k) { return held(4 + k, feedPoint(4 + k, s_.AG_F[k], s_.NCMPAG[k], 0)); };
  // A hopper counts as empty up to VMINAGG (the threshold itself included).
  auto emptiedHopper = [&](int k) {
    const std::size_t i = static_cast<std::size_t>(4 + k);
    const bool paired = emptyRead_[i];
    if (!read2(k)) return false;
    emptyRead_[i] = weightOf(k) <= set_.VMINAGG;
    return paired && emptyRead_[i];
  };

  switch (s_.HOP1_S) {
    case 1:
      if (startBatch(x)) {
        for (int k = 1; k <= 4; ++k) s_.SETA[k] = 0;
        s_.HOP1_S = 2;
      }
      break;
    case 2: {
      bool complete = true;
      for (int k = 1; k <= 4; ++k) {
        if (!takes(k) || s_.SETA[k] != 0) continue;
        msgBatch(1, *(type == 7 ? fill1 : fill2)[k - 1], b);
        if (setPoint2(k, feedPoint(4 + k, s_.AG_F[k], s_.NCMPAG[k], 0)))
          s_.SETA[k] = s_.AG_F[k];
        else
          complete = false;
      }
      if (complete) {
        msgBatch(1, TH("เติมหินทราย  Batch "), b);
        rt_.AGWEIGHT = {};
        s_.HOP1_S = 3;
      }
      break;
    }
    case 3: {
      bool complete = true;
      for (int k = 1; k <= 4; ++k) {
        if (!takes(k)) continue;
        if (!read2(k) || weightOf(k) < pointOf(k)) complete = false;
      }
      if (complete) s_.HOP1_W = now();
      msg(1, weightList());
      if (complete) s_.HOP1_S = 4;
      break;
    }
    case 4: {
      // Each hopper settled: two reads in a row that agree, at its set point.
      bool complete = true;
      for (int k = 1; k <= 4; ++k) {
        if (!takes(k)) continue;
        if (!settled(4 + k, pointOf(k) - count(4 + k)))
          complete = false;
        else
          s_.AG_A[k] = weightOf(k);
      }
      const bool settled = complete && elapsed(s_.HOP1_W, set_.VWSTAGG);
      if (settled && autoAdjust()) {
        for (int k = 1; k <= 4; ++k)
          if (takes(k)) adjust(s_.NCMPAG[k], s_.AG_F[k], weightOf(k));
      }
      msg(1, weightList() + (type == 7 ? " Stable=" : TH(" รอนิ่ง=")) +
                 seconds2(now() - s_.HOP1_W));
      if (settled) s_.HOP1_S = 5;
      break;
    }
    case 5: {
      bool complete = true;
      for (int k = 1; k <= 4; ++k) {
        if (!takes(k)) continue;
        if (!setPoint2(k, 0)) {
          msgBatch(1, *stop[k - 1], b);
          complete = false;
        }
      }
      if (complete) {
        if (type == 7) {
          msgBatch(1, TH("หยุดเติมหินทราย  Batch "), b);
        } else {
          out(kDeliveryBelt, true);
          msgBatch(1, TH("เดินสายพานส่งหินทราย  Batch "), b);
        }
        s_.HOP1_S = 6;
      }
      break;
    }
    case 6: {
      bool go = false;
      // Type 4: the next batch's aggregates go on the feeding belt once the
      // mixer has begun to discharge the batch before them (its gate told to
      // open), not when that batch is only mixed: a held discharge (the
      // operator's lock) must not have a full mixer fed. The belt's travel
      // is the overlap left.
      if (type == 4)
        go = reached(s_.MX_BAT + 1, s_.MIX_S, b, dischargeState()) && in(kFeedReleased);
      else if (type == 6)
        go = cemReached(s_.MX_BAT, steps_.SCEM) && watReached(s_.MX_BAT, steps_.SWAT) &&
             addReached(s_.MX_BAT, steps_.SADD) && mixReached(b, steps_.SMIX);
      else
        go = reached(s_.MX_BAT + 1, s_.MIX_S, b, 7) && in(kSkipIsDown);
      if (go) {
        msgBatch(1, type == 7 ? TH("เดินสายพานส่งหินทราย  Batch ") : TH("เดินสายพานป้อนหินทราย  Batch "), b);
        out(kFeedingBelt, true);
        s_.HOP1_S = 7;
      }
      break;
    }
    case 7: {
      // Every hopper empty in two passes in a row.
      bool complete = true;
      for (int k = 1; k <= 4; ++k) {
        if (!takes(k)) continue;
        if (!emptiedHopper(k)) complete = false;
      }
      if (complete) s_.HOP1_W = now();
      msg(1, weightList());
      if (complete) s_.HOP1_S = 8;
      break;
    }
    case 8:
      msg(1, "Batch " + std::to_string(std::lround(b)) + TH(" เวลาปล่อย=") +
                 seconds2(now() - s_.HOP1_W));
      if (type == 7) {
        if (elapsed(s_.HOP1_W, set_.VDLYAGG / 2)) {
          msgBatch(1, TH("หยุดการป้อนหินทราย  Batch "), b);
          out(kFeedingBelt, false);
          s_.HOP1_S = 9;
        }
      } else if (elapsed(s_.HOP1_W, set_.VDLYAGG) && mixReached(b, 1)) {
        msgBatch(1, TH("หยุดการป้อนหินทราย  Batch "), b);
        out(kDeliveryBelt, false);
        out(kFeedingBelt, false);
        handOver(x);
        finishBatch(x);
      }
      break;
    case 9:
      if (type == 7 && mixReached(b, 1)) {
        msgBatch(1, TH("ป้อนหินทรายเสร็จ  Batch "), b);
        handOver(x);
        finishBatch(x);
      }
      break;
    default:
      break;
  }
  // The aggregate weight shown is the sum of the four hoppers.
  const double sum = rt_.AGWEIGHT[0] + rt_.AGWEIGHT[1] + rt_.AGWEIGHT[2] + rt_.AGWEIGHT[3];
  if (sum != rt_.NWEIGHT[0]) {
    rt_.NWEIGHT[0] = sum;
    obs_.weight(1, sum);
  }
}

}  // namespace korvan::batching
