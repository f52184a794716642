// The binding table: every engine and output-library entry point the player calls, resolved
// by name when the libraries are loaded. Written once on the main thread before any other
// thread exists, read afterwards from any thread without a lock.
#pragma once
#include "outside/include/vexa.h"
#include "outside/include/vexo.h"

#define TINDOR_ENTRY(name) decltype(&::name) name = nullptr

struct EngineEntryPoints {
    // vexo.dll
    TINDOR_ENTRY(Vexo_ChannelGetData);
    TINDOR_ENTRY(Vexo_StreamCreateFile);
    TINDOR_ENTRY(Vexo_ChannelGetLength);
    TINDOR_ENTRY(Vexo_ChannelGetPosition);
    TINDOR_ENTRY(Vexo_ErrorGetCode);
    TINDOR_ENTRY(Vexo_Init);
    TINDOR_ENTRY(Vexo_Free);
    TINDOR_ENTRY(Vexo_StreamFree);
    TINDOR_ENTRY(Vexo_SetDevice);
    TINDOR_ENTRY(Vexo_SetConfig);
    TINDOR_ENTRY(Vexo_ChannelBytes2Seconds);
    TINDOR_ENTRY(Vexo_ChannelGetAttribute);
    TINDOR_ENTRY(Vexo_ChannelSetPosition);
    TINDOR_ENTRY(Vexo_ChannelSetDevice);
    TINDOR_ENTRY(Vexo_ChannelStop);
    TINDOR_ENTRY(Vexo_StreamGetFilePosition); // resolved, never called
    TINDOR_ENTRY(Vexo_ChannelUpdate);         // resolved, never called
    // vexa.dll
    TINDOR_ENTRY(Vexa_ASIO_GetDeviceInfo);
    TINDOR_ENTRY(Vexa_ASIO_Init);
    TINDOR_ENTRY(Vexa_ASIO_Free);
    TINDOR_ENTRY(Vexa_ASIO_CheckRate);
    TINDOR_ENTRY(Vexa_ASIO_SetRate);
    TINDOR_ENTRY(Vexa_ASIO_Start);
    TINDOR_ENTRY(Vexa_ASIO_Stop);
    TINDOR_ENTRY(Vexa_ASIO_SetUnicode);
    TINDOR_ENTRY(Vexa_ASIO_IsStarted);
    TINDOR_ENTRY(Vexa_ASIO_ChannelReset);
    TINDOR_ENTRY(Vexa_ASIO_ChannelEnable);
    TINDOR_ENTRY(Vexa_ASIO_ChannelJoin);
    TINDOR_ENTRY(Vexa_ASIO_ChannelPause);
    TINDOR_ENTRY(Vexa_ASIO_ChannelSetFormat);
    TINDOR_ENTRY(Vexa_ASIO_ChannelSetVolume);
    TINDOR_ENTRY(Vexa_ASIO_ChannelGetInfo);
    TINDOR_ENTRY(Vexa_ASIO_GetVersion);   // resolved, never called
    TINDOR_ENTRY(Vexa_ASIO_ErrorGetCode); // resolved, never called
    TINDOR_ENTRY(Vexa_ASIO_ControlPanel); // resolved, never called
    // vexu.dll
    TINDOR_ENTRY(Vexo_FLAC_StreamCreateFile);
    // vxaa.dll
    TINDOR_ENTRY(Vexo_ALAC_StreamCreateFile);
};

#undef TINDOR_ENTRY

// Filled by BindEngineLibraries; nothing else in the player reaches the engine.
extern EngineEntryPoints Engine;

struct EntryPointName {
    const char* Library; // file name
    const char* Name;
    void* Storage; // the function pointer in Engine, written with the address found
};
// Every entry point of Engine, by library in load order, each library's in resolution order.
extern const EntryPointName EntryPointNames[];
extern const int EntryPointCount;
