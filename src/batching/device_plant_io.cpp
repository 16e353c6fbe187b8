#include "batching/device_plant_io.h"

#include "devices/protocol.h"

namespace korvan::batching {

namespace {
using devices::cmdMode, devices::cmdOutput, devices::cmdSwitches, devices::cmdWeight, devices::cmdZero;
constexpr int kStoreWeight = 1, kIgnoreWeight = 0;
}  // namespace

bool DevicePlantIO::INITCOMM() { return link_.INITCOMM(); }
void DevicePlantIO::CLOSECOMM() { link_.CLOSECOMM(); }
bool DevicePlantIO::exchangeOutputs() { return link_.SERCOMM(cmdOutput, 0); }
// The link's READW answers with the weight, keeping the old one on failure;
// the engine must know whether the reading is fresh, so the exchange itself.
bool DevicePlantIO::READW(int ind) { return link_.SERCOMM(cmdWeight, ind, 0, 0, kStoreWeight); }
bool DevicePlantIO::READW2(int n) { return link_.SERCOMM2(cmdWeight, n, 0, 0, kStoreWeight); }
bool DevicePlantIO::SETPOINT(int ind, int point, double value) { return link_.SETPOINT(ind, point, value); }
bool DevicePlantIO::SETPOINT2(int n, double value) { return link_.SETPOINT2(n, value); }
bool DevicePlantIO::setMode(int ind, int mode) { return link_.SERCOMM(cmdMode, ind, mode); }
bool DevicePlantIO::setMode2(int n, int mode) { return link_.SERCOMM2(cmdMode, n, mode); }
bool DevicePlantIO::sendSwitches(int ind) { return link_.SERCOMM(cmdSwitches, ind, 0, 0, kStoreWeight); }
bool DevicePlantIO::sendSwitches2(int n) { return link_.SERCOMM2(cmdSwitches, n, 0, 0, kStoreWeight); }
bool DevicePlantIO::zero(int ind, bool storeWeight) {
  return link_.SERCOMM(cmdZero, ind, 0, 0, storeWeight ? kStoreWeight : kIgnoreWeight);
}

}  // namespace korvan::batching
