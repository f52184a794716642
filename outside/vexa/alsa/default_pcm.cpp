#include "outside/vexa/alsa/default_pcm.h"

#include "outside/vexa/device_list.h"

#include <algorithm>
#include <iterator>

namespace vexa {

namespace {

// Deep enough for any chain a distribution or a user writes; a cycle ends here.
constexpr int kMaxDepth = 16;

std::string Text(snd_config_t* node) {
    const char* s = nullptr;
    return node != nullptr && snd_config_get_string(node, &s) >= 0 && s != nullptr ? s : "";
}

void Walk(snd_config_t* root, snd_config_t* pcm, int depth, std::vector<std::string>& chain);

// Follows a definition's slave: "slave.pcm", or "slave" naming a pcm_slave definition, or an
// asym PCM's "playback.pcm". A PCM without one ends the chain.
void WalkSlave(snd_config_t* root, snd_config_t* pcm, const std::string& type, int depth,
               std::vector<std::string>& chain) {
    snd_config_t* slave = nullptr;
    if (snd_config_search(pcm, type == "asym" ? "playback" : "slave", &slave) < 0) return;
    snd_config_t* definition = nullptr;
    if (snd_config_get_type(slave) != SND_CONFIG_TYPE_COMPOUND) {
        if (snd_config_search_definition(root, "pcm_slave", Text(slave).c_str(), &definition) < 0) {
            chain.clear();
            return;
        }
        slave = definition;
    }
    snd_config_t* inner = nullptr;
    if (snd_config_search(slave, "pcm", &inner) >= 0)
        Walk(root, inner, depth + 1, chain);
    else
        chain.clear();
    if (definition != nullptr) snd_config_delete(definition);
}

void Walk(snd_config_t* root, snd_config_t* pcm, int depth, std::vector<std::string>& chain) {
    if (depth > kMaxDepth) {
        chain.clear();
        return;
    }
    if (snd_config_get_type(pcm) != SND_CONFIG_TYPE_COMPOUND) {
        // A name: look its definition up, with its arguments ("hw:1,0") expanded.
        snd_config_t* definition = nullptr;
        if (snd_config_search_definition(root, "pcm", Text(pcm).c_str(), &definition) < 0) {
            chain.clear();
            return;
        }
        Walk(root, definition, depth + 1, chain);
        snd_config_delete(definition);
        return;
    }
    snd_config_t* typeNode = nullptr;
    const std::string type =
        snd_config_search(pcm, "type", &typeNode) >= 0 ? Text(typeNode) : std::string();
    if (type.empty()) {
        chain.clear();
        return;
    }
    chain.push_back(type);
    WalkSlave(root, pcm, type, depth, chain);
}

} // namespace

std::vector<std::string> PcmChain(snd_config_t* root, const std::string& name) {
    std::vector<std::string> chain;
    snd_config_t* definition = nullptr;
    if (root == nullptr || snd_config_search_definition(root, "pcm", name.c_str(), &definition) < 0)
        return chain;
    Walk(root, definition, 0, chain);
    snd_config_delete(definition);
    return chain;
}

bool IsPlainHardware(const std::vector<std::string>& chain) {
    // Plug-ins that neither mix nor leave the card: format, rate and channel conversion,
    // software volume, redirection.
    static const char* const kPassing[] = {"empty",  "plug",  "asym", "copy",    "linear",
                                           "lfloat", "route", "rate", "softvol", "hooks"};
    if (chain.empty() || chain.back() != "hw") return false;
    return std::all_of(chain.begin(), chain.end() - 1, [](const std::string& type) {
        return std::find(std::begin(kPassing), std::end(kPassing), type) != std::end(kPassing);
    });
}

bool SharedDefault(DeviceEntry& entry) {
    if (snd_config_update() < 0) return false;
    std::vector<std::string> chain = PcmChain(snd_config, "default");
    if (IsPlainHardware(chain)) return false; // the card's own row drives it
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    // A definition the walk could not follow: the opened PCM tells its own type.
    const bool hardware = chain.empty() && snd_pcm_type(pcm) == SND_PCM_TYPE_HW;
    snd_pcm_close(pcm);
    if (hardware) return false;
    entry = DeviceEntry();
    entry.name = kSharedDefaultName;
    entry.driver = "default";
    entry.system = true;
    entry.shared = true;
    entry.channels = 2;
    return true;
}

} // namespace vexa
