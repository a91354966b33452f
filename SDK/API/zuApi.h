/*
 * The exported interface of the TarvoZU colour engine (C99).
 *
 * Callers reach the engine only through the zu... functions declared here.
 *
 * Handles
 *   Every engine object a function hands out stands behind an opaque handle
 *   (zuHandle *). A handle comes with one reference, owned by the caller, who
 *   gives it back with zuRelease; zuRetain adds a reference, and each
 *   reference needs its own zuRelease. After the last release the handle must
 *   not be passed again: the engine answers ZU_ERR_RELEASED_HANDLE (-101) for
 *   it without touching the released object, and never hands the same
 *   address out again (each handle made keeps 24 bytes of bookkeeping for the
 *   life of the process). Any pointer that the engine never handed out gives
 *   ZU_ERR_INVALID_HANDLE (-102) and is not read.
 *
 * The key and the last error
 *   Functions that work on engine objects take a key (zuCreateKey) first and
 *   return a zuStatus. Each such call stores its status and a message in the
 *   key: 0 and the empty text on success; zuGetLastError reads them back.
 *   A call whose key is null, released or not a key (-102, -101, -103)
 *   stores nothing. Keys are not locked: use one key per thread; two threads
 *   that share a key at the same moment overwrite each other's last error.
 *
 * Statuses
 *   0 success; the ZU_ERR_... values below; any other value is the code of
 *   the engine exception that ended the call (its full text is in the key).
 *   A missing required pointer gives ZU_ERR_ARGUMENT (13) before any handle
 *   is checked; handles are then checked in parameter order.
 *
 * Buffer-size protocol
 *   Functions that copy a text into a caller's buffer take an in/out size:
 *   in, the buffer's size in bytes; out, the size needed (the text's length
 *   plus its terminating zero). With a null buffer only the needed size is
 *   written and the status is 0; with a buffer too small nothing is copied,
 *   the needed size is written and the status is ZU_ERR_BUFFER_TOO_SMALL
 *   (10004). Lists of values work the same way with counts of values.
 *
 * Lists
 *   zuDoubleList, zuByteList and zuWordList hold channels x points values,
 *   point after point (channel c of point i at index i * channels + c). The
 *   caller owns the record and its array; the engine reads inputs and writes
 *   outputs in place and never resizes a list. An array shorter than its
 *   counts say is the caller's fault and is not detected.
 *
 * Threads
 *   Every function may be called from any thread. Objects are locked for the
 *   length of each call, so calls on one object run one after the other.
 *   Logging callbacks run one at a time, on the thread that logs.
 *
 * Logging
 *   Levels: 1 error, 2 warning, 3 information, 4 debugging; the level is 1 at
 *   start and nothing is logged until a callback or a log file is set up.
 *   Every line begins with the logging thread's number, "[%08x] ". Calls that
 *   take a key log one closing line with their name: at level 3 on success,
 *   at level 1 with " (err = <status>)" otherwise; a call ended by an
 *   exception logs the exception's text first. A logging callback must not
 *   add or remove loggers (zuAddLoggingCallback and zuAddFileLogging refuse
 *   with 12 when called from one) and must not wait for engine calls running
 *   on other threads; it may call the engine itself, and lines logged by
 *   those calls are not passed back into the callback.
 *
 * Files the calls write
 *   zuSaveDictionary, zuSaveChartData, zuSaveProfile, zuSaveForwardModel,
 *   zuSaveAdjustableForwardModel, zuSaveCurve, zuSaveTransferCurveSet and
 *   zuSaveAscf write a file whole or not at all: the bytes go to a new file
 *   made under a hidden name of the engine's own choosing in the folder of
 *   the file being replaced, which is synced and closed, each failure
 *   checked, and then renamed over it. A call that fails leaves the old file
 *   as it was and nothing beside it, and its message names the file and the
 *   system's reason ("File too large", "No space left on device",
 *   "Permission denied", ...); a call returns 0 only when the whole file is
 *   stored. Any name the system accepts can be saved, and two saves of one
 *   path at the same time both succeed, the later one's file staying.
 *   - A link is followed: the file it names (at the end of a chain of links)
 *     is replaced, and the link stays a link.
 *   - The replacement is a new file. It is made with no access for anyone
 *     but its owner, and before its first byte it gets what it keeps of the
 *     old file: the permission bits (set-user-ID, set-group-ID and sticky
 *     dropped), the access control list (the "system.posix_acl_access"
 *     attribute) where the file system takes one, and the owner and group as
 *     far as the caller may give them. What cannot be kept is given up on
 *     the side of less, so the new file never grants anyone more than the
 *     old one did:
 *     - a save by root keeps both owner and group; where the system refuses
 *       root that change (a network file system that maps root to nobody, a
 *       process without the capability), the save fails and names the file;
 *     - another caller keeps the group when it belongs to it; otherwise the
 *       file becomes its own with its own group, which gets no access, and
 *       the others (among them the old group's members) get only what the
 *       old file gave both its group and its others;
 *     - an access list the file system refuses to set on the new file (as
 *       some network and user-space file systems do) is not kept: the new
 *       file has none, and its group gets what the old list granted the
 *       owning group (its group entry under its mask), never the mask.
 *     A new name gets the permissions a plain create gives there (the
 *     folder's default access list, else the umask). Other extended
 *     attributes are not kept, and another hard link to the old file keeps
 *     the old bytes.
 *   - A read-only file in a folder the caller may write is replaced like any
 *     other, for every user; a file (writable or not) in a folder the caller
 *     cannot write, or below a folder it cannot enter, is refused with a
 *     message naming the file and "Permission denied".
 *   - An empty path, a path ending in "/", a path in a folder that does not
 *     exist (a link into one included), a folder, a pipe and a device are
 *     refused before anything is opened or written, with status 17 and the
 *     call's message for an invalid path (zuSaveAdjustableForwardModel
 *     answers its one failure status, 13, followed by that message); the
 *     node stays as it was.
 *   - A save whose process is killed between making its new file and the
 *     rename leaves that file, named ".qv<8 hex digits>.tmp", in the folder
 *     for good; it holds no more than its permissions (at most the old
 *     file's) let others read, and may be deleted.
 */
#ifndef ZU_API_H
#define ZU_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZU_EXPORT __attribute__((visibility("default")))
#else
#define ZU_EXPORT
#endif

/* ------------------------------------------------------------------ types */

/* Opaque handle of an engine object. */
typedef struct zuHandle zuHandle;

/* Result of every call that returns a status. */
typedef int32_t zuStatus;

/* Four-character handle type codes, first character in the top byte. */
typedef uint32_t zuHandleType;

#define ZU_HANDLE_MAGIC ((uint32_t)0x7A753230u) /* "zu20" */
#define ZU_TYPE_KEY ((zuHandleType)0x4B65794Fu) /* "KeyO" key */
#define ZU_TYPE_DICTIONARY ((zuHandleType)0x44696374u) /* "Dict" option dictionary */
#define ZU_TYPE_STRING_LIST ((zuHandleType)0x534C7374u) /* "SLst" list of texts */
#define ZU_TYPE_PROFILE ((zuHandleType)0x50726F66u) /* "Prof" ICC profile */
#define ZU_TYPE_CURVE ((zuHandleType)0x43757276u) /* "Curv" tone curve */
#define ZU_TYPE_TRANSFER_CURVES ((zuHandleType)0x54437572u) /* "TCur" transfer-curve set */
#define ZU_TYPE_CHART ((zuHandleType)0x43684474u) /* "ChDt" chart data */
#define ZU_TYPE_DENSITY_CHART ((zuHandleType)0x44434474u) /* "DCDt" density chart data */
#define ZU_TYPE_FORWARD_MODEL ((zuHandleType)0x4677644Du) /* "FwdM" forward model */
#define ZU_TYPE_ADJUSTABLE_MODEL ((zuHandleType)0x46776453u) /* "FwdS" adjustable model */
#define ZU_TYPE_ASCF_MODEL ((zuHandleType)0x41534346u) /* "ASCF" ASCF model */
#define ZU_TYPE_DISPLAY_CALIBRATOR ((zuHandleType)0x534C6361u) /* "SLca" */
#define ZU_TYPE_RECIPE_GENERATOR ((zuHandleType)0x52637047u) /* "RcpG" */
#define ZU_TYPE_CXF ((zuHandleType)0x4378465Fu) /* "CxF_" CxF data */
#define ZU_TYPE_ANY ((zuHandleType)0x416E794Fu) /* "AnyO" matches every type */
#define ZU_TYPE_DEAD ((zuHandleType)0x64656164u) /* "dead" released */

/* Statuses. */
#define ZU_OK 0
#define ZU_ERR_INTERNAL 12           /* internal or unrecognised error */
#define ZU_ERR_ARGUMENT 13           /* missing or invalid argument */
#define ZU_ERR_CANCELLED 14          /* the progress callback asked to stop */
#define ZU_ERR_OUT_OF_MEMORY 15
#define ZU_ERR_FILE_NOT_FOUND 16     /* not an existing regular file */
#define ZU_ERR_INVALID_PATH 17       /* a folder, or in a missing folder */
#define ZU_ERR_LOG_FOLDER 18         /* the log file's folder is missing */
#define ZU_ERR_INDEX 108             /* index out of range */
#define ZU_ERR_PARSE 10001           /* dictionary text does not parse */
#define ZU_ERR_KEY_NOT_FOUND 10002   /* no dictionary item of that name */
#define ZU_ERR_WRONG_ITEM_TYPE 10003 /* dictionary item of another type */
#define ZU_ERR_BUFFER_TOO_SMALL 10004
#define ZU_ERR_RELEASED_HANDLE (-101)
#define ZU_ERR_INVALID_HANDLE (-102) /* null, foreign, or wrong object class */
#define ZU_ERR_WRONG_HANDLE_TYPE (-103)
#define ZU_ERR_DOUBLE_LIST (-104)    /* double list of wrong size or without data */
#define ZU_ERR_CHART_KIND (-105)
#define ZU_ERR_BYTE_LIST (-106)      /* byte or word list of wrong size or without data */

/* List records (owned by the caller). */
typedef struct zuDoubleList {
    uint32_t channels;
    uint32_t points;
    double *data;
} zuDoubleList;

typedef struct zuByteList {
    uint32_t channels;
    uint32_t points;
    uint8_t *data;
} zuByteList;

typedef struct zuWordList {
    uint32_t channels;
    uint32_t points;
    uint16_t *data;
} zuWordList;

/* Signed statuses: channels is the room (number of values), points is not
   read. */
typedef struct zuSInt32List {
    uint32_t channels;
    uint32_t points;
    int32_t *data;
} zuSInt32List;

/* channels handles (points is not read). */
typedef struct zuHandleList {
    uint32_t channels;
    uint32_t points;
    zuHandle **data;
} zuHandleList;

/* count flag bytes (0 false, 1 true). */
typedef struct zuBoolList {
    uint32_t count;
    uint8_t *data;
} zuBoolList;

/* Progress: percent 0 to 100; answer 0 to stop the operation (status 14). */
typedef int32_t (*zuProgressCallback)(int32_t percent, void *userData);

/* Logging: level 1 to 4, one line without a line end, the caller's pointer.
   The text is valid during the call only. */
typedef void (*zuLoggingCallback)(uint32_t level, const char *line, void *userData);

/* ------------------------------------------------------ frame functions */
/* These take no key, store no last error and log one line at level 3. */

/* The engine's version text; never null. Read once, then served as is. */
ZU_EXPORT const char *zuGetVersion(void);

/* A new key (one reference), or null when none can be made. The first key
   of the process completes the engine's set-up. */
ZU_EXPORT zuHandle *zuCreateKey(void);

/* The key's last status and message. outCode and outMessage are optional.
   The message stays valid until a later call with the key stores a longer
   one, or the key's last release. Returns 0, or -101/-102/-103 for a bad key
   (nothing written). Changes nothing. */
ZU_EXPORT zuStatus zuGetLastError(zuHandle *key, int32_t *outCode, const char **outMessage);

/* Removes every logger (file loggers too). With a callback: sets the level
   (clamped to 1..4) and installs the callback; with null: no logger is left
   and the level is unchanged. 0, or 12. */
ZU_EXPORT zuStatus zuAddLoggingCallback(int32_t level, zuLoggingCallback callback,
                                        void *userData);

/* Adds a log file beside the loggers already there (appended to, created at
   once). level 1..4; mode 0 plain, 1 also stack traces of engine exceptions,
   2..4 also fatal-signal reports. 13 for a null path, a level or mode out of
   range; 18 when the file's folder does not exist; 12 on failure. */
ZU_EXPORT zuStatus zuAddFileLogging(int32_t level, const char *path, uint32_t mode);

/* Sets the level: below 2 gives 1, above 4 gives 4. 0, or 12. */
ZU_EXPORT zuStatus zuSetLoggingLevel(int32_t level);

/* outCount (required): the number of live handles (keys included); their
   list is logged at level 3. 0, 13, or 12. */
ZU_EXPORT zuStatus zuGetAllocatedCount(uint32_t *outCount);

/* Drops one reference; the last one destroys the object. 13 null, -102 not
   a live handle, -101 released before; 0. */
ZU_EXPORT zuStatus zuRelease(zuHandle *handle);

/* Adds one reference. 13 null, -102, -101; 0. */
ZU_EXPORT zuStatus zuRetain(zuHandle *handle);

/* outCount (required): the handle's reference count. 13, -102 (count 0),
   -101; 0. */
ZU_EXPORT zuStatus zuGetRetainCount(zuHandle *handle, uint32_t *outCount);

/* Sets the test folder (created when its parent exists; otherwise the
   program's folder is used). 13 for a null path; 0, or 12. */
ZU_EXPORT zuStatus zuSetTestDirectory(const char *path);

/* Turns the testing flag on (non-zero) or off. 0. */
ZU_EXPORT zuStatus zuTurnTestingOn(int32_t on);

/* Both flags (required) become 1 in a 64-bit build, 0 otherwise. */
ZU_EXPORT zuStatus zuRunning64Bit(zuHandle *key, uint8_t *outFlag1, uint8_t *outFlag2);

/* ------------------------------------------------- option dictionaries */
/* A dictionary handle ("Dict") holds typed items under names. All pointer
   parameters are required unless marked optional (null gives 13). Items go
   in and out as copies. Adding under a name that holds an item of another
   type gives 10003 and changes nothing; reading gives 13 for an empty name,
   10002 for an absent one, 10003 for another type; outputs are written only
   on success (sizes and counts as stated). Doubles are saved as text with
   six decimals. */

