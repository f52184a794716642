// Shared libraries loaded by full path.
#pragma once
#include <string>

namespace os {

struct Library;

// The attach function a library may export: called right after loading; an answer of 0
// fails the load and the library is released again.
#define OS_LIBRARY_ATTACH_NAME "LibraryAttach"
extern "C" typedef int LibraryAttachFunction(void);

// Loads with every symbol bound at load. Null on failure (including a refused attach).
Library* OpenLibrary(const std::string& path);
// Null when the library does not export name.
void* FindEntryPoint(Library* library, const char* name);
void ReleaseLibrary(Library* library);

} // namespace os
