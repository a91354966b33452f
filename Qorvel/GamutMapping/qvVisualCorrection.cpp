#include "GamutMapping/qvVisualCorrection.h"

#include "ColorSpaces/qvColorPersistence.h"

qvVisualCorrection::qvVisualCorrection(const qvDictionary& dictionary) { Read(dictionary); }

qvVisualCorrection::~qvVisualCorrection() = default;

qvCountedPointer<qvVisualCorrection> qvVisualCorrection::Clone() const {
    return qvCountedPointer<qvVisualCorrection>(new qvVisualCorrection(*this));
}

bool qvVisualCorrection::Initialize() { return true; }

qvLabTriple qvVisualCorrection::Correct(const qvLabTriple& lab) { return lab; }

qvLabTriple qvVisualCorrection::InverseCorrect(const qvLabTriple& lab) { return lab; }

void qvVisualCorrection::Read(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kIdentityCode, kVersion, "qvVisualCorrection");
}

void qvVisualCorrection::Write(qvDictionary& dictionary) const {
    QV_CHECK_ADD(dictionary.AddUInt32("id", kIdentityCode));
    QV_CHECK_ADD(dictionary.AddUInt32("version", kVersion));
}
