// Forward models made from scratch: fitted to a measured chart (the display
// model builder for an emissive RGB chart, else the forward-model factory's
// builder choice), and the analytic test model of chosen colorants.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvTestModel.h"
#include "ModelBuilders/qvModelBuilderChartTests.h"
#include "ModelBuilders/qvSLModelBuilder.h"
#include "ObjectClasses/zuCallbacks.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// A signed option of the caller's dictionary, copied into the settings when
// it lies in [lowest, highest]; an item of another type is ignored.
void ZuModelFromChartCopyInt(const qvDictionary& options, qvDictionary& settings, const char* key,
                             int32_t lowest, int32_t highest, const std::string& opening) {
    // A missing key leaves the settings without an entry, so the model builder sees no difference
    // between an option that was not given and one of the wrong type.
    int32_t value = 0;
    if (options.GetSInt32(key, value) != 0) return;
    if (value < lowest || value > highest) {
        // An empty opening selects the fixed text without the value. Otherwise the value is put in
        // and the bracket closed: "invalid model type setting (" with 3 gives "invalid model type
        // setting (3)". Callers must therefore end their opening with the open bracket.
        throw zuApiException(ZU_ERR_ARGUMENT, opening.empty() ? std::string("Monochromatic model channel parameter out of range")
                                                              : opening + zuIntToString(value) + ")");
    }
    settings.AddSInt32(key, value);
}

// Copies an optional list of reals that must hold exactly one entry per chart channel. A missing
// key or an item of another type is passed over, but a list of the wrong length is refused: a
// four-channel chart takes four entries, and three, five or none raise the mismatch error.
void ZuModelFromChartCopyList(const qvDictionary& options, qvDictionary& settings, const char* key,
                              uint32_t channels) {
    const std::vector<double>* list = nullptr;
    if (options.GetDoubleList(key, list) != 0 || list == nullptr) return;
    if (list->size() != channels) {
        throw zuApiException(ZU_ERR_ARGUMENT,
                             "Mismatch of number of discontinuities and number of channels in chart");
    }
    settings.AddDoubleList(key, *list, false);
}

}  // namespace