/* A new empty dictionary in *outDictionary (caller releases it). */
ZU_EXPORT zuStatus zuCreateDictionary(zuHandle *key, zuHandle **outDictionary);

/* Writes the dictionary as text to path, whole or not at all (see "Files the
   calls write" above). 13 "item \"<key>\" is not a finite number" (nested
   keys joined by '/') for a dictionary holding a NaN or infinite double,
   which zuLoadDictionary would refuse: nothing is written. 17 "invalid file
   path" for a folder or a path in a missing folder; "invalid dictionary
   object" with -101/-102/-103 for a bad handle; a file that cannot be
   written gives 35 with a message naming the file and the system's
   reason. */
ZU_EXPORT zuStatus zuSaveDictionary(zuHandle *key, zuHandle *dictionary, const char *path);

/* Reads a dictionary text file into a new dictionary in *outDictionary.
   16 when path is not an existing regular file; 10001 with "parse error at
   line <n>" when the text does not parse (no handle then). */
ZU_EXPORT zuStatus zuLoadDictionary(zuHandle *key, const char *path, zuHandle **outDictionary);

ZU_EXPORT zuStatus zuRemoveAllDictionaryItems(zuHandle *key, zuHandle *dictionary);
/* 10002 when absent. */
ZU_EXPORT zuStatus zuRemoveDictionaryItem(zuHandle *key, zuHandle *dictionary, const char *name);
/* 0 when an item of any type is present, 10002 when not. */
ZU_EXPORT zuStatus zuFindDictionaryItem(zuHandle *key, zuHandle *dictionary, const char *name);

ZU_EXPORT zuStatus zuAddDictionaryString(zuHandle *key, zuHandle *dictionary, const char *name,
                                         const char *value);
/* ioSize required, buffer optional: the buffer-size protocol. */
ZU_EXPORT zuStatus zuGetDictionaryString(zuHandle *key, zuHandle *dictionary, const char *name,
                                         uint32_t *ioSize, char *buffer);
/* The texts of a string list ("SLst"; null gives -102) as a "stringList". */
ZU_EXPORT zuStatus zuAddDictionaryStrings(zuHandle *key, zuHandle *dictionary, const char *name,
                                          zuHandle *stringList);
/* A new string list holding a copy (caller releases it). */
ZU_EXPORT zuStatus zuGetDictionaryStrings(zuHandle *key, zuHandle *dictionary, const char *name,
                                          zuHandle **outStringList);

ZU_EXPORT zuStatus zuAddDictionaryDouble(zuHandle *key, zuHandle *dictionary, const char *name,
                                         double value);
ZU_EXPORT zuStatus zuGetDictionaryDouble(zuHandle *key, zuHandle *dictionary, const char *name,
                                         double *outValue);
/* count 0 gives 13; values holds count doubles. */
ZU_EXPORT zuStatus zuAddDictionaryDoubles(zuHandle *key, zuHandle *dictionary, const char *name,
                                          uint32_t count, const double *values);
/* ioCount required (in: room in values; out: the list's length), values
   optional; 10004 when values is given and too short. */
ZU_EXPORT zuStatus zuGetDictionaryDoubles(zuHandle *key, zuHandle *dictionary, const char *name,
                                          uint32_t *ioCount, double *values);

ZU_EXPORT zuStatus zuAddDictionarySInt32(zuHandle *key, zuHandle *dictionary, const char *name,
                                         int32_t value);
ZU_EXPORT zuStatus zuGetDictionarySInt32(zuHandle *key, zuHandle *dictionary, const char *name,
                                         int32_t *outValue);
ZU_EXPORT zuStatus zuAddDictionarySInt32s(zuHandle *key, zuHandle *dictionary, const char *name,
                                          uint32_t count, const int32_t *values);
ZU_EXPORT zuStatus zuGetDictionarySInt32s(zuHandle *key, zuHandle *dictionary, const char *name,
                                          uint32_t *ioCount, int32_t *values);

/* points rows of channels values. 13 "Invalid DoubleList size." for a 0
   count; -104 for counts without data. */
ZU_EXPORT zuStatus zuAddDictionaryDoubleList(zuHandle *key, zuHandle *dictionary,
                                             const char *name, const zuDoubleList *inDoubleList);
/* Reads the rows into outDoubleList->data, row after row; its counts (left as
   they are) give the room, channels x points values. 10002 for an absent
   name or another type; 10004 when the rows do not fit; 13 for rows of
   different lengths; -104 for a list without data. */
ZU_EXPORT zuStatus zuGetDictionaryDoubleList(zuHandle *key, zuHandle *dictionary,
                                             const char *name, zuDoubleList *outDoubleList);

/* Adds a copy of source (may be dictionary itself) as a nested dictionary. */
ZU_EXPORT zuStatus zuAddDictionaryZUDictionary(zuHandle *key, zuHandle *dictionary,
                                               const char *name, zuHandle *source);
/* A new dictionary holding a copy of the nested one (caller releases it). */
ZU_EXPORT zuStatus zuGetDictionaryZUDictionary(zuHandle *key, zuHandle *dictionary,
                                               const char *name, zuHandle **outDictionary);

/* ------------------------------------------------------- string lists */

ZU_EXPORT zuStatus zuCreateStringList(zuHandle *key, zuHandle **outStringList);
ZU_EXPORT zuStatus zuAddToStringList(zuHandle *key, zuHandle *stringList, const char *text);
/* ioSize required, buffer optional: the buffer-size protocol; 108 for an
   index past the end (size left alone). */
ZU_EXPORT zuStatus zuGetStringListItem(zuHandle *key, zuHandle *stringList, uint32_t index,
                                       uint32_t *ioSize, char *buffer);
ZU_EXPORT zuStatus zuGetStringListSize(zuHandle *key, zuHandle *stringList, uint32_t *outCount);
ZU_EXPORT zuStatus zuRemoveAllStringListItems(zuHandle *key, zuHandle *stringList);

/* ------------------------------------------------------------- charts */
/* A chart handle is "ChDt" (a colour chart, with spectra when the file had
   them) or "DCDt" (a density chart). Charts keep the CGATS text they were
   read from or built with. All pointer parameters are required unless
   marked optional (null gives 13 with an empty message). */

/* A new "ChDt" chart in *outChartData from lists: inColorantStrList names
   each channel's colorant (matched in capitals: Cyan, Magenta, Yellow,
   Black, Red, Green, Blue, Orange, Violet, Purple, SEP_1..SEP_15; other
   names become SEP_1, SEP_2, ... in order); inDeviceCoordList holds the
   device values (0 to 1); inColorDataList Lab (3 channels, D50) or
   reflectance spectra (31 channels 400..700 nm, extended to 36, or 36
   channels 380..730 nm), as many points. inExtraParams (optional) is not
   read. The chart's text is a CGATS.5 file of its own, its sample ids "0",
   "1", ... Statuses in order: 13 for a null outChartData; 13 "The
   inColorantStrList list was incorrect."; the options handle's fault; 29
   for 16 or more colorants; -104 for a list record or data missing; 13
   "Number of channels mismatch", "Number of points mismatch", "Number of
   inColorDataList data values/channels unexpected". */
ZU_EXPORT zuStatus zuCreateChartData(zuHandle *key, zuHandle *inExtraParams,
                                     zuHandle *inColorantStrList,
                                     const zuDoubleList *inDeviceCoordList,
                                     const zuDoubleList *inColorDataList, zuHandle **outChartData);

/* Reads a chart file (CxF when its first line holds "<?xml", else CGATS)
   into a new "ChDt" handle in *outChartData (caller releases it). 16 with an
   empty message when path is not an existing regular file; a file that
   cannot be read gives the reader's status and text (no handle then). A
   CGATS block of device values with one above 100 is read as 0 to 255 when
   every channel then reaches past half; values that fit no scale (0 to 1,
   0 to 100, 0 to 255, or the stated DEVICE_VALUE_SCALE) give 40009 naming
   the first value out of scale with its line, field and sample. */
ZU_EXPORT zuStatus zuLoadChartData(zuHandle *key, const char *path, zuHandle **outChartData);

/* As zuLoadChartData, into a new "DCDt" handle, with the density
   specification: 0 ISO Status A, 1 Status T, 2 and 4 Status E, 3 Status I,
   5 and above the file's own densities. */
ZU_EXPORT zuStatus zuLoadDensityChartData(zuHandle *key, const char *path,
                                          uint32_t densitySpecification,
                                          zuHandle **outChartData);

/* Writes the chart's CGATS text to path, whole or not at all (see "Files
   the calls write" above); the file loads back as the same chart. A
   handle neither "ChDt" nor "DCDt" gives the status of the "DCDt" check with
   "invalid chart object"; 17 "invalid file path" for a folder or a path in a
   missing folder; 35 naming the file and the system's reason when it cannot
   be written. */
ZU_EXPORT zuStatus zuSaveChartData(zuHandle *key, const char *path, zuHandle *chartData);

/* The names of the built-in test charts for the "Channels" (signed 32-bit,
   3 to 7; 4 when absent) of inExtraParams, as a new string list in
   *outStringList (caller releases it). 13 "invalid number of channels (n)",
   "unsupported model (m)" for a "Model" other than "CN", "undefined device
   (d)" for a "Device" other than "generic". */
ZU_EXPORT zuStatus zuFindAvailableCharts(zuHandle *key, zuHandle *inExtraParams,
                                         zuHandle **outStringList);

/* The channel and patch counts of the named built-in chart; both are set to
   0 first. 23 for an unknown colorant, count or chart name. */
ZU_EXPORT zuStatus zuGetChartSize(zuHandle *key, const char *chartName, uint32_t *outChannels,
                                  uint32_t *outPatches);

/* The device values (0 to 1) of the named chart's patches into
   outDeviceCoordList, whose counts must be the chart's: 13 "No patches
   created", "Incorrect number of patches in outDeviceCoordList", "Incorrect
   number of channels in outDeviceCoordList", or for a list without data; 23
   for an unknown name. Nothing is written on failure. */
ZU_EXPORT zuStatus zuGetChartInkings(zuHandle *key, const char *chartName,
                                     zuDoubleList *outDeviceCoordList);

/* Classifies a "ChDt" chart (-103 for any other type): 1 holds the CMYK
   P2P25 patches only, 3 the P2P51 patches (and not all IT8.7/3 or Compact
   patches), 2 any other chart, 0 no chart. inExtraParams (optional) is not
   read; a bad dictionary handle is ignored. */
ZU_EXPORT zuStatus zuGetChartType(zuHandle *key, zuHandle *chartData, uint32_t *outChartType,
                                  zuHandle *inExtraParams);

/* The chart's channel or patch count ("ChDt" or "DCDt"). These two store
   only a missing argument (13) in the key: handle faults and success leave
   the key's last error as it was. */
ZU_EXPORT zuStatus zuGetNumberOfChannels(zuHandle *key, zuHandle *chartData, uint32_t *outChannels);
ZU_EXPORT zuStatus zuGetNumberOfPatches(zuHandle *key, zuHandle *chartData, uint32_t *outPatches);

/* Values of outQueryData->points patches from inPatchNumber on, kind by kind
   (list channels): 0 device values (the chart's channels), 1 Lab (3), 2 XYZ
   (3), 3 spectrum 380..730 nm (36), 4..8 densities of a density chart read
   with a specification, under Status A, T, E (2), I, E (4), 9 densities as
   read (4), 10 the density at the colorant's maximum-absorption wavelength
   and that wavelength (2, spectral charts), 11 and above nothing (0).
   name (32 bytes) gets the patch's name, cut to 31 characters, when one
   point is asked, else the empty text; it is written before the kind is
   checked. Statuses: a handle fault (stored, empty message); 27 for a list
   without data; 29 "inPatchNumber is too large" (and "..., end of list
   exceeds the number of patches available"); -104 for a wrong channel
   count; -105 for a kind the chart cannot give ("inChartData is a density
   chart", "... is not a density chart", "... is not a spectral chart");
   12 when the chart lacks the values. */
ZU_EXPORT zuStatus zuQueryChart(zuHandle *key, zuHandle *chartData, uint32_t kind,
                                uint32_t inPatchNumber, char *name, zuDoubleList *outQueryData);

/* A new chart, of the source's handle type ("ChDt" or "DCDt"), of the
   patches whose device values pass inMask (N channels, 2 points: lower
   bounds, then upper bounds). Per channel: a lower bound below -0.1 ties the
   channel to the other such channels (equal within 0.005); a lower bound
   above 0 or an upper bound below 1 asks for lower <= value <= upper; other
   bounds leave the channel free. The source is not changed. -104 for an
   inMask of the wrong shape. */
ZU_EXPORT zuStatus zuCopyExtractedChartData(zuHandle *key, zuHandle *inChartData,
                                            const zuDoubleList *inMask, zuHandle **outChartData);

/* As zuCopyExtractedChartData, keeping only the channels whose entry in
   inIncludeList (one per channel) is 1. inDictionary (optional) is checked,
   not read. 13 "Length of inIncludeList must exactly match number of
   channels in chart", for an include list without data, or one that keeps
   no channel. */
ZU_EXPORT zuStatus zuGetChartDataReducedExtract(zuHandle *key, zuHandle *inChartData,
                                                const zuDoubleList *inMask,
                                                const zuSInt32List *inIncludeList,
                                                zuHandle **outChartData, zuHandle *inDictionary);

/* Averages of several measurements of one chart: inChartDataList holds at
   least one chart, all "ChDt" or all "DCDt" (the first fixes the kind); the
   result is a new handle of that kind. Each patch is the robust mean of the
   patches of its name (zuCreateAveragedChart) or of its device values to
   the thousandth (zuCreateSpatialAveragedChart); spectral lists give
   spectral charts. 13 for an empty list or (spatial) an options handle that
   is not a dictionary; an entry's handle status, or 13 for mixed kinds,
   with "invalid chart data object in list"; 27 "Attempt to average charts
   with different colorants"; 210000 for one name with different device
   values. "UseNeugXChartAverage" 1 asks for the filtered average of
   zuCreateAveragedNeugXChart instead. */
ZU_EXPORT zuStatus zuCreateAveragedChart(zuHandle *key, const zuHandleList *inChartDataList,
                                         zuHandle **outChartData);
ZU_EXPORT zuStatus zuCreateSpatialAveragedChart(zuHandle *key, zuHandle *inDictionary,
                                                const zuHandleList *inChartDataList,
                                                zuHandle **outChartData);
/* The filtered average of "ChDt" charts that list the same patches in the
   same order: light outliers among paper, solid and three-colour replicates
   are dropped and each sheet's patch counts only while it lies near an ASCF
   model of the cleaned average. A spectral first chart gives a spectral
   result; 27 "Invalid charts - must contain colorimetric data with correct
   number of inks" when no model can be built. */
