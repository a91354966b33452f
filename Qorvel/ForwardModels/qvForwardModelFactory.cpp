/*
 * Creates forward models from four kinds of source: a saved dictionary, an ICC profile, a larger
 * model cut to some of its channels, and a measured chart. Concrete classes are not named in calls
 * here; they register function pointers in one mutex-guarded table, and each creation looks up its
 * pointer under the lock and calls it after the lock is released. A class must therefore be
 * registered before it is asked for, and a recognised one that is not is refused by name with
 * qvNotImplementedException. Chart building has the longest path: it settles the options, picks a
 * builder from the channel count and chart tests, and then runs it.
 */
#include "ForwardModels/qvForwardModelFactory.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <exception>

#include "ChartData/qvChartData.h"
#include "ChartData/qvExtractSubChart.h"
#include "CoordinateTransforms/qvSubCoordTransformation.h"
#include "ModelBuilders/qvChartBasedModelBuilder.h"
#include "ModelBuilders/qvModelBuilderChartTests.h"
#include "System/qvProgressFunction.h"
#include "ForwardModels/qvSpectralForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// The registry shared by all factory calls; every access holds mutex. The maps lack an entry, and
// the two transformed pointers are null, until something registers.
struct qvForwardModelFactoryTable {
    std::mutex mutex;
    std::map<uint32_t, qvForwardModelFactory::DictionaryConstructor> constructors;
    std::map<uint32_t, qvForwardModelFactory::ProfileConstructor> profileConstructors;
    std::map<std::type_index, qvForwardModelFactory::SubChannelConstructor> subChannel;
    qvForwardModelFactory::TransformedConstructor transformed = nullptr;
    qvForwardModelFactory::TransformedConstructor transformedSpectral = nullptr;
    std::map<uint32_t, qvForwardModelFactory::BuilderConstructor> builders;
};

qvForwardModelFactoryTable& qvForwardModelFactoryInstance();

// Used only for the message about a builder that is not registered. The default branch stands for
// the remaining kind, the DVN manifold builder.
const char* qvForwardModelFactoryBuilderName(uint32_t kind) {
    switch (kind) {
        case qvForwardModelFactory::kMonochromeBuilder: return "qvMonochromaticModelBuilder";
        case qvForwardModelFactory::kDuotoneBuilder: return "qvDuotoneModelBuilder";
        case qvForwardModelFactory::kPolynomialBuilder: return "qvPolynomialModelBuilder";
        case qvForwardModelFactory::kCellularBuilder: return "qvCellularModelBuilder";
        case qvForwardModelFactory::kECGBuilder: return "qvECGChartModelBuilder";
        default: return "qvDVNManifoldModelBuilder";
    }
}

// Makes a builder of the given kind for a number of channels, or throws when none is registered.
// The caller owns the result.
std::unique_ptr<qvChartBasedModelBuilder> qvForwardModelFactoryBuilder(uint32_t kind,
                                                                      uint32_t channels) {
    qvForwardModelFactory::BuilderConstructor constructor = nullptr;
    {
        // The pointer is copied out and the lock dropped before the call, because std::mutex is
        // not recursive: a constructor that itself used the factory would otherwise deadlock.
        qvForwardModelFactoryTable& table = qvForwardModelFactoryInstance();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.builders.find(kind);
        if (found != table.builders.end()) constructor = found->second;
    }
    if (constructor == nullptr) {
        throw qvNotImplementedException(
            std::string(qvForwardModelFactoryBuilderName(kind)) + " is not available", QV_HERE);
    }
    return std::unique_ptr<qvChartBasedModelBuilder>(constructor(channels));
}

// Whether the chart passes the chart test of a builder kind: the registered
// builder's own test, or, while the builder is not part of this build, the
// engine's test for that builder, which then raises qvNotImplementedException
// naming the builder when the chart passes it.
bool qvForwardModelFactoryPasses(uint32_t kind, uint32_t channels, const qvChartData& chart,
                                 std::unique_ptr<qvChartBasedModelBuilder>& builder) {
    // Only the presence of the builder is noted under the lock. The block has to end before
    // qvForwardModelFactoryBuilder is called, since that function locks the same mutex.
    bool registered = false;
    {
        qvForwardModelFactoryTable& table = qvForwardModelFactoryInstance();
        std::lock_guard<std::mutex> lock(table.mutex);
        registered = table.builders.count(kind) != 0;
    }
    if (registered) {
        // The builder is handed back even when the test fails; the caller keeps it only on
        // success.
        builder = qvForwardModelFactoryBuilder(kind, channels);
        return builder->IsChartSupported(chart);
    }
    // The cellular builder is matched by a cellular or a P2P chart, any other kind by the spectral
    // RBF test. A chart that fails returns false without an exception, so the caller can go on to
    // another kind.
    const bool passes = kind == qvForwardModelFactory::kCellularBuilder
                            ? qvIsCellularChart(chart) || qvIsP2PChart(chart)
                            : qvIsSpectralRBFChart(chart);
    if (passes) builder = qvForwardModelFactoryBuilder(kind, channels);
    return passes;
}

