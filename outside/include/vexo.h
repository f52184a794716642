/* The audio engine core vexo.dll, its decoding plug-ins (vexu.dll, vxaa.dll) and the
 * service table the engine offers plug-ins. One declaration for the engine, the plug-ins
 * and the player. All calls use the C calling convention of the platform. */
#ifndef VEXO_H
#define VEXO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_VERSION 0x0204 /* bits 16 to 31 of Vexo_GetVersion */

/* Error codes (Vexo_ErrorGetCode; kept per thread, set by every call, 0 on success; the
 * service slots SetErrorCode and the three open slots set them too). Where they arise:
 *   1  memory: an allocation failed (stream, source, a plug-in's decoder)
 *   2  file cannot be opened: missing or unreadable file, not a regular file; URL refused,
 *      not found, not http/https, or connection failed
 *   5  invalid handle: any call on a handle that names no stream (also after Vexo_Free)
 *   6  unsupported sample format: a stream of 0 or more than 8 channels, or of rate 0
 *   7  position not reachable: Vexo_ChannelSetPosition beyond the length; a plug-in seek
 *   8  Vexo_Init has not been called: a stream without VEXO_STREAM_DECODE, Vexo_SetDevice,
 *      Vexo_Free
 *   14 already initialised: a second Vexo_Init
 *   18 no free handle
 *   19 attribute or option not valid: Vexo_ChannelGetAttribute, Vexo_SetConfig
 *   20 illegal parameter: null pointers, a memory block of length 0, an offset beyond the
 *      end of the file
 *   23 illegal device number: Vexo_Init, Vexo_SetDevice, Vexo_ChannelSetDevice
 *   37 not available: a length, position or file-position mode other than bytes; the length
 *      of a plug-in stream that does not know it; a user source with a buffered system
 *   38 decode-only stream: Vexo_ChannelUpdate on it
 *   40 connection timed out: URL source
 *   41 unsupported file format: not WAV/AIFF (Vexo_StreamCreateFile), not FLAC (vexu)
 *   45 ended: Vexo_ChannelGetData on a stream that has delivered all its data (result -1) */
enum {
    VEXO_OK = 0,
    VEXO_ERROR_MEM = 1,       /* memory */
    VEXO_ERROR_FILEOPEN = 2,  /* file cannot be opened */
    VEXO_ERROR_DRIVER = 3,    /* no output driver */
    VEXO_ERROR_HANDLE = 5,    /* invalid handle */
    VEXO_ERROR_FORMAT = 6,    /* unsupported sample format */
    VEXO_ERROR_POSITION = 7,  /* position not reachable */
    VEXO_ERROR_INIT = 8,      /* Vexo_Init has not been called */
    VEXO_ERROR_ALREADY = 14,  /* already initialised */
    VEXO_ERROR_NOCHAN = 18,   /* no free handle */
    VEXO_ERROR_ILLTYPE = 19,  /* attribute or type not valid */
    VEXO_ERROR_ILLPARAM = 20, /* illegal parameter */
    VEXO_ERROR_DEVICE = 23,   /* illegal device number */
    VEXO_ERROR_NOTAVAIL = 37, /* not available: unsupported mode or attribute */
    VEXO_ERROR_DECODE = 38,   /* decode-only stream used for playing */
    VEXO_ERROR_TIMEOUT = 40,  /* connection timed out */
    VEXO_ERROR_FILEFORM = 41, /* unsupported file format */
    VEXO_ERROR_ENDED = 45,    /* the stream has delivered all its data */
    VEXO_ERROR_MP4_MDAT_FIRST = 6000, /* download whose media data precedes its movie atom */
    VEXO_ERROR_UNKNOWN = -1
};

/* Stream flags. */
#define VEXO_SAMPLE_FLOAT 0x100u
#define VEXO_STREAM_PRESCAN 0x20000u
#define VEXO_STREAM_DECODE 0x200000u
#define VEXO_UNICODE 0x80000000u /* the path is UTF-16 */
#define VEXO_SOURCE_RESTRATE 0x100000u

#define VEXO_POS_BYTE 0
#define VEXO_ATTRIB_FREQ 1
#define VEXO_ATTRIB_BITRATE 12
/* Frames of the file (FLAC frames, ALAC packets) that could not be decoded and were replaced
 * by silence of their length, so far. Plug-ins answer it through their attribute function;
 * streams whose decoder has no such count answer 0. */
