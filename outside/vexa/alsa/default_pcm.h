// ALSA's default PCM as a device of its own, where a sound server or the user's configuration
// routes it somewhere other than one card's hardware.
#ifndef VEXA_DEFAULT_PCM_H
#define VEXA_DEFAULT_PCM_H

#include <alsa/asoundlib.h>
#include <string>
#include <vector>

namespace vexa {

struct DeviceEntry;

// The name under which the default is listed and stored by the player.
// The types of the PCMs that the PCM name resolves to in the configuration root, from the
// top down, following each one's slave (an asym PCM's playback slave); empty when the name does
// not resolve (a card that is not there).
std::vector<std::string> PcmChain(snd_config_t* root, const std::string& name);

// True when a PCM of this chain drives one card's hardware directly: a hw PCM, reached at most
// through plug-ins that only convert or redirect. Anything that mixes (dmix), routes to a sound
// server (pulse, pipewire) or is not hardware at all (file, null) is not.
bool IsPlainHardware(const std::vector<std::string>& chain);

// The row of ALSA's default when it is not plain hardware and it opens; false when there is
// none.
bool SharedDefault(DeviceEntry& entry);

} // namespace vexa

#endif