// A list of doubles in either list form; absent otherwise.
std::vector<double> qvForwardModelFactoryList(const qvDictionary& options, const char* key) {
    const std::vector<double>* list = nullptr;
    if (options.GetDoubleList(key, list) == 0 && list != nullptr) return *list;
    return std::vector<double>();
}

// Takes ownership of a raw model. The unique_ptr holds it until the counted pointer exists, so an
// exception in between does not leak it; release then keeps it from being deleted twice.
qvCountedPointer<qvForwardModel> qvForwardModelFactoryWrap(qvForwardModel* model) {
    std::unique_ptr<qvForwardModel> owner(model);
    qvCountedPointer<qvForwardModel> result(owner.get());
    owner.release();
    return result;
}

// A function-local static is built on first use, and thread-safely, so units can register during
// static initialization whatever order they are initialized in.
qvForwardModelFactoryTable& qvForwardModelFactoryInstance() {
    static qvForwardModelFactoryTable table;
    return table;
}

// Every model class restorable from the top of a dictionary. Classes of other
// parts of the engine register when their units are linked in; until then
// their ids are refused by name.
const char* qvForwardModelFactoryKnownClass(uint32_t id) {
    switch (id) {
        case 0x61736366u: return "qvAscfModel";                        // ascf
        case 0x666D6162u: return "qvLutAtoBForwardModel";              // fmab
        case 0x666D636Cu: return "qvCellularForwardModel";             // fmcl
        case 0x666D636Eu: return "qvConnectedForwardModel";            // fmcn
        case 0x666D6475u: return "qvDuotoneForwardModel";              // fmdu
        case 0x666D6774u: return "qvGrayTRCForwardModel";              // fmgt
        case 0x666D6D6Fu: return "qvMonochromaticForwardModel";        // fmmo
        case 0x666D6D76u: return "qvSLForwardModel";                   // fmmv
        case 0x666D6D78u: return "qvMatrixTRCForwardModel";            // fmmx
        case 0x666D706Cu: return "qvPolynomialForwardModel";           // fmpl
        case 0x666D7273u: return "qvSpectralRBFForwardModel";          // fmrs
        case 0x666D7363u: return "qvScannerForwardModel";              // fmsc
        case 0x666D736Bu: return "qvSpectralKubelkaMunkForwardModel";  // fmsk
        case 0x666D736Eu: return "qvSpectralNeugebauerForwardModel";   // fmsn
        case 0x666D7370u: return "qvSpotForwardModel";                 // fmsp
        case 0x666D7374u: return "qvTransformedSpectralForwardModel";  // fmst
        case 0x666D7472u: return "qvTransformedForwardModel";          // fmtr
        case 0x666D7878u: return "qvTestModel";                        // fmxx
        default: return nullptr;
    }
}

}  // namespace

// A second registration for an id replaces the first, and a null pointer removes the entry. The
// other keyed Register methods follow the same pattern.
void qvForwardModelFactory::RegisterDictionaryConstructor(uint32_t id,
                                                          DictionaryConstructor constructor) {
    qvForwardModelFactoryTable& table = qvForwardModelFactoryInstance();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (constructor == nullptr) {
        table.constructors.erase(id);
    } else {
        table.constructors[id] = constructor;
    }
}

qvCountedPointer<qvForwardModel> qvForwardModelFactory::CreateFromDictionary(
    const qvDictionary& dictionary) {
    uint32_t id = 0;
    // A missing id is treated as 0, which is no known class, so it ends in the same file format
    // error as a foreign dictionary unless something is registered for 0.
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    DictionaryConstructor constructor = nullptr;
    {
        qvForwardModelFactoryTable& table = qvForwardModelFactoryInstance();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.constructors.find(id);
        if (found != table.constructors.end()) constructor = found->second;
    }
    // Separates two failures: an id from the known list belongs to a model whose class is not
    // registered, while any other id means the dictionary holds no model. An unregistered
    // 0x666D7370 gives "qvSpotForwardModel is not available".
    if (constructor == nullptr) {
        const char* known = qvForwardModelFactoryKnownClass(id);
        if (known == nullptr) {
            throw qvFileFormatException(
                "Dictionary does not contain a qvForwardModel derived object", QV_HERE);
        }
        throw qvNotImplementedException(std::string(known) + " is not available", QV_HERE);
    }
    return qvForwardModelFactoryWrap(constructor(dictionary));
}