ZU_EXPORT zuStatus zuCreateAveragedNeugXChart(zuHandle *key, const zuHandleList *inChartDataList,
                                              zuHandle **outChartData);

/* -------------------------------------------------- colour computation */
/* Lists in, lists out, point for point; input and output may be the same
   list. Lab and XYZ lists have 3 channels, spectra 36 (380 to 730 nm),
   densities 4 (red, green, blue, visual). Lists with points but no data
   give 13. A shape fault gives 13 "Number of channels or points
   missmatch." unless stated otherwise. options (a "Dict") is optional. */

/* outDifferences (1 channel) gets the colour difference of each pair.
   "DistanceMeasureType": 1 CIE 1994, 2 CIEDE2000, 3 CMC, 4 weighted LCh,
   else Euclidean. A bad options handle gives its status; a shape fault 13
   with an empty message. */
ZU_EXPORT zuStatus zuCalculateColorDifference(zuHandle *key, const zuDoubleList *inLab1,
                                              const zuDoubleList *inLab2, zuHandle *options,
                                              zuDoubleList *outDifferences);

/* Lab relative to D50 to Lab relative to the media white inWhite (kind 3),
   or back (any other kind). inWhite holds the media white as one Lab point
   (3 channels); with any other channel count the media white is D50 and
   nothing changes. inLab and outLab may be the same list. */
ZU_EXPORT zuStatus zuConvertLab(zuHandle *key, const zuDoubleList *inWhite, int32_t kind,
                                const zuDoubleList *inLab, zuDoubleList *outLab);

/* Spectra to XYZ (D50, 2 degree observer); "SpectraType" non-zero: emissive.
   A bad options handle, or a missing (10002) or mistyped (10003)
   "SpectraType", is the status, but the reflective values are written. */
ZU_EXPORT zuStatus zuSpectralToXYZ(zuHandle *key, zuHandle *options, const zuDoubleList *inSpectra,
                                   zuDoubleList *outXYZ);

/* XYZ to Lab and back, D50 reference white, Y scale 100; with "SpectraType"
   non-zero the Y scale is the Y of inWhite's first point (3 channels). The
   options' faults are reported as in zuSpectralToXYZ, the values written. */
ZU_EXPORT zuStatus zuXYZtoLab(zuHandle *key, zuHandle *options, const zuDoubleList *inWhite,
                              const zuDoubleList *inXYZ, zuDoubleList *outLab);
ZU_EXPORT zuStatus zuLabtoXYZ(zuHandle *key, zuHandle *options, const zuDoubleList *inWhite,
                              const zuDoubleList *inLab, zuDoubleList *outXYZ);

/* Spectra to densities. "DensityType" 0 Status A, 1 Status T (the default),
   2 and 4 Status E, 3 Status I; other values 13 "Density spec was not
   valid."; a bad options handle is ignored. */
ZU_EXPORT zuStatus zuComputeDensity(zuHandle *key, zuHandle *options, const zuDoubleList *inSpectra,
                                    zuDoubleList *outDensities);

/* ------------------------------------------------------ chart checks */

/* One plausibility status per patch into (*outMeasureStatus)->data: 0
   plausible, 1 invalid values, 2 implausible against the paper (L* 95) and
   the solids of inLabList (3 channels, one point per device channel), with
   the tolerance 45. measurementType: 0 spectra (36 channels), 1 Lab (3),
   2 densities (4), 3 XYZ (3), other: every status 0 (3 channels).
   13 "One of the parameters was NULL"; -104 for a list of the wrong shape
   (the list's message); 13 "mismatch of number of points in
   outMeasureStatus to inDeviceCoordList", "outMeasureStatus->data is NULL". */
ZU_EXPORT zuStatus zuMeasurementDataCheck(zuHandle *key, uint32_t measurementType,
                                          const zuDoubleList *inDeviceCoordList,
                                          const zuDoubleList *inDataList,
                                          const zuDoubleList *inLabList,
                                          zuSInt32List **outMeasureStatus);

/* Checks a "ChDt" chart's measurements. options (optional "Dict"):
   "PhysicalModel" (1 on: a polynomial model of the chart also checks each
   patch), "Tolerance" (double; 35, or 20 with the physical model), "StandardSolids" (1: the colorants'
   standard colours as solids). Writes the standard-chart flag (0/1), the
   result (0 all passed, 1 the paper failed, 2 a solid failed, 3 other
   patches failed) and, while both last, 1 (passed) or 0 (failed) per patch
   into (*outStatus)->data; statuses past the patches stay as they were. 13
   for a null argument or a status list without data. */
ZU_EXPORT zuStatus zuChartDataCheck(zuHandle *key, zuHandle *chartData, zuHandle *options,
                                    uint32_t *outResult, zuSInt32List **outStatus,
                                    uint32_t *outStandardChart);

/* A new "ChDt" chart in *outChartData (caller releases it): the original
   chart's patches as measured on the new substrate. The substrates are
   measured by the patches whose device values are all 0: of
   inOriginalSubstrateChartData (optional; a handle that is not a chart is
   ignored) or else of the original chart, and of inNewSubstrateChartData.
   Two spectral charts: spectra scaled sample by sample (a spectral original
   substrate chart takes part); otherwise XYZ scaled in the LMS cone space
   (von Kries), giving a colorimetric chart. 13 for a null required pointer;
   a handle fault of the original or new substrate chart is returned but not
   stored; 27 "Original substrate chart numChannels did not match New
   substrate chart", "Substrate charts numChannels did not match Original
   chart"; 40015 "One of the substrate charts had no patches". */
ZU_EXPORT zuStatus zuCreateModifiedSubstrateChartData(zuHandle *key, zuHandle *inOriginalChartData,
                                                      zuHandle *inOriginalSubstrateChartData,
                                                      zuHandle *inNewSubstrateChartData,
                                                      zuHandle **outChartData);

/* Process-control figures of the tint patches specificTintPatch names
   (device values 0 to 1, as many channels as the charts), measured on the
   strip chart or, where it lacks a patch, on the characterization chart
   (both "ChDt" spectral charts, either may be null). inLaydown holds the
   channels in printing order, first printed first. inExtraParams:
   "ProcCtl_CalcType" (signed 32-bit list: 0 density, 1 dot area, 2 trap,
   3 print contrast, 4 hue error, 5 greyness), "DensityBestChannel",
   "DensityType" (as zuLoadDensityChartData), "verbose" (a trace on standard
   output); on success it gets "ResultsUsedCharaterizationData", one code per
   patch (0 strip, 1 characterization chart, 2 not computable). outResults
   (optional) receives its points x channels of the result rows; a list
   larger than the table is refused with 13 before anything is written.
   Statuses in order: 13 for no laydown, no inExtraParams or no chart; the
   status of the last failing chart check when no chart is usable (a chart
   that fails beside a usable one is ignored); the dictionary's fault; 13
   for a list without data, "...: Strip Chart must be a spectral chart.",
   "...: Strip Chart Number of channels missmatch." (likewise
   "Characterization Chart"); 27 with the calculation's message. */
ZU_EXPORT zuStatus zuCalculateProcessControlValues(zuHandle *key, zuHandle *inStripChart,
                                                   zuHandle *inCharacterizationChart,
                                                   const zuSInt32List *inLaydown,
                                                   const zuDoubleList *specificTintPatch,
                                                   zuHandle *inExtraParams, zuDoubleList *outResults);

/* ---- CxF files ---------------------------------------------------------
   Every call on a "CxF_" handle: 13 (stored, empty message) for a null
   handle or output pointer; a handle fault (-101, -102, -103) is returned
   and logged but not stored in the key. */

/* Reads a CxF file into a new "CxF_" handle in *outCxFData (caller releases
   it). 16 when path is not an existing regular file or cannot be opened, 17
   for a byte that is not UTF-8, 27 when the root element is not "CxF",
   27 "<path>: a number of the file is not finite or too large for a double"
   for a number such as "nan", "inf" or "1e999", 210000 when the text does
   not parse; no handle then. */
ZU_EXPORT zuStatus zuLoadCxFData(zuHandle *key, const char *path, zuHandle **outCxFData);

/* The CGATS header equivalent to the file. With a null buffer *ioSize gets
   the text length plus 1; with a buffer of at least that size the text and
   a terminating zero are copied; a smaller buffer gives 10004 and neither
   the buffer nor *ioSize is written. */
ZU_EXPORT zuStatus zuGetEquivalentCGATSHeaderFromCxF(zuHandle *key, zuHandle *cxfData,
                                                     uint32_t *ioSize, char *buffer);

/* 0 for an ordinary file, 1 for a spot-ink characterisation. */
ZU_EXPORT zuStatus zuGetCXFVersion(zuHandle *key, zuHandle *cxfData, int32_t *outVersion);

/* Name and reference lists as a new string list in *outStringList (caller
   releases it); a file without them gives an empty list, except: no
   colorant names 28, no spot-ink name 1 (no handle then). The object names
   call logs and registers its handle as "GetNameValuesFromObjectCollection". */
ZU_EXPORT zuStatus zuGetIDValuesFromCxFObjectCollection(zuHandle *key, zuHandle *cxfData,
                                                        zuHandle **outStringList);
ZU_EXPORT zuStatus zuGetNameValuesFromCxFObjectCollection(zuHandle *key, zuHandle *cxfData,
                                                          zuHandle **outStringList);
ZU_EXPORT zuStatus zuGetNameValuesFromCxFQualityControl(zuHandle *key, zuHandle *cxfData,
                                                        zuHandle **outStringList);
ZU_EXPORT zuStatus zuGetStandardRefsFromCxFQualityControl(zuHandle *key, zuHandle *cxfData,
                                                          zuHandle **outStringList);
ZU_EXPORT zuStatus zuGetObjectRefsFromCxFSpotInkCharacterisation(zuHandle *key, zuHandle *cxfData,
                                                                 zuHandle **outStringList);
ZU_EXPORT zuStatus zuGetColorantNamesFromCxF(zuHandle *key, zuHandle *cxfData,
                                             zuHandle **outStringList);
ZU_EXPORT zuStatus zuGetSpotColorNameFromCxF(zuHandle *key, zuHandle *cxfData,
                                             zuHandle **outStringList);

/* Value tables, one row per object (per measurement of a spot-ink
   characterisation): channels gets the first row's length, points the row
   count. With a null data pointer only the counts are written. With data,
   channels x points on entry is the room: a table that does not fit gives
   10004 with the needed counts and no values; else the rows are written one
   after another, a row shorter than the first padded with 0. No row (or an
   empty first row) gives 1; an object without device values gives 28 from
   zuGetDeviceValuesFromCxF. The spectrum and Lab calls leave the counts as
   they were on a failure; the others write the counts of the rows found.
   Spectra come as 36 values, 380..730 nm. */
ZU_EXPORT zuStatus zuGetDeviceValuesFromCxF(zuHandle *key, zuHandle *cxfData, zuDoubleList *outValues);
ZU_EXPORT zuStatus zuGetSpotColorDeviceValuesFromCxF(zuHandle *key, zuHandle *cxfData,
                                                     zuDoubleList *outValues);
ZU_EXPORT zuStatus zuGetSpectrumValuesFromCxF(zuHandle *key, zuHandle *cxfData, zuDoubleList *outValues);
ZU_EXPORT zuStatus zuGetLabValuesFromCxF(zuHandle *key, zuHandle *cxfData, zuDoubleList *outValues);
ZU_EXPORT zuStatus zuGetXYZValuesFromCxF(zuHandle *key, zuHandle *cxfData, zuDoubleList *outValues);
ZU_EXPORT zuStatus zuGetDensityValuesCxF(zuHandle *key, zuHandle *cxfData, zuDoubleList *outValues);

/* ---- ASCF models from CxF data ------------------------------------------
   A new "ASCF" model from the model behind ascf (unchanged) and one ink's
   CxF data (a version-0 file of one object, or a spot-ink characterisation
   with tints on the substrate and over black). Required: ascf, cxfData and
   outAscf (13); a fault of cxfData or options is returned unstored, one of
   ascf stored with "invalid inAscf"; a null options gives -102 once the
   model is copied; "UpdateModelWithSpotBase" ("sint32", 1 on, else off) and
   for the update "SepNum" ("sint32", a channel of the model, else 13 naming
   it) missing or of another type give 12 "Dictionary error ". A model of
   fewer than four channels gives 29; a file that cannot be read 210000;
   patches without the ink's solid (or, adding, the paper) 27. A handle that
   holds no model, and a channel that cannot be fitted, give 12. */
ZU_EXPORT zuStatus zuCreateUpdatedAscfUsingCxF(zuHandle *key, zuHandle *ascf, zuHandle *cxfData,
                                               zuHandle *options, zuProgressCallback progressCallback,
                                               void *progressUserData, zuHandle **outAscf);
/* The CxF ink as the last channel; a model of 15 channels takes no more (29). */
ZU_EXPORT zuStatus zuCreateAscfByAddingCxFChannel(zuHandle *key, zuHandle *ascf, zuHandle *cxfData,
                                                  zuHandle *options, zuProgressCallback progressCallback,
                                                  void *progressUserData, zuHandle **outAscf);

/* ------------------------------------------------------ forward models */
/* A forward-model handle ("FwdM") holds a model from device values (0 to 1,
   one per channel) to colour; it belongs to the caller, who releases it.
   Pointer parameters are required unless marked optional (13 with an empty
   message); a bad model handle gives -101/-102/-103 with an empty message. */

/* A new model of a display, output, input or colour-space profile ("Prof")
   for the absolute colorimetric intent: its AToB table ('A2B1', else
   'A2B0'), else its matrix and tone curves, else its grey tone curve.
   options (optional "Dict") is not read. 27 "Not an ICC device profile",
   23 "Unsupported ICC profile" (more than 7 channels), 27 "Unable to
   construct model from ICC profile". */
ZU_EXPORT zuStatus zuCreateForwardModelFromProfile(zuHandle *key, zuHandle *profile, zuHandle *options,
                                                   zuHandle **outForwardModel);

/* A new model of device values of a device link's ("Prof", class 'link')
   input space: its A2B0 table, then a copy of inForwardModel ("FwdM"), whose
   device space must be the link's output space (26 "Device space mismatch").
   27 "Not an ICC device link profile", 25 "Requested A2B0 tag not found in
   ICC device link profile" or "Invalid A2B0 tag in ICC device link
   profile". */
