/*
 * Builds a printer profile from a forward model in one pass: the model's device colour space gives
 * a builder kind, the kind indexes a table of constructors, and the new builder is loaded and run
 * by qvRunProfileBuilder. The table is the one state shared between calls, and a mutex guards both
 * its reads and its writes. Each run has its own builder and its own copy of the options. The
 * outer entry point wraps the run to settle which exceptions reach the caller.
 */
#include "ProfileBuilders/qvPrinterProfileBuildingFactory.h"

#include <exception>
#include <mutex>

#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ProfileBuilders/qvCMYKPrinterProfileBuilder.h"
#include "ProfileBuilders/qvMonochromaticPrinterProfileBuilder.h"
#include "ProfileBuilders/qvPrinterProfileBuilder.h"
#include "Utilities/qvException.h"

namespace {

qvCountedPointer<qvDeviceProfileBuilder> PrinterFactoryNewCMYK() {
    return qvCountedPointer<qvDeviceProfileBuilder>(new qvCMYKPrinterProfileBuilder());
}

qvCountedPointer<qvDeviceProfileBuilder> PrinterFactoryNewPrinter() {
    return qvCountedPointer<qvDeviceProfileBuilder>(new qvPrinterProfileBuilder());
}

qvCountedPointer<qvDeviceProfileBuilder> PrinterFactoryNewMonochrome() {
    return qvCountedPointer<qvDeviceProfileBuilder>(new qvMonochromaticPrinterProfileBuilder());
}

// The array is indexed by the numeric value of qvPrinterBuilderKind, so its order must follow the
// enum. The null last entry is NColor: a "5CLR" model raises qvNotImplementedException until a
// constructor is registered for it.
struct PrinterFactoryRegistry {
    std::mutex mutex;
    qvPrinterProfileBuilderConstructor constructors[4] = {PrinterFactoryNewCMYK, PrinterFactoryNewPrinter,
                                                          PrinterFactoryNewMonochrome, nullptr};
};

// The static is created on the first call, so a registration made during another source file's
// static initialization still finds a constructed table.
PrinterFactoryRegistry& PrinterFactoryTable() {
    static PrinterFactoryRegistry registry;
    return registry;
}

const char* PrinterFactoryBuilderName(qvPrinterBuilderKind kind) {
    switch (kind) {
        case qvPrinterBuilderKind::CMYK: return "qvCMYKPrinterProfileBuilder";
        case qvPrinterBuilderKind::AToBOnly: return "qvPrinterProfileBuilder";
        case qvPrinterBuilderKind::Monochrome: return "qvMonochromaticPrinterProfileBuilder";
        case qvPrinterBuilderKind::NColor: return "qvNColorPrinterProfileBuilder";
    }
    return "printer profile builder";
}

// Maps a percentage into the function's current range: with a range of 20 to 60, 50 percent
// reports 40.
void PrinterFactoryReport(const qvProgressFunctionPtr& progress, double percent) {
    if (progress.IsEmpty()) return;
    qvProgressFunction& p = *progress;
    p.Update(p.m_RangeStart + (p.m_RangeEnd - p.m_RangeStart) * percent / 100.0);
}

qvICCProfilePtr PrinterFactoryRun(const qvForwardModelPtr& model, const qvCurveList& curves,
                                  const qvDictionary& options, const qvProgressFunctionPtr& progress) {
    PrinterFactoryReport(progress, 0.0);
    if (model.IsEmpty()) throw qvArgumentInvalidException("No forward model specified", QV_HERE);
    // Null for a model that is not table-based; the options then go on without an added version.
    const auto* table = dynamic_cast<const qvLutAtoBForwardModel*>(model.Get());
    qvDictionary copy(options);
    int32_t version = 0;
    // GetSInt32 returns 0 when it reads a value, so a version given by the caller wins. Otherwise
    // the table's Lab encoding decides: legacy gives 2, which qvProfileBuilder::SetParameters
    // turns into 0x02100000.
    if (table != nullptr && copy.GetSInt32("ICCversion", version) != 0) {
        // An item of another type under the key stays as the caller gave it.
        copy.AddSInt32("ICCversion", table->GetLegacyLabEncoding() ? 2 : 4);
    }
    qvPrinterBuilderKind kind;
    if (!qvPrinterBuilderKindOf(model->m_DeviceSpace.GetICCDeviceSpace(), kind))
        throw qvNotSupportedException("Unsupported number of channels in forward model", QV_HERE);
    qvPrinterProfileBuilderConstructor constructor = nullptr;
    {
        // The lock covers only the pointer read. The constructor runs after its release, so it
        // could itself register a builder without deadlocking on this non-recursive mutex.
        PrinterFactoryRegistry& registry = PrinterFactoryTable();
        std::lock_guard<std::mutex> lock(registry.mutex);
        constructor = registry.constructors[static_cast<int>(kind)];
    }
    if (constructor == nullptr)
        throw qvNotImplementedException(std::string(PrinterFactoryBuilderName(kind)) + " is not available", QV_HERE);
    const qvCountedPointer<qvDeviceProfileBuilder> builder = constructor();
    if (builder.IsEmpty())
        throw qvNotImplementedException(std::string(PrinterFactoryBuilderName(kind)) + " is not available", QV_HERE);
    builder->SetForwardModel(model);
    switch (kind) {
        case qvPrinterBuilderKind::CMYK:
        case qvPrinterBuilderKind::NColor:
            builder->SetCurves(curves);
            builder->SetParameters(copy);
            break;
        // The second call comes last so that its 1 overrides an "AToBOnly" of 0 from the caller.
        // The curves are not used for this kind.
        case qvPrinterBuilderKind::AToBOnly: {
            builder->SetParameters(copy);
            qvDictionary atobOnly;
            atobOnly.AddSInt32("AToBOnly", 1);
            builder->SetParameters(atobOnly);
            break;
        }
        case qvPrinterBuilderKind::Monochrome:
            builder->SetParameters(copy);
            break;
    }
    // The builders report on the function they are given; without one they
    // get a silent function, so that no progress still builds the profile.
    const qvProgressFunctionPtr run = progress.IsEmpty() ? qvProgressFunctionPtr(new qvProgressFunction()) : progress;
    // qvRunProfileBuilder hands its argument unchanged to Initialize and Finish, so the substitute
    // must already exist here.
    qvICCProfilePtr result = qvRunProfileBuilder(builder.Get(), run);
    PrinterFactoryReport(progress, 100.0);
    return result;
}

}  // namespace

