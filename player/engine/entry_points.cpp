/*
 * Defines the table that ties each engine function to the library exporting it and to its slot in
 * Engine. A loader can walk the table, look up each name and store the address through the slot
 * pointer, after which the rest of the player calls through Engine. Nothing here fills the slots,
 * so that has to happen before the first call.
 */
#include "player/engine/entry_points.h"

EngineEntryPoints Engine;

// One token gives both the export name and the member, so the two cannot drift apart, and a name
// that Engine lacks does not compile.
#define TINDOR_SLOT(library, name)                                                                 \
    { library, #name, &Engine.name }

// The prefix does not tell the library: the FLAC and ALAC functions begin with Vexo_ but come from
// vexu.dll and vxaa.dll.
const EntryPointName EntryPointNames[] = {
    TINDOR_SLOT("vexo.dll", Vexo_ChannelGetData),
    TINDOR_SLOT("vexo.dll", Vexo_StreamCreateFile),
    TINDOR_SLOT("vexo.dll", Vexo_ChannelGetLength),
    TINDOR_SLOT("vexo.dll", Vexo_ChannelGetPosition),
    TINDOR_SLOT("vexo.dll", Vexo_ErrorGetCode),
    TINDOR_SLOT("vexo.dll", Vexo_Init),
    TINDOR_SLOT("vexo.dll", Vexo_Free),
    TINDOR_SLOT("vexo.dll", Vexo_StreamFree),
    TINDOR_SLOT("vexo.dll", Vexo_SetDevice),
    TINDOR_SLOT("vexo.dll", Vexo_SetConfig),
    TINDOR_SLOT("vexo.dll", Vexo_ChannelBytes2Seconds),
    TINDOR_SLOT("vexo.dll", Vexo_ChannelGetAttribute),
    TINDOR_SLOT("vexo.dll", Vexo_ChannelSetPosition),
    TINDOR_SLOT("vexo.dll", Vexo_ChannelSetDevice),
    TINDOR_SLOT("vexo.dll", Vexo_ChannelStop),
    TINDOR_SLOT("vexo.dll", Vexo_StreamGetFilePosition),
    TINDOR_SLOT("vexo.dll", Vexo_ChannelUpdate),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_GetDeviceInfo),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_Init),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_Free),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_CheckRate),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_SetRate),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_Start),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_Stop),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_SetUnicode),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_IsStarted),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_ChannelReset),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_ChannelEnable),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_ChannelJoin),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_ChannelPause),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_ChannelSetFormat),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_ChannelSetVolume),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_ChannelGetInfo),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_GetVersion),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_ErrorGetCode),
    TINDOR_SLOT("vexa.dll", Vexa_ASIO_ControlPanel),
    TINDOR_SLOT("vexu.dll", Vexo_FLAC_StreamCreateFile),
    TINDOR_SLOT("vxaa.dll", Vexo_ALAC_StreamCreateFile),
};

#undef TINDOR_SLOT

// Follows the table's size, so a new row needs no change here.
const int EntryPointCount = sizeof(EntryPointNames) / sizeof(EntryPointNames[0]);
