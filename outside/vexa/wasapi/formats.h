// The sample formats of WASAPI streams: what the library asks an endpoint for in exclusive
// mode, in which order, and the format records they become. No call to the system here, so
// that the choice is tested without an endpoint.
#ifndef VEXA_WASAPI_FORMATS_H
#define VEXA_WASAPI_FORMATS_H

#include "outside/vexa/convert.h"

#include <windows.h>

#include <mmreg.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vexa {

// Integers first, widest first, as on the ALSA devices: a card's integers are bit-perfect
// whatever its driver does with floats. 32-bit float last: the endpoint converts it.
inline constexpr SampleFormat kExclusiveOrder[] = {SampleFormat::Int32, SampleFormat::Int24,
                                                   SampleFormat::Int24Packed, SampleFormat::Int16,
                                                   SampleFormat::Float};

// The sample subtypes of the extensible record: integers and IEEE floats.
extern const GUID kSubtypePcm;
extern const GUID kSubtypeFloat;

// The speaker positions of the usual layouts (mono, stereo, quad, 5.1, 7.1); 0 (no positions)
// for other counts.
uint32_t DefaultChannelMask(uint32_t channels);

// The extensible record of a stream. Int24 is 24 valid bits in a 32-bit container, which
// WASAPI holds in the container's high bits.
WAVEFORMATEXTENSIBLE WaveFormat(SampleFormat format, uint32_t rate, uint32_t channels,
                                uint32_t mask);

// Reads a format record (as an endpoint's own format is stored): channels, rate and speaker
// mask; false when it is not PCM or float of a known size.
bool ReadWaveFormat(const WAVEFORMATEX* format, size_t bytes, uint32_t& channels, uint32_t& rate,
                    uint32_t& mask);

// The first format of kExclusiveOrder that takes accepts at this rate and channel count.
using FormatProbe = std::function<bool(const WAVEFORMATEXTENSIBLE&)>;
std::optional<SampleFormat> ChooseFormat(uint32_t rate, uint32_t channels, uint32_t mask,
                                         const FormatProbe& takes);

// The channel counts tried, in order: the endpoint's own, then a stereo pair.
std::vector<uint32_t> ChannelCountsToTry(uint32_t own);

// The rate a stream starts at without SetRate: 44.1 kHz, else 48 kHz, else the endpoint's own.
uint32_t DefaultExclusiveRate(uint32_t own, const std::function<bool(uint32_t)>& runs);

// WASAPI's 24-in-32 is left-justified: moves the samples of ConvertFrames' Int24 (low three
// bytes) into the container's high bytes.
void LeftJustify24(uint8_t* data, size_t samples);

} // namespace vexa

#endif