ZU_EXPORT zuStatus zuCreateForwardModelFromDeviceLinkAndForwardModel(zuHandle *key, zuHandle *deviceLink,
                                                                     zuHandle *inForwardModel,
                                                                     zuHandle **outForwardModel);

/* After checking every handle of the collection (its channels handles, each
   "FwdM"; the first bad one ends the call with its status and no message), a
   new analytic CMYK test model; the collection's models do not enter it. */
ZU_EXPORT zuStatus zuCreateForwardModelFromCollection(zuHandle *key, const zuHandleList *collection,
                                                      zuHandle **outForwardModel);

/* The one-channel model of a spot colour printed on a substrate, from the
   first point of solidLab and of mediaWhiteLab (3 channels each) and the
   options (optional "Dict": "SpotLabs" with "SpotLabTints", "SpotGains"
   with "SpotGainTints", "SpotSolidOpacity", "SpotName"). Every fault of the
   options handle gives 13; a Lab list of other than 3 channels or without
   values gives 13 at once, neither stored nor logged. */
ZU_EXPORT zuStatus zuCreateSpotForwardModel(zuHandle *key, const zuDoubleList *solidLab,
                                            const zuDoubleList *mediaWhiteLab, zuHandle *options,
                                            zuHandle **outForwardModel);

/* A new handle holding an independent copy of the model. */
ZU_EXPORT zuStatus zuCloneForwardModel(zuHandle *key, zuHandle *forwardModel,
                                       zuHandle **outForwardModel);

/* Lab (or XYZ, Y of the white 100) of outList->points points of
   inDeviceCoordList, evaluated on a private copy of the model, so that any
   number of threads may evaluate one handle. A device list of another
   channel count than the model's, or an output list not of 3 channels, gives
   13 at once, neither stored nor logged. With points, the device list must
   hold at least as many points and both lists their values (-104). */
ZU_EXPORT zuStatus zuEvalForwardModel(zuHandle *key, zuHandle *forwardModel,
                                      const zuDoubleList *inDeviceCoordList, zuDoubleList *outLabList);
ZU_EXPORT zuStatus zuEvalForwardModelToXYZ(zuHandle *key, zuHandle *forwardModel,
                                           const zuDoubleList *inDeviceCoordList,
                                           zuDoubleList *outXYZList);

ZU_EXPORT zuStatus zuGetForwardModelNumChannels(zuHandle *key, zuHandle *forwardModel,
                                                uint32_t *outNumChannels);

/* The colorant names as a new string list in *outStringList (also with
   10004), and the device-space identifier (one letter per channel) by the
   buffer-size protocol; buffer is optional. Every fault of the model handle
   gives 13. */
ZU_EXPORT zuStatus zuGetForwardModelColorantNamesList(zuHandle *key, zuHandle *forwardModel,
                                                      zuHandle **outStringList, uint32_t *ioSize,
                                                      char *buffer);

/* The kind of chart the model was built from (as zuGetChartType); 19 for a
   model without chart text (one made from a profile). inExtraParams
   (optional) is not read. */
ZU_EXPORT zuStatus zuGetForwardModelChartType(zuHandle *key, zuHandle *forwardModel,
                                              uint32_t *outChartType, zuHandle *inExtraParams);

/* Writes the model's discontinuity positions, one per channel (zeros when it
   has none), into the dictionary as the double list "XDiscontinuities". A bad
   dictionary handle gives its status; an item of that name and another type
   10003. */
ZU_EXPORT zuStatus zuGetForwardModelDiscontinuity(zuHandle *key, zuHandle *forwardModel,
                                                  zuHandle *outDictionary);

/* A new model: a copy of the display model followed by the inverse
   light correction. inDictionary ("Dict", required: null gives -102):
   "SLLightCorrectionIndex" (signed 32-bit) 0 to 2 a built-in correction, 3
   the caller's "SLLightCorrectionParameters" (double list, the first 36
   values). 12 "No SLLightCorrection index", "There should be no
   SLLightCorrection parameters", "No SLLightCorrection parameters"; 27 for a
   negative index; 13 for an index above 3 or fewer than 36 parameters. A bad
   model handle gives its status with "invalid inForwardModel". */
ZU_EXPORT zuStatus zuCreateForwardModelFromSLLightCorrection(zuHandle *key, zuHandle *inForwardModel,
                                                             zuHandle *inDictionary,
                                                             zuHandle **outForwardModel);

/* A new model from a copy of the given one: "G7ForwardModel" (0 or 1; 1 on a
   CMYK model gives its G7 model), else "SubGamutForwardModel" (one integer
   per channel, 1 keeping the channel, at least two kept); no option: a copy. */
ZU_EXPORT zuStatus zuModifyForwardModel(zuHandle *key, zuHandle *inForwardModel, zuHandle *options,
                                        zuHandle **outForwardModel);
/* The model of the process characterised with the original curves and run
   with the new ones: per channel the new curve, then the inverse of the
   original, in front of a copy of the model. One "Curv" handle per channel
   in each list. The curves stay locked for the call. */
ZU_EXPORT zuStatus zuCreateForwardModelFromCurveChange(zuHandle *key, zuHandle *inForwardModel,
                                                       const zuHandleList *originalCurves,
                                                       const zuHandleList *newCurves,
                                                       zuHandle **outForwardModel);
/* The curves, one per channel, in front of a copy of the model; the new
   model shares the curves. */
ZU_EXPORT zuStatus zuCreateForwardModelWithCurveSet(zuHandle *key, const zuHandleList *curves,
                                                    zuHandle *inForwardModel, zuHandle **outForwardModel);
/* Transfer curves, one per channel of the destination model ("FwdM"), that
   make the destination print like the source. existingCurves (null, or one
   "Curv" per destination channel) are the curves the destination already
   runs with; options ("Dict", may be null): "CalibrationCurveType" 0 Hermite
   correction, 1 restricted Bezier correction, 2 neutral-grey curves,
   "CalibrationCurveGenMode" 0 or 1 (13 "invalid CalibrationCurveGenMode (n)"
   otherwise), "CalibrationWeightingFactor" 0..1, "UseAdditionalKnots",
   "RenderingIntent" 0 or 1, "verbose" and the neutral-grey options. outCurves
   must hold one slot per destination channel; the new "Curv" handles are
   stored only when all curves are made. Curves that cannot be fitted give
   70008 and no handle. */
ZU_EXPORT zuStatus zuCreateTransferCurveSetByColorimetry(zuHandle *key, zuHandle *sourceModel,
                                                         zuHandle *destinationModel,
                                                         const zuHandleList *existingCurves,
                                                         zuHandle *options, zuHandleList *outCurves,
                                                         zuProgressCallback progressCallback,
                                                         void *userData);

/* ------------------------------------------------------------ profiles */
/* A profile handle ("Prof") holds one ICC profile in memory; it belongs to
   the caller, who releases it. Pointer parameters are required (13 with an
   empty message). The output handle is written only on success. */

/* Reads the file whole into a new profile handle. 16 with an empty message
   when path is not an existing regular file; a file that is no valid
   profile gives the reader's status and text. */
ZU_EXPORT zuStatus zuLoadProfile(zuHandle *key, const char *path, zuHandle **outProfile);

/* The same from buffer->channels bytes at buffer->data (points is not
   read); the bytes are copied. 28 for a count of 0 or no data. */
ZU_EXPORT zuStatus zuLoadProfileFromBuffer(zuHandle *key, const zuByteList *buffer,
                                           zuHandle **outProfile);

/* A new handle holding an independent copy (the profile written and read
   again: a version 4 source gets its profile ID computed). */
ZU_EXPORT zuStatus zuCopyProfile(zuHandle *key, zuHandle *profile, zuHandle **outProfile);

/* Writes the profile to path, whole or not at all (see "Files the calls
   write" above). A bad handle gives its status with "invalid profile
   object"; 17 "invalid file path" for a folder, an empty path, a path
   ending in "/" or a path in a missing folder; 17 "failed to delete and
   rename temporary to output file path (<path>: <reason>)" when the rename
   fails; 35 naming the file and the system's reason when it cannot be
   written. */
ZU_EXPORT zuStatus zuSaveProfile(zuHandle *key, zuHandle *profile, const char *path);

/* ---- Printer profiles --------------------------------------------------
   A new printer profile ("Prof") in *outProfile (caller releases it) from a
   forward model ("FwdM"); the model, the curves and the options are copied
   first and never changed. options (optional "Dict") are read as for the
   device links ("ICCversion" 2 or 4, "Quality" 0 or 1, "TAC" 0.5 to the
   model's channel count, one above it refused as "invalid TAC (%f): the
   model has %d channels (names)", the black-generation, tone and
   table-switch keys;
   a real that is not a finite number is refused with its key's message).
   The builder follows the model's colour space: CMYK profiles with separated
   BToA tables, 'GRAY' and '1CLR' profiles with separated BToA tables and a
   'kTRC' grey curve ("TAC" kept within 0.5 to 1), AToB-only profiles for
   three- and four-channel models other than CMYK, N-colour profiles with
   separated BToA tables for five- to seven-channel models; others 23
   "Unsupported number of channels in forward model". progressCallback (optional)
   returning 0 cancels (14). zuCreateInkSpaceProfile also takes one curve
   ("Curv") per model channel: 13 "mismatch of number of curves to forward
   model channels", 13 "invalid data pointer in curves object", a bad
   handle its status with "invalid curve". zuCreateProfile is the same call
   without curves and logs both names. */
ZU_EXPORT zuStatus zuCreateInkSpaceProfile(zuHandle *key, zuHandle *forwardModel, const zuHandleList *curves,
                                           zuHandle *options, zuProgressCallback progressCallback, void *userData,
                                           zuHandle **outProfile);
ZU_EXPORT zuStatus zuCreateProfile(zuHandle *key, zuHandle *forwardModel, zuHandle *options,
                                   zuProgressCallback progressCallback, void *userData, zuHandle **outProfile);

/* Changes a printer profile ("Prof") in place by options ("Dict"):
   "PureBlackNeutral" 1 rewrites B2A0, B2A1 and B2A2 so that neutral colours
   print with black alone ("NeutralThreshold" 0.3 to 5.0, default 1.0) and
   records both in the profile's 'Tbld' tag. 13 "invalid pure black neutral
   flag (<value>)" or "invalid neutral threshold (<value>)" leave the profile
   untouched, as does a failure of the rewrite (a profile that is not a Lab
   CMYK printer profile: 23; a missing table: its tag-not-found status). */
ZU_EXPORT zuStatus zuModifyProfileTags(zuHandle *key, zuHandle *options, zuHandle *profile);

/* ---- Colour correction -------------------------------------------------
   Selective colour correction of one lookup table of a profile ("Prof"),
   changed in place: the source colour becomes the target colour, the change
   fading out over L*, C* and hue ranges around it. intent 3 or more is 3;
   table (0 the AToB table of the intent, 1 its BToA table, 2 a device
   link's A2B0) 3 or more is 0. targetInOutputSpace (0 or not 0) says whether
   the target is a value of the table's input or output space. Lab colours
   (a BToA table's source, a target on the PCS side) are given as L*, a*, b*
   and encoded for the selected table first: a missing or unusable table, or
   a Lab colour of fewer than three values, gives 13 with an empty message
   and leaves the profile untouched. Required pointers missing: 13. The
   editor's refusals give their status and message ("Coordinates Data size
   does not match Space Dimension", 27; "Profile is a device link,
   ProfileTable request must be DeviceToDeviceTable", 27; the range checks,
   29). */
typedef struct qvLChRange {
    uint8_t isLimited;
    double minimum;
    double maximum;
} qvLChRange;

/* The reference profile (optional; a null or bad handle means the edited
   profile) and the L*, C* and hue ranges (hue in radians). */
typedef struct zuColorCorrectionRanges {
    zuHandle *referenceProfile;
    qvLChRange ranges[3];
} zuColorCorrectionRanges;

ZU_EXPORT zuStatus zuEditProfileColorCorrection(zuHandle *key, uint32_t intent, uint32_t table,
                                                int32_t targetInOutputSpace, const zuDoubleList *source,
                                                const zuDoubleList *target,
                                                const zuColorCorrectionRanges *ranges, zuHandle *profile);

/* The same with the settings of an options "Dict" ("RangeMode", "EditRadius",
   "LimitDeviceSpaceRange" (1 switches the device-space limit off),
   "abPlaneConstant", "LchMax", "LchMin", "IsLimited", "L_UpperRangeConstant",
   "L_LowerRangeConstant", "C_UpperRangeConstant", "C_LowerRangeConstant")
   and what the edit found written into a results "Dict" ("EditRadius" in
   radius mode, "LchMax", "LchMin", "WhitePointFail" unless the white was
   judged on an 8-bit table, "WPCloseToEdit", "SuggestEditLocation",
   "MaxChangeLocation", "A2BCoordRangeRadiusLimit" while the device-space
   limit is on). referenceProfile is optional. */
ZU_EXPORT zuStatus zuEditProfileColorCorrectionMode(zuHandle *key, uint32_t intent, uint32_t table,
                                                    int32_t targetInOutputSpace, const zuDoubleList *source,
                                                    const zuDoubleList *target, zuHandle *profile,
                                                    zuHandle *referenceProfile, zuHandle *options,
                                                    zuHandle *results);

/* ---- Black and white points --------------------------------------------
   The black point of one table of a profile ("Prof"; intent 3 or more is 3,
   table 3 or more is 0; tables 0 and 1 only, a device link's 2 gives 23
   "Unsupported Flow"): its device values (channels = the profile's device
   channels) and its CIELab (3 channels); a list of another channel count is
   not written and gives 13. */
ZU_EXPORT zuStatus zuGetProfileBlackPoint(zuHandle *key, zuHandle *profile, uint32_t intent, uint32_t table,
                                          zuDoubleList *outDeviceValues, zuDoubleList *outLab);

/* Moves that black point to the target (the table's output for it: device
   values for table 1 with a target in its output space, else CIELab; the
   count must match, else 13 "Number of channels missmatch.") through the
   colour correction within the L* and C* ranges (the hue is never limited;
   the handle in ranges is not read). */
ZU_EXPORT zuStatus zuEditProfileBlackPoint(zuHandle *key, uint32_t intent, uint32_t table,
                                           int32_t targetInOutputSpace, const zuDoubleList *target,
                                           const zuColorCorrectionRanges *ranges, zuHandle *profile);

/* The media white point ('wtpt'; 13 with an empty message without one,
   50001 "White Point Tag was Null" for one that is no XYZ tag, 12 "White
   Point Tag holds no XYZ number" for an XYZ tag without any number) as
   CIELab relative to D50 (3 channels), or with outputForm 1 as the device
   values the absolute colorimetric BToA table gives for it; 13 for a list of
   another channel count. */
