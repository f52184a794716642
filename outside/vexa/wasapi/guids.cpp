// The one definition of the system's GUIDs and property keys that the backend uses (the
// headers only declare them, and mingw-w64's libraries lack some).
#include <windows.h>

#include <initguid.h>

#include <mmdeviceapi.h> // first: it declares PROPERTYKEY

#include <functiondiscoverykeys_devpkey.h>
