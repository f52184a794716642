#include "alac/version.h"

// Zero-terminated key=value strings in their own section, as a version resource would hold.
__attribute__((section(".vxaa.version"), used)) static const char VersionRecord[] =
    "FileVersion=" VXAA_FILE_VERSION "\0"
    "ProductVersion=" VXAA_PRODUCT_VERSION "\0"
    "FileVersionString=" VXAA_FILE_VERSION_TEXT "\0"
    "OriginalFilename=vxaa.dll\0"
    "InternalName=vexoalac.dll";
