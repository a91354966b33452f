// The display-calibration calls: the calibrator object and its
// initialisation, the evaluations between readings, the conversion to target
// XYZ, the calibrated video curves and the merging of a measurement taken
// through the curves, and the calibration profile.
//
// The calibrator, and the charts a call reads, are locked for the length of
// the call in parameter order, as every object behind a handle is.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "Curves/qvCurve.h"
#include "ICC/qvVideoCardGammaTag.h"
#include "ModelBuilders/qvMatrixTRCModelBuilder.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuProfile.h"
#include "ObjectClasses/zuSLCalibrate.h"
#include "SLCalibrator/qvSLCalibrate.h"
#include "Utilities/qvException.h"

namespace {

// Holds an object's lock for a scope (none for a null object).
class ZuApiSLLock {
public:
    // The object is borrowed and must outlive the scope. Locks declared one after another are
    // released in reverse order, since C++ destroys locals that way.
    explicit ZuApiSLLock(zuObject* object) : object_(object) {
        if (object_ != nullptr) object_->Lock();
    }
    ~ZuApiSLLock() {
        if (object_ != nullptr) object_->Unlock();
    }
    // A copy would unlock the same object a second time in its destructor.
    ZuApiSLLock(const ZuApiSLLock&) = delete;
    ZuApiSLLock& operator=(const ZuApiSLLock&) = delete;

private:
    zuObject* object_;
};

// The calibrator behind a handle; anything else raises 13.
zuSLCalibrate* ZuApiSLCalibrator(zuHandle* handle) {
    zuSLCalibrate* object = nullptr;
    // The null test and the type test come before the object is fetched; a handle that fails
    // either leaves object null and ends in the common exception below.
    if (handle != nullptr && zuCheckHandle(zuSLCalibrate::kHandleType, handle) == 0) {
        object = zuHandleObject<zuSLCalibrate>(handle);
    }
    // A wrapper without calibrator state is refused too, so callers dereference GetObject()
    // without a test of their own. The object comes back unlocked, and callers take its lock
    // themselves.
    if (object == nullptr || object->GetObject().IsEmpty()) {
        throw zuApiException(ZU_ERR_ARGUMENT, "The inSLCalibrate was bad.");
    }
    return object;
}

// The chart behind a handle, or null with the handle test's status (-102
// for an object that is not a chart).
zuChartData* ZuApiSLChart(zuHandle* handle, int32_t& status) {
    // status is written on every path and is 0 when a chart is returned, so a caller that gets
    // null can pass status straight on. The chart comes back unlocked and may still be empty,
    // which callers test after locking it.
    status = zuCheckHandle(zuChartData::kHandleType, handle);
    if (status != 0) return nullptr;
    zuChartData* chart = zuHandleObject<zuChartData>(handle);
    if (chart == nullptr) status = ZU_ERR_INVALID_HANDLE;
    return chart;
}

// The profile behind a handle, or null for any fault of the handle.
zuProfile* ZuApiSLProfile(zuHandle* handle) {
    // The handle's status is dropped, and callers turn a null result into ZU_ERR_ARGUMENT. Whether
    // the wrapper holds a profile is left for them to test.
    if (handle == nullptr || zuCheckHandle(zuProfile::kHandleType, handle) != 0) return nullptr;
    return zuHandleObject<zuProfile>(handle);
}

// The defaults stand when there is no dictionary or an entry cannot be read. hasSelection tells a
// missing selection from a given one, and the default of -1 makes zuSLConvert, which compares
// selection with 0 alone, refuse a missing one.
struct ZuApiSLOptions {
    bool hasSelection = false;
    int32_t selection = -1;
    bool rgbmaxInCurves = true;
};

// "FunctionSelection" (a value that, taken as unsigned, reaches limit raises
// 13) and "RGBmaxDoneInProfileCalibrationCurves", read under the
// dictionary's lock.
ZuApiSLOptions ZuApiSLReadOptions(zuDictionary* d, uint32_t limit) {
    ZuApiSLOptions options;
    if (d == nullptr) return options;
    // Callers resolve the dictionary with zuUseNoLock, so this is where it is locked. The lock
    // ends on return, before a caller goes on to lock the calibrator, so the two are not held
    // together.
    ZuApiSLLock lock(d);
    int32_t value = 0;
    if (d->Get().GetSInt32("FunctionSelection", value) == 0) {
        // The cast lets one comparison reject both ends: -1 becomes 4294967295 and fails like any
        // value that is too large. With a limit of 9, the selections 0 to 8 pass.
        if (static_cast<uint32_t>(value) >= limit) {
            throw zuApiException(ZU_ERR_ARGUMENT,
                                 "Invalid operation request" + zuIntToString(value) + ".");
        }
        options.hasSelection = true;
        options.selection = value;
    }
    int32_t flag = 0;
    if (d->Get().GetSInt32("RGBmaxDoneInProfileCalibrationCurves", flag) == 0) {
        // An entry that is present must be exactly 1 to keep the setting on; 0 or 2 turns it off.
        // A missing entry leaves it on.
        options.rgbmaxInCurves = flag == 1;
    }
    return options;
}

// The values of a list are one flat sequence: at least count points, and a
// channel and data so that they are there to read.
bool ZuApiSLPresent(const zuDoubleList* list) {
    return list != nullptr && list->data != nullptr && list->channels >= 1;
}
bool ZuApiSLHasValues(const zuDoubleList* list, uint32_t count) {
    // count is compared with points, not with channels times points. Five values given as 5 points
    // of 1 channel pass a count of 5, while 1 point of 5 channels does not. With at least one
    // channel, enough points also means enough values to read.
    return ZuApiSLPresent(list) && list->points >= count;
}
bool ZuApiSLHasFlags(const zuBoolList* list, uint32_t count) {
    // A count of 0 makes this a plain presence test, which is how selections 2 and 3 of
    // zuSLEvaluate tell a missing list from a short one.
    return list != nullptr && list->data != nullptr && list->count >= count;
}

// The work of the grey-scale status (selection 6).
int32_t ZuApiSLGreyStatus(qvSLCalibrate& cal, zuHandle* inChartData, zuDoubleList* out,
                          zuBoolList* flags) {
    // Without a chart handle the call succeeds and leaves both output lists as they were.
    if (inChartData == nullptr) return 0;
    int32_t status = 0;
    zuChartData* object = ZuApiSLChart(inChartData, status);
    if (object == nullptr) return status;
    // Taken while zuSLEvaluate already holds the calibrator's lock, which keeps the order
    // calibrator, then chart.
    ZuApiSLLock lock(object);
    const qvCountedPointer<qvChartData>& chart = object->GetObject();
    if (chart.IsEmpty()) return ZU_ERR_ARGUMENT;
    // flags needs exactly one entry per patch: a chart of 24 patches takes a count of 24, not
    // more. Null flag data is accepted only for a chart without patches. These tests precede
    // SetMeasuredChart, so a refused request does not change the calibrator's chart.
    if (!ZuApiSLHasValues(out, 2) || flags == nullptr || flags->count != chart->GetPatchCount() ||
        (flags->count != 0 && flags->data == nullptr)) {
        return ZU_ERR_ARGUMENT;
    }
    // The evaluation below is given no chart, so the measurement has to be placed in the
    // calibrator first.
    cal.SetMeasuredChart(chart);
    double mean = 0.0, largest = 0.0;
    std::vector<bool> pass;
    cal.SLEvaluateGrayScaleStatus(mean, largest, pass);
    out->data[0] = mean;
    out->data[1] = largest;
    // Guards the loop below, which writes one flag per result. Mean and largest have already been
    // written when this test fails.
    if (pass.size() != flags->count) return ZU_ERR_ARGUMENT;
    for (size_t i = 0; i < pass.size(); ++i) flags->data[i] = pass[i] ? 1 : 0;
    return 0;
}

}  // namespace

