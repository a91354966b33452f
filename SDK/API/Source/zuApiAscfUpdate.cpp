// An ASCF model brought up to date from a newly measured chart of its
// printing condition: every separation, one separation or the paper base
// alone, as the option dictionary selects. The model behind the input handle,
// the chart and the options stay as they are.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiAscf.h"
#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiFrame.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "ObjectClasses/zuCallbacks.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// The update the options ask for.
struct ZuAscfUpdateRequest {
    enum Mode { kAllSeparations, kPaperBase, kSeparation };
    Mode mode = kAllSeparations;
    // Entry k + 1 enables separation k; empty enables every separation.
    std::vector<bool> flags;
    int32_t separation = 0;
    std::string name;
    bool spotBase = false;
};

// Reads the options in the order that picks the mode; an item of another
// type counts as absent. A separation outside the model's `separations`, or
// a flag list longer than one entry ahead of every separation, is refused
// (13, naming the option) before anything is fitted.
ZuAscfUpdateRequest ZuAscfUpdateReadOptions(const qvDictionary& options, uint32_t separations) {
    ZuAscfUpdateRequest request;
    int32_t value = 0;
    request.spotBase = options.GetSInt32("UpdateModelWithSpotBase", value) == 0 && value == 1;
    const std::vector<int32_t>* list = nullptr;
    if (options.GetSInt32List("EnabledColorantsForUpdate", list) == 0 && list != nullptr) {
        if (list->size() > size_t{separations} + 1) {
            throw zuApiException(ZU_ERR_ARGUMENT, "invalid EnabledColorantsForUpdate");
        }
        for (int32_t entry : *list) request.flags.push_back(entry == 1);
        return request;
    }
    const bool haveSeparation = options.GetSInt32("SepNum", request.separation) == 0;
    int32_t paperBaseOnly = 0;
    const bool havePaperBaseOnly = options.GetSInt32("UpdatePaperBaseOnly", paperBaseOnly) == 0;
    if (!haveSeparation && !havePaperBaseOnly) return request;
    if (havePaperBaseOnly && paperBaseOnly == 1) {
        if (options.GetString("PaperBaseName", request.name) != 0) {
            throw zuApiException(ZU_ERR_INTERNAL, kZuAscfDictionaryError);
        }
        request.mode = ZuAscfUpdateRequest::kPaperBase;
    } else {
        if (options.GetString("ColorantName", request.name) != 0 || !haveSeparation) {
            throw zuApiException(ZU_ERR_INTERNAL, kZuAscfDictionaryError);
        }
        request.mode = ZuAscfUpdateRequest::kSeparation;
    }
    if (request.separation < 0 || static_cast<uint32_t>(request.separation) >= separations) {
        throw zuApiException(ZU_ERR_ARGUMENT, "invalid SepNum");
    }
    return request;
}

}  // namespace

extern "C" {

zuStatus zuCreateUpdatedAscf(zuHandle* key, zuHandle* inAscf, zuHandle* inChart, zuHandle* options,
                             zuProgressCallback progressCallback, void* progressUserData, zuHandle** outAscf) {
    zuCall call("zuCreatUpdatedAscf", key, zuCall::kHandleFaultsUnstored);
    zuChartData* chart = nullptr;
    zuDictionary* dictionary = nullptr;
    zuAscf* ascf = nullptr;
    // The chart and the options are locked only once the model is copied,
    // so that the ASCF object's lock is never held with theirs.
    call.Require(inAscf, inChart, outAscf)
        .Use(inChart, chart, zuUseNoLock)
        .Use(options, dictionary, zuUseNoLock | zuUseOptional)
        .Use(inAscf, ascf, zuUseNoLock | zuUseRaise, "invalid inAscf");
    return call.Run([&] {
        const qvCountedPointer<qvForwardModel> copy = ZuApiAscfCopy(ascf);
        if (copy.IsEmpty()) throw qvArgumentNullException("invalid inAscf", QV_HERE);
        if (dictionary == nullptr) return ZU_ERR_INVALID_HANDLE;
        zuScopedObjectLock chartLock(chart);
        zuScopedObjectLock dictionaryLock(dictionary);
        const ZuAscfUpdateRequest request = ZuAscfUpdateReadOptions(dictionary->Get(), copy->GetNumChannels());
        const qvCountedPointer<qvChartData> measured = chart->GetObject();
        if (measured.IsEmpty()) throw qvNullPointerException("No chart", QV_HERE);
        zuProgressFunction progress(progressCallback, progressUserData);
        qvAscfModelBuilder builder;
        const qvCountedPointer<qvForwardModel> updated =
            request.mode == ZuAscfUpdateRequest::kAllSeparations
                ? builder.UpdateModelFromChart(copy, *measured, request.flags, request.spotBase, &progress)
                : builder.UpdateSeparation(copy, *measured, request.separation, request.spotBase,
                                           request.mode == ZuAscfUpdateRequest::kPaperBase, request.name,
                                           &progress);
        // The builder's model is its own copy and goes with the builder: the
        // handle takes it over.
        *outAscf = zuNewHandle(std::make_unique<zuAscf>(updated), "zuCreatUpdatedAscf");
        return 0;
    });
}

}  // extern "C"
