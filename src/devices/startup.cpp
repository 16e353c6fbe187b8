/*
 * Opens the configured serial port, wraps it in a device link and runs the output reset once; both
 * are dropped on return.
 */
#include "devices/startup.h"

#include "devices/link.h"
#include "platform/serial_port.h"

namespace korvan::devices {

void startupOutputReset(const Settings& settings, Runtime& runtime) {
  auto port = platform::makeQtSerialPort();
  DeviceLink link(settings, runtime, *port);
  link.OUTSERIAL(true);
}

}  // namespace korvan::devices
