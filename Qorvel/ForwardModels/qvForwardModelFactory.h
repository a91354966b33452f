// Creation of forward models. A model class that can be restored from its
// dictionary registers its constructor under its four-character id.
#pragma once

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "ForwardModels/qvForwardModel.h"

class qvDictionary;
class qvDeviceCoordTransformation;
class qvICCProfile;
class qvChartBasedModelBuilder;
class qvChartData;
class qvProgressFunction;

class qvForwardModelFactory {
public:
    // Makes a new model from the whole dictionary its class saved.
    typedef qvForwardModel* (*DictionaryConstructor)(const qvDictionary& dictionary);

    // The model whose class the dictionary's "id" (uint32) names; an id of no
    // restorable model class (a missing one included) raises
    // qvFileFormatException, the id of a class not part of this build
    // qvNotImplementedException naming the class.
    static qvCountedPointer<qvForwardModel> CreateFromDictionary(const qvDictionary& dictionary);

    // Adds or replaces the constructor of one id; a null constructor removes it.
    static void RegisterDictionaryConstructor(uint32_t id, DictionaryConstructor constructor);

    // Makes a model of a profile for a rendering intent.
    typedef qvForwardModel* (*ProfileConstructor)(const qvICCProfile& profile, uint32_t intent);

    // The model of an ICC device profile ('mntr', 'prtr', 'scnr', 'spac' of
    // 1 to 7 channels): the lookup-table model when the profile has 'imn1',
    // 'A2B1' or 'A2B0', else the matrix/TRC model for 'rTRC', else the grey
    // model for 'kTRC', each for intent 3. Never empty: failures raise.
    static qvCountedPointer<qvForwardModel> CreateFromProfile(const qvICCProfile& profile);
    // Adds or replaces the profile constructor of a model class id ('fmab',
    // 'fmmx', 'fmgt'); a null constructor removes it.
    static void RegisterProfileConstructor(uint32_t id, ProfileConstructor constructor);

    // Makes a model of the kept channels of a model of one exact class.
    typedef qvForwardModel* (*SubChannelConstructor)(const qvForwardModel& model,
                                                     const std::vector<bool>& keep);
    // Wraps a model behind a device-coordinate transformation.
    typedef qvForwardModel* (*TransformedConstructor)(
        const qvCountedPointer<qvDeviceCoordTransformation>& transformation,
        const qvCountedPointer<qvForwardModel>& model);

    // The model of the channels whose flag is set (at least two, one flag per
    // channel): the class's own sub-channel constructor for the classes that
    // registered one (exact type), otherwise the source's Clone behind a
    // sub-space transformation that holds the dropped channels at 0.
    static qvCountedPointer<qvForwardModel> CreateSubChannelModel(const qvForwardModel& model,
                                                                  const std::vector<bool>& keep);
    static void RegisterSubChannelConstructor(const std::type_info& type,
                                              SubChannelConstructor constructor);
    // The wrapper classes of the sub-channel road: spectral for copies that
    // are spectral models, plain otherwise.
    static void RegisterTransformedConstructor(bool spectral, TransformedConstructor constructor);

    // The chart-based builders the chart factory chooses from.
    enum ChartBuilderKind : uint32_t {
        kMonochromeBuilder,
        kDuotoneBuilder,
        kPolynomialBuilder,
        kCellularBuilder,
        kECGBuilder,
        kDVNManifoldBuilder,
    };
    // Makes a builder for a chart of the given channel count (set up as the
    // chart factory wants it).
    typedef qvChartBasedModelBuilder* (*BuilderConstructor)(uint32_t channels);

    // The model of a measured chart of 1 to 7 channels, by the builder its
    // channel count and the builders' chart tests choose. Options:
    // "XDiscontinuities", "YDiscontinuities", "MonochromaticModelChannel",
    // "DVNManifoldModel", "DiscontinuityAutoDetect". A builder kind whose
    // class is not part of this build raises qvNotImplementedException.
    static qvCountedPointer<qvForwardModel> CreateFromChart(const qvChartData& chart,
                                                            qvProgressFunction& progress,
                                                            const qvDictionary& options);
    static qvCountedPointer<qvForwardModel> CreateFromChart(const qvChartData& chart,
                                                            qvProgressFunction& progress);
    // Adds or replaces the builder of a kind; null removes it.
    static void RegisterChartBuilder(ChartBuilderKind kind, BuilderConstructor constructor);
};

// In a model class's unit: registers Class's sub-channel constructor
// Class(const Class&, const std::vector<bool>&) for its exact type.
#define QV_REGISTER_SUBCHANNEL_MODEL(Class)                                               \
    static const bool qvSubChannelRegistered_##Class = [] {                                \
        qvForwardModelFactory::RegisterSubChannelConstructor(                              \
            typeid(Class),                                                                 \
            [](const qvForwardModel& m, const std::vector<bool>& keep) -> qvForwardModel* { \
                return new Class(dynamic_cast<const Class&>(m), keep);                     \
            });                                                                            \
        return true;                                                                       \
    }()

// In a model class's unit: registers Class's dictionary constructor under
// Class::kClassCode when the library loads.
#define QV_REGISTER_FORWARD_MODEL(Class)                                                  \
    static const bool qvForwardModelRegistered_##Class = [] {                              \
        qvForwardModelFactory::RegisterDictionaryConstructor(                              \
            Class::kClassCode,                                                             \
            [](const qvDictionary& d) -> qvForwardModel* { return new Class(d); });        \
        return true;                                                                       \
    }()
