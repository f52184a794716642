// The engine's interface with default visibility: only what it declares leaves vexo.dll.
#pragma once

#pragma GCC visibility push(default)
#include "outside/include/vexo.h"
#pragma GCC visibility pop
