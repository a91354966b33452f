// The ASCF calls that take one ink's CxF data ("CxF_"): the update of a
// separation of a model and the model extended by the CxF ink. Each works on
// a private copy of the model taken under its lock, inside the lock of the
// CxF data (CxF data before model); the options are locked once the copy is
// taken, so that the model's lock is never held with theirs.
#include <memory>
#include <string>

#include "API/Source/zuApiAscf.h"
#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiFrame.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "ObjectClasses/zuCallbacks.h"
#include "ObjectClasses/zuCxF.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Utilities/qvException.h"

namespace {

const CXFFile& ZuAscfCxFFile(zuCxF* cxf) {
    if (cxf->GetObject().IsEmpty()) throw qvNullPointerException("The CxF data hold no file", QV_HERE);
    return *cxf->GetObject();
}

int32_t ZuAscfCxFRequired(const qvDictionary& options, const char* key) {
    int32_t value = 0;
    if (options.GetSInt32(key, value) != 0) throw zuApiException(ZU_ERR_INTERNAL, kZuAscfDictionaryError);
    return value;
}

// The frame both calls share: the CxF data locked for the whole call, the
// options once the model is copied, the work on a private copy; a handle
// only for the work's model.
template <class Work>
zuStatus ZuAscfCxFRun(const char* name, zuHandle* key, zuHandle* ascf, zuHandle* cxfData, zuHandle* options,
                      zuProgressCallback progressCallback, void* progressUserData, zuHandle** outAscf, Work&& work) {
    zuCxF* c = nullptr;
    zuDictionary* o = nullptr;
    zuAscf* a = nullptr;
    return zuCall(name, key, zuCall::kHandleFaultsUnstored)
        .Require(ascf, cxfData, outAscf)
        .Use(cxfData, c)
        .Use(options, o, zuUseOptional | zuUseNoLock)
        .Use(ascf, a, zuUseNoLock | zuUseRaise, "invalid inAscf")
        .Run([&] {
            const CXFFile& file = ZuAscfCxFFile(c);
            const qvCountedPointer<qvForwardModel> copy = ZuApiAscfCopy(a);
            if (copy.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "invalid inAscf");
            if (o == nullptr) return ZU_ERR_INVALID_HANDLE;
            zuScopedObjectLock optionsLock(o);
            zuProgressFunction progress(progressCallback, progressUserData);
            const qvCountedPointer<qvForwardModel> result = work(file, copy, o->Get(), progress);
            if (result.IsEmpty()) throw zuApiException(ZU_ERR_INTERNAL, "The CxF ink could not be fitted");
            *outAscf = zuNewHandle(std::make_unique<zuAscf>(result->Clone()), name);
            return 0;
        });
}

}  // namespace

extern "C" {

zuStatus zuCreateUpdatedAscfUsingCxF(zuHandle* key, zuHandle* ascf, zuHandle* cxfData, zuHandle* options,
                                     zuProgressCallback progressCallback, void* progressUserData,
                                     zuHandle** outAscf) {
    return ZuAscfCxFRun(
        "zuCreateUpdatedAscfUsingCxF", key, ascf, cxfData, options, progressCallback, progressUserData, outAscf,
        [](const CXFFile& file, const qvCountedPointer<qvForwardModel>& copy, const qvDictionary& o,
           zuProgressFunction& progress) {
            int32_t separation = ZuAscfCxFRequired(o, "SepNum");
            const bool spotBase = ZuAscfCxFRequired(o, "UpdateModelWithSpotBase") == 1;
            if (separation < 0 || static_cast<uint32_t>(separation) >= copy->GetNumChannels()) {
                throw zuApiException(ZU_ERR_ARGUMENT, "invalid SepNum (" + zuIntToString(separation) + ")");
            }
            qvAscfModelBuilder builder;
            return builder.CreateUpdatedModelFromCxF(copy, file, separation, spotBase, &progress);
        });
}

zuStatus zuCreateAscfByAddingCxFChannel(zuHandle* key, zuHandle* ascf, zuHandle* cxfData, zuHandle* options,
                                        zuProgressCallback progressCallback, void* progressUserData,
                                        zuHandle** outAscf) {
    return ZuAscfCxFRun(
        "zuCreateAscfByAddingCxFChannel", key, ascf, cxfData, options, progressCallback, progressUserData, outAscf,
        [](const CXFFile& file, const qvCountedPointer<qvForwardModel>& copy, const qvDictionary& o,
           zuProgressFunction& progress) {
            const bool spotBase = ZuAscfCxFRequired(o, "UpdateModelWithSpotBase") == 1;
            qvAscfModelBuilder builder;
            return builder.AddCxFChannel(copy, file, spotBase, &progress);
        });
}

}  // extern "C"
