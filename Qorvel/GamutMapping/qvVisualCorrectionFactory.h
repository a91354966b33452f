// Rebuilds a visual correction of the right class from its saved dictionary.
#pragma once

#include <cstdint>

#include "GamutMapping/qvVisualCorrection.h"

class qvVisualCorrectionFactory {
public:
    // Builds a correction from a dictionary through the class's constructor
    // from a dictionary.
    typedef qvVisualCorrectionPtr (*Creator)(const qvDictionary& dictionary);

    // Reads "id" and constructs the class registered under it. An absent "id"
    // or one without a registered class throws qvArgumentInvalidException
    // "Dictionary does not contain a qvVisualCorrection derived object".
    static qvVisualCorrectionPtr CreateVisualCorrection(const qvDictionary& dictionary);

    // Registers (or replaces) the class built for a type code. The identity
    // correction "vc  " is always registered; every derived correction adds
    // itself here.
    static void RegisterCreator(uint32_t id, Creator creator);
    static bool IsRegistered(uint32_t id);
};