ZU_EXPORT zuStatus zuGetProfileWhitePoint(zuHandle *key, zuHandle *profile, int32_t outputForm,
                                          zuDoubleList *outWhitePoint);

/* Replaces the media white point by a CIELab white (exactly 3 channels, 1
   point; 13 otherwise). Device links are refused (13 "Cannot handle
   Whitepoint edit for device links."); a profile without 'B2A1' gives 13;
   a failing edit 25 with the engine's description as its inner exception. */
ZU_EXPORT zuStatus zuEditProfileWhitePoint(zuHandle *key, const zuDoubleList *whitePoint, zuHandle *profile);

/* ---- Gradation ----------------------------------------------------------
   The one-dimensional curves of one side of a profile's table (intent 3 or
   more is 3, table 3 or more is 0; tableSide 0 the input curves, any other
   value the output curves). The read hands out outCurves->channels new
   "Curv" handles (the caller releases each): on a device side the curves as
   the table holds them, prepared for editing; on the PCS side (the output of
   table 0, the input of table 1) three curves L*, a*, b* over 33 positions.
   A missing table, a count above the curves or a count without an array:
   13, nothing made. */
ZU_EXPORT zuStatus zuGetGradationCurves(zuHandle *key, zuHandle *profile, uint32_t table, uint32_t tableSide,
                                        uint32_t intent, zuHandleList *outCurves);

/* Applies one change curve ("Curv") per channel of a device side after the
   table's own curves; the PCS side is refused (13 "Editing Gradation Curves
   in PCS is prohibited."), a bad curve handle gives 13 "Incorrect size of
   change curves.", another count than the side's channels 13 "Mismatched
   size of change curves and selected table.". A failed edit leaves the
   profile unchanged. */
ZU_EXPORT zuStatus zuEditProfileGradation(zuHandle *key, uint32_t intent, uint32_t table, uint32_t tableSide,
                                          const zuHandleList *curves, zuHandle *profile);

/* Stores the given curves ("Curv", one per channel) on a device side, with
   the edit's checks and messages. */
ZU_EXPORT zuStatus zuPutGradationCurves(zuHandle *key, uint32_t intent, uint32_t table, uint32_t tableSide,
                                        const zuHandleList *curves, zuHandle *profile);

/* ---- Grey balance --------------------------------------------------------
   Grey-balance modes: ZUGBM_RGB (0: the grey levels are the first points of
   0, 0.05, 0.25, 0.5, 0.75, 0.97, 1 and the grey axis is R = G = B; at most
   7 points), 1 (the grey table's curves), 2 (as 1, the fourth input channel
   standing for the grey level); 3 or more is 1. The grey table holds, point
   after point, the grey level and one device value per input channel (at
   least two points; a table without channels or data gives 13). */
#define ZUGBM_RGB 0u

/* Moves the grey axis of one table (intent 3 or more is 3, table 3 or more is
   0) to the given curves ("Curv"): for table 0 three curves L*, a*, b* over
   the grey level, else one curve per output channel over L* (0..100);
   within the ranges (the handle in ranges, when a "Prof", is the reference
   profile): a table node whose colour lies outside the limited rows keeps
   its value, and no node moves further than the curves ask at its grey
   level. A bad curve handle gives its check's status and "invalid gray
   balance curves"; too few curves, or curves that cannot be brought into the
   table's encoding, 13 before anything is edited. */
ZU_EXPORT zuStatus zuEditProfileGrayBalance(zuHandle *key, uint32_t intent, uint32_t table, uint32_t mode,
                                            const zuDoubleList *grayTable, const zuHandleList *curves,
                                            const zuColorCorrectionRanges *ranges, zuHandle *profile);

/* The grey balance of one table as outCurves->channels new "Curv" handles
   (the caller releases each): for table 0 L*, a*, b* over the grey level
   (at most 3), else the table's outputs over L* (at most its output
   channels); a larger count or one without an array gives 13. */
ZU_EXPORT zuStatus zuGetProfileGrayBalanceCurves(zuHandle *key, zuHandle *profile, uint32_t table, uint32_t mode,
                                                 const zuDoubleList *grayTable, uint32_t intent,
                                                 zuHandleList *outCurves);

/* ---- Device links ------------------------------------------------------
   A new device-link profile ("Prof", class 'link') in *outProfile (caller
   releases it). options (optional "Dict") are read, never changed: a key
   that is absent or of another item type counts as absent; a value outside
   its accepted values ends the call with 13 and "<opening words><value>)"
   ("invalid quality setting (-1)"); the first refused key ends the call.
   progressCallback (optional) may stop the build (14).

   From two forward models ("FwdM"): a two-channel source gives 13 "Device
   links from Forward Models currently does not support 2 channel source ".
   With options, the static route joins a profile of each model (a display
   profile of a matrix/TRC model, else a printer profile) through the
   connection space when the source is not CMYK or grey, the destination is
   not CMYK, "BlackPointCompensation" 1 comes with "RenderingIntent" 1 (the
   default) or "PureBlackNeutral" is 1; otherwise the dynamic CMYK route
   separates into the destination's CMYK (without options always this
   route). The static route refuses with 13 curves (which
   it cannot apply), a destination model other than matrix/TRC of RGB, CMY,
   3 or 4 colours (it has no tables to invert) and real options that are not
   numbers. zuCreateInkSpaceDeviceLinkProfile also takes one curve ("Curv")
   per destination channel (13 "mismatch of number of curves to forward
   model channels"; a bad handle its status with "invalid curve"), which
   only the dynamic route applies. */
ZU_EXPORT zuStatus zuCreateInkSpaceDeviceLinkProfile(zuHandle *key, zuHandle *sourceModel,
                                                     zuHandle *destinationModel, const zuHandleList *curves,
                                                     zuHandle *options, zuProgressCallback progressCallback,
                                                     void *userData, zuHandle **outProfile);
ZU_EXPORT zuStatus zuCreateDeviceLinkProfile(zuHandle *key, zuHandle *sourceModel, zuHandle *destinationModel,
                                             zuHandle *options, zuProgressCallback progressCallback,
                                             void *userData, zuHandle **outProfile);

/* From two device profiles ("Prof"). "LinkType" 1 concatenates the two
   profiles' own tables (static link; "RenderingIntent" default 1,
   "BlackPointCompensation" under intent 1); "LinkType" 0 (the default)
   separates into the destination's CMYK through the dynamic CMYK route of
   the two profiles' models (a destination that is not CMYK, or a
   two-channel source, 13 "Dynamic linking currently does not support ..."),
   handing a source that is neither CMYK nor grey, "PureBlackNeutral" 1 or
   compensation under intent 1 to zuCreateDeviceLinkProfile on models of the
   two profiles, whose status and message are then this call's. */
ZU_EXPORT zuStatus zuCreateDeviceLinkProfileFromProfiles(zuHandle *key, zuHandle *sourceProfile,
                                                         zuHandle *destinationProfile, zuHandle *options,
                                                         zuProgressCallback progressCallback, void *userData,
                                                         zuHandle **outProfile);

/* One link made of two device links ("Prof"), the first link's output
   feeding the second link's input. Options: "RenderingIntent" (0 to 3,
   default 0), "ICCversion" (2 or 4, default 4), "Quality" (0 to 2) and
   "LinkType" (1 only). Both links stay locked for the call. */
ZU_EXPORT zuStatus zuCreateDeviceLinkProfileFrom2DVLs(zuHandle *key, zuHandle *firstLink, zuHandle *secondLink,
                                                      zuHandle *options, zuProgressCallback progressCallback,
                                                      void *userData, zuHandle **outProfile);
/* A device link from the tint of a spot ink to CMYK: sourceModel ("FwdM") of
   one channel, destinationModel ("FwdM") of four. solidRecipe holds the four
   destination values of the spot's solid, substrateRecipe (optional) those
   of the bare substrate (zeros when null); each is read from its first
   point. Each tint is matched with cyan, magenta and yellow while black
   keeps a fraction of the total ink that drifts from the solid's to the
   substrate's. Options ("Dict", may be null): "ICCversion" (2 or 4, default
   4), "RenderingIntent" (0, 1 or 3, default 3), "Quality" (0 or 1: 99 or
   129 grid points, default 129), and "WhiteOpacityTints" with
   "WhiteOpacities" (lists of one length, opacities rising): a fifth output
   channel, White ('5CLR' with a 'clot' tag), whose tint follows the spot's
   opacity. 13 "Dynamic linking with spot colorant currently only supports
   Gray->CMYK(W)" for other channel counts (a four-channel source is refused
   by the build with 29), 13 "Spot solid recipe does not match number of
   channels in destination model" (or "substrate") for a recipe of other
   than four channels, 13 "Spot solid recipe holds no values" for one
   without points or data, 13 "Spot solid recipe values must lie between 0
   and 1", 13 "Mismatch of number of white opacity tints & values", 27 for
   white lists the white table refuses; the option messages as above. */
ZU_EXPORT zuStatus zuCreateSpotDeviceLinkProfile(zuHandle *key, zuHandle *sourceModel, zuHandle *destinationModel,
                                                 const zuDoubleList *solidRecipe, const zuDoubleList *substrateRecipe,
                                                 zuHandle *options, zuProgressCallback progressCallback,
                                                 void *userData, zuHandle **outProfile);

/* A new device link with one more output colorant ("CMYK" to "5CLR", "5CLR"
   to "6CLR", "6CLR" to "7CLR") of the amount 0 to 1 at every node (a ramp
   to it from a one-channel source). Any fault of the amount, the profile
   handle or the out pointer gives 13. */
ZU_EXPORT zuStatus zuProfileAddColorant(zuHandle *key, zuHandle *profile, double amount, zuHandle **outProfile);
/* A new device link that lays nothing on white: each output channel is
   rescaled so that its value at the all-zero input becomes 0 and full stays
   full. Any fault of the profile handle or the out pointer gives 13. */
ZU_EXPORT zuStatus zuProfileRemoveWhite(zuHandle *key, zuHandle *profile, zuHandle **outProfile);

/* Tests its device link ("Prof"), two charts ("ChDt"), forward model
   ("FwdM") and options ("Dict", may be null), then answers 11: iterated
   device links are not built through this call. A null required argument
   gives 13, a failing handle its status (-101, -102, -103); out is never
   written and the progress callback never called. */
ZU_EXPORT zuStatus zuCreateIteratedDeviceLinkProfile(zuHandle *key, zuHandle *deviceLink, zuHandle *firstChart,
                                                     zuHandle *secondChart, zuHandle *forwardModel,
                                                     zuHandle *options, zuProgressCallback progressCallback,
                                                     void *userData, zuHandle **outProfile);

/* ---------------------------------------------- profile application */
/* Lists of colours through a profile ("Prof") or a device link. Device
   values are 0 to 1 (bytes 0 to 255, words 0 to 65535) in the channel order
   of the profile's data colour space; Lab is L*, a*, b*. Each call builds
   its model, separator or link transformation for itself and holds the
   profile's lock while it converts. The intent (0 perceptual, 1 relative,
   2 saturation, 3 absolute colorimetric) picks the profile's tables. List
   pointers and the profile are required (13); a bad profile handle gives
   -101/-102/-103; both with an empty message. A data colour space that is no
   device space (Lab, XYZ) gives 27. */

/* Channels of the data colour space, and 3 for a Lab or XYZ connection
   space, else the channels of the device space named there (a device
   link's destination). Both outputs required, set to 0 first. */
ZU_EXPORT zuStatus zuGetProfileNumChannels(zuHandle *key, zuHandle *profile, uint32_t *outInputChannels,
                                           uint32_t *outOutputChannels);

/* Device values (exactly the profile's channels, at least one point) to
   Lab (3 channels, as many points) through the AToB table, the matrix and
   tone curves or the grey tone curve (one-channel profiles included); -104
   for a list of the wrong shape;
   13 "Unable to initialize profile" when the profile has none of them for
   the intent. */
ZU_EXPORT zuStatus zuApplyProfileABx(zuHandle *key, const zuDoubleList *inDeviceCoordList,
                                     zuHandle *profile, int32_t renderingIntent,
                                     zuDoubleList *outLabList);
/* Lab to device values through the BToA table, the inverted matrix and
   tone curves or the inverted grey tone curve (each value limited to 0..1);
   otherwise as zuApplyProfileABx. One-channel profiles work both ways. */
ZU_EXPORT zuStatus zuApplyProfileBAx(zuHandle *key, const zuDoubleList *inLabList, zuHandle *profile,
                                     int32_t renderingIntent, zuDoubleList *outDeviceCoordList);

/* Device values through a device link's A2B0 table; the lists have exactly
   the channels the link's header names and the same point count (at least
   one): -104 (doubles) or -106 (bytes, words) otherwise. Doubles are
   neither scaled nor limited by the call: they are the table's own values,
   which its curves may keep within 0..1 (a parametric curve always does);
   bytes and words are scaled by 255 or 65535, complemented from
   the fifth channel on, and written rounded and limited to their range.
   13 "Unable to initialize device link" for a profile that is no usable
   device link. The double call keeps the link's prepared table with the
   handle until the profile changes, so that many short lists (an image's
   tiles) cost no more than one long one. */
ZU_EXPORT zuStatus zuApplyDeviceLink(zuHandle *key, const zuDoubleList *inDeviceCoordList,
                                     zuHandle *deviceLink, zuDoubleList *outDeviceCoordList);
ZU_EXPORT zuStatus zuApplyDeviceLinkByte(zuHandle *key, const zuByteList *inDeviceCoordList,
                                         zuHandle *deviceLink, zuByteList *outDeviceCoordList);
ZU_EXPORT zuStatus zuApplyDeviceLinkWord(zuHandle *key, const zuWordList *inDeviceCoordList,
                                         zuHandle *deviceLink, zuWordList *outDeviceCoordList);

/* Device bytes to Lab bytes through the profile's AToB table or matrix and
   tone curves (no grey tone curve: 13 "Unable to initialize profile").
   inDeviceCoordList has at least the profile's channels (surplus channels of
   a point take no part) and at least one point; outLabByteList 3 channels
   and as many points (-106 otherwise). A byte b enters as b / 255; L* leaves
   as L* x 2.55 + 0.5, a* and b* as (value + 128) + 0.5, each limited to
   0..255 and truncated. */
ZU_EXPORT zuStatus zuApplyProfilesABxByteBuffer(zuHandle *key, const zuByteList *inDeviceCoordList,
                                                zuHandle *profile, int32_t renderingIntent,
                                                zuByteList *outLabByteList);