extern "C" {

zuStatus zuCreateForwardModelFromChart(zuHandle* key, zuHandle* chart, zuHandle* options,
                                       zuProgressCallback progressCallback, void* userData,
                                       zuHandle** outModel) {
    zuChartData* c = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuCreateForwardModelFromChart", key)
        .Require(chart, outModel)
        .Use(chart, c)
        .Use(options, d, zuUseOptional)
        .Run([&] {
            zuProgressFunction progress(progressCallback, userData);
            const qvChartData& data = *c->GetObject();
            const uint32_t channels = data.GetDeviceSpace().GetNumChannels();
            // Starts empty and receives just the keys named below, so other items in the caller's
            // dictionary do not reach the builder. Without an options handle the factory gets it
            // empty.
            qvDictionary settings;
            // The options are checked before the kind of model is chosen, so a value out of range
            // is refused even for an emissive RGB chart, whose builder does not use them.
            if (d != nullptr) {
                const qvDictionary& o = d->Get();
                ZuModelFromChartCopyList(o, settings, "XDiscontinuities", channels);
                ZuModelFromChartCopyList(o, settings, "YDiscontinuities", channels);
                ZuModelFromChartCopyInt(o, settings, "DiscontinuityAutoDetect", 0, 1,
                                        "invalid discontinuity auto-detect setting (");
                // -1 is the lowest value accepted and there is no upper limit at this point; the
                // channel count of the chart is not compared here. The empty opening gives the
                // fixed message.
                ZuModelFromChartCopyInt(o, settings, "MonochromaticModelChannel", -1, INT32_MAX, "");
                // Lowest and highest are both 0, so 0 is the one value that passes and 1 is
                // already refused.
                ZuModelFromChartCopyInt(o, settings, "Model", 0, 0, "invalid model type setting (");
                ZuModelFromChartCopyInt(o, settings, "DVNManifoldModel", 0, 1, "invalid model type setting (");
            }
            qvCountedPointer<qvForwardModel> model;
            // Both conditions must hold: an RGB chart that is not emissive goes to the factory
            // with the settings and the caller's progress callback.
            if (data.GetDeviceSpace().GetICCDeviceSpace() == 0x52474220u /* 'RGB ' */ && data.IsEmissive()) {
                // The display model: no option reaches it and it reports no progress.
                qvCheckChartForModel(data);
                qvSLModelBuilder builder;
                qvProgressFunction silent(0.0, 100.0);
                model = builder.BuildForwardModel(data, silent);
                // The builder can hand back an empty pointer instead of raising, so this is turned
                // into an error before a handle is made around it.
                if (model.IsEmpty())
                    throw zuApiException(ZU_ERR_ARGUMENT, "Could not create an emissive model from the chart data\n");
            } else {
                try {
                    model = qvForwardModelFactory::CreateFromChart(data, progress, settings);
                } catch (const qvCancelledException&) {
                    // Replaces the text of the cancellation with a fixed one while keeping its
                    // type. Other exceptions from the factory pass through unchanged.
                    throw qvCancelledException("operation cancelled", QV_HERE);
                }
                if (model.IsEmpty()) throw zuApiException(ZU_ERR_ARGUMENT, "Unable to build forward model");
            }
            auto object = std::make_unique<zuForwardModel>(model);
            // The chart is attached while the object is still held here; the next statement moves
            // it into the handle and leaves this pointer empty.
            object->SetSourceChart(chart);
            *outModel = zuNewHandle(std::move(object), "zuCreateForwardModelFromChart");
            return 0;
        });
}

// Builds the test model from a list of colorant codes. The codes index the two tables below, and
// the order of the list becomes the order of the model's colorants.
zuStatus zuCreateTestForwardModel(zuHandle* key, const zuUInt32List* codes, zuHandle** outModel) {
    return zuCall("zuCreateTestForwardModel", key).Require(codes, outModel).Run([&] {
        // The position is the public code, 0 for cyan up to 9 for purple. The quadrant table below
        // runs in parallel, so an added or moved colorant has to change in both, along with the
        // limit of 10 in the loop.
        static const qvColorant kColorants[10] = {
            qvColorantCyan,  qvColorantMagenta, qvColorantYellow, qvColorantBlack,  qvColorantRed,
            qvColorantGreen, qvColorantBlue,    qvColorantOrange, qvColorantViolet, qvColorantPurple};
        // Red quadrant: Red, Orange; blue quadrant: Blue, Violet, Purple.
        static const int kQuadrant[10] = {0, 0, 0, 0, 1, 0, 2, 1, 2, 2};
        const uint32_t* values = codes->data;
        // A null pointer is accepted with a count of 0, which leads to a model with an empty
        // colorant list.
        if (codes->channels != 0 && values == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "");
        std::vector<qvColorant> colorants;
        int red = 0, blue = 0;
        for (uint32_t i = 0; i < codes->channels; ++i) {
            const uint32_t code = values[i];
            // An unknown code is skipped without an error, so the model can have fewer channels
            // than the list has entries: codes 0, 1, 12 give cyan and magenta.
            if (code >= 10) continue;
            colorants.push_back(kColorants[code]);
            // The comparison adds 0 or 1. Codes 4 and 7 (red and orange) bring the red count to 2
            // and are refused; codes 4 and 6 (red and blue) give one each and pass. Repeats count
            // too, so code 4 given twice is refused, while a repeated cyan is not.
            red += kQuadrant[code] == 1;
            blue += kQuadrant[code] == 2;
        }
        if (red > 1 || blue > 1) {
            throw zuApiException(ZU_ERR_ARGUMENT,
                                 "Number of channels in the red or blue quadrants is more than the allowed of 1.");
        }
        const qvCountedPointer<qvForwardModel> model(new qvTestModel(colorants));
        *outModel = zuNewHandle(std::make_unique<zuForwardModel>(model), "zuCreateTestForwardModel");
        return 0;
    });
}

}  // extern "C"
