// The player reads no command line.
#include "player/flow/entry.h"

int main() {
    RunPlayer();
}