/* Device bytes of the source profile to device bytes of the destination
   profile (its BToA table or inverted matrix and tone curves), the Lab
   between them in double precision; each device value v leaves as
   v x 255 + 0.5, truncated. outDeviceCoordList has exactly the destination's
   channels and the input's point count. The handles may be the same. */
ZU_EXPORT zuStatus zuApplyProfilesABxBAxByteBuffer(zuHandle *key, zuHandle *sourceProfile,
                                                   int32_t sourceIntent,
                                                   const zuByteList *inDeviceCoordList,
                                                   zuHandle *destinationProfile,
                                                   int32_t destinationIntent,
                                                   zuByteList *outDeviceCoordList);

/* ---------------------------------------------- profile queries and tags */
/* Questions about a profile ("Prof") and its text tags. Pointer parameters
   are required (13, empty message) unless said otherwise. Calls marked "any
   profile-handle fault: 13" answer 13 with an empty message for a bad
   profile handle of any kind; the others give -101/-102/-103. New handles
   belong to the caller and are made only when the call returns 0, unless
   said otherwise. Queries change nothing in the profile. */

/* The header as a new dictionary in *outDictionary: "DateCreated" (year,
   month, day), "ICCversion" (10 x major + minor), "ColorSpace",
   "PCSColorSpace", "RenderingIntent" (low byte), "PreferredCMM",
   "DeviceClass", "Signature", "Platform", "EmbeddedProfile" and
   "Independent" (flag bits 0 and 1), "DeviceManufacturer", "DeviceModel",
   "Transparent", "Matte", "Negative", "BlackAndWhite" (attribute bits 0 to
   3), "Illuminant" (X, Y, Z doubles), "Creator"; signatures as signed 32-bit
   numbers. Any profile-handle fault: 13. */
ZU_EXPORT zuStatus zuGetHeaderFromProfile(zuHandle *key, zuHandle *profile, zuHandle **outDictionary);

/* Text tags (type 'text') under a signature of exactly four bytes (13 "The
   tag signiture must be 4 characters." otherwise). Adding replaces a tag of
   any type under the signature in place, or appends one. Getting follows the
   buffer-size protocol (buffer optional); a missing tag gives 121004 with
   the engine's text, a tag of another type 121004 with an empty text (size
   1). Deleting a tag of another type gives 13 and keeps it. */
ZU_EXPORT zuStatus zuAddTextTagsToProfile(zuHandle *key, zuHandle *profile, const char *signature,
                                          const char *text);
ZU_EXPORT zuStatus zuGetTextTagsFromProfile(zuHandle *key, zuHandle *profile, const char *signature,
                                            uint32_t *ioSize, char *buffer);
ZU_EXPORT zuStatus zuDeleteTextTagFromProfile(zuHandle *key, zuHandle *profile, const char *signature);

/* TAC, BlackMax and BlackStart from the profile's build information
   ('Tbld'), else estimated from an output profile's or device link's tables;
   24 for other profiles, 23 without a black channel. */
ZU_EXPORT zuStatus zuGetSeparationTagsFromProfile(zuHandle *key, zuHandle *profile, double *outTAC,
                                                  double *outBlackMax, double *outBlackStart);

/* The build-information dictionary ('Tbld') as a new dictionary; 10002
   without a text tag there, the dictionary reader's status for text that
   does not parse. */
ZU_EXPORT zuStatus zuLoadTBLDDictionaryFromProfile(zuHandle *key, zuHandle *profile, zuHandle **outDictionary);

/* Description ('desc') and copyright ('cprt') as three parallel string
   lists ("SLst"): texts, two-letter countries, two-letter languages. A
   version 2 profile keeps one text (the last "en" entry, else the first;
   empty lists: 13 "The lists must not be empty."), any other version one
   record per language and country. A bad list handle gives 13 "The
   in<Description|Copyright|Countries|Languages>List list was incorrect.",
   lists of unequal length 13 "The lists must all be same length.", a code
   that is not two bytes 13 "The langauge and country codes must be length
   2.". Getting a tag of another type than the version calls for: 121004
   "The Description tag was not found." ("The V2 Copyright tag was not
   found.", "The V4 Copyright tag was not found."). */
ZU_EXPORT zuStatus zuChangeProfileDescriptionTag(zuHandle *key, zuHandle *profile, zuHandle *inDescriptionList,
                                                 zuHandle *inCountriesList, zuHandle *inLanguagesList);
ZU_EXPORT zuStatus zuGetProfileDescriptionTag(zuHandle *key, zuHandle *profile, zuHandle **outDescriptionList,
                                              zuHandle **outCountriesList, zuHandle **outLanguagesList);
ZU_EXPORT zuStatus zuChangeProfileCopyrightTag(zuHandle *key, zuHandle *profile, zuHandle *inCopyrightList,
                                               zuHandle *inCountriesList, zuHandle *inLanguagesList);
ZU_EXPORT zuStatus zuGetProfileCopyrightTag(zuHandle *key, zuHandle *profile, zuHandle **outCopyrightList,
                                            zuHandle **outCountriesList, zuHandle **outLanguagesList);

/* Profile IDs, 16 bytes each. zuGenerateProfileID: the ID the profile would
   get written now (nothing stored); zuReadProfileID: the header's stored ID.
   Any profile-handle fault: 13. From bytes (buffer->channels of them, at
   least 128; 13 otherwise) or a file (16 when not an existing regular file):
   the MD5 of the bytes with flags, rendering intent and ID zeroed, and the
   stored ID, written only for version 4.0 or later. The file call logs the
   buffer call's line first. */
ZU_EXPORT zuStatus zuGenerateProfileID(zuHandle *key, zuHandle *profile, uint8_t *outID);
ZU_EXPORT zuStatus zuReadProfileID(zuHandle *key, zuHandle *profile, uint8_t *outID);
ZU_EXPORT zuStatus zuGetProfileIDFromBuffer(zuHandle *key, const zuByteList *buffer, uint8_t *outStoredID,
                                            uint8_t *outComputedID);
ZU_EXPORT zuStatus zuGetProfileIDFromFile(zuHandle *key, const char *path, uint8_t *outStoredID,
                                          uint8_t *outComputedID);
/* *outContains 1 when the tag directory holds the signature, else 0. Any
   profile-handle fault: 13. */
ZU_EXPORT zuStatus zuProfileContainsTag(zuHandle *key, zuHandle *profile, uint32_t signature,
                                        uint32_t *outContains);

/* The colorants of a profile's colour space, or with outputSide 1 of a
   device link's output space: their names (new "SLst"), one Lab per
   colorant in outMappedLabList (3 channels, at least the channels of that
   space: -104 otherwise; points beyond the colorants get 0, 0, 0), the
   device-space identifier by the buffer-size protocol (buffer optional) and
   whether the profile is a device link (its PCS neither Lab nor XYZ).
   Without a colorant table giving every channel, the colours are the
   solids of the profile's forward model. 10004 (all outputs written) when
   the list is shorter than the colorants or the buffer too small; 27 for
   outputSide 1 on a profile that is no device link. Any profile-handle
   fault: 13. */
ZU_EXPORT zuStatus zuGetColorantNamesList(zuHandle *key, zuHandle *profile, uint32_t outputSide,
                                          uint32_t *outIsDeviceLink, zuDoubleList *outMappedLabList,
                                          zuHandle **outNames, uint32_t *ioSize, char *buffer);

/* The named colours ('ncl2') of a named-colour profile: vendor flag, colour
   count M and device values per colour D always; with outNames, outLabList
   (3 channels, at least M points) and outDeviceList (D channels, at least M
   points) all given, also the root names (new "SLst"), absolute Lab and
   device values v / 65535, and the tag's "prefix" and "suffix" as strings
   in the dictionary. 13 "The profile was not a named color profile.", "The
   profile color space was malformed, not Lab or XYZ.", "The profile did not
   have a ncl2 named color tag.", "The output dimensions were not adequate
   matches for number of values."; -104 for a list without values. Any
   profile- or dictionary-handle fault: 13. */
ZU_EXPORT zuStatus zuGetNamedColorProfileLists(zuHandle *key, zuHandle *profile, zuHandle *dictionary,
                                               zuHandle **outNames, zuDoubleList *outLabList,
                                               zuDoubleList *outDeviceList, uint32_t *outVendorFlag,
                                               uint32_t *outCount, uint32_t *outDeviceCount);

/* The printer maker's named-colour exceptions ('P-EX') of a named-colour
   profile. options ("Dict") is optional and not read. The entry count and
   device values per entry D; an entry's override count N (0 past the
   entries); an entry: its name (zero-filled buffer of *ioNameSize bytes; 13
   "The string length submitted was less than required." with the size
   needed), flags, matching-off and colour-override values (one point, at
   least D channels), the overrides' profile identifiers (new "SLst"), their
   values (at least D channels, N points) and flag bytes (at most N
   channels; 13 "The data allocation for the DoubleLists was incorrect." for
   any list of another size, -104 for one without values). 13 "The profile
   was not a named color profile.", "The profile did not have a P-EX named
   color tag.", "The entry index was past the end of the P-EX tag."; 121004
   without the tag. Any profile-handle fault: 13. */
ZU_EXPORT zuStatus zuGetPellixPEXTagDimensions(zuHandle *key, zuHandle *profile, zuHandle *options,
                                               uint32_t *outEntryCount, uint32_t *outDeviceCount);
ZU_EXPORT zuStatus zuGetPellixPEXEntryDimensions(zuHandle *key, zuHandle *profile, zuHandle *options,
                                                 const uint32_t *index, uint32_t *outOverrideCount,
                                                 uint32_t *outDeviceCount);
ZU_EXPORT zuStatus zuGetPellixPEXEntry(zuHandle *key, zuHandle *profile, zuHandle *options, const uint32_t *index,
                                       uint32_t *ioNameSize, char *nameBuffer, uint32_t *outFlags,
                                       zuDoubleList *outSpotMatchingOffList, zuDoubleList *outColorOverrideList,
                                       zuHandle **outProfileIDs, zuDoubleList *outProfileValuesList,
                                       zuByteList *outProfileFlagsList);

/* ---- Display calibration ------------------------------------------------
   One display calibrator ("SLca") holds the state of one calibration: the
   measured chart, the display model built from it, the calibrated (target)
   model, the brightness model, the RGB gains and the drift references.
   XYZ is on the scale where the white has Y = 100, device values and
   brightness settings run from 0 to 1. "Invalid operation request<n>." (13)
   answers a "FunctionSelection" out of range; a calibrator handle that is
   missing, bad or of another type gives 13 "The inSLCalibrate was bad.".
   The calibrator and the charts a call reads are locked for the call. */

/* A new calibrator in *outSLCalibrate (caller releases it). inDictionary is
   optional and carries no option. */
ZU_EXPORT zuStatus zuCreateSLCalibrate(zuHandle *key, zuHandle *inDictionary,
                                       zuHandle **outSLCalibrate);

/* Initialises the calibrator from a measured RGB chart (it may be called
   again with a larger chart). inGammas (optional): 3 channels, the first
   point's values are the red, green and blue target gammas; otherwise 2.2
   each. Option "GammaValue" (double) must lie in 0..5. 13 with "The
   non-additivity of R+G+B vs. White is large - ..." when red, green and blue
   do not add up to white within 0.18 of its Y, 13 "Error in
   InitializeCalibration" when no display model can be built from the
   chart. */
ZU_EXPORT zuStatus zuSLCalibrateInitialize(zuHandle *key, zuHandle *inDictionary,
                                           zuHandle *inSLCalibrate, zuHandle *inChartData,
                                           const zuDoubleList *inGammas);

/* One evaluation chosen by "FunctionSelection" (sint32): 0 RGB gains
   (in: da*, db*, r, g, b; out: r, g, b; option
   "RGBmaxDoneInProfileCalibrationCurves", 1 or missing: the gains go into the
   video curves), 1 brightness model (in: luminance at settings 1, 0.5, 0),
   2 brightness step (in: measured, target, current setting; out: new
   setting; flag 0: done), 3 white correction (in: x, y, target x, y; out:
   da*, db*; flag 0: done), 4 chromaticity moved (in: da*, db*, x, y; out: x,
   y), 5 drift (in: XYZ, white XYZ, black XYZ; out: XYZ), 6 grey-scale status
   of inChartData (out: mean and largest difference; one flag per patch, the
   flag count equal to the patch count), 7 template target model (in: 3
   channels, gammas), 8 display white (in: x, y). The lists are written in
   place; in values are read as one flat sequence. A list short of its
   selection's need gives 13 with a message naming it. */
ZU_EXPORT zuStatus zuSLEvaluate(zuHandle *key, zuHandle *inDictionary, zuHandle *inSLCalibrate,
                                zuHandle *inChartData, const zuDoubleList *inparams,
                                zuDoubleList **outparams, zuBoolList **outBool);

/* Device values (3 channels, at least 1 point) to the target model's XYZ
   (3 channels, the same points). "FunctionSelection" must be 0. */
ZU_EXPORT zuStatus zuSLConvert(zuHandle *key, zuHandle *inDictionary, zuHandle *inSLCalibrate,
                               zuHandle *inChartData, const zuDoubleList *inparams,
                               zuDoubleList **outparams);

/* The calibrated video curves into a list of 3 channels by 256 points
   (point i: red, green, blue at input i/255), each in 0..1 and rising.
   inKeepBlack other than 1 sets the first entry of each curve to 0. */
ZU_EXPORT zuStatus zuSLGetCalibratedVideoCurves(zuHandle *key, zuHandle *inDictionary,
                                                zuHandle *inSLCalibrate, uint32_t inKeepBlack,
                                                zuDoubleList **outparams);

/* A profile's video-card gamma tag ("vcgt") as curves of the same shape (3
   channels by 256 points). *outKind is 1 for a formula tag, 0 for a table; a
   table of another entry count is resampled. 13 (empty message) for a bad
   profile handle, a list of another shape or a profile without a usable tag;
   the list is then unchanged. */
ZU_EXPORT zuStatus zuSLGetProfileVideoCurves(zuHandle *key, zuHandle *inProfile, zuHandle *inDictionary,
                                             uint32_t *outKind, zuDoubleList **outparams);

/* Replaces the profile's video-card gamma tag (in memory; the caller saves):
   with inCurves (3 channels by 256 points, 0..1) a table of 16-bit entries,
   without (NULL) the identity formula. The old tag is removed first, so a list
   of another shape (13) leaves the profile without one. "FunctionSelection"
   as for zuSLGetCalibratedVideoCurves. */
ZU_EXPORT zuStatus zuSLSetProfileVideoCurves(zuHandle *key, zuHandle *inProfile, zuHandle *inDictionary,
                                             const zuDoubleList *inCurves);

