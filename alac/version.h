// The plug-in's version: a version resource on Windows (vxaa.rc), a section of its own
// elsewhere (readelf -p .vxaa.version vxaa.dll).
#pragma once

#define VXAA_VERSION_NUMBERS 2, 0, 0, 0
#define VXAA_FILE_VERSION "2.0.0.0"
#define VXAA_PRODUCT_VERSION "2.0.0.0"
#define VXAA_FILE_VERSION_TEXT "2.0.0"
