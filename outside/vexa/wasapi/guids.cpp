// The one definition of the system's GUIDs and property keys that the backend uses (the
// headers only declare them, and mingw-w64's libraries lack some).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <initguid.h>

#include <mmdeviceapi.h> // first: it declares PROPERTYKEY

#include <functiondiscoverykeys_devpkey.h>
