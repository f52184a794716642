// A stand-in vexo.dll of version 2.5, for the attach refusal of vxaa.dll.
#include "outside/include/vexo.h"

extern "C" __attribute__((visibility("default"))) uint32_t Vexo_GetVersion(void) {
    return 0x02050000;
}
extern "C" __attribute__((visibility("default"))) const VexoServices VexoServiceTable = {};
