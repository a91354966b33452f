// The exported transfer-curve-set calls: a set with its metadata, its curves
// by separation name, and transfer-curve-set files. A fault of the set,
// dictionary or curve handle ends a call with 13 and a message naming it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiCurveSupport.h"
#include "API/Source/zuApiFiles.h"
#include "API/Source/zuApiFrame.h"
#include "Curves/qvCurveSet.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"

namespace {

const char* const kZuSetBad = "The inCurveSet was bad.";
const char* const kZuSetNoSeparation =
    "The inExtraParams needs a ZUKey_Separation value. A separation name is required.";

// A handle is bad when it is null, when zuCheckHandle refuses it for the type named by
// T::kHandleType, or when no object stands behind it. The tests run in that order, so the later
// two never see a null handle. The calls below ask this before call.Use, so that such a fault ends
// as 13 with its own message.
template <class T>
bool ZuSetHandleBad(zuHandle* handle) {
    return handle == nullptr || zuCheckHandle(T::kHandleType, handle) != 0 || zuHandleObject<T>(handle) == nullptr;
}

// The separation name of the options: false when it is present and empty.
bool ZuSetSeparation(const qvDictionary& options, std::string& name) {
    // The name is cleared first so that an older text in the caller's string cannot pass for a
    // value. A key that GetString does not find gives true here with no name; only a key read with
    // status 0 and an empty text gives false, which the callers turn into 13.
    name.clear();
    return options.GetString("Separation", name) != 0 || !name.empty();
}

// Key, value, key, value, ... into the dictionary as text items; an item of
// another type under a key stays as it was.
void ZuSetWritePairs(const std::vector<std::string>& pairs, qvDictionary& options) {
    // The bound i + 1 < size skips a last key that has no value: five entries write two pairs and
    // the fifth is left out. An empty list writes nothing.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) options.AddString(pairs[i], pairs[i + 1]);
}

}  // namespace