/* A new chart in *outMergedChartData (caller releases it): the patches of
   inChartDataToAppend, then those of inNewChartData with their device
   values carried through the calibrated video curves; sample names 0..n-1;
   the first chart's header and white (or illuminant and observer). */
ZU_EXPORT zuStatus zuCreateSLMergeCharts(zuHandle *key, zuHandle *inDictionary,
                                         zuHandle *inSLCalibrate, zuHandle *inChartDataToAppend,
                                         zuHandle *inNewChartData, zuHandle **outMergedChartData);

/* The display profile of the calibration (version 2.1.0, 'wtpt' D50, the
   last initialisation chart as 'targ', an identity 'vcgt') in a new "Prof"
   handle in *outProfile (caller releases it). inDescription becomes its
   description. 12 "Unable to create profile" when the calibrator has no
   calibrated model. */
ZU_EXPORT zuStatus zuCreateSLCalibrationProfile(zuHandle *key, zuHandle *inDictionary,
                                                zuHandle *inSLCalibrate, const char *inDescription,
                                                zuHandle **outProfile);

/* ------------------------------------------------- forward-model files */
/* A model file holds the model's dictionary text, deflated as one zlib
   stream, padded to whole 8-byte blocks (1 to 8 bytes, each holding the pad
   count) and enciphered with Blowfish (ECB) under the model-file key; nothing
   else. */

/* Reads a model file into a new "FwdM" handle. 16 with an empty message when
   nothing exists at path; 210000 for enciphered or compressed data that is
   damaged (or a wrong key), and for a dictionary of no forward-model class;
   a text that does not parse gives the parser's status and "parse error at
   line %d". A file without the zlib layer (the older form) is read too, after
   the level-2 line "<path>: obsolete file". */
ZU_EXPORT zuStatus zuLoadForwardModel(zuHandle *key, const char *path, zuHandle **outModel);

/* Writes the model to path. An existing file there is replaced only once
   the new file is complete; on any failure the old file stays as it was.
   17 "invalid file path" for a folder, a special file, an empty path, a
   path ending in "/" or a missing folder; 17 "failed to delete and rename
   temporary to output file path (<path>: <reason>)" when the rename fails;
   35 naming the file and the system's reason when it cannot be written (see
   "Files the calls write" above). Success stores nothing in the key. */
ZU_EXPORT zuStatus zuSaveForwardModel(zuHandle *key, zuHandle *model, const char *path);

/* ------------------------------------------------ models from scratch */
/* Unsigned values: channels is the number of values, points is not read. */
typedef struct zuUInt32List {
    uint32_t channels;
    uint32_t points;
    uint32_t *data;
} zuUInt32List;

/* A new model fitted to the chart ("ChDt"; a "DCDt" handle gives -103),
   which the model keeps alive. An emissive RGB chart gets the display model
   (options checked but unused, no progress; 13 "Could not create an emissive
   model from the chart data\n"); any other chart the forward-model factory's
   builder: 1 channel monochrome, 2 duotone, 3 polynomial, 4 cellular when
   its chart test passes (the manifold builder with "DVNManifoldModel" 1) else
   polynomial, 5 to 7 cellular, else spectral, else polynomial; other counts
   23 "Cannot build %d channel model". options (optional "Dict"), each read
   only when of its type, else 13 with the message given:
   "XDiscontinuities", "YDiscontinuities" (double lists of one value per
   channel: "Mismatch of number of discontinuities and number of channels in
   chart"), "DiscontinuityAutoDetect" 0 or 1 ("invalid discontinuity
   auto-detect setting (%d)"), "MonochromaticModelChannel" -1 or a channel
   ("Monochromatic model channel parameter out of range"; 27 past the last
   channel), "Model" 0 and "DVNManifoldModel" 0 or 1 ("invalid model type
   setting (%d)"). progressCallback (optional) may stop the build (14). A
   builder that yields no model gives 13 "Unable to build forward model".
   Before any builder, a chart with a Lab value beyond 1000 (or no number)
   gives 27 naming its row, and a chart of which no patch prints a channel
   at more than half gives 23 naming the channel. */
ZU_EXPORT zuStatus zuCreateForwardModelFromChart(zuHandle *key, zuHandle *chart, zuHandle *options,
                                                 zuProgressCallback progressCallback, void *userData,
                                                 zuHandle **outModel);

/* The analytic test model of the colorants of codes 0 to 9 in order (Cyan,
   Magenta, Yellow, Black, Red, Green, Blue, Orange, Violet, Purple); other
   codes are skipped. 13 "Number of channels in the red or blue quadrants is
   more than the allowed of 1." for two of Red and Orange, or two of Blue,
   Violet and Purple. */
ZU_EXPORT zuStatus zuCreateTestForwardModel(zuHandle *key, const zuUInt32List *codes, zuHandle **outModel);

/* ------------------------------------------- adjustable forward models */
/* An adjustable model ("FwdS") is a spectral Neugebauer model, or one behind
   a device transformation, that is re-aimed at a new paper, new solids and
   new tone value increases without a new chart. Its aims and its current
   values use the keys "AdjustPaperSpect" (1 row of 36), "AdjustPaperLab"
   (1 row of 3), "AdjustSolidSpect" (N rows of 36), "AdjustSolidLab" (N rows
   of 3), "AdjustSolidDensity" (N values), "AdjustTintX" (N tint values in
   [0.35, 0.65], 0.5 by default), "AdjustTintSpect" (N rows of 36) and
   "AdjustTintTVI" (N values); at most one aim of the paper, the solids and
   the tints each. Densities are ISO Status T, Labs D50 and 2 degrees. */

/* The model fitted to the chart ("ChDt"), which the model keeps alive.
   options (optional "Dict"): "XDiscontinuities" and "YDiscontinuities"
   (one value per channel, else 13 "Mismatch of number of discontinuities and
   number of channels in chart"), "DiscontinuityAutoDetect" 0 or 1 (else 13
   "invalid discontinuity auto-detect setting (%d)"). Faults of the chart and
   options handles are returned without being stored; *outModel is written
   only on success. */
ZU_EXPORT zuStatus zuCreateAdjustableForwardModelFromChart(zuHandle *key, zuHandle *chart, zuHandle *options,
                                                           zuProgressCallback progressCallback, void *userData,
                                                           zuHandle **outModel);
/* A new model re-aimed by options (required "Dict"); the source is not
   changed. Every modification starts from the model as fitted. 27 for a
   malformed specification, 29 for an aim too far from the current value. */
ZU_EXPORT zuStatus zuModifyAdjustableForwardModel(zuHandle *key, zuHandle *model, zuHandle *options,
                                                  zuHandle **outModel);
/* The model's current values under the eight keys, in a new "Dict" handle.
   options (optional) is checked as a specification; its "AdjustTintX" sets
   the tint values (29 "Specified tint inking out of allowed range"). */
ZU_EXPORT zuStatus zuGetAdjustableForwardModelParameters(zuHandle *key, zuHandle *model, zuHandle *options,
                                                         zuHandle **outParameters);
/* A model file (zuLoadForwardModel) whose model is adjustable, else 13
   "Model is not an adjustable forward model." (13 "Unable to load forward
   model." when the file does not load). */
ZU_EXPORT zuStatus zuLoadAdjustableForwardModel(zuHandle *key, const char *path, zuHandle **outModel);
/* The model as a model file (zuSaveForwardModel); 13 "Unable to save
   forward model." on any failure, followed by zuSaveForwardModel's message
   when that call failed. */
ZU_EXPORT zuStatus zuSaveAdjustableForwardModel(zuHandle *key, zuHandle *model, const char *path);
/* A copy of the model as a plain forward model ("FwdM"). */
ZU_EXPORT zuStatus zuConvertAdjustableForwardModelToForwardModel(zuHandle *key, zuHandle *model,
                                                                 zuHandle **outModel);
/* A copy of the model as a new adjustable model, without the source chart. */
ZU_EXPORT zuStatus zuCloneAdjustableForwardModel(zuHandle *key, zuHandle *model, zuHandle **outModel);

/* ------------------------------------------------ spot-colour recipes */
/* A recipe generator ("RcpG") finds the device values of a forward model
   that reproduce Lab colours. It works on its own copies of the model and of
   the ink-space curves and shares the options dictionary. */

/* A generator prepared from forwardModel ("FwdM"), options ("Dict") and,
   optionally, one ink-space curve ("Curv") per channel of the model in
   inkSpaceCurves (channels handles). Every fault of the model or options
   handle gives 13 with an empty message; 13 "mismatch of number of curves to
   forward model channels", 13 "invalid data pointer in curves object"; a
   bad curve handle gives its check status with "invalid curve"; a
   discontinuous curve 27. The handle is stored only once the generator is
   prepared: on any failure *outRecipeGenerator is left as it was. */
ZU_EXPORT zuStatus zuCreateInkSpaceRecipeGenerator(zuHandle *key, zuHandle *forwardModel, zuHandle *options,
                                                   const zuHandleList *inkSpaceCurves,
                                                   zuHandle **outRecipeGenerator);
/* The same without ink-space curves (two log lines: the inner call's first). */
ZU_EXPORT zuStatus zuCreateRecipeGenerator(zuHandle *key, zuHandle *forwardModel, zuHandle *options,
                                           zuHandle **outRecipeGenerator);
/* New options for a generator; TAC, BlackMax, RenderingIntent,
   RecipeGamutTechnique and DistanceMeasureWeights keep their first values.
   Every fault of either handle gives 13. */
ZU_EXPORT zuStatus zuUpdateRecipeGenerator(zuHandle *key, zuHandle *options, zuHandle *recipeGenerator);

/* For N Lab targets (inLabList: 3 channels, N points) one recipe each, in
   ioRecipeList (W channels, N points; its rows are the seeds on entry), and
   optionally the predicted Lab in the first three values of each row of
   outPredictedLabList (at least 3 channels, N points). With both
   inFixedChannelMask and inFixedValues (W channels, N points each) a channel
   whose mask value is above 0.5 is held at its value. A list of another
   shape gives 13, as do recipes of fewer channels than the generator's
   model, a list of the right shape without values -104; nothing is
   written on failure. A bad generator handle gives its check status (-102
   for another class). */
ZU_EXPORT zuStatus zuGetRecipesWithFixed(zuHandle *key, zuHandle *recipeGenerator, const zuDoubleList *inLabList,
                                         zuDoubleList *ioRecipeList, const zuDoubleList *inFixedChannelMask,
                                         const zuDoubleList *inFixedValues, zuDoubleList *outPredictedLabList);
/* The same with nothing fixed (two log lines: the inner call's first). */
ZU_EXPORT zuStatus zuGetRecipes(zuHandle *key, zuHandle *recipeGenerator, const zuDoubleList *inLabList,
                                zuDoubleList *ioRecipeList, zuDoubleList *outPredictedLabList);
/* The colorant combinations a recipe search would choose among, as a new
   string list ("CMYK", "CMY", ...). Every fault of the model or options
   handle gives 13; without options 27. */
ZU_EXPORT zuStatus zuGetSubGamutPreviewList(zuHandle *key, zuHandle *forwardModel, zuHandle *options,
                                            zuHandle **outStringList);

/* ------------------------------------------------------------- curves */
/* A curve ("Curv") maps 0..1 to 0..1 through knots. Knot-point lists have 2
   channels (X, Y) and at least 1 point, X strictly increasing (13 "XKnots must
   be monotonically increasing"); for a change of an existing curve Y is the
   change added at X. Options (a "Dict" or null): "Discontinuity" (3 doubles
   y0, x1, y1), "HighlightContrast" (0..1), "AllowY1Change" (0..3); a refused
   value gives 27. *outIsIncreasing is 1 when the result's knots rise
   strictly. The calls work on copies: an input curve never changes. */
ZU_EXPORT zuStatus zuCreateCurveByKnotPoints(zuHandle *key, const zuDoubleList *inKnotPoints, zuHandle *options,
                                             zuHandle **outCurve, uint32_t *outIsIncreasing);
ZU_EXPORT zuStatus zuCreateChangedCurveByKnotPoints(zuHandle *key, zuHandle *inCurve,
                                                    const zuDoubleList *inKnotPoints, zuHandle **outCurve,
                                                    uint32_t *outIsIncreasing);
/* A Hermite fit of inPoints (2 channels), or a polynomial fit with "doPoly"
   and no "doHermite"; fit options "Discontinuity", "Monotonic",
   "YEndPointsConstrained", "YStart", "YEnd", "YMin", "YMax",
   "DegreesOfFreedom". */
ZU_EXPORT zuStatus zuCreateFittedCurve(zuHandle *key, const zuDoubleList *inPoints, zuHandle *options,
                                       zuHandle **outCurve);
ZU_EXPORT zuStatus zuCreateIdentityCurve(zuHandle *key, zuHandle *options, zuHandle **outCurve);
/* The knots of inCurve with the discontinuity options of the dictionary. */
ZU_EXPORT zuStatus zuCreateDiscontinuousCurve(zuHandle *key, zuHandle *inCurve, zuHandle *options,
                                              zuHandle **outCurve);
/* second(first(x)); inverse-of-second(first(x)); the inverse (24 for a curve
   whose knots do not rise strictly; 23 for a cascade whose first curve has a
   discontinuity and does not rise). */
ZU_EXPORT zuStatus zuCreateCascadeCurve(zuHandle *key, zuHandle *inFirst, zuHandle *inSecond, zuHandle **outCurve);
ZU_EXPORT zuStatus zuCreateCascadeWithInverseCurve(zuHandle *key, zuHandle *inFirst, zuHandle *inSecond,
                                                   zuHandle **outCurve);
ZU_EXPORT zuStatus zuCreateInverseCurve(zuHandle *key, zuHandle *inCurve, zuHandle **outCurve);
/* The (changed) curve's values at inXPoints (1 channel) into the first values
   of outYPoints (1 channel, at least as many points); "TVI" 1: value minus X.
   Null arguments: 13 "Invalid NULL parameter". */
ZU_EXPORT zuStatus zuEvalCurve(zuHandle *key, zuHandle *inCurve, const zuDoubleList *inKnotPoints,
                               const zuDoubleList *inXPoints, zuHandle *options, zuDoubleList *outYPoints,
                               uint32_t *outIsIncreasing);
/* The changes of knot inIndex (1..points-2) that keep the changed curve
   rising; *outFound 0 when no range was found. */
ZU_EXPORT zuStatus zuEvalKnotPointRange(zuHandle *key, zuHandle *inCurve, const zuDoubleList *inKnotPoints,
                                        uint32_t inIndex, zuHandle *options, double *outLower, double *outUpper,
                                        uint32_t *outFound);
