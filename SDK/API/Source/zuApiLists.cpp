/*
 * Checks the list structures that callers pass to the exported calls, both their memory layout at
 * compile time and their contents at run time. The shape checks are thin wrappers around one
 * template, choosing the exception type and whether each count must match exactly, reach a minimum
 * or, for points, go untested. Finite-number checks are separate: they look at the values and
 * treat a missing array as nothing to check. No state is kept between calls, and failures are
 * reported by exception, so a normal return means the check passed.
 */
#include "API/Source/zuApiLists.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>

#include "API/Source/zuApiFrame.h"
#include "Utilities/qvUtility.h"

// The structures cross the library's C interface, so a changed member order or size would make
// callers and library read different memory. Two counts at 0 and 4 and a pointer at 8 make 16
// bytes, which holds only where pointers have 8 bytes; other builds stop here.
static_assert(offsetof(zuDoubleList, channels) == 0 && offsetof(zuDoubleList, points) == 4 &&
              offsetof(zuDoubleList, data) == 8 && sizeof(zuDoubleList) == 16);
static_assert(offsetof(zuByteList, channels) == 0 && offsetof(zuByteList, points) == 4 &&
              offsetof(zuByteList, data) == 8 && sizeof(zuByteList) == 16);
static_assert(offsetof(zuWordList, channels) == 0 && offsetof(zuWordList, points) == 4 &&
              offsetof(zuWordList, data) == 8 && sizeof(zuWordList) == 16);
static_assert(offsetof(zuBoolList, count) == 0 && offsetof(zuBoolList, data) == 8 &&
              sizeof(zuBoolList) == 16);
// The callbacks are called through these exact signatures, so a changed parameter or return type
// must fail to compile.
static_assert(std::is_same_v<zuProgressCallback, int32_t (*)(int32_t, void*)>);
static_assert(std::is_same_v<zuLoggingCallback, void (*)(uint32_t, const char*, void*)>);

namespace {

// The last value applies to the point test only. As a channel test it would act as "at least",
// because the validator singles out just the exact case there.
enum zuApiListsTest { kZuApiListsExact, kZuApiListsAtLeast, kZuApiListsNone };

// The one validator behind every list kind.
template <class Exception, class List>
void ZuApiListsCheck(const char* name, const List& list, zuApiListsTest channelTest, uint32_t N,
                     zuApiListsTest pointTest, uint32_t P) {
    // Building a std::string from a null pointer is undefined, so a missing name becomes an empty
    // prefix.
    const std::string prefix = name != nullptr ? name : "";
    // With N = 3, a list of 4 channels fails the exact test and passes the minimum test.
    const bool channelsWrong = channelTest == kZuApiListsExact ? list.channels != N : list.channels < N;
    if (channelsWrong)
        throw Exception(prefix + (channelTest == kZuApiListsExact
                                      ? ": invalid number of channels, "
                                      : ": invalid number of channels, at least ") +
                        std::to_string(N) + " required");
    // Without a point test this is false for any count, and P is not used.
    const bool pointsWrong = pointTest == kZuApiListsExact   ? list.points != P
                             : pointTest == kZuApiListsAtLeast ? list.points < P
                                                               : false;
    if (pointsWrong)
        throw Exception(prefix + (pointTest == kZuApiListsExact
                                      ? ": invalid number of points, "
                                      : ": invalid number of points, at least ") +
                        std::to_string(P) + " required");
    // Comes last, so a wrong count is reported ahead of a missing array. The pointer is required
    // even when the list has 0 points.
    if (list.data == nullptr) throw Exception(prefix + ": invalid data pointer");
}

}  // namespace

void zuCheckDoubleList(const char* name, const zuDoubleList& list, uint32_t N, uint32_t P) {
    ZuApiListsCheck<zuDoubleListException>(name, list, kZuApiListsExact, N, kZuApiListsExact, P);
}
void zuCheckDoubleListMinPoints(const char* name, const zuDoubleList& list, uint32_t N, uint32_t P) {
    ZuApiListsCheck<zuDoubleListException>(name, list, kZuApiListsExact, N, kZuApiListsAtLeast, P);
}
void zuCheckDoubleListChannels(const char* name, const zuDoubleList& list, uint32_t N) {
    // The final 0 is a placeholder that the validator does not read with this point test.
    ZuApiListsCheck<zuDoubleListException>(name, list, kZuApiListsExact, N, kZuApiListsNone, 0);
}
void zuCheckDoubleListMin(const char* name, const zuDoubleList& list, uint32_t N, uint32_t P) {
    ZuApiListsCheck<zuDoubleListException>(name, list, kZuApiListsAtLeast, N, kZuApiListsAtLeast, P);
}
void zuCheckDoubleListMinChannels(const char* name, const zuDoubleList& list, uint32_t N,
                                  uint32_t P) {
    ZuApiListsCheck<zuDoubleListException>(name, list, kZuApiListsAtLeast, N, kZuApiListsExact, P);
}
void zuCheckByteList(const char* name, const zuByteList& list, uint32_t N, uint32_t P) {
    ZuApiListsCheck<zuByteListException>(name, list, kZuApiListsExact, N, kZuApiListsExact, P);
}
void zuCheckByteListMin(const char* name, const zuByteList& list, uint32_t N, uint32_t P) {
    ZuApiListsCheck<zuByteListException>(name, list, kZuApiListsAtLeast, N, kZuApiListsAtLeast, P);
}
void zuCheckByteListMinChannels(const char* name, const zuByteList& list, uint32_t N, uint32_t P) {
    ZuApiListsCheck<zuByteListException>(name, list, kZuApiListsAtLeast, N, kZuApiListsExact, P);
}
void zuCheckWordList(const char* name, const zuWordList& list, uint32_t N, uint32_t P) {
    ZuApiListsCheck<zuByteListException>(name, list, kZuApiListsExact, N, kZuApiListsExact, P);
}
void zuCheckWordListMin(const char* name, const zuWordList& list, uint32_t N, uint32_t P) {
    ZuApiListsCheck<zuByteListException>(name, list, kZuApiListsAtLeast, N, kZuApiListsAtLeast, P);
}
void zuCheckWordListMinChannels(const char* name, const zuWordList& list, uint32_t N, uint32_t P) {
    ZuApiListsCheck<zuByteListException>(name, list, kZuApiListsAtLeast, N, kZuApiListsExact, P);
}

namespace {
// Shared by the list and single-value checks so that both give the same status and wording.
[[noreturn]] void ZuApiListsNotFinite(const char* name) {
    throw zuApiException(ZU_ERR_ARGUMENT,
                         std::string(name != nullptr ? name : "") + " holds a value that is not a finite number");
}
}  // namespace

void zuCheckFiniteList(const char* name, const zuDoubleList& list) {
    // A list without data passes, so a caller that needs values must refuse null itself, as
    // zuConvertGrayTableToCurves does beforehand.
    if (list.data == nullptr) return;
    // The product is widened to size_t before multiplying: 65536 channels times 65536 points would
    // wrap to 0 in 32 bits, and no value would be tested.
    if (!qvAllFinite(list.data, size_t{list.channels} * list.points)) ZuApiListsNotFinite(name);
}

void zuCheckFinite(const char* name, double value) {
    // std::isfinite is false for NaN as well as for both infinities, so one test covers all three.
    if (!std::isfinite(value)) ZuApiListsNotFinite(name);
}
