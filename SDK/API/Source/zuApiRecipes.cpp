// Spot-colour recipe generators behind "RcpG" handles: creation, option
// updates, recipe queries and the sub-gamut preview.
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "ObjectClasses/zuRecipeGen.h"

namespace {

// The caller's model, copied under its lock.
qvCountedPointer<qvForwardModel> ZuRecipeModelCopy(zuForwardModel* model) {
    // The lock lasts until Clone has returned, so a call that changes the model under the same
    // lock cannot do so halfway through the copy.
    zuScopedObjectLock lock(model);
    return model->GetObject()->Clone();
}

// Copies of the ink-space curves, one per channel of the model; every curve
// stays locked until the last one is copied.
std::vector<qvCountedPointer<qvCurve>> ZuRecipeCurves(const zuHandleList& list, uint32_t channels) {
    // The count is compared before the data pointer: three curves for a four-channel model get the
    // mismatch message even when data is null as well. Past this test the loop below handles
    // exactly one curve per model channel.
    if (list.channels != channels)
        throw zuApiException(ZU_ERR_ARGUMENT, "mismatch of number of curves to forward model channels");
    if (list.data == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "invalid data pointer in curves object");
    std::vector<qvCountedPointer<qvCurve>> copies;
    zuLockList locks;
    for (uint32_t i = 0; i < list.channels; ++i) {
        // The object is fetched only after the handle test has returned 0. A handle that passes
        // but has no object behind it gets ZU_ERR_INVALID_HANDLE, so the one throw below covers
        // both faults and carries the status of the one that occurred.
        int32_t status = zuCheckHandle(zuCurve::kHandleType, list.data[i]);
        zuCurve* curve = status == 0 ? zuHandleObject<zuCurve>(list.data[i]) : nullptr;
        if (status == 0 && curve == nullptr) status = ZU_ERR_INVALID_HANDLE;
        if (status != 0) throw zuApiException(status, "invalid curve");
        // When the last curve is locked the earlier ones still are, so the copies show the curves
        // as they stood together at that moment. Unlocking inside the loop would let an early
        // curve change before a later one is copied.
        locks.Lock(curve);
        copies.push_back(curve->GetObject()->Clone());
    }
    locks.UnlockAll();
    return copies;
}

// Rows of a double list as device coordinates of its channel count.
std::vector<qvDeviceCoord> ZuRecipeRows(const zuDoubleList& list) {
    // The data pointer is not tested here. zuGetRecipesWithFixed passes a list in only after
    // zuCheckDoubleList has seen it.
    std::vector<qvDeviceCoord> rows;
    rows.reserve(list.points);
    for (uint32_t p = 0; p < list.points; ++p) {
        qvDeviceCoord row(list.channels);
        // Rows lie end to end: with 4 channels, row 2 starts at value 8. The cast comes before the
        // multiplication so that the product is formed in size_t and not in 32 bits.
        const double* source = list.data + static_cast<size_t>(p) * list.channels;
        for (uint32_t c = 0; c < list.channels; ++c) row[c] = source[c];
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

extern "C" {

// Resolves both handles without locking them, then takes the locks itself in short steps: the
// curves are copied and released first, then the dictionary is held while the model is cloned and
// the builder prepared. A null inkSpaceCurves is allowed and gives the builder an empty curve
// list.
zuStatus zuCreateInkSpaceRecipeGenerator(zuHandle* key, zuHandle* forwardModel, zuHandle* options,
                                         const zuHandleList* inkSpaceCurves, zuHandle** outRecipeGenerator) {
    zuForwardModel* m = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuCreateInkSpaceRecipeGenerator", key)
        .Require(forwardModel, outRecipeGenerator)
        .Use(forwardModel, m, zuUseNoLock | zuUseIgnoreFault)
        .Use(options, d, zuUseNoLock | zuUseIgnoreFault)
        .Run([&] {
            // Every fault of the model or options handle reads as a missing argument.
            if (m == nullptr || d == nullptr) return ZU_ERR_ARGUMENT;
            std::vector<qvCountedPointer<qvCurve>> curves;
            if (inkSpaceCurves != nullptr) curves = ZuRecipeCurves(*inkSpaceCurves, m->GetObject()->GetNumChannels());
            // The counted pointer owns the builder from the start, so an exception from any step
            // below releases it.
            qvCountedPointer<qvRecipeBuilder> builder(new qvRecipeBuilder());
            {
                // The dictionary goes to the builder as a pointer, not as a clone like the model.
                // Its lock therefore spans Initialize, and a call that changes the options under
                // that lock has to wait until the builder is prepared.
                zuScopedObjectLock lock(d);
                const qvCountedPointer<qvForwardModel> copy = ZuRecipeModelCopy(m);
                builder->SetDictionary(d->GetPointer());
                builder->SetForwardModel(copy);
                builder->SetInkSpaceCurves(curves);
                // Comes last because it takes no arguments: dictionary, model and curves must
                // already be set.
                builder->Initialize();
            }
            // Published only once prepared: a failure leaves the caller's variable alone.
            *outRecipeGenerator = zuNewHandle(std::make_unique<zuRecipeGen>(builder), "zuCreateRecipeGenerator");
            return 0;
        });
}

// Tests its two required arguments itself so that their failure is reported under this call's
// name. A null options handle is left to the inner call, which answers ZU_ERR_ARGUMENT.
zuStatus zuCreateRecipeGenerator(zuHandle* key, zuHandle* forwardModel, zuHandle* options,
                                 zuHandle** outRecipeGenerator) {
    if (forwardModel == nullptr || outRecipeGenerator == nullptr)
        return zuCall("zuCreateRecipeGenerator", key).Require(forwardModel, outRecipeGenerator).Finish();
    const int32_t status = zuCreateInkSpaceRecipeGenerator(key, forwardModel, options, nullptr, outRecipeGenerator);
    // The inner call's status and message stay in the key.
    return zuCall("zuCreateRecipeGenerator", key, zuCall::kNoStore).Run([&] { return status; });
}

// Rebuilds an existing generator in place from new options, so the handle the caller holds stays
// the same. The options handle is not in Require, yet a null one is refused in the body.
zuStatus zuUpdateRecipeGenerator(zuHandle* key, zuHandle* options, zuHandle* recipeGenerator) {
    zuDictionary* d = nullptr;
    zuRecipeGen* g = nullptr;
    return zuCall("zuUpdateRecipeGenerator", key)
        .Require(recipeGenerator)
        .Use(options, d, zuUseNoLock | zuUseIgnoreFault)
        .Use(recipeGenerator, g, zuUseNoLock | zuUseIgnoreFault)
        .Run([&] {
            if (d == nullptr || g == nullptr) return ZU_ERR_ARGUMENT;
            // The generator is locked before the dictionary, and both locks last until
            // ReInitialize returns. A recipe query on the same generator, which locks it through
            // Use, cannot run in the middle of the rebuild.
            zuScopedObjectLock generatorLock(g);
            zuScopedObjectLock dictionaryLock(d);
            g->GetObject()->ReInitialize(d->GetPointer());
            return 0;
        });
}

// Checks shapes, then data, then finiteness, and searches on copies of the caller's lists. The
// rows of ioRecipeList are input to the search and are overwritten with the recipes once it has
// succeeded.
zuStatus zuGetRecipesWithFixed(zuHandle* key, zuHandle* recipeGenerator, const zuDoubleList* inLabList,
                               zuDoubleList* ioRecipeList, const zuDoubleList* inFixedChannelMask,
                               const zuDoubleList* inFixedValues, zuDoubleList* outPredictedLabList) {
    zuRecipeGen* g = nullptr;
    return zuCall("zuGetRecipesWithFixed", key)
        .Require(recipeGenerator, inLabList, ioRecipeList)
        .Use(recipeGenerator, g)
        .Run([&] {
            const uint32_t n = inLabList->points;
            const uint32_t w = ioRecipeList->channels;
            // A null list passes, since mask, values and predicted Lab may be left out. A channels
            // argument of 0 means that only the number of points is compared.
            const auto wrongShape = [&](const zuDoubleList* list, uint32_t channels) {
                return list != nullptr && (list->points != n || (channels != 0 && list->channels != channels));
            };
            if (inLabList->channels != 3 || ioRecipeList->points != n || wrongShape(inFixedChannelMask, w) ||
                wrongShape(inFixedValues, w) || wrongShape(outPredictedLabList, 0) ||
                (outPredictedLabList != nullptr && outPredictedLabList->channels < 3))
                return ZU_ERR_ARGUMENT;
            // Lists of the right shape must carry their values.
            zuCheckDoubleList("inLabList", *inLabList, 3, n);
            zuCheckDoubleList("ioRecipeList", *ioRecipeList, w, n);
            if (inFixedChannelMask != nullptr) zuCheckDoubleList("inFixedChannelMask", *inFixedChannelMask, w, n);
            if (inFixedValues != nullptr) zuCheckDoubleList("inFixedValues", *inFixedValues, w, n);
            if (outPredictedLabList != nullptr)
                zuCheckDoubleList("outPredictedLabList", *outPredictedLabList, outPredictedLabList->channels, n);
            zuCheckFiniteList("inLabList", *inLabList);
            // The recipe list is tested as well because its incoming values are handed to the
            // search.
            zuCheckFiniteList("ioRecipeList", *ioRecipeList);
            if (inFixedChannelMask != nullptr) zuCheckFiniteList("inFixedChannelMask", *inFixedChannelMask);
            if (inFixedValues != nullptr) zuCheckFiniteList("inFixedValues", *inFixedValues);
            // Fixed mode needs mask and values together. With one of them alone the search gets
            // empty flags and values, though the list that was given has still been checked.
            const bool fixed = inFixedChannelMask != nullptr && inFixedValues != nullptr;
            // A row narrower than the generator's model would lose the recipe's
            // last inks, and the row would no longer give the predicted colour.
            // (Fixed mode refuses any other width in the builder, with its own message.)
            const qvCountedPointer<qvForwardModel>& model = g->GetObject()->m_cpFwdModel;
            // With a 6-channel model, rows of 4 are refused here. Rows of 8 pass, and the
            // write-back below fills their first 6 channels if the recipe has 6.
            if (!fixed && !model.IsEmpty() && w < model->GetNumChannels())
                throw zuApiException(ZU_ERR_ARGUMENT, "ioRecipeList has " + std::to_string(w) +
                                                          " channels, fewer than the " +
                                                          std::to_string(model->GetNumChannels()) +
                                                          " of the generator's forward model");

            std::vector<qvLabTriple> targets(n);
            for (uint32_t p = 0; p < n; ++p) {
                const double* lab = inLabList->data + static_cast<size_t>(p) * 3;
                targets[p] = qvLabTriple{lab[0], lab[1], lab[2]};
            }
            // The search works on these copies, so an exception from it leaves the caller's rows
            // as they came in.
            std::vector<qvDeviceCoord> recipes = ZuRecipeRows(*ioRecipeList);
            const std::vector<qvDeviceCoord> flags = fixed ? ZuRecipeRows(*inFixedChannelMask) : std::vector<qvDeviceCoord>();
            const std::vector<qvDeviceCoord> values = fixed ? ZuRecipeRows(*inFixedValues) : std::vector<qvDeviceCoord>();
            std::vector<qvLabTriple> labs;
            g->GetObject()->GetRecipes(targets, recipes, labs, flags, values);
            // The loop below indexes both vectors up to n, so their sizes must be proved first.
            // labs went in empty and has to come back with one entry per target.
            if (recipes.size() != n || labs.size() != n)
                throw zuApiException(ZU_ERR_INTERNAL, "recipe search returned another number of recipes");

            for (uint32_t p = 0; p < n; ++p) {
                if (outPredictedLabList != nullptr) {
                    // The step is the list's own width: with 5 channels, row 2 starts at value 10,
                    // and channels 3 and 4 of the row are left untouched.
                    double* row = outPredictedLabList->data + static_cast<size_t>(p) * outPredictedLabList->channels;
                    row[0] = labs[p].L;
                    row[1] = labs[p].a;
                    row[2] = labs[p].b;
                }
                double* row = ioRecipeList->data + static_cast<size_t>(p) * w;
                // Where the caller's row is wider than the recipe, the extra channels keep the
                // values they came in with.
                const uint32_t count = std::min<uint32_t>(w, recipes[p].GetNumChannels());
                for (uint32_t c = 0; c < count; ++c) row[c] = recipes[p][c];
            }
            return 0;
        });
}

// Passing null for mask and values turns fixed mode off, so the width test against the generator's
// model applies to this call.
zuStatus zuGetRecipes(zuHandle* key, zuHandle* recipeGenerator, const zuDoubleList* inLabList,
                      zuDoubleList* ioRecipeList, zuDoubleList* outPredictedLabList) {
    if (recipeGenerator == nullptr || inLabList == nullptr || ioRecipeList == nullptr)
        return zuCall("zuGetRecipes", key).Require(recipeGenerator, inLabList, ioRecipeList).Finish();
    const int32_t status = zuGetRecipesWithFixed(key, recipeGenerator, inLabList, ioRecipeList, nullptr, nullptr,
                                                 outPredictedLabList);
    // The inner call's status and message stay in the key.
    return zuCall("zuGetRecipes", key, zuCall::kNoStore).Run([&] { return status; });
}

// Describes the sub-gamuts without creating a generator: the builder is local and is not
// initialized, and the caller receives a new string list.
zuStatus zuGetSubGamutPreviewList(zuHandle* key, zuHandle* forwardModel, zuHandle* options,
                                  zuHandle** outStringList) {
    zuForwardModel* m = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuGetSubGamutPreviewList", key)
        .Require(forwardModel, outStringList)
        .Use(forwardModel, m, zuUseNoLock | zuUseIgnoreFault)
        .Use(options, d, zuUseNoLock | zuUseIgnoreFault | zuUseOptional)
        .Run([&] {
            // Null options are allowed, but a handle that was given and could not be resolved is
            // not. Comparing options with d tells the two cases apart.
            if (m == nullptr || (options != nullptr && d == nullptr)) return ZU_ERR_ARGUMENT;
            qvRecipeBuilder builder;
            zuScopedObjectLock lock(d);
            const qvCountedPointer<qvDictionary> dictionary = d != nullptr ? d->GetPointer() : qvCountedPointer<qvDictionary>();
            builder.SetDictionary(dictionary);
            builder.SetForwardModel(ZuRecipeModelCopy(m));
            std::vector<std::string> descriptions;
            builder.GetSubGamutPreviewList(dictionary, descriptions);
            *outStringList = zuNewHandle(std::make_unique<zuStringList>(descriptions), "zuGetSubGamutPreviewList");
            return 0;
        });
}

}  // extern "C"