void qvForwardModelFactory::RegisterProfileConstructor(uint32_t id,
                                                       ProfileConstructor constructor) {
    qvForwardModelFactoryTable& table = qvForwardModelFactoryInstance();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (constructor == nullptr) {
        table.profileConstructors.erase(id);
    } else {
        table.profileConstructors[id] = constructor;
    }
}

qvCountedPointer<qvForwardModel> qvForwardModelFactory::CreateFromProfile(
    const qvICCProfile& profile) {
    try {
        const qvICCProfileHeader& header = profile.GetHeader();
        const uint32_t deviceClass = header.GetDeviceClass();
        // Only display, output, input and colour space profiles describe a device here; other
        // classes, such as device links, are refused.
        if (deviceClass != qvICCSignature("mntr") && deviceClass != qvICCSignature("prtr") &&
            deviceClass != qvICCSignature("scnr") && deviceClass != qvICCSignature("spac")) {
            throw qvArgumentInvalidException("Not an ICC device profile", QV_HERE);
        }
        const qvDeviceSpace space = qvDeviceSpace::FromSignature(header.GetColorSpace());
        // Seven channels are the most accepted, the same limit that CreateFromChart applies.
        if (space.GetNumChannels() >= 8) {
            throw qvNotSupportedException("Unsupported ICC profile", QV_HERE);
        }
        uint32_t id = 0;
        const char* name = nullptr;
        // The order sets the precedence: a profile with both a lookup table and rTRC is read
        // through its table, and kTRC counts only when neither is there. The id chosen is the key
        // into the profile constructors.
        if (profile.HasTag(qvICCSignature("imn1")) || profile.HasTag(qvICCSignature("A2B1")) ||
            profile.HasTag(qvICCSignature("A2B0"))) {
            id = 0x666D6162u;  // fmab
            name = "qvLutAtoBForwardModel";
        } else if (profile.HasTag(qvICCSignature("rTRC"))) {
            id = 0x666D6D78u;  // fmmx
            name = "qvMatrixTRCForwardModel";
        } else if (profile.HasTag(qvICCSignature("kTRC"))) {
            id = 0x666D6774u;  // fmgt
            name = "qvGrayTRCForwardModel";
        } else {
            throw qvArgumentInvalidException("Unable to construct model from ICC profile", QV_HERE);
        }
        ProfileConstructor constructor = nullptr;
        {
            qvForwardModelFactoryTable& table = qvForwardModelFactoryInstance();
            std::lock_guard<std::mutex> lock(table.mutex);
            auto found = table.profileConstructors.find(id);
            if (found != table.profileConstructors.end()) constructor = found->second;
        }
        // A profile of one kind is never read as another.
        if (constructor == nullptr) {
            throw qvNotImplementedException(std::string(name) + " is not available", QV_HERE);
        }
        return qvForwardModelFactoryWrap(constructor(profile, 3));
    } catch (const qvException&) {
        throw;
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        throw qvUnknownException(QV_HERE);
    }
}

// Registers a class that can reduce itself to fewer channels. The key is the exact type, so a
// class derived from a registered one needs its own entry.
void qvForwardModelFactory::RegisterSubChannelConstructor(const std::type_info& type,
                                                          SubChannelConstructor constructor) {
    qvForwardModelFactoryTable& table = qvForwardModelFactoryInstance();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (constructor == nullptr) {
        table.subChannel.erase(std::type_index(type));
    } else {
        table.subChannel[std::type_index(type)] = constructor;
    }
}

// Sets one of two slots, for spectral or for plain models. Passing null empties the slot, which
// CreateSubChannelModel then reports as not available.
void qvForwardModelFactory::RegisterTransformedConstructor(bool spectral,
                                                           TransformedConstructor constructor) {
    qvForwardModelFactoryTable& table = qvForwardModelFactoryInstance();
    std::lock_guard<std::mutex> lock(table.mutex);
    (spectral ? table.transformedSpectral : table.transformed) = constructor;
}

