// Virtual devices: paced by a clock instead of a sound card, capturing what they are given,
// with faults injected on request. Tests and machines without sound hardware play on them.
#ifndef VEXA_VIRTUAL_DEVICE_H
#define VEXA_VIRTUAL_DEVICE_H

#include "outside/vexa/config.h"
#include "outside/vexa/device.h"

#include <memory>

namespace vexa {

std::unique_ptr<Device> OpenVirtualDevice(const VirtualSpec& spec, int32_t& error);

} // namespace vexa

#endif