extern "C" {

// The new handle wraps a freshly constructed calibrator without a chart; zuSLCalibrateInitialize
// supplies the chart and the gammas.
zuStatus zuCreateSLCalibrate(zuHandle* key, zuHandle* inDictionary, zuHandle** outSLCalibrate) {
    zuCall call("zuCreateSLCalibrate", key);
    zuDictionary* d = nullptr;
    call.Require(outSLCalibrate).Use(inDictionary, d, zuUseOptional | zuUseIgnoreFault);
    return call.Run([&] {
        const qvCountedPointer<qvSLCalibrate> state(new qvSLCalibrate());
        *outSLCalibrate = zuNewHandle(std::make_unique<zuSLCalibrate>(state), "zuCreateSLCalibrate");
        return 0;
    });
}

// Takes the calibrator from its constructed state to one based on a measured chart and three
// gammas. Every test on the arguments comes before InitializeCalibration, so a call refused by
// them leaves the calibrator as it was.
zuStatus zuSLCalibrateInitialize(zuHandle* key, zuHandle* inDictionary, zuHandle* inSLCalibrate,
                                 zuHandle* inChartData, const zuDoubleList* inGammas) {
    zuCall call("zuSLCalibrateInitialize", key);
    zuDictionary* d = nullptr;
    call.Use(inDictionary, d, zuUseOptional | zuUseIgnoreFault | zuUseNoLock);
    return call.Run([&] {
        // Tested here and not through Require, so that the caller gets this call's own message.
        if (inSLCalibrate == nullptr || inChartData == nullptr) {
            call.SetMessage("Missing ZU Objects inSLCalibrate or inChartData in zuSLCalibrateInitialize");
            return ZU_ERR_ARGUMENT;
        }
        int32_t status = 0;
        zuChartData* chartObject = ZuApiSLChart(inChartData, status);
        // The chart is tested before the calibrator, so when both are bad the message is about the
        // chart. The handle's own status is replaced by ZU_ERR_ARGUMENT.
        if (chartObject == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "The inChartData was bad.");
        zuSLCalibrate* object = ZuApiSLCalibrator(inSLCalibrate);
        // The calibrator is locked before the chart although the chart was resolved first: locks
        // follow parameter order, and calls that take them in one order cannot block each other
        // over the same pair.
        ZuApiSLLock calibratorLock(object);
        ZuApiSLLock chartLock(chartObject);

        // One gamma per channel. 2.2 stays in force when inGammas is null, has no data or point,
        // or does not have 3 channels; such a list raises no error.
        std::vector<double> gammas(3, 2.2);
        if (inGammas != nullptr && inGammas->channels == 3 && inGammas->points >= 1 &&
            inGammas->data != nullptr) {
            // The temporary list covers the first point alone, the three values that are used. A
            // value that is not finite in a later point does not matter.
            zuCheckFiniteList("inGammas", zuDoubleList{3, 1, inGammas->data});
            gammas.assign(inGammas->data, inGammas->data + 3);
        }
        if (d != nullptr) {
            ZuApiSLLock lock(d);
            double gamma = 0.0;
            // GammaValue is range-checked here and not passed on: the gammas for the calibration
            // are those gathered above. The condition is written as a negated range so that NaN
            // fails it too, while 0 and 5 both pass.
            if (d->Get().GetDouble("GammaValue", gamma) == 0 && !(gamma >= 0.0 && gamma <= 5.0)) {
                throw zuApiException(ZU_ERR_ARGUMENT,
                                     "invalid GammaValue setting (" + zuDoubleToString(gamma, 2) + ")");
            }
        }
        const qvCountedPointer<qvChartData>& chart = chartObject->GetObject();
        if (chart.IsEmpty()) throw zuApiException(ZU_ERR_ARGUMENT, "The inChartData was bad.");
        // Runs before the calibrator is touched, so a chart whose red, green and blue do not add
        // up to white leaves an earlier initialization in place.
        if (!qvMatrixTRCModelBuilder::IsAdditive(*chart, 0.18)) {
            call.SetMessage("The non-additivity of R+G+B vs. White is large - probably means corrupt "
                            "multi-dim RGB table in display");
            return ZU_ERR_ARGUMENT;
        }
        if (!object->GetObject()->InitializeCalibration(chart, gammas)) {
            call.SetMessage("Error in InitializeCalibration");
            return ZU_ERR_ARGUMENT;
        }
        return 0;
    });
}

// One entry point for nine calibrator operations, chosen by FunctionSelection. The calibrator
// stays locked while the operation runs, and each case checks its own list sizes before reading or
// writing. The lists behind outparams and outBool belong to the caller and are filled in place;
// inChartData is read by selection 6 alone.
zuStatus zuSLEvaluate(zuHandle* key, zuHandle* inDictionary, zuHandle* inSLCalibrate,
                      zuHandle* inChartData, const zuDoubleList* inparams, zuDoubleList** outparams,
                      zuBoolList** outBool) {
    zuCall call("zuSLEvaluate", key);
    zuDictionary* d = nullptr;
    call.Require(outparams).Use(inDictionary, d, zuUseOptional | zuUseIgnoreFault | zuUseNoLock);
    return call.Run([&]() -> int32_t {
        // A selection outside 0 to 8 raises here, before the calibrator handle is looked at.
        const ZuApiSLOptions options = ZuApiSLReadOptions(d, 9);
        zuSLCalibrate* object = ZuApiSLCalibrator(inSLCalibrate);
        ZuApiSLLock lock(object);
        qvSLCalibrate& cal = *object->GetObject();
        // A missing selection is reported after the calibrator has been tested, so a bad
        // calibrator handle is named first.
        if (!options.hasSelection) {
            call.SetMessage("invalid operation requested");
            return ZU_ERR_ARGUMENT;
        }
        // The list itself may be null here even though outparams is not. Selections 1, 7 and 8 do
        // not use it, and the others test it before writing.
        zuDoubleList* out = *outparams;
        zuBoolList* flags = outBool != nullptr ? *outBool : nullptr;
        // in may be null, so a case must pass its check on inparams before it reads through it.
        const double* in = inparams != nullptr ? inparams->data : nullptr;
        // Runs for every selection, so a value that is not finite is refused even by selection 6,
        // which does not read inparams.
        if (inparams != nullptr) zuCheckFiniteList("inparams", *inparams);
        // A list that is missing or has no data: 13 with an empty message; a
        // short one: 13 with the operation's requirement.
        auto check = [&](bool present, bool enough, const char* requirement) {
            if (!present) return false;
            if (!enough) call.SetMessage(requirement);
            return enough;
        };
        switch (options.selection) {
            case 0:
                if (!check(ZuApiSLPresent(inparams) && ZuApiSLPresent(out),
                           ZuApiSLHasValues(inparams, 5) && ZuApiSLHasValues(out, 3),
                           "SLCalculateWhitePointCorrectionRGBmax requires 5 values in inparams, "
                           "and 3 in outparams")) {
                    return ZU_ERR_ARGUMENT;
                }
                // The three starting values are copied into the output first because the method is
                // handed those output slots: it finds the current values there and leaves its
                // results in the same place.
                out->data[0] = in[2];
                out->data[1] = in[3];
                out->data[2] = in[4];
                // This is the one operation that uses the RGBmaxDoneInProfileCalibrationCurves
                // setting.
                cal.SLCalculateWhitePointCorrectionRGBmax(in[0], in[1], out->data[0], out->data[1],
                                                          out->data[2], options.rgbmaxInCurves);
                return 0;
            case 1:
                if (!check(ZuApiSLPresent(inparams), ZuApiSLHasValues(inparams, 3),
                           "SLInitCalculateBrightness requires 3 values in inparams")) {
                    return ZU_ERR_ARGUMENT;
                }
                // Has no output list: the three values go to the calibrator and nothing is written
                // back to the caller.
                cal.SLInitCalculateBrightness(in[0], in[1], in[2]);
                return 0;
            case 2: {
                // The first condition tests presence, with a flag count of 0, and the second tests
                // size. A null outBool therefore fails without a message, while one with data but
                // a count of 0 fails with the requirement text.
                if (!check(ZuApiSLPresent(inparams) && ZuApiSLPresent(out) && ZuApiSLHasFlags(flags, 0),
                           ZuApiSLHasValues(inparams, 3) && ZuApiSLHasValues(out, 1) &&
                               ZuApiSLHasFlags(flags, 1),
                           "SLCalculateLuminance requires 3 values in inparams, 1 in outparams, and 1 "
                           "in outBool")) {
                    return ZU_ERR_ARGUMENT;
                }
                // The flag travels both ways: its value on entry is handed to the method, and the
                // outcome is stored as 0 or 1, so the same list can be passed from one reading to
                // the next. An entry value other than 1 counts as not done.
                bool done = flags->data[0] == 1;
                cal.SLCalculateLuminance(in[0], in[1], in[2], out->data[0], done);
                flags->data[0] = done ? 1 : 0;
                return 0;
            }
            case 3: {
                if (!check(ZuApiSLPresent(inparams) && ZuApiSLPresent(out) && ZuApiSLHasFlags(flags, 0),
                           ZuApiSLHasValues(inparams, 4) && ZuApiSLHasValues(out, 2) &&
                               ZuApiSLHasFlags(flags, 1),
                           "SLCalculateWhitePointCorrection requires 4 values in inparams, 2 in "
                           "outparams, and 1 in outBool")) {
                    return ZU_ERR_ARGUMENT;
                }
                // The flag is handled as in selection 2. The two output slots go to the method
                // without being cleared, so their earlier contents are still there when it starts.
                bool done = flags->data[0] == 1;
                cal.SLCalculateWhitePointCorrection(in[0], in[1], in[2], in[3], out->data[0],
                                                    out->data[1], done);
                flags->data[0] = done ? 1 : 0;
                return 0;
            }
            case 4: {
                if (!check(ZuApiSLPresent(inparams) && ZuApiSLPresent(out),
                           ZuApiSLHasValues(inparams, 4) && ZuApiSLHasValues(out, 2),
                           "SLCalculateWhitePointCorrectionCIExy requires 4 values in inparams, and 2 "
                           "in outparams")) {
                    return ZU_ERR_ARGUMENT;
                }
                // The starting pair is held in locals, which the method updates, because inparams
                // is read-only. The output list is written after the method returns.
                double x = in[2], y = in[3];
                cal.SLCalculateWhitePointCorrectionCIExy(in[0], in[1], x, y);
                out->data[0] = x;
                out->data[1] = y;
                return 0;
            }
            case 5: {
                if (!check(ZuApiSLPresent(inparams) && ZuApiSLPresent(out),
                           ZuApiSLHasValues(inparams, 9) && ZuApiSLHasValues(out, 3),
                           "SLAdjustXYZForDrift requires 9 values in inparams, and 3 in outparams")) {
                    return ZU_ERR_ARGUMENT;
                }
                // The nine values are three XYZ triples. Values 0 to 2 are adjusted in m, and
                // values 3 to 5 and 6 to 8 go along as the two triples the adjustment works from.
                qvXYZ m(in[0], in[1], in[2]);
                cal.SLAdjustXYZForDrift(m, qvXYZ(in[3], in[4], in[5]), qvXYZ(in[6], in[7], in[8]));
                out->data[0] = m.x;
                out->data[1] = m.y;
                out->data[2] = m.z;
                return 0;
            }
            case 6:
                // List sizes are checked in the helper because the number of flags depends on the
                // patch count of the chart, which has to be resolved and locked first.
                return ZuApiSLGreyStatus(cal, inChartData, out, flags);
            case 7:
                // The layout differs from the other selections: the three values must be the
                // channels of one point. A list of 3 points with 1 channel, which selection 1
                // accepts, is refused here.
                if (inparams == nullptr || inparams->data == nullptr || inparams->channels != 3 ||
                    inparams->points < 1) {
                    call.SetMessage("SLCreateTemplateProfile requires 3 values in inparams");
                    return ZU_ERR_ARGUMENT;
                }
                cal.SLCreateTemplateProfile(std::vector<double>(in, in + 3));
                return 0;
            // Only 8 arrives here: the limit given to ZuApiSLReadOptions shuts out larger values,
            // and a missing selection has already returned. A further operation needs both a new
            // case and a higher limit.
            default:  // 8
                if (!check(ZuApiSLPresent(inparams), ZuApiSLHasValues(inparams, 2),
                           "SLSetDisplayWhite requires 2 values in inparams")) {
                    return ZU_ERR_ARGUMENT;
                }
                // The pair is a chromaticity, so it is turned into XYZ before it is set as the
                // display white.
                cal.SLSetDisplayWhite(qvSLCalibrate::XYZOfChromaticity(in[0], in[1]));
                return 0;
        }
    });
}

// Converts device rows to target XYZ one point at a time under the calibrator's lock. The caller
// provides the output list at its full size; nothing is allocated or resized here.
zuStatus zuSLConvert(zuHandle* key, zuHandle* inDictionary, zuHandle* inSLCalibrate,
                     zuHandle* inChartData, const zuDoubleList* inparams, zuDoubleList** outparams) {
    (void)inChartData;
    zuCall call("zuSLConvert", key);
    zuDictionary* d = nullptr;
    call.Use(inDictionary, d, zuUseOptional | zuUseIgnoreFault | zuUseNoLock);
    return call.Run([&] {
        if (inparams == nullptr || outparams == nullptr || *outparams == nullptr) {
            call.SetMessage("inparams, outparams cannot be NULL");
            return ZU_ERR_ARGUMENT;
        }
        zuCheckFiniteList("inparams", *inparams);
        // The limit of 2 lets selection 1 through, and the test below then refuses it with a
        // message. A selection of 2 or more raises here.
        const ZuApiSLOptions options = ZuApiSLReadOptions(d, 2);
        zuSLCalibrate* object = ZuApiSLCalibrator(inSLCalibrate);
        ZuApiSLLock lock(object);
        // A missing selection is still -1 and is refused as well, so the caller must ask for 0
        // explicitly.
        if (options.selection != 0) {
            call.SetMessage("invalid operation requested");
            return ZU_ERR_ARGUMENT;
        }
        zuDoubleList* out = *outparams;
        // The number of points must match exactly: the loop writes one output row per input row,
        // and a longer output list would keep stale rows at its end.
        if (inparams->channels != 3 || inparams->points < 1 || inparams->data == nullptr ||
            out->channels != 3 || out->points != inparams->points || out->data == nullptr) {
            call.SetMessage("SLDeviceToXYZTarget requires 3 channels in both inparams and outparams "
                            "and same number of points");
            return ZU_ERR_ARGUMENT;
        }
        qvSLCalibrate& cal = *object->GetObject();
        qvDeviceCoord device(3);
        qvXYZ xyz;
        for (uint32_t p = 0; p < inparams->points; ++p) {
            // A row is copied into device before the result row of the same index is written, so
            // input and output may share the same data.
            const double* v = inparams->data + size_t(p) * 3;
            device[0] = v[0];
            device[1] = v[1];
            device[2] = v[2];
            cal.SLDeviceToXYZTarget(device, xyz);
            double* r = out->data + size_t(p) * 3;
            r[0] = xyz.x;
            r[1] = xyz.y;
            r[2] = xyz.z;
        }
        return 0;
    });
}

// Fills the caller's list with the calibrator's three curves of 256 entries. The list must already
// have 3 channels and 256 points, since it is not resized here.
zuStatus zuSLGetCalibratedVideoCurves(zuHandle* key, zuHandle* inDictionary, zuHandle* inSLCalibrate,
                                      uint32_t inKeepBlack, zuDoubleList** outparams) {
    zuCall call("zuSLGetCalibratedVideoCurves", key);
    zuDictionary* d = nullptr;
    call.Require(outparams).Use(inDictionary, d, zuUseOptional | zuUseIgnoreFault | zuUseNoLock);
    return call.Run([&] {
        if (*outparams == nullptr) return ZU_ERR_ARGUMENT;
        // Called for its check alone: a FunctionSelection of 2 or more raises, and the options
        // returned are not needed.
        ZuApiSLReadOptions(d, 2);
        zuSLCalibrate* object = ZuApiSLCalibrator(inSLCalibrate);
        ZuApiSLLock lock(object);
        zuDoubleList* out = *outparams;
        if (out->channels != 3 || out->points != 256 || out->data == nullptr) return ZU_ERR_ARGUMENT;
        std::vector<double> red(256, 0.0), green(256, 0.0), blue(256, 0.0);
        // Only the value 1 asks for black to be kept; any other number counts as no.
        object->GetObject()->GetCalibratedVideoCurves(red, green, blue, inKeepBlack == 1);
        for (size_t i = 0; i < 256; ++i) {
            // The three curves are interleaved by entry: green entry 10 goes to value 31, red
            // entry 10 to value 30.
            out->data[3 * i] = red[i];
            out->data[3 * i + 1] = green[i];
            out->data[3 * i + 2] = blue[i];
        }
        return 0;
    });
}

// Reads the vcgt tag of a profile as three curves of 256 entries, whether the tag holds a formula
// or tables. outKind receives 1 for a formula and 0 for tables. Both outputs are written at the
// end, so a refused call leaves them as they were.
zuStatus zuSLGetProfileVideoCurves(zuHandle* key, zuHandle* inProfile, zuHandle* inDictionary,
                                   uint32_t* outKind, zuDoubleList** outparams) {
    zuCall call("zuSLGetProfileVideoCurves", key);
    zuDictionary* d = nullptr;
    call.Require(outparams, outKind).Use(inDictionary, d, zuUseOptional | zuUseIgnoreFault);
    return call.Run([&] {
        if (*outparams == nullptr) return ZU_ERR_ARGUMENT;
        zuDoubleList* out = *outparams;
        if (out->channels != 3 || out->points != 256 || out->data == nullptr) return ZU_ERR_ARGUMENT;
        zuProfile* profile = ZuApiSLProfile(inProfile);
        if (profile == nullptr || profile->GetObject().IsEmpty()) return ZU_ERR_ARGUMENT;
        const qvICCProfilePtr& icc = profile->GetObject();
        if (!icc->HasTag(qvICCSignature("vcgt"))) return ZU_ERR_ARGUMENT;
        const qvICCConstTagPtr tag = icc->GetTag(qvICCSignature("vcgt"));
        // A tag stored under this signature but of another class gives null and is refused. vcgt
        // is borrowed from tag, which must stay in scope while it is read.
        const auto* vcgt = dynamic_cast<const qvVideoCardGammaTag*>(tag.Get());
        if (vcgt == nullptr) return ZU_ERR_ARGUMENT;
        std::vector<double> curves[3];
        uint32_t kind = 0;
        if (vcgt->GetGammaType() == qvVideoCardGammaTag::kFormulaType) {
            kind = 1;
            for (uint32_t c = 0; c < 3; ++c) {
                const double g = vcgt->GetGamma(c), m = vcgt->GetMin(c), M = vcgt->GetMax(c);
                curves[c].resize(256);
                // The formula runs from m at entry 0, for a positive gamma, to M at entry 255.
                // With gamma 2, minimum 0 and maximum 1, entry 128 gives (128/255) squared, about
                // 0.252.
                for (uint32_t i = 0; i < 256; ++i) curves[c][i] = std::pow(i / 255.0, g) * (M - m) + m;
            }
        } else if (vcgt->GetGammaType() == qvVideoCardGammaTag::kTableType) {
            vcgt->GetTable(curves[0], curves[1], curves[2]);
            // A channel without entries gives no curve (zeros would blank a display).
            if (curves[0].empty() || curves[1].empty() || curves[2].empty()) return ZU_ERR_ARGUMENT;
            // One channel of another length sends all three through the curve. A channel that
            // already has 256 entries then has its knots at k/255, the same positions that are
            // sampled.
            const bool resample = curves[0].size() != 256 || curves[1].size() != 256 || curves[2].size() != 256;
            for (std::vector<double>& table : curves) {
                if (!resample) break;
                const size_t n = table.size();
                // A table with a single entry becomes a constant curve. It must skip the branch
                // below, where n - 1 would be a division by zero.
                std::vector<double> sampled(256, table[0]);
                if (n >= 2) {
                    // The entries as a knot curve (Hermite), evaluated at i/255.
                    std::vector<double> x(n);
                    // Spreads the entries evenly over 0..1: with 17 entries the step is 1/16 and
                    // entry 8 sits at 0.5.
                    for (size_t k = 0; k < n; ++k) x[k] = double(k) / double(n - 1);
                    const qvCurve curve(false, x, table, qvCurve::ALLOW_BOTH, 0.0, 0.0, 0.0, 1.0);
                    for (uint32_t i = 0; i < 256; ++i) sampled[i] = curve.Evaluate(i / 255.0);
                }
                // table refers to the element of curves, so the swap puts the 256 samples where
                // the final copy reads them.
                table.swap(sampled);
            }
        } else {
            // A gamma type that is neither formula nor table is refused.
            return ZU_ERR_ARGUMENT;
        }
        *outKind = kind;
        // Each curve has exactly 256 entries by now, from the formula, from resampling or because
        // the tables had that length already.
        for (size_t i = 0; i < 256; ++i)
            for (size_t c = 0; c < 3; ++c) out->data[3 * i + c] = curves[c][i];
        return 0;
    });
}

// Replaces the vcgt tag of the profile in memory; nothing is saved to a file. Null inCurves is
// allowed and puts a tag created without tables in place of the old one.
zuStatus zuSLSetProfileVideoCurves(zuHandle* key, zuHandle* inProfile, zuHandle* inDictionary,
                                   const zuDoubleList* inCurves) {
    zuCall call("zuSLSetProfileVideoCurves", key);
    zuDictionary* d = nullptr;
    call.Require(inProfile).Use(inDictionary, d, zuUseOptional | zuUseIgnoreFault | zuUseNoLock);
    return call.Run([&] {
        ZuApiSLReadOptions(d, 2);
        zuProfile* profile = ZuApiSLProfile(inProfile);
        if (profile == nullptr || profile->GetObject().IsEmpty()) return ZU_ERR_ARGUMENT;
        const qvICCProfilePtr& icc = profile->GetObject();
        // The curves are checked before the old tag is touched: a refused
        // call leaves the profile as it was.
        if (inCurves != nullptr && (inCurves->channels != 3 || inCurves->points != 256 || inCurves->data == nullptr))
            return ZU_ERR_ARGUMENT;
        if (inCurves != nullptr) zuCheckFiniteList("inCurves", *inCurves);
        if (icc->HasTag(qvICCSignature("vcgt"))) icc->RemoveTag(qvICCSignature("vcgt"));
        qvVideoCardGammaTagPtr tag;
        if (inCurves == nullptr) {
            tag = qvVideoCardGammaTag::Create();
        } else {
            std::vector<uint16_t> tables[3];
            for (uint32_t c = 0; c < 3; ++c) {
                tables[c].resize(256);
                for (uint32_t i = 0; i < 256; ++i) {
                    // Values outside 0..1 (and NaN) are held to the 16-bit range.
                    const double v = inCurves->data[3 * i + c] * 65535.0 + 0.5;
                    // The 0.5 added above turns the truncating cast into rounding: 0.25 gives
                    // 16384.25 and is stored as 16384, while 1.0 gives 65535.5 and is held at
                    // 65535. The bounds are tested before the cast because converting a double
                    // outside the range of uint16_t is undefined, and the negated comparison sends
                    // NaN to 0.
                    tables[c][i] = !(v > 0.0) ? 0 : v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
                }
            }
            tag = qvVideoCardGammaTag::Create(tables[0], tables[1], tables[2]);
        }
        icc->SetTag(qvICCSignature("vcgt"), tag);
        return 0;
    });
}

// Builds a new chart from the patches of the first chart followed by those of the second, whose
// device values are first carried through the calibration. The two source charts are read under
// their locks and their measurements are copied, so neither is altered.
zuStatus zuCreateSLMergeCharts(zuHandle* key, zuHandle* inDictionary, zuHandle* inSLCalibrate,
                               zuHandle* inChartDataToAppend, zuHandle* inNewChartData,
                               zuHandle** outMergedChartData) {
    zuCall call("zuCreateSLMergeCharts", key);
    zuDictionary* d = nullptr;
    call.Use(inDictionary, d, zuUseOptional | zuUseIgnoreFault | zuUseNoLock);
    return call.Run([&] {
        if (inSLCalibrate == nullptr || inChartDataToAppend == nullptr || inNewChartData == nullptr ||
            outMergedChartData == nullptr) {
            call.SetMessage("zuCreateSLMergeCharts inSLCalibrate, inChartDataToAppend, and "
                            "outMergedChartData cannot be NULL");
            return ZU_ERR_ARGUMENT;
        }
        ZuApiSLReadOptions(d, 2);
        zuSLCalibrate* object = ZuApiSLCalibrator(inSLCalibrate);
        // The locks are taken in parameter order: calibrator, first chart, second chart. They last
        // to the end of the call, since first and second refer to what the chart objects hold.
        ZuApiSLLock calibratorLock(object);
        int32_t status = 0;
        zuChartData* firstObject = ZuApiSLChart(inChartDataToAppend, status);
        if (firstObject == nullptr) {
            call.SetMessage("zuCreateSLMergeCharts inChartDataToAppend was a bad parameter");
            return ZU_ERR_ARGUMENT;
        }
        ZuApiSLLock firstLock(firstObject);
        const qvCountedPointer<qvChartData>& first = firstObject->GetObject();
        if (first.IsEmpty()) throw zuApiException(ZU_ERR_ARGUMENT, "The chart was bad.");
        zuChartData* secondObject = ZuApiSLChart(inNewChartData, status);
        // A bad second chart returns the handle's own status, whereas a bad first chart returns
        // ZU_ERR_ARGUMENT with a message.
        if (secondObject == nullptr) return status;
        ZuApiSLLock secondLock(secondObject);
        const qvCountedPointer<qvChartData>& second = secondObject->GetObject();
        if (second.IsEmpty()) {
            call.SetMessage("zuCreateSLMergeCharts inNewChartData holds no chart");
            return ZU_ERR_ARGUMENT;
        }

        // Device values: the first chart's, then the new ones carried through
        // the calibration. Every patch must fit the first chart's space.
        const qvDeviceSpace space = first->GetDeviceSpace();
        // Both lists are copies, because one is extended and the other converted in place below.
        std::vector<qvDeviceCoord> coords = first->GetDeviceCoords();
        std::vector<qvDeviceCoord> carried = second->GetDeviceCoords();
        // Loops over pointers so that the two vectors are not copied again. The channel counts are
        // tested before the conversion, so the calibrator is not given a patch of the wrong width.
        for (const std::vector<qvDeviceCoord>* list : {&coords, &carried}) {
            for (const qvDeviceCoord& c : *list) {
                if (c.GetNumChannels() != space.GetNumChannels()) {
                    call.SetMessage("zuCreateSLMergeCharts needs charts of one device space");
                    return ZU_ERR_ARGUMENT;
                }
            }
        }
        // Only the new measurement was taken through the curves, so only its values are converted.
        // The first chart's device values go into the merged chart unchanged.
        object->GetObject()->CalibratedToDisplayDeviceValues(carried);
        // The order set here, first chart then new one, must be kept when the spectra or XYZ
        // values are joined below: patch i is matched with measurement i by position alone.
        coords.insert(coords.end(), carried.begin(), carried.end());

        qvCountedPointer<qvChartData> merged;
        bool set = false;
        // The first chart decides the kind of result. If it is spectral, the second must be too;
        // if it is not, XYZ values are taken from both, even when the second has spectra.
        const auto* firstSpectral = dynamic_cast<const qvSpectralChartData*>(first.Get());
        if (firstSpectral != nullptr) {
            const auto* secondSpectral = dynamic_cast<const qvSpectralChartData*>(second.Get());
            if (secondSpectral == nullptr) {
                call.SetMessage("zuCreateSLMergeCharts needs spectra in inNewChartData to merge with "
                                "the spectral inChartDataToAppend");
                return ZU_ERR_ARGUMENT;
            }
            std::vector<qvStdSpectrum> spectra = firstSpectral->GetSpectra();
            spectra.insert(spectra.end(), secondSpectral->GetSpectra().begin(),
                           secondSpectral->GetSpectra().end());
            // Illuminant and observer come from the first chart and apply to all the merged
            // spectra, including those of the second.
            const qvSpectralConvert& convert = firstSpectral->GetReflectiveConvert();
            auto* chart = new qvSpectralChartData(convert.GetIlluminant(), convert.GetObserver(), 3);
            // Takes ownership at once, so a later return or exception frees the chart. The raw
            // pointer is kept because SetSpectralData is called through the derived type.
            merged = qvCountedPointer<qvChartData>(chart);
            // The sizes are compared first, and the data is not set at all when they differ. A
            // mismatch and a refusal by the chart both leave set false and share one message.
            set = spectra.size() == coords.size() && chart->SetSpectralData(space, coords, spectra);
        } else {
            std::vector<qvXYZ> xyz = first->GetXYZValues();
            xyz.insert(xyz.end(), second->GetXYZValues().begin(), second->GetXYZValues().end());
            // The first chart's reference white serves the whole merged chart; the second chart's
            // XYZ values are appended without rescaling.
            merged = qvCountedPointer<qvChartData>(new qvChartData(first->GetReferenceWhite()));
            set = xyz.size() == coords.size() && merged->SetXYZData(space, coords, xyz);
        }
        if (!set) {
            call.SetMessage("zuCreateSLMergeCharts could not merge the measurements of the charts");
            return ZU_ERR_ARGUMENT;
        }
        // The patches are renumbered from 0, since the ids of two charts could repeat each other.
        // Charts of 24 and 10 patches give the ids 0 to 33.
        std::vector<std::string> ids(coords.size());
        for (size_t i = 0; i < ids.size(); ++i) ids[i] = zuIntToString(static_cast<int32_t>(i));
        // The ids must be set before the CGATS text is built, because that text is made from the
        // merged chart.
        merged->SetSampleIds(ids);
        qvCGATSReader reader;
        const qvChartTextPtr& text = first->GetChartText();
        // The header is taken from the first chart's text. A chart without text passes an empty
        // string, which avoids dereferencing an empty pointer.
        std::string header = reader.ExtractHeader(text.IsEmpty() ? std::string() : *text);
        const std::string data = reader.BuildCGATSDataString(merged.Get(), header);
        // The chart's text is the first chart's header, one comment line and the data of the
        // merged chart, so the text lists the joined patches and not just the first chart's.
        merged->SetChartText(qvChartTextPtr(
            new std::string(header + "#This file is generated by zuCreateSLMergeCharts\n" + data)));
        *outMergedChartData = zuNewHandle(std::make_unique<zuChartData>(merged), "zuCreateSLMergeCharts");
        return 0;
    });
}

// Turns the calibrator's present state into a new profile behind its own handle. The calibrator
// stays locked while the profile is built, so an evaluation on the same handle cannot change it
// halfway.
zuStatus zuCreateSLCalibrationProfile(zuHandle* key, zuHandle* inDictionary, zuHandle* inSLCalibrate,
                                      const char* inDescription, zuHandle** outProfile) {
    zuCall call("zuCreateSLCalibrationProfile", key);
    zuDictionary* d = nullptr;
    call.Require(inSLCalibrate, inDescription, outProfile)
        .Use(inDictionary, d, zuUseOptional | zuUseIgnoreFault);
    return call.Run([&] {
        zuSLCalibrate* object = ZuApiSLCalibrator(inSLCalibrate);
        ZuApiSLLock lock(object);
        const qvICCProfilePtr profile = object->GetObject()->CreateCalibrationProfile(inDescription);
        // The arguments have passed their tests by now, so an empty result is reported as
        // ZU_ERR_INTERNAL and not as an argument error. The caller's variable is left unset.
        if (profile.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "Unable to create profile");
        *outProfile = zuNewHandle(std::make_unique<zuProfile>(profile), "zuCreateSLCalibrationProfile");
        return 0;
    });
}

}  // extern "C"
