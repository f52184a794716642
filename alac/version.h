// The plug-in's version, kept where tools can read it (readelf -p .vxaa.version vxaa.dll).
#pragma once

#define VXAA_FILE_VERSION "2.0.0.0"
#define VXAA_PRODUCT_VERSION "2.0.0.0"
#define VXAA_FILE_VERSION_TEXT "2.0.0"
