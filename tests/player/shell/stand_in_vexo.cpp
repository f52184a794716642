// A stand-in engine for start-up tests: soname vexo.dll, every entry point of the engine,
// and one deliberate difference from the real one (STAND_IN_ERROR: a non-zero error code
// after loading; STAND_IN_VERSION: the version it reports).
#include "outside/include/vexo.h"

#ifndef STAND_IN_ERROR
#define STAND_IN_ERROR 0
#endif
#ifndef STAND_IN_VERSION
#define STAND_IN_VERSION VEXO_VERSION
#endif

extern "C" {

const VexoServices VexoServiceTable = {};

uint32_t Vexo_GetVersion(void) {
    return uint32_t(STAND_IN_VERSION) << 16;
}
int32_t Vexo_ErrorGetCode(void) {
    return STAND_IN_ERROR;
}
int32_t Vexo_SetConfig(uint32_t, uint32_t) {
    return 0;
}
int32_t Vexo_Init(int32_t, uint32_t, uint32_t, void*, const void*) {
    return 0;
}
int32_t Vexo_SetDevice(uint32_t) {
    return 0;
}
int32_t Vexo_Free(void) {
    return 0;
}
VexoStream Vexo_StreamCreateFile(int32_t, const void*, uint64_t, uint64_t, uint32_t) {
    return 0;
}
int32_t Vexo_StreamFree(VexoStream) {
    return 0;
}
uint64_t Vexo_StreamGetFilePosition(VexoStream, uint32_t) {
    return 0;
}
int32_t Vexo_ChannelGetData(VexoStream, void*, uint32_t) {
    return -1;
}
uint64_t Vexo_ChannelGetLength(VexoStream, uint32_t) {
    return 0;
}
uint64_t Vexo_ChannelGetPosition(VexoStream, uint32_t) {
    return 0;
}
int32_t Vexo_ChannelSetPosition(VexoStream, uint64_t, uint32_t) {
    return 0;
}
double Vexo_ChannelBytes2Seconds(VexoStream, uint64_t) {
    return 0;
}
int32_t Vexo_ChannelGetAttribute(VexoStream, uint32_t, float*) {
    return 0;
}
int32_t Vexo_ChannelSetDevice(VexoStream, uint32_t) {
    return 0;
}
int32_t Vexo_ChannelStop(VexoStream) {
    return 0;
}
int32_t Vexo_ChannelUpdate(VexoStream, uint32_t) {
    return 0;
}

} // extern "C"