// Prefers the model class's own reduction. Without one, it wraps a clone of the full model behind
// a transformation that expands reduced coordinates, so the result still evaluates the full model.
qvCountedPointer<qvForwardModel> qvForwardModelFactory::CreateSubChannelModel(
    const qvForwardModel& model, const std::vector<bool>& keep) {
    size_t kept = 0;
    // Four channels with flags (1, 0, 0, 1) give kept = 2, the smallest count allowed.
    for (bool flag : keep) kept += flag ? 1 : 0;
    if (keep.size() != model.GetNumChannels() || kept < 2) {
        throw qvArgumentInvalidException("Invalid subchannel specification", QV_HERE);
    }
    SubChannelConstructor own = nullptr;
    TransformedConstructor plain = nullptr;
    TransformedConstructor spectral = nullptr;
    {
        qvForwardModelFactoryTable& table = qvForwardModelFactoryInstance();
        std::lock_guard<std::mutex> lock(table.mutex);
        // typeid on a reference to a polymorphic object yields its dynamic type, so the lookup
        // uses the real class and not the base.
        auto found = table.subChannel.find(std::type_index(typeid(model)));
        if (found != table.subChannel.end()) own = found->second;
        plain = table.transformed;
        spectral = table.transformedSpectral;
    }
    if (own != nullptr) return qvForwardModelFactoryWrap(own(model, keep));

    // The values given to the channels that are not kept when a reduced coordinate is expanded.
    const qvDeviceCoord defaults(model.GetNumChannels());
    const qvDeviceSpace reduced(model.m_DeviceSpace, keep);
    const qvCountedPointer<qvDeviceCoordTransformation> transformation(
        new qvSubCoordTransformation(reduced, model.m_DeviceSpace, defaults));
    // Evaluation writes buffers inside a model, so the wrapper gets its own clone and does not
    // share the caller's object.
    const qvCountedPointer<qvForwardModel> copy = model.Clone();
    const bool isSpectral = dynamic_cast<const qvSpectralForwardModel*>(copy.Get()) != nullptr;
    // A spectral model needs the spectral wrapper; there is no fallback to the plain one when only
    // that is registered.
    TransformedConstructor wrapper = isSpectral ? spectral : plain;
    if (wrapper == nullptr) {
        throw qvNotImplementedException(std::string(isSpectral ? "qvTransformedSpectralForwardModel"
                                                               : "qvTransformedForwardModel") +
                                            " is not available",
                                        QV_HERE);
    }
    return qvForwardModelFactoryWrap(wrapper(transformation, copy));
}

// Makes a builder kind available to CreateFromChart. Registering one also changes the chart test:
// from then on the builder's own IsChartSupported decides instead of the engine's general test.
void qvForwardModelFactory::RegisterChartBuilder(ChartBuilderKind kind,
                                                 BuilderConstructor constructor) {
    qvForwardModelFactoryTable& table = qvForwardModelFactoryInstance();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (constructor == nullptr) {
        table.builders.erase(kind);
    } else {
        table.builders[kind] = constructor;
    }
}

qvCountedPointer<qvForwardModel> qvForwardModelFactory::CreateFromChart(
    const qvChartData& chart, qvProgressFunction& progress) {
    return CreateFromChart(chart, progress, qvDictionary());
}

