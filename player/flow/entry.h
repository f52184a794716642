// The player's entry procedure.
#pragma once

// Runs the start-up in its fixed order, then the start-up sequence and the main loop; never
// returns: every way out ends in Shutdown.
[[noreturn]] void RunPlayer();

// Test builds learn that start-up reached the point where the start-up sequence takes over;
// null in the player.
extern void (*HandOverTrace)();
