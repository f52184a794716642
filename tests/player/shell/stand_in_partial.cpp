// A library that loads but exports only one entry point of the output library.
#include "outside/include/vexa.h"

extern "C" uint32_t Vexa_ASIO_GetVersion(void) {
    return 0x02040000;
}