// Builds a model in three stages: check the discontinuity lists, divert to a single-channel ramp
// if one is requested, and otherwise choose a builder, test the chart and run it.
qvCountedPointer<qvForwardModel> qvForwardModelFactory::CreateFromChart(
    const qvChartData& chart, qvProgressFunction& progress, const qvDictionary& options) {
    const uint32_t channels = chart.GetDeviceSpace().GetNumChannels();
    std::vector<double> x = qvForwardModelFactoryList(options, "XDiscontinuities");
    std::vector<double> y = qvForwardModelFactoryList(options, "YDiscontinuities");
    const bool discontinuities = !x.empty() || !y.empty();
    if (discontinuities) {
        // Giving either list makes x mandatory, with one entry per channel. A y list of another
        // length is dropped without an error: for four channels, 4 x and 3 y values leave x alone
        // in use.
        if (x.size() != channels) {
            throw qvArgumentInvalidException(
                "Mismatch of number of discontinuities and number of channels in chart", QV_HERE);
        }
        if (y.size() != x.size()) y.clear();
    }
    int32_t single = -1;
    // A missing option or a negative value means that the whole chart is modelled.
    if (options.GetSInt32("MonochromaticModelChannel", single) != 0) single = -1;
    if (single >= 0) {
        if (static_cast<uint32_t>(single) >= channels) {
            throw qvArgumentInvalidException(
                "Requested single-channel index greater than number of channels in chart", QV_HERE);
        }
        // The bounds let only the requested channel vary. For index 2 of four channels the upper
        // bound is (0, 0, 1, 0), the lower is all zero, and the mask keeps just that channel.
        qvDeviceCoord lower(channels);
        qvDeviceCoord upper(channels);
        upper[static_cast<uint32_t>(single)] = 1.0;
        std::vector<bool> mask(channels, false);
        mask[static_cast<size_t>(single)] = true;
        qvCountedPointer<qvChartData> ramp = qvExtractSubChart(chart, lower, upper, mask);
        qvDictionary subOptions;
        if (discontinuities && !y.empty()) {
            subOptions.AddDoubleList("XDiscontinuities", {x[static_cast<size_t>(single)]}, true);
            subOptions.AddDoubleList("YDiscontinuities", {y[static_cast<size_t>(single)]}, true);
        }
        if (ramp.IsEmpty()) throw qvArgumentInvalidException("No ramp of the requested channel", QV_HERE);
        // subOptions carries no MonochromaticModelChannel, so the nested call takes the ordinary
        // path and the recursion ends after one step.
        return CreateFromChart(*ramp, progress, subOptions);
    }
    // Runs outside the try block, so whatever it throws reaches the caller as it is.
    qvCheckChartForModel(chart);
    try {
        // Maps a percentage onto the caller's slice of the progress range: with a range of 20 to
        // 60, 50 percent reports 40.
        auto report = [&progress](double percent) {
            progress.Update(progress.m_RangeStart +
                            (progress.m_RangeEnd - progress.m_RangeStart) * percent / 100.0);
        };
        report(0.0);
        if (channels < 1 || channels > 7) {
            throw qvNotSupportedException(
                "Cannot build " + std::to_string(channels) + " channel model", QV_HERE);
        }
        int32_t dvn = 0;
        if (options.GetSInt32("DVNManifoldModel", dvn) != 0) dvn = 0;
        std::unique_ptr<qvChartBasedModelBuilder> builder;
        // Polynomial is the fallback: it serves every three-channel chart, and charts of four or
        // more channels that pass none of the tests below.
        uint32_t kind = kPolynomialBuilder;
        if (channels == 1) {
            kind = kMonochromeBuilder;
        } else if (channels == 2) {
            kind = kDuotoneBuilder;
        } else if (channels >= 4) {
            std::unique_ptr<qvChartBasedModelBuilder> cellular;
            if (qvForwardModelFactoryPasses(kCellularBuilder, channels, chart, cellular)) {
                // The DVN manifold model needs three things at once: four channels, the option set
                // to 1, and a chart that passes the cellular test. The cellular builder made for
                // the test is then discarded and the other is created below.
                kind = (channels == 4 && dvn == 1) ? kDVNManifoldBuilder : kCellularBuilder;
                if (kind == kCellularBuilder) builder = std::move(cellular);
            } else if (channels > 4) {
                std::unique_ptr<qvChartBasedModelBuilder> ecg;
                if (qvForwardModelFactoryPasses(kECGBuilder, channels, chart, ecg)) {
                    kind = kECGBuilder;
                    builder = std::move(ecg);
                }
            }
        }
        report(0.0);
        // A builder made during the tests is reused; the other kinds are created here, which
        // throws if they are not registered.
        if (!builder) builder = qvForwardModelFactoryBuilder(kind, channels);
        // For the monochrome, duotone and DVN builders this is the first test of the chart. The
        // polynomial builder is exempt, so its chart has passed only qvCheckChartForModel.
        if (kind != kPolynomialBuilder && !builder->IsChartSupported(chart)) {
            const char* message = "Chart contents insufficient for building model";
            if (kind == kCellularBuilder) {
                message = "Chart contents insufficient for building cellular model";
            } else if (kind == kMonochromeBuilder) {
                message = "Chart contents insufficient for building monochromatic model";
            } else if (kind == kDuotoneBuilder) {
                message = "Chart contents insufficient for building duotone model";
            }
            throw qvNotSupportedException(message, QV_HERE);
        }
        // Discontinuities and the detection flag are settings of the builder, so both must be in
        // place before BuildForwardModel runs.
        if (discontinuities) builder->SetDiscontinuities(chart.GetDeviceSpace(), true, x, y);
        int32_t detect = 0;
        // Without the option the builder keeps its own default; when it is present, 1 turns
        // detection on and any other value turns it off.
        if (options.GetSInt32("DiscontinuityAutoDetect", detect) == 0) {
            builder->m_DiscontinuityAutoDetect = detect == 1;
        }
        qvCountedPointer<qvForwardModel> model = builder->BuildForwardModel(chart, progress);
        report(100.0);
        return model;
    } catch (const qvCancelledException&) {
        throw qvCancelledException("Operation cancelled", QV_HERE);
    } catch (const std::exception&) {
        throw;
    } catch (const qvException&) {
        throw;
    } catch (...) {
        throw qvUnknownException(QV_HERE);
    }
}
