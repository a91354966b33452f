// The printer-profile building factory: picks the printer profile builder by
// the forward model's device colour space, hands it the model, the curves and
// a private copy of the options and runs it into a new profile.
//
// Builders are taken by registration: each kind of printer builder has a
// constructor registered for it, so the monochrome and N-colour builders plug
// in when they exist. A kind without a constructor raises
// qvNotImplementedException naming the missing builder.
#pragma once

#include "ProfileBuilders/qvDeviceProfileBuilder.h"

// What a builder of each kind is given, and in which order.
enum class qvPrinterBuilderKind {
    CMYK,        // "CMYK": model, curves, options
    AToBOnly,    // "RGB ", "CMY ", "3CLR", "4CLR": model, options, then "AToBOnly" = 1
    Monochrome,  // "GRAY", "1CLR": model, options
    NColor,      // "5CLR" to "7CLR": model, curves, options
};

typedef qvCountedPointer<qvDeviceProfileBuilder> (*qvPrinterProfileBuilderConstructor)();

// Sets (or, with nullptr, clears) the constructor of a kind.
void qvRegisterPrinterProfileBuilder(qvPrinterBuilderKind kind, qvPrinterProfileBuilderConstructor constructor);

// The kind of a device colour-space signature; false for a space no printer
// builder takes ("2CLR", "8CLR" and up, anything else).
bool qvPrinterBuilderKindOf(uint32_t colorSpace, qvPrinterBuilderKind& kind);

// Raises qvArgumentInvalidException "No forward model specified",
// qvNotSupportedException "Unsupported number of channels in forward model",
// and a cancellation anywhere as qvCancelledException "Operation cancelled".
// The caller's model, curves and options are not changed.
qvICCProfilePtr qvPrinterProfileBuildingFactory(const qvForwardModelPtr& model, const qvCurveList& curves,
                                                const qvDictionary& options,
                                                const qvProgressFunctionPtr& progress);
