/*
 * Gathers playback endpoints into rows of name, driver and sharing mode. COM is entered first,
 * then an enumerator hands out the default endpoint and the active ones, and two helpers turn an
 * endpoint's id and name into UTF-8. A failure yields no error: the caller gets the rows collected
 * so far, perhaps none.
 */
#include "outside/vexa/device_list.h"
#include "outside/vexa/wasapi/com.h"
#include "outside/vexa/wasapi/wasapi_device.h"
#include "outside/vexa/windows/text.h"

#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>

#include <algorithm>

namespace vexa {

namespace {

std::string FriendlyName(IMMDevice* device) {
    ComPtr<IPropertyStore> store;
    if (FAILED(device->OpenPropertyStore(STGM_READ, store.Out()))) return {};
    PROPVARIANT value;
    PropVariantInit(&value);
    std::string name;
    if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR)
        name = Utf8FromWide(value.pwszVal);
    // Clearing frees the string inside value, so the name has to be copied out before this.
    PropVariantClear(&value);
    return name;
}

std::string EndpointId(IMMDevice* device) {
    wchar_t* id = nullptr;
    if (FAILED(device->GetId(&id))) return {};
    std::string text = Utf8FromWide(id);
    // GetId allocates the string with the COM task allocator and leaves it to the caller to free.
    CoTaskMemFree(id);
    return text;
}

} // namespace

std::vector<DeviceEntry> ListWasapiDevices() {
    std::vector<DeviceEntry> list;
    // Declared before the interface pointers, so it is destroyed after they have released their
    // objects.
    ComScope com;
    if (!com.Usable()) return list;
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), enumerator.OutVoid())))
        return list;
    ComPtr<IMMDevice> standard;
    // Only the existence of a default matters here; its id is not stored, because the row stands
    // for whatever is the default later.
    if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, standard.Out()))) {
        DeviceEntry e;
        e.name = kSharedDefaultName;
        e.driver = kWasapiDefaultDriver;
        e.shared = true;
        list.push_back(std::move(e));
    }
    ComPtr<IMMDeviceCollection> endpoints;
    UINT count = 0;
    if (FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, endpoints.Out())) ||
        FAILED(endpoints->GetCount(&count)))
        return list;
    for (UINT i = 0; i < count; ++i) {
        ComPtr<IMMDevice> device;
        if (FAILED(endpoints->Item(i, device.Out()))) continue;
        DeviceEntry e;
        e.driver = EndpointId(device.Get());
        e.name = FriendlyName(device.Get());
        // The id is what identifies the row's endpoint, so one without it is left out, while one
        // without a name shows its id.
        if (e.driver.empty()) continue;
        if (e.name.empty()) e.name = e.driver;
        // Two cards of one model share a friendly name.
        const std::string base = e.name;
        // With "Speakers" listed twice already as "Speakers" and "Speakers (2)", a third tries 2,
        // finds it taken and becomes "Speakers (3)". The suffix goes on base, so suffixes do not
        // pile up.
        for (int n = 2; std::any_of(list.begin(), list.end(),
                                    [&](const DeviceEntry& o) { return o.name == e.name; });
             ++n)
            e.name = base + " (" + std::to_string(n) + ")";
        list.push_back(std::move(e));
    }
    return list;
}

} // namespace vexa