#define VEXO_ATTRIB_DAMAGED 0x10D

/* Streams created by a plug-in's procedure: the result carries this bit once the data ends. */
#define VEXO_STREAMPROC_END 0x80000000u

typedef uint32_t VexoStream;   /* stream handle, 0 = failure */
typedef void* VexoSource;      /* opaque source handle of the service table */

/* The engine's channel information record; a plug-in's info function fills the fields at
 * byte offsets 12 (format code) and 16 (bit depth), the engine fills the rest. */
typedef struct VexoChannelInfo {
    uint32_t freq;       /* 0: sample rate */
    uint32_t chans;      /* 4: channels */
    uint32_t flags;      /* 8: stream flags */
    uint32_t ctype;      /* 12: format code */
    uint32_t origres;    /* 16: bit depth of the source */
    uint32_t plugin;     /* 20 */
    uint32_t sample;     /* 24 */
    uint32_t reserved;   /* 28 */
    const char* filename; /* 32 */
} VexoChannelInfo;

/* Procedure that feeds a plug-in stream: whole frames of the plug-in's own format; the result
 * is the bytes written, with VEXO_STREAMPROC_END set when the stream has ended. */
typedef uint32_t (*VexoStreamProc)(VexoStream handle, void* buffer, uint32_t length, void* user);

/* Receives the bytes of a URL source as they arrive (may be null). */
typedef void (*VexoDownloadProc)(const void* buffer, uint32_t length, void* user);

/* User file procedures of Vexo_ALAC_StreamCreateFileUser and the user source. */
typedef struct VexoFileProcs {
    void (*close)(void* user);
    uint64_t (*length)(void* user);
    uint32_t (*read)(void* buffer, uint32_t length, void* user);
    int32_t (*seek)(uint64_t offset, void* user); /* nonzero on success */
} VexoFileProcs;

/* The 14-entry table of stream functions a plug-in hands to CreateDecoderStream. */
typedef struct VexoStreamFunctions {
    void* zero;                                                            /* 0 */
    void (*free)(void* inst);                                              /* 1 */
    uint64_t (*length)(void* inst, uint32_t mode);                         /* 2 */
    void* unused3;                                                         /* 3 */
    void* unused4;                                                         /* 4 */
    void (*info)(void* inst, VexoChannelInfo* info);                       /* 5 */
    int32_t (*canSeek)(void* inst, uint64_t position, uint32_t mode);      /* 6 */
    uint64_t (*seek)(void* inst, uint64_t position, uint32_t mode);        /* 7 */
    void* unused8;                                                         /* 8 */
    void* unused9;                                                         /* 9 */
    void* unused10;                                                        /* 10 */
    void* unused11;                                                        /* 11 */
    void* unused12;                                                        /* 12 */
    int32_t (*attribute)(void* inst, uint32_t attrib, float* value, uint32_t size); /* 13 */
} VexoStreamFunctions;

/* The service table `_` that the engine exports to plug-ins; slot n lies at byte offset 8n.
 * Slots not named here are null. */
typedef struct VexoServices {
    void (*SetErrorCode)(int32_t code);                                              /* 0 */
    void* slot1;                                                                     /* 1 */
    VexoStream (*CreateDecoderStream)(uint32_t freq, uint32_t chans, uint32_t flags,
                                      VexoStreamProc proc, void* user,
                                      const VexoStreamFunctions* functions);         /* 2 */
    void* slot3;
    void* slot4;
    void* slot5;
    void* slot6;
    void* slot7;
    void* slot8;
    void* slot9;
    VexoSource (*OpenSourceFile)(int32_t mem, const void* file, uint64_t offset, uint64_t length,
                                 uint32_t flags, uint32_t kind);                     /* 10 */
    VexoSource (*OpenSourceUrl)(const char* url, uint32_t offset, uint32_t flags,
                                VexoDownloadProc proc, void* user, uint32_t kind);  /* 11 */
    VexoSource (*OpenSourceUser)(uint32_t system, uint32_t flags, const VexoFileProcs* procs,
                                 void* user, uint32_t kind);                         /* 12 */
    void (*CloseSource)(VexoSource source);                                          /* 13 */
    void* slot14;
    void (*BindSourceToStream)(VexoSource source, VexoStream handle);                /* 15 */
    uint32_t (*SourceFlags)(VexoSource source);                                      /* 16 */
    void* slot17;
    uint32_t (*ReadSource)(VexoSource source, void* buffer, uint32_t length);        /* 18 */
    int32_t (*SeekSource)(VexoSource source, uint64_t position);                     /* 19 */
    uint64_t (*SourcePosition)(VexoSource source, uint32_t mode);                    /* 20 */
    int32_t (*SourceAtEnd)(VexoSource source);                                       /* 21 */
    void* slot22;
    void (*SetSourceDataRate)(VexoSource source, uint32_t bytesPerSecond,
                              uint32_t dataStart);                                   /* 23 */
} VexoServices;

