#include "outside/vexa/alsa/alsa_device.h"
#include "outside/vexa/device_list.h"

#include <alsa/asoundlib.h>
#include <string>

namespace vexa {

namespace {

// ALSA prints its own errors to standard error; on a machine without a card that is a "cannot
// find card" line at every listing. This library reports failures by its error codes instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

// For as long as the library is loaded: the handler must not outlive its code.
struct QuietAlsa {
    QuietAlsa() { snd_lib_error_set_handler(Quiet); }
    ~QuietAlsa() { snd_lib_error_set_handler(nullptr); }
} quietAlsa;

} // namespace

std::vector<DeviceEntry> ListAlsaHardware() {
    std::vector<DeviceEntry> list;
    snd_ctl_card_info_t* card = nullptr;
    snd_pcm_info_t* pcm = nullptr;
    if (snd_ctl_card_info_malloc(&card) < 0 || snd_pcm_info_malloc(&pcm) < 0) {
        snd_ctl_card_info_free(card);
        return list;
    }
    int index = -1;
    while (snd_card_next(&index) == 0 && index >= 0) {
        snd_ctl_t* ctl = nullptr;
        if (snd_ctl_open(&ctl, ("hw:" + std::to_string(index)).c_str(), 0) < 0) continue;
        if (snd_ctl_card_info(ctl, card) < 0) {
            snd_ctl_close(ctl);
            continue;
        }
        // The card id (not its index) names it, so that names survive a change of card order.
        const std::string id = snd_ctl_card_info_get_id(card);
        const std::string cardName = snd_ctl_card_info_get_name(card);
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
            snd_pcm_info_set_device(pcm, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(pcm, 0);
            snd_pcm_info_set_stream(pcm, SND_PCM_STREAM_PLAYBACK);
            if (snd_ctl_pcm_info(ctl, pcm) < 0) continue; // capture only
            DeviceEntry e;
            const std::string dev = std::to_string(device);
            e.name = cardName + ": " + snd_pcm_info_get_name(pcm) + " (hw:" + id + "," + dev + ")";
            e.driver = "hw:CARD=" + id + ",DEV=" + dev;
            e.system = true;
            list.push_back(std::move(e));
        }
        snd_ctl_close(ctl);
    }
    snd_pcm_info_free(pcm);
    snd_ctl_card_info_free(card);
    return list;
}

} // namespace vexa
