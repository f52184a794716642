/* The output library vexa.dll: output devices ("drivers") and their channels. */
#ifndef VEXA_H
#define VEXA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_FORMAT_FLOAT 19 /* 32-bit float samples */

#define VEXA_RESET_STOP 3   /* ChannelReset: disable and unjoin the channels */
#define VEXA_RESET_RESUME 4 /* ChannelReset: resume a paused channel pair */

/* Device record of Vexa_ASIO_GetDeviceInfo. The name is UTF-16 after Vexa_ASIO_SetUnicode(1),
 * else UTF-8; its storage stays valid until the next call that lists devices. */
typedef struct VexaDeviceInfo {
    const void* name;
    const char* driver; /* the device's system name, UTF-8 */
} VexaDeviceInfo;

/* Channel record of Vexa_ASIO_ChannelGetInfo. group is the index of the stereo pair the
 * channel belongs to (channel number divided by 2). */
typedef struct VexaChannelInfo {
    uint32_t group;
    uint32_t format;
    char name[32];
} VexaChannelInfo;

/* Render callback, on the device's thread: fills block with interleaved samples of the
 * channel and those joined to it and returns the bytes written; the rest is silence. */
typedef uint32_t (*VexaAsioProc)(int32_t input, int32_t channel, void* block, uint32_t length,
                                 void* user);

uint32_t Vexa_ASIO_GetVersion(void);
int32_t Vexa_ASIO_ErrorGetCode(void);
int32_t Vexa_ASIO_SetUnicode(int32_t unicode);
int32_t Vexa_ASIO_GetDeviceInfo(uint32_t device, VexaDeviceInfo* info);
int32_t Vexa_ASIO_Init(int32_t device, uint32_t flags);
int32_t Vexa_ASIO_Free(void);
int32_t Vexa_ASIO_CheckRate(double rate);
int32_t Vexa_ASIO_SetRate(double rate);
int32_t Vexa_ASIO_Start(uint32_t bufferLength, uint32_t threads);
int32_t Vexa_ASIO_Stop(void);
int32_t Vexa_ASIO_IsStarted(void);
/* Underruns of the device since the last Start (gaps the listener heard); any thread. */
uint32_t Vexa_ASIO_GetUnderruns(void);
int32_t Vexa_ASIO_ControlPanel(void);
int32_t Vexa_ASIO_ChannelGetInfo(int32_t input, int32_t channel, VexaChannelInfo* info);
int32_t Vexa_ASIO_ChannelReset(int32_t input, int32_t channel, uint32_t flags);
int32_t Vexa_ASIO_ChannelEnable(int32_t input, int32_t channel, VexaAsioProc proc, void* user);
int32_t Vexa_ASIO_ChannelJoin(int32_t input, int32_t channel, int32_t channel2);
int32_t Vexa_ASIO_ChannelPause(int32_t input, int32_t channel);
int32_t Vexa_ASIO_ChannelSetFormat(int32_t input, int32_t channel, uint32_t format);
int32_t Vexa_ASIO_ChannelSetVolume(int32_t input, int32_t channel, float volume);

#ifdef __cplusplus
}
#endif

#endif