/* y0 (value below x1), x1, and the knots' value at x1. */
ZU_EXPORT zuStatus zuReadCurveDiscontinuity(zuHandle *key, zuHandle *inCurve, double *outY0, double *outX1,
                                            double *outY1);
/* Curve files (the curve's dictionary text). A missing or non-regular file
   gives 16 "invalid input file path"; unreadable text 16/10001 "Unable to read
   curve data file."; another object's dictionary 210000. Saving replaces an
   existing file only once the new one is complete (see "Files the calls
   write" above); 17 "invalid output file path" for a folder, an empty path,
   a path ending in "/" or a missing folder; 17 "Unable to save curve data
   file." when it cannot be written, the message going on with the file and
   the system's reason; 27 "the curve cannot be stored" for a curve holding a
   number that is not finite, which no curve file keeps (no file is written,
   an existing one stays as it was). A saved curve loads back as the same
   curve, the same value at every x: a curve whose knots reach below x1 (a
   Discontinuity whose y1 is 0 keeps them) is written with the item
   "untrimmedKnots" 1 and loads with its knots as they stand; a file without
   it has its knots trimmed at an x1 above 0, as files always have. */
ZU_EXPORT zuStatus zuLoadCurve(zuHandle *key, const char *inPath, zuHandle **outCurve);
ZU_EXPORT zuStatus zuSaveCurve(zuHandle *key, zuHandle *inCurve, const char *inPath);

/* Equivalent-dot-area (EDA) curves. */
ZU_EXPORT zuStatus zuCreateEDACurve(zuHandle *key, zuHandle *inDensityChart, uint32_t inChannel, zuHandle *options,
                                    zuHandle **outCurve);
ZU_EXPORT zuStatus zuCreateEDAColorimetricCurve(zuHandle *key, zuHandle *inForwardModel, uint32_t inChannel,
                                                zuHandle *options, zuHandle **outCurve);
/* EDA values by Murray-Davies from N tint patches (1-channel lists of N
   values; tint 0 marks paper) into *outTintEDA, and their fitted curve. The
   densities and values are written only when the whole call succeeds. The
   fifth argument is not read. */
ZU_EXPORT zuStatus zuCreateEDACurveSpatial(zuHandle *key, const zuDoubleList *inTintValues,
                                           const zuDoubleList *inTintDensity, const zuDoubleList *inSolidDensity,
                                           void *inUnused, zuHandle *options, double *outPaperDensity,
                                           double *outSolidDensity, zuDoubleList **outTintEDA,
                                           zuHandle **outCurve);
ZU_EXPORT zuStatus zuCreateAdjustedEDATargetCurve(zuHandle *key, zuHandle *inTarget, zuHandle *inMeasured,
                                                  zuHandle *options, zuHandle **outCurve);
/* Not implemented: 11 after the handle checks. */
ZU_EXPORT zuStatus zuCreateTransferCurveByEDA(zuHandle *key, zuHandle *inCurve1, zuHandle *inCurve2,
                                              zuHandle *inCurve3, zuHandle **outCurve);
/* One spot-colour tone value curve per channel from the fifth on, into the
   first channels - 4 elements of outCurves; the handles are written only
   when every curve is made. */
ZU_EXPORT zuStatus zuCreateSCTVCurves(zuHandle *key, zuHandle *inForwardModel, zuHandle *options,
                                      zuHandleList *outCurves);

/* Transfer-curve sets ("TCur"): named curves with text metadata. Faults of
   the set, dictionary or curve handles give 13 with a message. */
ZU_EXPORT zuStatus zuCreateTransferCurveSet(zuHandle *key, zuHandle *options, zuHandle **outSet);
ZU_EXPORT zuStatus zuGetTransferCurvesSetMetaData(zuHandle *key, zuHandle *ioExtraParams, zuHandle *inCurveSet);
ZU_EXPORT zuStatus zuGetNumberOfTransferCurves(zuHandle *key, zuHandle *inCurveSet, uint32_t *outCount);
ZU_EXPORT zuStatus zuGetTransferCurveNames(zuHandle *key, zuHandle *inCurveSet, zuHandle **outNames);
ZU_EXPORT zuStatus zuGetTransferCurve(zuHandle *key, zuHandle *inExtraParams, zuHandle *inCurveSet,
                                      zuHandle **outCurve);
ZU_EXPORT zuStatus zuAddTransferCurve(zuHandle *key, zuHandle *inCurveSet, zuHandle *inExtraParams,
                                      zuHandle *inCurve);
/* A curve whose knots give no curve of finite values (two knots at one
   position beyond a step's, knots out of order, knots too close or values
   too far apart for a double) makes the file not a transfer-curve-set
   document: 27, the message naming the curve's separation and the knot. */
/* 16 unreadable file, 17 empty file, 27 not a transfer-curve-set document;
   no handle on failure. Saving replaces a file only once the new one is
   complete (see "Files the calls write" above); 17 "unable to write the
   transfer curve set file (<path>: <reason>)" when it cannot be written.
   A set file keeps the set's metadata and, for each curve, its metadata,
   its knots, its interpolation (linear or Hermite) and its discontinuity
   (the value below x1, and x1); not its HighlightContrast or AllowY1Change,
   which give no values. A saved set loads back to the same curves, the same
   value at every x: each knot is written in the fewest digits that read
   back as the same double. A curve whose knot text alone reads back as
   itself (Hermite, 0 below x1, knots from x1 on) is written as files have
   always held curves; any other with "Interpolation" and "Discontinuity"
   attributes, which files without them lack, so that those load as
   before. A curve no file keeps (two knots at one position, values that are
   not finite numbers) makes the save 27 "the transfer curve set cannot be
   stored (the curve of separation "<name>": <fault>)", nothing written.
   Names and metadata values are kept exactly, blanks at either end, TABs,
   line feeds and carriage returns too (written as character references); a
   value holding another character below U+0020, which no XML file can
   hold, makes the save 27 "... (the curve of separation "<name>":
   "<key>" holds the byte 0x01, which no XML file can hold)" (or "(the set:
   ...)" for the set's own metadata), nothing written. */
ZU_EXPORT zuStatus zuLoadTransferCurveSet(zuHandle *key, const char *inPath, zuHandle **outSet);
ZU_EXPORT zuStatus zuSaveTransferCurveSet(zuHandle *key, zuHandle *inCurveSet, const char *inPath);

/* The lightness range and, per hue angle, the chroma radius that changing the
   cyan, magenta and yellow curves (the first three of inCurves) at their
   operating points can reach through the model. inKnotXPoints: 1 channel, 9
   points (lower, operating point, upper for C, M, Y). On success nothing is
   stored in the key. */
ZU_EXPORT zuStatus zuCurveCMYLRange(zuHandle *key, zuHandle *inForwardModel, const zuHandleList *inCurves,
                                    const zuDoubleList *inKnotXPoints, zuHandle *options, double *outMinL,
                                    double *outMaxL);
ZU_EXPORT zuStatus zuCurveCMYRRange(zuHandle *key, zuHandle *inForwardModel, const zuHandleList *inCurves,
                                    const zuDoubleList *inKnotXPoints, const zuDoubleList *inAnglesInRadians,
                                    zuHandle *options, zuDoubleList **outMaxRadii);

/* ------------------------------------------------ ASCF model files and queries */
/* Writes the ASCF model ("ASCF") to path, through the same layers and the
   same path checks and replacement as zuSaveForwardModel; 35 naming the
   file and the system's reason when it cannot be written. With testing on
   (zuTurnTestingOn) and a test folder set, a successful save also writes
   the parameter reports "<file name>params.txt" and
   "<file name>params.txt.reflectance.txt" into the test folder; a report
   that cannot be written is logged and fails nothing. Success stores
   nothing in the key. */
ZU_EXPORT zuStatus zuSaveAscf(zuHandle *key, zuHandle *inAscf, const char *path);
/* A new "ASCF" handle for the model file at path (the older form without
   compression too, logged as "<path>: obsolete file"). 16 when nothing is
   there; a dictionary that holds no model gives 210000. */
ZU_EXPORT zuStatus zuLoadAscf(zuHandle *key, const char *path, zuHandle **outAscf);
/* The Lab values of the device values: inDeviceCoordList holds the model's
   channels and at least as many points as outLabList (3 channels), else 13
   (channel counts; nothing stored, nothing logged) or -104. */
ZU_EXPORT zuStatus zuEvalAscf(zuHandle *key, zuHandle *inAscf, const zuDoubleList *inDeviceCoordList,
                              zuDoubleList *outLabList);
ZU_EXPORT zuStatus zuGetAscfNumChannels(zuHandle *key, zuHandle *inAscf, uint32_t *outNumChannels);
/* The channel whose solid is nearest to a colour: inLabList holds 3 channels
   and 2 points, the colour and the paper it was measured on (13 otherwise,
   before the model handle is looked at). A paper with an XYZ component of 0
   gives 13. */
ZU_EXPORT zuStatus zuSuggestBestAscfChannel(zuHandle *key, zuHandle *inAscf, const zuDoubleList *inLabList,
                                            uint32_t *outChannel);

/* ------------------------------------------------ ASCF fitting, profiles and device links */
/* A new "ASCF" model fitted to the chart ("ChDt", spectral or Lab). Options:
   "ParameterCode" 0 with "Parameters" (sint32List, the laydown order: 0, then
   each channel 1..n once), "ScreenAngles" (doubleList, n + 1 values or none)
   with "Misregistration" (double); a missing companion gives 12 "Dictionary
   error ", a refused value 13 naming the option. The handle keeps the chart
   alive. With testing on and a test folder set, the reports "params.txt" and
   (spectral charts) "results.txt", each with its ".reflectance.txt", go
   into the test folder; a report that cannot be written is logged and fails
   nothing. */
ZU_EXPORT zuStatus zuCreateAscfFromChart(zuHandle *key, zuHandle *chart, zuHandle *options,
                                         zuProgressCallback progressCallback, void *progressUserData,
                                         zuHandle **outAscf);
/* A printer profile ("Prof") of the ASCF model. Without options the printer
   profile building's defaults; with options "ICCversion" (2 or 4, else 13
   "invalid icc version (<value>)") and the device-to-PCS tables only. A
   handle without a model gives 12; a separation count without a profile
   builder raises not-implemented naming the builder. */
ZU_EXPORT zuStatus zuCreateProfileFromAscf(zuHandle *key, zuHandle *ascf, zuHandle *options,
                                           zuProgressCallback progressCallback, void *progressUserData,
                                           zuHandle **outProfile);
/* A device link from the ASCF model to destinationModel ("FwdM") through
   zuCreateInkSpaceDeviceLinkProfile, whose status and key it passes on.
   "SLLightCorrectionIndex" 0 to 2 (no "SLLightCorrectionParameters") or 3
   (with its 36 values) places a viewing-light correction behind the model;
   an index above 3 or a shorter list gives 12. */
ZU_EXPORT zuStatus zuCreateAscfDeviceLinkProfile(zuHandle *key, zuHandle *ascf, zuHandle *destinationModel,
                                                 zuHandle *options, zuProgressCallback progressCallback,
                                                 void *progressUserData, zuHandle **outProfile);

/* ------------------------------------------------ ASCF models updated from a chart */
/* A new "ASCF" handle for a copy of the model brought up to date from a newly
   measured chart ("ChDt", Lab or spectral, device channel i measuring
   separation i; a one-channel chart measures the separation named). The
   options ("Dict", required: null gives -102 once the model is copied) pick
   the update: "EnabledColorantsForUpdate" (sint32List, entry k + 1 set to 1
   enables separation k; an empty list enables all; at most one entry more
   than the separations, else 13 "invalid EnabledColorantsForUpdate") updates
   every separation, as do options without "SepNum" and
   "UpdatePaperBaseOnly"; "UpdatePaperBaseOnly" 1 with "PaperBaseName"
   renews the paper alone and names it; otherwise "SepNum" with
   "ColorantName" (empty keeps the name) updates one separation. A key these
   modes need that is missing gives 12 "Dictionary error "; a "SepNum"
   outside the model 13 "invalid SepNum". "UpdateModelWithSpotBase" 1 takes
   the chart's paper as the model's; otherwise the measurements are moved
   onto the model's paper. The input model, chart and options are unchanged;
   the new model keeps the input's OriginalAscf, or the input itself when it
   had none. The log line names "zuCreatUpdatedAscf". */
ZU_EXPORT zuStatus zuCreateUpdatedAscf(zuHandle *key, zuHandle *inAscf, zuHandle *inChart, zuHandle *options,
                                       zuProgressCallback progressCallback, void *progressUserData,
                                       zuHandle **outAscf);

/* ------------------------------------------------ ASCF parameters by code */
/* One parameter group of the model into the result dictionary (which may be
   the options dictionary), selected by the sint32 "ParameterCode" 0 to 15 of
   options: 0 laydown order and 1 its inverse (sint32List), 3 colorant names,
   4 paper and solid Lab values, 7 dot gain at the tint "Parameters" (double),
   8 min dots (paper entry first), 9 tone value at the min dot, 10 trap,
   11 opacities, 12 solid densities, 14 screen angles and "Misregistration",
   15 paper base name; "SepNum", "Channel1ForTrap" and "Channel2ForTrap"
   count the separations that are on, "DensityFilterType" is 1 to 6 (13
   naming the option otherwise). 12 "No ZUKey_ParameterCode " without the
   code, 12 "Dictionary error " for another code, codes 5, 6 and 13 or a
   missing option, 12 "dictionary error" for code 2. No handle is made and
   the model is not changed. */
ZU_EXPORT zuStatus zuAscfGetParams(zuHandle *key, zuHandle *inAscf, zuHandle *options, zuHandle *result);
/* A new "ASCF" handle for a copy of the model with the group of the options'
   "ParameterCode" (the codes of zuAscfGetParams but 1) set from the options;
   the lists are checked against the model (laydown order 0 and then a
   permutation of 1 to the separations that are on, one min dot per
   separation that is on or the list code 8 reports, screen angles one per
   separation and the paper) and refused with 13 naming the option. Codes
   10 to 12 count every separation. 12 "error setting parameters" when a
   search ends outside its band or the change is refused; the input model is
   never changed. */
ZU_EXPORT zuStatus zuCreatModifiedAscf(zuHandle *key, zuHandle *inAscf, zuHandle *options,
                                       zuProgressCallback progressCallback, void *progressUserData,
                                       zuHandle **outAscf);

#ifdef __cplusplus
}
#endif

#endif /* ZU_API_H */
