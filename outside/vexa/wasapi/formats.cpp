/*
 * Turns sample formats, rates and channel counts into the records WASAPI takes, reads such records
 * back, and picks settings by asking a caller's probe in a fixed order. The functions keep no
 * state between calls. An exclusive device reads the endpoint's own record first, then tries
 * channel counts and formats, and last settles its default rate.
 */
#include "outside/vexa/wasapi/formats.h"

#include "outside/vexa/render.h"

#include <ks.h>
#include <ksmedia.h>

#include <cstring>

namespace vexa {

const GUID kSubtypePcm = {STATIC_KSDATAFORMAT_SUBTYPE_PCM};
const GUID kSubtypeFloat = {STATIC_KSDATAFORMAT_SUBTYPE_IEEE_FLOAT};

uint32_t DefaultChannelMask(uint32_t channels) {
    switch (channels) {
    case 1:
        return SPEAKER_FRONT_CENTER;
    case 2:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    case 4:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    case 6:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER |
               SPEAKER_LOW_FREQUENCY | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    case 8:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER |
               SPEAKER_LOW_FREQUENCY | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT | SPEAKER_SIDE_LEFT |
               SPEAKER_SIDE_RIGHT;
    default:
        return 0;
    }
}

WAVEFORMATEXTENSIBLE WaveFormat(SampleFormat format, uint32_t rate, uint32_t channels,
                                uint32_t mask) {
    WAVEFORMATEXTENSIBLE w{};
    // Int24 takes 32 bits with 24 valid: a stereo frame is 8 bytes, and 48000 Hz gives 384000
    // bytes a second.
    const uint32_t container = format == SampleFormat::Int24 ? 4 : SampleBytes(format);
    w.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    w.Format.nChannels = static_cast<WORD>(channels);
    w.Format.nSamplesPerSec = rate;
    w.Format.wBitsPerSample = static_cast<WORD>(container * 8);
    w.Format.nBlockAlign = static_cast<WORD>(container * channels);
    w.Format.nAvgBytesPerSec = rate * container * channels;
    // Counts only the bytes that follow the WAVEFORMATEX part.
    w.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    w.Samples.wValidBitsPerSample = static_cast<WORD>(SampleBits(format));
    w.dwChannelMask = mask;
    w.SubFormat = format == SampleFormat::Float ? kSubtypeFloat : kSubtypePcm;
    return w;
}

// The outputs change only on success, so a caller can preset fallbacks, as WasapiDevice::Open
// does. The size is checked again before the cast, as the extensible record is longer than the
// plain one.
bool ReadWaveFormat(const WAVEFORMATEX* format, size_t bytes, uint32_t& channels, uint32_t& rate,
                    uint32_t& mask) {
    if (format == nullptr || bytes < sizeof(WAVEFORMATEX) || format->nChannels == 0 ||
        format->nSamplesPerSec == 0)
        return false;
    const WORD tag = format->wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        if (bytes < sizeof(WAVEFORMATEXTENSIBLE) ||
            format->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
            return false;
        const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
        if (!IsEqualGUID(x->SubFormat, kSubtypePcm) && !IsEqualGUID(x->SubFormat, kSubtypeFloat))
            return false;
        mask = x->dwChannelMask;
    } else if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT) {
        // A plain record carries no speaker mask, so one is derived from the count; 3 channels
        // give 0.
        mask = DefaultChannelMask(format->nChannels);
    } else {
        return false;
    }
    channels = format->nChannels;
    rate = format->nSamplesPerSec;
    return true;
}

std::optional<SampleFormat> ChooseFormat(uint32_t rate, uint32_t channels, uint32_t mask,
                                         const FormatProbe& takes) {
    for (SampleFormat f : kExclusiveOrder)
        if (takes(WaveFormat(f, rate, channels, mask))) return f;
    return std::nullopt;
}

std::vector<uint32_t> ChannelCountsToTry(uint32_t own) {
    std::vector<uint32_t> counts;
    // An own count of 6 gives {6, 2}, 2 gives {2}, and 0 or 65 also gives {2}, since the
    // renderer's table ends at 64 channels.
    if (own >= 1 && own <= kMaxChannels) counts.push_back(own);
    if (own != 2) counts.push_back(2);
    return counts;
}

uint32_t DefaultExclusiveRate(uint32_t own, const std::function<bool(uint32_t)>& runs) {
    for (uint32_t r : {44100u, 48000u})
        if (runs(r)) return r;
    // Returned without asking runs, so the caller must pass a rate that works.
    return own;
}

// Works in place, so bytes move from the top down, each read before it is overwritten: 56 34 12 00
// in memory (0x123456) becomes 00 56 34 12 (0x12345600).
void LeftJustify24(uint8_t* data, size_t samples) {
    for (size_t i = 0; i < samples; ++i) {
        uint8_t* s = data + 4 * i;
        s[3] = s[2];
        s[2] = s[1];
        s[1] = s[0];
        s[0] = 0;
    }
}

} // namespace vexa
