// The exported calls for devices and transport.
#include "outside/include/vexa.h"
#include "outside/vexa/library.h"

#define VEXA_EXPORT extern "C" __attribute__((visibility("default")))

namespace vexa {

namespace {
thread_local int32_t t_error = 0;
constexpr uint32_t kVersion = 0x01000000; // 1.0
} // namespace

// Never destroyed: a device thread left running at exit must not find them gone.
Library& TheLibrary() {
    static Library& library = *new Library;
    return library;
}

Renderer& TheRenderer() {
    static Renderer& renderer = *new Renderer;
    return renderer;
}

int32_t Fail(int32_t code) {
    t_error = code;
    return 0;
}

int32_t Succeed() {
    t_error = kOk;
    return 1;
}

int32_t LastError() {
    return t_error;
}

namespace {

void EnsureListed(Library& lib) {
    if (!lib.listed) {
        lib.devices = ListDevices();
        lib.listed = true;
    }
}

// Ends the device thread; true when the device was started.
bool StopDevice(Library& lib) {
    Renderer& r = TheRenderer();
    const bool was = r.started.exchange(0) != 0;
    if (lib.device) lib.device->Stop();
    return was;
}

} // namespace

} // namespace vexa

using namespace vexa;

VEXA_EXPORT uint32_t Vexa_ASIO_GetVersion(void) {
    Succeed();
    return kVersion;
}

VEXA_EXPORT int32_t Vexa_ASIO_ErrorGetCode(void) {
    return LastError();
}

VEXA_EXPORT int32_t Vexa_ASIO_SetUnicode(int32_t unicode) {
    TheLibrary().unicode = unicode != 0;
    return Succeed();
}

VEXA_EXPORT int32_t Vexa_ASIO_GetDeviceInfo(uint32_t device, VexaDeviceInfo* info) {
    return Guarded([&] {
        Library& lib = TheLibrary();
        // A listing starts at device 0: the list is made again (devices plugged in, the
        // configuration edited), except while a device is open, whose index must hold.
        if (device == 0 && !lib.device) lib.listed = false;
        EnsureListed(lib);
        if (device >= lib.devices.size()) return Fail(kErrorDevice);
        if (info == nullptr) return Fail(kErrorParam);
        const DeviceEntry& e = lib.devices[device];
        info->name = lib.unicode ? static_cast<const void*>(e.name16.c_str())
                                 : static_cast<const void*>(e.name.c_str());
        info->driver = e.driver.c_str();
        return Succeed();
    });
}

VEXA_EXPORT int32_t Vexa_ASIO_Init(int32_t device, uint32_t flags) {
    (void)flags; // probing and playing open the device alike
    return Guarded([&] {
        Library& lib = TheLibrary();
        if (OnDeviceThread()) return Fail(kErrorParam);
        if (lib.device) return Fail(kErrorAlready);
        EnsureListed(lib);
        if (device < 0 || static_cast<size_t>(device) >= lib.devices.size())
            return Fail(kErrorDevice);
        int32_t error = kOk;
        std::unique_ptr<Device> d = OpenDevice(lib.devices[device], error);
        if (!d) return Fail(error);
        lib.device = std::move(d);
        lib.index = device;
        lib.rate = 0;
        TheRenderer().Open(lib.device->Channels());
        return Succeed();
    });
}

VEXA_EXPORT int32_t Vexa_ASIO_Free(void) {
    return Guarded([&] {
        Library& lib = TheLibrary();
        if (OnDeviceThread()) return Fail(kErrorParam);
        if (!lib.device) return Fail(kErrorInit);
        StopDevice(lib);
        TheRenderer().Close();
        lib.device.reset();
        lib.index = -1;
        return Succeed();
    });
}

VEXA_EXPORT int32_t Vexa_ASIO_CheckRate(double rate) {
    return Guarded([&] {
        Library& lib = TheLibrary();
        if (!lib.device) return Fail(kErrorInit);
        const int32_t e = lib.device->CheckRate(rate);
        return e == kOk ? Succeed() : Fail(e);
    });
}

VEXA_EXPORT int32_t Vexa_ASIO_SetRate(double rate) {
    return Guarded([&] {
        Library& lib = TheLibrary();
        if (!lib.device) return Fail(kErrorInit);
        if (TheRenderer().started.load()) return Fail(kErrorStart);
        const int32_t e = lib.device->CheckRate(rate);
        if (e != kOk) return Fail(e);
        lib.rate = rate;
        return Succeed();
    });
}

VEXA_EXPORT int32_t Vexa_ASIO_Start(uint32_t bufferLength, uint32_t threads) {
    (void)threads; // one thread per device
    return Guarded([&] {
        Library& lib = TheLibrary();
        Renderer& r = TheRenderer();
        if (OnDeviceThread()) return Fail(kErrorParam);
        if (!lib.device) return Fail(kErrorInit);
        if (r.started.load()) return Fail(kErrorAlready);
        if (!r.HasEnabled()) return Fail(kErrorNoChannel);
        lib.device->Stop(); // the thread of a device that stopped by itself
        const double rate = lib.rate != 0 ? lib.rate : lib.device->DefaultRate();
        r.fault.store(0);
        r.underruns.store(0);
        r.started.store(1);
        const int32_t e = lib.device->Start(rate, bufferLength, r);
        if (e != kOk) {
            r.started.store(0);
            return Fail(e);
        }
        return Succeed();
    });
}

VEXA_EXPORT int32_t Vexa_ASIO_Stop(void) {
    return Guarded([&] {
        Library& lib = TheLibrary();
        Renderer& r = TheRenderer();
        if (!lib.device) return Fail(kErrorInit);
        if (OnDeviceThread()) {
            // From the callback: the thread ends when the callback has returned.
            if (r.started.exchange(0) == 0) return Fail(kErrorStart);
            lib.device->RequestStop();
            return Succeed();
        }
        if (!StopDevice(lib)) {
            const int32_t fault = r.fault.load();
            return Fail(fault != 0 ? fault : kErrorStart);
        }
        return Succeed();
    });
}

VEXA_EXPORT int32_t Vexa_ASIO_IsStarted(void) {
    // Lock-free and without the error code, so that it is safe from any thread at any time.
    return TheRenderer().started.load(std::memory_order_acquire) != 0 ? 1 : 0;
}

VEXA_EXPORT uint32_t Vexa_ASIO_GetUnderruns(void) {
    // Like IsStarted: any thread, also after the device stopped, until the next Start.
    return TheRenderer().underruns.load(std::memory_order_relaxed);
}

VEXA_EXPORT int32_t Vexa_ASIO_ControlPanel(void) {
    if (!TheLibrary().device) return Fail(kErrorInit);
    return Fail(kErrorNotAvail); // devices are set up in drivers.conf and the system mixer
}
