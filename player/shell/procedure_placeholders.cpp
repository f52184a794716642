/*
 * Supplies two procedures that ignore their arguments and return at once.
 */
#include "player/shell/procedure_placeholders.h"

uint32_t PlaceholderAsioProc(int32_t, int32_t, void*, uint32_t, void*) {
    return 0;
}

void PlaceholderAudioThread(void*) {}
