/* The monitor records of the monitor-information framework (SLXMonInfo),
   as programs that load it read them: 696 bytes at fixed offsets,
   little-endian. Text fields are cut at their size and padded with NULs; a
   text as long as its field has no terminating NUL. */
#ifndef SLX_MONITOR_INFO9_H
#define SLX_MONITOR_INFO9_H

#include <stdint.h>

#ifndef SLX_MONINFO_API
#define SLX_MONINFO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MonitorInfo9_t {
    char identifier[32];    /* monitor identifier */
    char type[32];          /* monitor type (the record's stored "Type" when it has one) */
    char profileName[64];   /* description of the display's current profile */
    char profilePath[512];  /* file path of that profile */
    int16_t top;            /* global bounds: minimum y */
    int16_t left;           /* minimum x */
    int16_t bottom;         /* maximum y */
    int16_t right;          /* maximum x */
    int32_t bitsPerPixel;   /* current mode */
    int32_t width;          /* current mode, pixels */
    int32_t height;
    int32_t xMm;            /* stored "X_mm", oriented like the mode */
    int32_t yMm;            /* stored "Y_mm", oriented like the mode */
    int32_t imageWidthMm;   /* reported by the display */
    int32_t imageHeightMm;
    int32_t sharpness;      /* stored "Shrp" */
    int32_t calibrated;     /* 1 or 0 */
    int32_t reserved;       /* 0 */
    uint64_t secondsLeft;   /* of the calibration, 0 when not calibrated */
} MonitorInfo9_t;

#ifdef __cplusplus
static_assert(sizeof(MonitorInfo9_t) == 696, "MonitorInfo9_t is 696 bytes");
#else
_Static_assert(sizeof(MonitorInfo9_t) == 696, "MonitorInfo9_t is 696 bytes");
#endif

/* With records null: the number of connected designated monitors whose
   identity reads. With records: fills up to maximum records, ordered by their
   top-left corner, and returns the number written. */
SLX_MONINFO_API int32_t GetSLXMonitorsInfo9(MonitorInfo9_t* records, int32_t maximum);
/* 1 when the calibrator is installed, else 0. */
SLX_MONINFO_API int32_t HasSLX(void);
/* The "lightSource" setting (0 when unset), -1 when the settings cannot be read. */
SLX_MONINFO_API int32_t GetLightSource(void);

#ifdef __cplusplus
}
#endif

#endif