// The kind must be one of the four enumerators, as the index is not checked. A run that has
// already fetched its constructor keeps the earlier one.
void qvRegisterPrinterProfileBuilder(qvPrinterBuilderKind kind, qvPrinterProfileBuilderConstructor constructor) {
    PrinterFactoryRegistry& registry = PrinterFactoryTable();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.constructors[static_cast<int>(kind)] = constructor;
}

// Signatures must match in full, including the trailing space of "RGB ". On false, kind is left
// unset. "4CLR" has four channels like "CMYK" but takes the AToB-only builder.
bool qvPrinterBuilderKindOf(uint32_t colorSpace, qvPrinterBuilderKind& kind) {
    if (colorSpace == qvICCSignature("CMYK")) kind = qvPrinterBuilderKind::CMYK;
    else if (colorSpace == qvICCSignature("RGB ") || colorSpace == qvICCSignature("CMY ") ||
             colorSpace == qvICCSignature("3CLR") || colorSpace == qvICCSignature("4CLR"))
        kind = qvPrinterBuilderKind::AToBOnly;
    else if (colorSpace == qvICCSignature("GRAY") || colorSpace == qvICCSignature("1CLR"))
        kind = qvPrinterBuilderKind::Monochrome;
    else if (colorSpace == qvICCSignature("5CLR") || colorSpace == qvICCSignature("6CLR") ||
             colorSpace == qvICCSignature("7CLR"))
        kind = qvPrinterBuilderKind::NColor;
    else
        return false;
    return true;
}

qvICCProfilePtr qvPrinterProfileBuildingFactory(const qvForwardModelPtr& model, const qvCurveList& curves,
                                                const qvDictionary& options,
                                                const qvProgressFunctionPtr& progress) {
    // Handlers are tried in order, so the cancellation one must stay ahead of the general ones to
    // give every cancellation the same text.
    try {
        return PrinterFactoryRun(model, curves, options, progress);
    } catch (const qvCancelledException&) {
        throw qvCancelledException("Operation cancelled", QV_HERE);
    } catch (const qvException&) {
        throw;
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        // Reached by thrown values outside both exception families, such as an int.
        throw qvUnknownException("", QV_HERE);
    }
}

qvICCProfilePtr qvBuildPrinterProfile(const qvForwardModelPtr& model, const qvDictionary& options,
                                      const qvProgressFunctionPtr& progress) {
    const qvCurveList none;
    return qvPrinterProfileBuildingFactory(model, none, options, progress);
}
