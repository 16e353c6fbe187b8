// The run: opening, tick, closing, and the rules every step routine shares.
#include "batching/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "batching/images.h"
#include "batching/tolerance.h"
#include "devices/images.h"
#include "devices/protocol.h"
#include "errors/divide.h"
#include "errors/error_handler.h"
#include "errors/error_log.h"
#include "store/table_store.h"
#include "xbase/text/cp874.h"
#include "xbase/text/number.h"
#include "platform/env.h"

namespace korvan::batching {

namespace {

bool beginsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A counter or state as the three-character text the hand-over comparison
// orders: the nearest whole number, as a width-3 number field shows it.
long asField(double v) { return std::lround(v); }

}  // namespace

HandOverSteps handOverSteps(const std::string& VMIXTYPE) {
  auto d = [&](std::size_t i) { return i < VMIXTYPE.size() ? VMIXTYPE[i] : ' '; };
  HandOverSteps h;
  switch (d(0)) {
    case '2': h.SAGG = 17; break;
    case '4': h.SAGG = 8; break;
    case '6': h.SAGG = 6; break;
    case '7': h.SAGG = 9; break;
    default: h.SAGG = 21; break;  // "3", "5" and every other digit
  }
  h.SCEM = 18;
  h.SWAT = d(2) == '2' ? 3 : d(2) == '3' ? 2 : 11;
  h.SADD = d(3) == '2' ? 2 : 18;
  switch (d(4)) {
    case '2': h.SMIX = 2; break;
    case '5':
    case '7': h.SMIX = 5; break;
    default: h.SMIX = 3; break;  // "4", "6" and every other digit
  }
  return h;
}

Engine::Engine(const Settings& settings, Runtime& runtime, PlantIO& io, Clock& clock,
               RunObserver& observer, RunRecords* records)
    : set_(settings), rt_(runtime), io_(io), clock_(clock), obs_(observer), records_(records),
      steps_(handOverSteps(settings.VMIXTYPE)) {
  CPMESS_.fill(std::string(100, ' '));
}

const std::string& Engine::refusalTitle() { return TH("  ส่วนควบคุมการทำงาน"); }

char Engine::digit(int n) const {
  return static_cast<std::size_t>(n) <= set_.VMIXTYPE.size() ? set_.VMIXTYPE[n - 1] : ' ';
}

bool Engine::fourAggIndicators() const {
  return std::string("0123589").find(digit(1)) == std::string::npos;
}

std::string Engine::caption() const {
  if (lRun_) return TH("  ระบบควบคุมการทำงาน ประเภท ") + set_.VMIXTYPE;
  return TH("  ส่วนควบคุมการทำงาน Korvan");
}

// ---------------------------------------------------------------- opening

Engine::Opened Engine::open(bool lRun) {
  lRun_ = lRun;
  ended_ = false;
  rt_.CCOMMSTAT = "-----";
  rt_.resetImages();
  CPMESS_.fill(std::string(100, ' '));
  lamps_ = {"0000", "0000", "0000", "0000"};
  lastComm_.clear();

  if (lRun) {
    if (records_ == nullptr) return Opened::Refused;
    order_ = records_->currentOrder();
    // Settings or an order that cannot be batched are refused before the
    // port opens: a run of zero batches would report success and count the
    // order as mixed, and batch keys have two digits.
    // The batch count as the plant means it: 2.1 m3 on a 0.7 m3 mixer is 3
    // batches, not 3.0000000000000004 (which would add a fourth, empty one).
    const double batches =
        set_.VMIXCAP > 0 ? std::round(order_.QTY / set_.VMIXCAP * 1e6) / 1e6 : 0;
    std::string refusal;
    const bool waterByTime = digit(3) == '3';
    if (!(set_.VMIXCAP > 0)) {
      refusal = TH("ตั้งค่าความจุถังผสมเป็น 0 ไม่สามารถผสมได้ กรุณาแก้ไขการตั้งค่า");
    } else if (!(order_.QTY > 0)) {
      refusal = TH("คำสั่งผลิตนี้ไม่มีจำนวนคิว ไม่สามารถผสมได้");
    } else if (std::ceil(batches) > 99) {
      refusal = TH("คำสั่งผลิตนี้ต้องผสมเกิน 99 Batch ไม่สามารถผสมได้ กรุณาแบ่งคำสั่งผลิต");
    } else if (waterByTime && order_.F.WAT > 0 && !(set_.VFLOWRATE > 0)) {
      refusal = TH("ตั้งค่าอัตราการไหลของน้ำเป็น 0 ไม่สามารถผสมได้ กรุณาแก้ไขการตั้งค่า");
    }
    if (!refusal.empty()) {
      obs_.stop(refusal, refusalTitle());
      return Opened::Refused;
    }
    if (order_.MIXED > 0) {
      const char first = rt_.CTRUSTEE.empty() ? '0' : rt_.CTRUSTEE[0];
      const int level = first >= '0' && first <= '9' ? first - '0' : 0;
      if (level <= 4) return Opened::Declined;
      if (!obs_.ask(TH("คุณต้องการผสมซ้ำใหม่ใช่หรือไม่"), TH("  กรุณายืนยันการทำงาน")))
        return Opened::Declined;
    }
    s_ = RunState{};
    s_.BATCH = batches;
    s_.NCMPAG = {0, set_.VCMPAG1, set_.VCMPAG2, set_.VCMPAG3, set_.VCMPAG4};
    s_.NCMPCM = {0, set_.VCMPCM1, set_.VCMPCM2, set_.VCMPCM3, set_.VCMPCM4};
    s_.NCMPWT1 = set_.VCMPWT1;
    s_.NCMPWT2 = set_.VCMPWT2;
    s_.NCMPAD = {0, set_.VCMPAD1, set_.VCMPAD2, set_.VCMPAD3, set_.VCMPAD4};
  }

  if (!io_.INITCOMM()) return Opened::PortFailed;

  held_ = {};
  lost_ = {};
  paused_ = false;
  io_.exchangeOutputs();
  const bool four = fourAggIndicators();
  // An indicator that misses the opening's mode gets it when it answers.
  if (four) {
    for (int n = 1; n <= 4; ++n) io_.SETPOINT2(n, 0);
  } else {
    io_.SETPOINT(1, 1, 0);
  }
  for (int i = 2; i <= 4; ++i) io_.SETPOINT(i, 1, 0);
  rt_.CIND = {"0000", "0000", "0000", "0000"};

  const int mode = lRun ? 8 : 254;
  if (four) {
    for (int n = 1; n <= 4; ++n) lost_[4 + n] = !io_.setMode2(n, mode);
  } else {
    lost_[1] = !io_.setMode(1, mode);
  }
  for (int i = 2; i <= 4; ++i) lost_[i] = !io_.setMode(i, mode);
  open_ = true;
  obs_.commStatus(rt_.CCOMMSTAT);
  lastComm_ = rt_.CCOMMSTAT;
  settlingRead_ = {};
  emptyRead_ = {};
  gateOpened_ = false;
  recorded_ = outOfTolerance_ = 0;
  lastDeviation_.clear();
  // Asked once the indicators have told their decimals: a dose below what
  // its scale can weigh comes out as that smallest dose, not as ordered.
  if (lRun) {
    const std::string small = smallDosesText();
    if (!small.empty() && !obs_.smallDoses(small, TH("  กรุณายืนยันการทำงาน"))) {
      close();
      return Opened::SmallDoses;
    }
  }
  return Opened::Running;
}

std::string Engine::smallDosesText() const {
  // The smallest batch of the order: the last one when it is a fraction.
  const double fraction = s_.BATCH - std::floor(s_.BATCH);
  const double smallest = fraction > 1e-9 && s_.BATCH >= 1 ? fraction : std::min(s_.BATCH, 1.0);
  std::string lines;
  auto check = [&](char kind, int k, double orderTarget, int dev, double cmp, double least) {
    if (!(orderTarget > 0)) return;
    const double target = divide(orderTarget, order_.QTY) * set_.VMIXCAP * smallest;
    const double dose = std::max(std::max(cmp, 0.0) + count(dev), least);
    if (target >= dose - 1e-9) return;
    lines += materialName(kind, k) + TH(" ต้องการ ") + fixedText(target, 2) + TH(" กก. ต่อ Batch ตาชั่งชั่งได้น้อยสุด ") +
             fixedText(dose, 2) + TH(" กก.") + "\r\n";
  };
  const bool four = fourAggIndicators();
  for (int k = 1; k <= 4; ++k)
    check('A', k, order_.F.AGG[k], four ? 4 + k : 1, s_.NCMPAG[k], set_.VLOWAGG);
  for (int k = 1; k <= 4; ++k) check('C', k, order_.F.CEM[k], 2, s_.NCMPCM[k], set_.VLOWCMT);
  // Water by time has no scale; the meter plant may dose without a set point.
  if (digit(3) == '2') {
    const double cmp = s_.NCMPWT2 > 0 ? s_.NCMPWT2 : s_.NCMPWT1;
    if (cmp > 0) check('W', 1, order_.F.WAT, 3, cmp, set_.VLOWWAT);
  } else if (digit(3) != '3') {
    check('W', 1, order_.F.WAT, 3, s_.NCMPWT2, set_.VLOWWAT);
  }
  // Additives released by a timed pulse are not weighed.
  if (digit(4) != '2')
    for (int k = 1; k <= 4; ++k) check('D', k, order_.F.ADD[k], 4, s_.NCMPAD[k], set_.VLOWADD);
  if (lines.empty()) return {};
  return lines + TH("ตาชั่งชั่งปริมาณที่น้อยกว่านี้ไม่ได้ ต้องการผสมต่อใช่หรือไม่");
}

const std::string& Engine::closeQuestion() { return TH("  ออกจากส่วนควบคุมการทำงาน"); }

bool Engine::mayClose() {
  if (!lRun_ || ended_ || !open_) return true;
  return obs_.ask(closeQuestion(), refusalTitle());
}

const std::string& Engine::outputsMayBeOnText() {
  return TH("ปิดสัญญาณไม่สำเร็จ กล่องควบคุมไม่ตอบรับ สัญญาณอาจยังเปิดอยู่ กรุณาตรวจสอบที่โรงผสม");
}

bool Engine::close() {
  if (!open_) return true;
  open_ = false;
  rt_.COUT = std::string(16, '0');
  // Only the station's answer shows that the outputs are off; a frame lost
  // on the line would leave the plant running with nobody watching it.
  // The window is real time: the line does not run faster with the plant's pace.
  const double start = clock_.realMonotonic();
  bool allOff = io_.exchangeOutputs();
  while (!allOff && clock_.realMonotonic() - start < kAllOffSeconds) allOff = io_.exchangeOutputs();
  const bool four = fourAggIndicators();
  if (four) {
    for (int n = 1; n <= 4; ++n) io_.setMode2(n, 0);
  } else {
    io_.setMode(1, 0);
  }
  for (int i = 2; i <= 4; ++i) io_.setMode(i, 0);
  if (four) {
    for (int n = 1; n <= 4; ++n) io_.SETPOINT2(n, 0);
  } else {
    io_.SETPOINT(1, 1, 0);
  }
  for (int i = 2; i <= 4; ++i) io_.SETPOINT(i, 1, 0);
  rt_.CIND = {"0000", "0000", "0000", "0000"};
  io_.CLOSECOMM();
  // The batch whose gate the station had opened is in the truck: it is
  // recorded, once the plant is off, as the mixer would have recorded it.
  if (lRun_ && !ended_ && gateOpened_ && s_.MX_BAT < s_.BATCH + 1) writeBatchRecord();
  if (!allOff) {
    ErrorRecord rec;
    rec.genCode = 0;
    rec.subsystem = "KORVAN";
    rec.description = outputsMayBeOnText();
    rec.operation = "CLOSE";
    // The program's own report context when it has one (the program file,
    // its start), stamped with the moment of the report.
    ErrorLogContext ctx;
    if (ErrorHandler* h = installedErrorHandler()) ctx = h->context();
    // The close runs on the run's own thread: the report names no window
    // and no table of the GUI thread's, which only that thread may read.
    ctx.windowTitles = nullptr;
    ctx.workAreas = nullptr;
    platform::Env& env = platform::defaultEnv();
    ctx.now = env.monotonicNow();
    if (ctx.started == std::chrono::steady_clock::time_point{}) ctx.started = ctx.now;
    ctx.wallClock = env.wallNow();
    writeErrorLog(errorLog_, errorLogLines(rec, ctx));
    obs_.stop(outputsMayBeOnText(), refusalTitle());
  }
  return allOff;
}

const std::string& Engine::pausedText() { return TH("กล่องควบคุมไม่ตอบ หยุดรอจนกว่าจะตอบกลับ"); }

// The station did not confirm this tick's outputs and inputs: every section
// waits where it is, outputs as they were, until it answers again.
void Engine::pause() {
  if (paused_) return;
  paused_ = true;
  beforePause_ = CPMESS_;
  for (int line = 1; line <= 5; ++line) msg(line, pausedText());
}

void Engine::resume() {
  if (!paused_) return;
  paused_ = false;
  for (int line = 1; line <= 5; ++line) msg(line, beforePause_[static_cast<std::size_t>(line - 1)]);
  // Nobody talked to the indicators while the station was silent: one that
  // restarted meanwhile (a power dip takes the station and the indicators
  // together) has lost its mode and set point without failing an exchange.
  // Every indicator gets both again before a section waits on its scale.
  const bool four = fourAggIndicators();
  for (int dev = 1; dev <= 8; ++dev) {
    if (dev == 1 && four) continue;
    if (dev > 4 && !four) break;
    lost_[dev] = true;
    restore(dev);
  }
}

// ---------------------------------------------------------------- the tick

void Engine::tick() {
  if (!open_ || ended_) return;
  const std::string before = rt_.CINP;
  const bool confirmed = io_.exchangeOutputs();
  if (rt_.CINP != before) obs_.inputLamps(rt_.CINP);

  if (!lRun_) {
    manualTick();
  } else if (!confirmed) {
    // No step runs on inputs this tick did not read: a gate shown closed
    // may have opened since.
    pause();
  } else {
    resume();
    // Outputs the station confirmed while the mixer's gate was to open:
    // the batch in the mixer is leaving it.
    if (s_.MIX_S >= dischargeState() && s_.MX_BAT < s_.BATCH + 1) gateOpened_ = true;
    switch (digit(1)) {
      case '2': HOPPER12(); break;
      case '3': HOPPER13(); break;
      case '4': HOPPER14(); break;
      case '5': HOPPER15(); break;
      case '6': HOPPER16(); break;
      case '7': HOPPER17(); break;
      default: HOPPER11(); break;
    }
    HOPPER21();
    switch (digit(3)) {
      case '2': WATER2(); break;
      case '3': WATER3(); break;
      default: WATER1(); break;
    }
    if (digit(4) == '2') ADDIT2(); else ADDIT1();
    switch (digit(5)) {
      case '2': MIXER2(); break;
      case '4': MIXER4(); break;
      case '5': MIXER5(); break;
      case '6': MIXER6(); break;
      case '7': MIXER7(); break;
      default: MIXER1(); break;
    }
    if (s_.MX_BAT >= s_.BATCH + 1) endOfRun();
  }
  if (rt_.CCOMMSTAT != lastComm_) {
    lastComm_ = rt_.CCOMMSTAT;
    obs_.commStatus(rt_.CCOMMSTAT);
  }
}

void Engine::manualTick() {
  if (fourAggIndicators()) {
    for (int n = 1; n <= 4; ++n) answered(4 + n, io_.sendSwitches2(n));
    rt_.NWEIGHT[0] = rt_.AGWEIGHT[0] + rt_.AGWEIGHT[1] + rt_.AGWEIGHT[2] + rt_.AGWEIGHT[3];
    obs_.weight(1, rt_.NWEIGHT[0]);
  } else if (answered(1, io_.sendSwitches(1))) {
    obs_.weight(1, rt_.NWEIGHT[0]);
  }
  for (int i = 2; i <= 4; ++i)
    if (answered(i, io_.sendSwitches(i))) obs_.weight(i, rt_.NWEIGHT[i - 1]);
}

void Engine::endOfRun() {
  // The order's totals follow the one rule, the sum of its batches as
  // stored: the run's own sums (AGG1_A ...) count what was weighed to the
  // indicators' last digit, the batch records to their fields' decimals.
  std::optional<int> mixed;
  if (order_.MIXED < 99) mixed = ++order_.MIXED;
  records_->writeOrderEnd(mixed, store::linkMarkApplies(set_.CMACHINE));
  ended_ = true;
  obs_.runEnded();
}

// ---------------------------------------------------------------- operator

void Engine::WATER_ADJ(int nDir) {
  if (!lRun_) return;
  const double step = nDir * leadingNumber(set_.VWAT_ADJ);
  if (std::fabs(step) < s_.WT1_A / 2) {
    s_.WAT_ADJ += step;
    obs_.waterAdjust(s_.WAT_ADJ);
  }
}

void Engine::WRT_IO(int nChannel, int nState) {
  if (nChannel < 1 || nChannel > 14) return;
  out(nChannel, nState != 0);
}

void Engine::BNT_ID(int nInd, int nPoint, int nState) {
  if (nInd < 1 || nInd > 4 || nPoint < 1 || nPoint > (nInd == 3 ? 2 : 4)) return;
  devices::BNT_ID(rt_, nInd, nPoint, nState);
  lamp(nInd, nPoint, nState != 0);
}

// ---------------------------------------------------------------- shared rules

double Engine::now() const { return clock_.monotonic(); }

bool Engine::reached(double bat, int st, double b, double s) const {
  const long x = asField(bat), y = asField(b);
  if (x != y) return x > y;
  return st >= asField(s);
}

bool Engine::othersReady(Section self, double b) const {
  return (self == Section::Aggregates || aggReached(b, steps_.SAGG)) &&
         (self == Section::Cement || cemReached(b, steps_.SCEM)) &&
         (self == Section::Water || watReached(b, steps_.SWAT)) &&
         (self == Section::Additives || addReached(b, steps_.SADD)) &&
         (self == Section::Mixer || mixReached(b, steps_.SMIX));
}

double Engine::cBat(double counter) const {
  return s_.BATCH >= counter ? 1.0 : s_.BATCH - counter + 1;
}

bool Engine::in(int n) const { return image::inputOn(rt_.CINP, n); }

void Engine::out(int n, bool on) {
  // The lamp follows changes only: a tick sets most outputs to what they are.
  if (image::outputOn(rt_.COUT, n) == on) return;
  devices::WRT_IO(rt_, n, on);
  obs_.outputLamp(n, on);
}

void Engine::msg(int line, const std::string& text) {
  std::string& slot = CPMESS_[line - 1];
  if (slot == text) return;
  slot = text;
  obs_.message(line, text);
}

void Engine::msgBatch(int line, const std::string& text, double counter) {
  msg(line, text + std::to_string(asField(counter)));
}

bool Engine::answered(int dev, bool ok) {
  if (!ok) {
    lost_[dev] = true;
    return false;
  }
  if (lost_[dev]) restore(dev);
  return true;
}

void Engine::restore(int dev, bool pointSent) {
  const int mode = lRun_ ? 8 : 254;
  const HeldPoint h = pointSent ? HeldPoint{} : held_[dev];
  bool ok;
  if (dev > 4) {
    ok = io_.setMode2(dev - 4, mode) && (h.point == 0 || io_.SETPOINT2(dev - 4, h.value));
  } else {
    ok = io_.setMode(dev, mode) && (h.point == 0 || io_.SETPOINT(dev, h.point, h.value));
  }
  if (ok) lost_[dev] = false;
}

bool Engine::read(int ind) {
  settlingRead_[static_cast<std::size_t>(ind)] = emptyRead_[static_cast<std::size_t>(ind)] = false;
  if (!answered(ind, io_.READW(ind))) return false;
  obs_.weight(ind, rt_.NWEIGHT[ind - 1]);
  return true;
}

bool Engine::read2(int n) {
  settlingRead_[static_cast<std::size_t>(4 + n)] = emptyRead_[static_cast<std::size_t>(4 + n)] = false;
  return answered(4 + n, io_.READW2(n));
}

bool Engine::zero(int ind, bool storeWeight) { return answered(ind, io_.zero(ind, storeWeight)); }

void Engine::lamp(int ind, int n, bool on) {
  if (image::setSwitch(lamps_[ind - 1], n, on)) obs_.switchLamp(ind, n, on);
}

bool Engine::setPoint(int ind, int point, double value) {
  value = std::max(value, 0.0);
  if (!io_.SETPOINT(ind, point, value)) {
    lost_[ind] = true;
    return false;
  }
  held_[ind] = value > 0 ? HeldPoint{point, value} : HeldPoint{};
  if (lost_[ind]) restore(ind, true);
  obs_.weight(ind, rt_.NWEIGHT[ind - 1]);
  const int lampsOf = ind == 3 ? 2 : 4;
  for (int n = 1; n <= lampsOf; ++n) lamp(ind, n, false);
  if (value > 0 && point <= lampsOf) lamp(ind, point, true);
  return true;
}

bool Engine::setPoint2(int n, double value) {
  value = std::max(value, 0.0);
  if (!io_.SETPOINT2(n, value)) {
    lost_[4 + n] = true;
    return false;
  }
  held_[4 + n] = value > 0 ? HeldPoint{1, value} : HeldPoint{};
  if (lost_[4 + n]) restore(4 + n, true);
  lamp(1, n, value > 0);
  return true;
}

double Engine::count(int dev) const { return std::pow(10.0, -std::clamp(io_.decimals(dev), 0, 4)); }

double Engine::feedPoint(int dev, double target, double cmp, double from) const {
  const double v = target - cmp;
  if (!(target > from)) return v;
  // The indicator holds whole counts and takes 0 for "no set point": a
  // material still to come is sent at least one count above the reading it
  // starts from, or the scale would count as full before anything was fed.
  const double step = count(dev);
  return std::max(v, (std::floor(std::max(from, 0.0) / step + 1e-6) + 1) * step);
}

double Engine::held(int dev, double v) const {
  const int d = std::clamp(io_.decimals(dev), 0, 4);
  return devices::setPointCounts(v, d) * count(dev);
}

// Both compare a read with the read of the same device just before it; any
// other read of that device in between (read, read2) breaks the pair.
bool Engine::settled(int dev, double least) {
  const std::size_t i = static_cast<std::size_t>(dev);
  const bool paired = settlingRead_[i];
  const double before = settling_[i];
  if (!readDev(dev)) return false;
  const double weight = weightOf(dev);
  settling_[i] = weight;
  settlingRead_[i] = true;
  return paired && std::fabs(weight - before) <= count(dev) * 1.000001 && before >= least && weight >= least;
}

bool Engine::emptied(int dev, double threshold) {
  const std::size_t i = static_cast<std::size_t>(dev);
  const bool paired = emptyRead_[i];
  if (!readDev(dev)) return false;
  const bool now = empty(weightOf(dev), threshold);
  emptyRead_[i] = now;
  return paired && now;
}

int Engine::dischargeState() const {
  switch (digit(5)) {
    case '2': return 3;
    case '5':
    case '7': return 9;
    default: return 7;
  }
}

bool Engine::autoAdjust() const { return beginsWith(set_.CAUTOADJ, "Y"); }

void Engine::adjust(double& cmp, double target, double measured) const {
  if (!autoAdjust()) return;
  cmp -= (target - measured) / 4;
  if (cmp < 0) cmp = 0;
}

// 1234.4 -> "1,234"
std::string Engine::kg(double weight) {
  long v = std::lround(weight);
  const bool neg = v < 0;
  std::string digits = std::to_string(neg ? -v : v);
  std::string outText;
  int count = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (count > 0 && count % 3 == 0) outText.insert(outText.begin(), ',');
    outText.insert(outText.begin(), *it);
    ++count;
  }
  return (neg ? "-" : "") + outText;
}

}  // namespace korvan::batching
