/* The MP3 encoder library's public face: the records, codes and the entry points that the
 * encoder component calls. C linkage; every caller relies on exactly this layout. */
#ifndef BRISOLA_LAME_DLL_H
#define BRISOLA_LAME_DLL_H

#include <stdint.h>

#if defined(LAME_ENC_BUILD)
#define LAME_ENC_API __attribute__((visibility("default")))
#else
#define LAME_ENC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define BE_CONFIG_LAME 256

/* Result codes: 0 is success, anything else a refusal of ours. */
#define BE_ERR_SUCCESSFUL 0u
#define BE_ERR_INVALID_CONFIG 1u      /* dwConfig not BE_CONFIG_LAME, struct too small, bad field */
#define BE_ERR_UNSUPPORTED_RATE 2u    /* sample rate the library cannot encode */
#define BE_ERR_INVALID_HANDLE 3u      /* no open stream has this handle */
#define BE_ERR_INVALID_ARGUMENT 4u    /* null pointer, count too large, call out of order */
#define BE_ERR_OUT_OF_MEMORY 5u
#define BE_ERR_INTERNAL 6u            /* an unexpected failure inside the library */

typedef enum MPEG_QUALITY {
    NORMAL_QUALITY = 0,
    LOW_QUALITY = 1,
    HIGH_QUALITY = 2,
    VOICE_QUALITY = 3
} MPEG_QUALITY;

#pragma pack(push, 1)
typedef struct BE_CONFIG {
    uint32_t dwConfig;        /*   0: BE_CONFIG_LAME */
    uint32_t dwStructVersion; /*   4: 1 */
    uint32_t dwStructSize;    /*   8: sizeof(BE_CONFIG) */
    uint32_t dwSampleRate;    /*  12: input rate in Hz */
    uint32_t dwReSampleRate;  /*  16: 0 keeps the input rate */
    int32_t nMode;            /*  20: 0 stereo, 1 joint stereo, 2 dual channel, 3 mono */
    uint32_t dwBitrate;       /*  24: kbit/s; minimum for VBR */
    uint32_t dwMaxBitrate;    /*  28: kbit/s; maximum for VBR */
    int32_t nQuality;         /*  32: MPEG_QUALITY */
    uint32_t dwMpegVersion;   /*  36: informational, the rate decides */
    uint32_t dwPsyModel;      /*  40 */
    uint32_t dwEmphasis;      /*  44 */
    int32_t bPrivate;         /*  48: flags are 0 or -1 */
    int32_t bCRC;             /*  52 */
    int32_t bCopyright;       /*  56 */
    int32_t bOriginal;        /*  60 */
    int32_t bWriteVBRHeader;  /*  64 */
    int32_t bEnableVBR;       /*  68 */
    int32_t nVBRQuality;      /*  72: 0 best .. 9 smallest */
    uint8_t btReserved[255];  /*  76 */
} BE_CONFIG;

typedef struct BE_VERSION {
    uint8_t byDLLMajorVersion;
    uint8_t byDLLMinorVersion;
    uint8_t byMajorVersion;
    uint8_t byMinorVersion;
    uint8_t btReserved[124];
} BE_VERSION;
#pragma pack(pop)

LAME_ENC_API uint32_t beInitStream(BE_CONFIG *config, uint32_t *chunkSamples, uint32_t *outBufferSize,
                                   uint32_t *streamHandle);
LAME_ENC_API uint32_t beEncodeChunk(uint32_t streamHandle, uint32_t sampleCount, const int16_t *samples,
                                    uint8_t *output, uint32_t *encodedBytes);
LAME_ENC_API uint32_t beDeinitStream(uint32_t streamHandle, uint8_t *output, uint32_t *flushBytes);
LAME_ENC_API uint32_t beCloseStream(uint32_t streamHandle);
LAME_ENC_API void beVersion(BE_VERSION *version);

/* Ours, beyond the five: after beDeinitStream of a stream opened with bWriteVBRHeader, the
 * final content of its Xing/Info frame (the stream's first frame), to be written over it.
 * Gives *frameBytes = 0 when the stream has no such frame. Fails when capacity is too small. */
LAME_ENC_API uint32_t beInfoTagFrame(uint32_t streamHandle, uint8_t *frame, uint32_t capacity,
                                     uint32_t *frameBytes);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(BE_CONFIG) == 331, "BE_CONFIG must be 331 bytes");
static_assert(__builtin_offsetof(BE_CONFIG, nVBRQuality) == 72, "BE_CONFIG layout");
#else
_Static_assert(sizeof(BE_CONFIG) == 331, "BE_CONFIG must be 331 bytes");
#endif

#endif
