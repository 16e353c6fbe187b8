#pragma once
// The batch run over the real device link: each operation the engine needs
// is one exchange of the link. The link works on the same Runtime as the
// engine, so the images and weights it stores are the ones the engine reads.
#include "batching/plant_io.h"
#include "devices/link.h"

namespace korvan::batching {

class DevicePlantIO final : public PlantIO {
 public:
  explicit DevicePlantIO(devices::DeviceLink& link) : link_(link) {}

  bool INITCOMM() override;
  void CLOSECOMM() override;
  bool exchangeOutputs() override;
  bool READW(int ind) override;
  bool READW2(int n) override;
  bool SETPOINT(int ind, int point, double value) override;
  bool SETPOINT2(int n, double value) override;
  bool setMode(int ind, int mode) override;
  bool setMode2(int n, int mode) override;
  bool sendSwitches(int ind) override;
  bool sendSwitches2(int n) override;
  bool zero(int ind, bool storeWeight) override;
  int decimals(int dev) const override { return link_.decimals(dev); }

 private:
  devices::DeviceLink& link_;
};

}  // namespace korvan::batching
