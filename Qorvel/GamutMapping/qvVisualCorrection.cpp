/*
 * The base class passes colours through unchanged and has nothing to prepare.
 */
#include "GamutMapping/qvVisualCorrection.h"

qvVisualCorrection::qvVisualCorrection(const qvDictionary& dictionary) { Read(dictionary); }

qvVisualCorrection::~qvVisualCorrection() = default;

qvCountedPointer<qvVisualCorrection> qvVisualCorrection::Clone() const {
    // Copies only the base class, so a derived correction must override this to keep its type.
    return qvCountedPointer<qvVisualCorrection>(new qvVisualCorrection(*this));
}

bool qvVisualCorrection::Initialize() { return true; }

qvLabTriple qvVisualCorrection::Correct(const qvLabTriple& lab) { return lab; }

qvLabTriple qvVisualCorrection::InverseCorrect(const qvLabTriple& lab) { return lab; }