/* SourceFlags bits. */
#define VEXO_SOURCE_DOWNLOAD 0x1u
/* SourcePosition modes. */
#define VEXO_FILEPOS_CURRENT 0
#define VEXO_FILEPOS_DOWNLOAD 1
#define VEXO_FILEPOS_END 2
#define VEXO_FILEPOS_CONNECTED 4

/* The data export `_`; its C name is reserved, so it is reached through an assembler label. */
extern const VexoServices VexoServiceTable __asm__("_");

/* Plug-in records returned by Vexoplugin(0). */
typedef struct VexoPluginFormat {
    uint32_t ctype;
    uint32_t reserved;
    const char* name;
    const char* exts;
} VexoPluginFormat;

typedef struct VexoPluginInfo {
    uint32_t version;
    uint32_t formatc;
    const VexoPluginFormat* formats;
} VexoPluginInfo;

/* The engine core. Any thread may call these at any time, also at once; the calls on one
 * stream are serialised by the engine (the player uses each stream on one thread). */
uint32_t Vexo_GetVersion(void);
int32_t Vexo_ErrorGetCode(void);
int32_t Vexo_SetConfig(uint32_t option, uint32_t value);
int32_t Vexo_Init(int32_t device, uint32_t freq, uint32_t flags, void* window, const void* clsid);
int32_t Vexo_SetDevice(uint32_t device);
int32_t Vexo_Free(void);
VexoStream Vexo_StreamCreateFile(int32_t mem, const void* file, uint64_t offset, uint64_t length,
                                 uint32_t flags);
int32_t Vexo_StreamFree(VexoStream handle);
uint64_t Vexo_StreamGetFilePosition(VexoStream handle, uint32_t mode);
int32_t Vexo_ChannelGetData(VexoStream handle, void* buffer, uint32_t length);
uint64_t Vexo_ChannelGetLength(VexoStream handle, uint32_t mode);
uint64_t Vexo_ChannelGetPosition(VexoStream handle, uint32_t mode);
int32_t Vexo_ChannelSetPosition(VexoStream handle, uint64_t position, uint32_t mode);
double Vexo_ChannelBytes2Seconds(VexoStream handle, uint64_t position);
int32_t Vexo_ChannelGetAttribute(VexoStream handle, uint32_t attrib, float* value);
int32_t Vexo_ChannelSetDevice(VexoStream handle, uint32_t device);
int32_t Vexo_ChannelStop(VexoStream handle);
int32_t Vexo_ChannelUpdate(VexoStream handle, uint32_t length);
/* Fills the record: rate, 2 channels (the delivered form), flags, and the format code and
 * bit depth of the decoded file. */
int32_t Vexo_ChannelGetInfo(VexoStream handle, VexoChannelInfo* info);

/* vexu.dll */
VexoStream Vexo_FLAC_StreamCreateFile(int32_t mem, const void* file, uint64_t offset,
                                      uint64_t length, uint32_t flags);

/* vxaa.dll */
VexoStream Vexo_ALAC_StreamCreateFile(int32_t mem, const void* file, uint64_t offset,
                                      uint64_t length, uint32_t flags);
VexoStream Vexo_ALAC_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags,
                                     VexoDownloadProc proc, void* user);
VexoStream Vexo_ALAC_StreamCreateFileUser(uint32_t system, uint32_t flags,
                                          const VexoFileProcs* procs, void* user);
const void* Vexoplugin(uint32_t face);

#ifdef __cplusplus
}

static_assert(sizeof(VexoServices) == 24 * 8, "service table slots lie at 8n");
static_assert(sizeof(VexoStreamFunctions) == 14 * 8, "fourteen stream functions");
static_assert(__builtin_offsetof(VexoChannelInfo, ctype) == 12, "format code at 12");
static_assert(__builtin_offsetof(VexoChannelInfo, origres) == 16, "bit depth at 16");
#endif

#endif