extern "C" {

zuStatus zuCreateTransferCurveSet(zuHandle* key, zuHandle* options, zuHandle** outSet) {
    // The two flags let the call go on without a usable dictionary, so the work has to test d for
    // null before it reads options.
    zuDictionary* d = nullptr;
    return zuCall("zuCreateTransferCurveSet", key)
        .Require(outSet)
        .Use(options, d, zuUseOptional | zuUseIgnoreFault)
        .Run([&] {
            qvCurveSetPairs pairs;
            if (d == nullptr) {
                pairs.emplace_back("Creator", "Osterby Tarvo Color Engine");
                pairs.emplace_back("CreationDate", zuCreationDate());
            } else {
                const qvDictionary& o = d->Get();
                std::string value;
                // Three cases, the same for CreationDate below: a key that cannot be read gets the
                // default, a text is taken as given, and an empty text leaves the entry out
                // altogether. A caller can thus suppress either default by passing an empty
                // string.
                if (o.GetString("Creator", value) != 0) pairs.emplace_back("Creator", "Osterby Tarvo Color Engine");
                else if (!value.empty()) pairs.emplace_back("Creator", value);
                if (o.GetString("CreationDate", value) != 0) pairs.emplace_back("CreationDate", zuCreationDate());
                else if (!value.empty()) pairs.emplace_back("CreationDate", value);
                // These keys have no default: one that is missing or empty adds no pair. Those
                // present follow Creator and CreationDate in the order of this list.
                for (const char* k : {"OperatorName", "PressName", "MediaName", "FormPreparationDetails", "Side",
                                      "MeasurementFile", "PrintingCondition"})
                    if (o.GetString(k, value) == 0 && !value.empty()) pairs.emplace_back(k, value);
            }
            qvCountedPointer<qvCurveSet> set(new qvCurveSet());
            set->SetMetaData(pairs);
            *outSet = zuNewHandle(std::make_unique<zuTransferCurveSet>(set), "zuCreateTransferCurveSet");
            return 0;
        });
}

zuStatus zuGetTransferCurvesSetMetaData(zuHandle* key, zuHandle* ioExtraParams, zuHandle* inCurveSet) {
    zuCall call("zuGetTransferCurvesSetMetaData", key);
    call.Require(inCurveSet);
    // The set is tested before the dictionary, so when both are bad the message names the set. The
    // Failed() test keeps a fault already found, such as a null argument, from being replaced by
    // this one.
    if (!call.Failed() && ZuSetHandleBad<zuTransferCurveSet>(inCurveSet)) return zuFailInside(call, 13, kZuSetBad);
    if (!call.Failed() && ZuSetHandleBad<zuDictionary>(ioExtraParams))
        return zuFailInside(call, 13, "The ioExtraParams was nil. A separation name is required.");
    zuTransferCurveSet* s = nullptr;
    zuDictionary* d = nullptr;
    call.Use(inCurveSet, s).Use(ioExtraParams, d, zuUseAnyNumbers);
    return call.Run([&] {
        std::string name;
        // The name serves only this check. The pairs read next belong to the set as a whole and do
        // not depend on it.
        if (!ZuSetSeparation(d->Get(), name)) throw zuApiException(13, kZuSetNoSeparation);
        // The answer goes into the caller's own dictionary, next to the options it already holds;
        // there is no separate output.
        ZuSetWritePairs(s->GetObject()->GetMetaData(), d->Get());
        return 0;
    });
}

zuStatus zuGetNumberOfTransferCurves(zuHandle* key, zuHandle* inCurveSet, uint32_t* outCount) {
    zuCall call("zuGetNumberOfTransferCurves", key);
    call.Require(inCurveSet, outCount);
    if (!call.Failed() && ZuSetHandleBad<zuTransferCurveSet>(inCurveSet)) return zuFailInside(call, 13, kZuSetBad);
    zuTransferCurveSet* s = nullptr;
    call.Use(inCurveSet, s);
    return call.Run([&] {
        *outCount = s->GetObject()->GetNumCurves();
        return 0;
    });
}

zuStatus zuGetTransferCurveNames(zuHandle* key, zuHandle* inCurveSet, zuHandle** outNames) {
    zuCall call("zuGetTransferCurveNames", key);
    call.Require(inCurveSet, outNames);
    if (!call.Failed() && ZuSetHandleBad<zuTransferCurveSet>(inCurveSet)) return zuFailInside(call, 13, kZuSetBad);
    zuTransferCurveSet* s = nullptr;
    call.Use(inCurveSet, s);
    return call.Run([&] {
        *outNames = zuNewHandle(std::make_unique<zuStringList>(s->GetObject()->GetCurveNames()),
                                "zuGetTransferCurveNames");
        return 0;
    });
}

// The dictionary is both input and output: it brings the separation name and takes back the
// metadata of that curve, while the curve itself leaves through a new handle.
zuStatus zuGetTransferCurve(zuHandle* key, zuHandle* inExtraParams, zuHandle* inCurveSet, zuHandle** outCurve) {
    zuCall call("zuGetTransferCurve", key);
    call.Require(inCurveSet, outCurve);
    if (!call.Failed() && ZuSetHandleBad<zuTransferCurveSet>(inCurveSet)) return zuFailInside(call, 13, kZuSetBad);
    if (!call.Failed() && ZuSetHandleBad<zuDictionary>(inExtraParams))
        return zuFailInside(call, 13, "The inExtraParams was nil. A separation name is required.");
    zuTransferCurveSet* s = nullptr;
    zuDictionary* d = nullptr;
    call.Use(inCurveSet, s).Use(inExtraParams, d);
    return call.Run([&] {
        std::string name;
        if (!ZuSetSeparation(d->Get(), name)) throw zuApiException(13, kZuSetNoSeparation);
        // A fresh curve is the target for GetCurve and later the one behind the new handle, so the
        // handle does not hold the set's own curve object. The constructor values are only a
        // start, as in zuLoadCurve.
        qvCountedPointer<qvCurve> curve(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
        qvCurveSet& set = *s->GetObject();
        set.GetCurve(name, *curve);
        // The pairs are copied before the dictionary changes: the set refills
        // its list on every metadata call.
        const std::vector<std::string> pairs = set.GetCurveMetaData(name);
        ZuSetWritePairs(pairs, d->Get());
        *outCurve = zuNewHandle(std::make_unique<zuCurve>(curve), "zuGetTransferCurve");
        return 0;
    });
}

// The set comes before the dictionary here, while zuGetTransferCurve takes them the other way
// round. All are zuHandle pointers, so the compiler does not notice a swap.
zuStatus zuAddTransferCurve(zuHandle* key, zuHandle* inCurveSet, zuHandle* inExtraParams, zuHandle* inCurve) {
    zuCall call("zuAddTransferCurve", key);
    // Only inCurve goes through Require. A null set or dictionary is left to the handle tests
    // below, which answer 13 with their own text.
    call.Require(inCurve);
    if (!call.Failed() && ZuSetHandleBad<zuTransferCurveSet>(inCurveSet)) return zuFailInside(call, 13, kZuSetBad);
    if (!call.Failed() && ZuSetHandleBad<zuDictionary>(inExtraParams))
        return zuFailInside(call, 13, "The inExtraParams was nil. A separation name is required.");
    if (!call.Failed() && ZuSetHandleBad<zuCurve>(inCurve)) return zuFailInside(call, 13, "The inCurve was bad.");
    zuTransferCurveSet* s = nullptr;
    zuDictionary* d = nullptr;
    zuCurve* c = nullptr;
    call.Use(inCurveSet, s).Use(inExtraParams, d).Use(inCurve, c);
    return call.Run([&] {
        qvCurveSetPairs pairs;
        std::string value;
        // Only these three keys reach the set; others in the dictionary are ignored. One that is
        // missing or empty is left out rather than refused here, so AddCurve may get fewer than
        // three pairs, or none.
        for (const char* k : {"Separation", "TransferCurveID", "PrintingUnitNumber"})
            if (d->Get().GetString(k, value) == 0 && !value.empty()) pairs.emplace_back(k, value);
        const qvCountedPointer<qvCurve>& curve = c->GetObject();
        // A handle can pass all checks above and still hold a curve object without a curve, so
        // this is tested before the pointer is dereferenced.
        if (curve.IsEmpty()) throw qvNullPointerException("", "../../Qorvel/System/qvCountedPointer", 167);
        s->GetObject()->AddCurve(pairs, *curve);
        return 0;
    });
}

zuStatus zuLoadTransferCurveSet(zuHandle* key, const char* inPath, zuHandle** outSet) {
    zuCall call("zuLoadTransferCurveSet", key);
    call.Require(inPath, outSet);
    return call.Run([&] {
        qvCountedPointer<qvCurveSet> set(new qvCurveSet());
        std::string reason;
        const int32_t status = set->Load(qvPath(inPath), &reason);
        // The branches choose only the message; the status of Load is returned unchanged. A reason
        // is added in brackets when there is one: "no root" would give "not a transfer curve set
        // document (no root)".
        if (status == qvCurveSet::kCannotOpen) call.SetMessage("unable to read the transfer curve set file");
        else if (status == qvCurveSet::kCannotWrite) call.SetMessage("the transfer curve set file is empty");
        else if (status != 0)
            call.SetMessage("not a transfer curve set document" + (reason.empty() ? "" : " (" + reason + ")"));
        // On a failure the half-loaded set is dropped with its counted pointer, and outSet is not
        // written by the work.
        if (status != 0) return status;
        *outSet = zuNewHandle(std::make_unique<zuTransferCurveSet>(set), "zuLoadTransferCurveSet");
        return 0;
    });
}

zuStatus zuSaveTransferCurveSet(zuHandle* key, zuHandle* inCurveSet, const char* inPath) {
    zuCall call("zuSaveTransferCurveSet", key);
    call.Require(inCurveSet, inPath);
    if (!call.Failed() && ZuSetHandleBad<zuTransferCurveSet>(inCurveSet)) return zuFailInside(call, 13, kZuSetBad);
    zuTransferCurveSet* s = nullptr;
    call.Use(inCurveSet, s);
    return call.Run([&] {
        // A pipe, a device or a folder is refused before anything is opened,
        // as by every other save.
        if (!zuSavePathUsable(inPath)) {
            call.SetMessage("invalid file path");
            return ZU_ERR_INVALID_PATH;
        }
        std::string reason;
        const int32_t status = s->GetObject()->Save(qvPath(inPath), &reason);
        // A file that could not be written is told apart from a set whose content cannot be
        // stored. With status 0 no message is set.
        if (status == qvCurveSet::kCannotWrite)
            call.SetMessage("unable to write the transfer curve set file" + (reason.empty() ? "" : " (" + reason + ")"));
        else if (status != 0)
            call.SetMessage("the transfer curve set cannot be stored" + (reason.empty() ? "" : " (" + reason + ")"));
        return status;
    });
}

}  // extern "C"
