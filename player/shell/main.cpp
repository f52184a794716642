// The player reads no command line.
#include "player/shell/entry.h"

int main() {
    RunPlayer();
}
