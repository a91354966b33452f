/*
 * Supplies the innermost layer of the save format: Save writes the class code and version, Load
 * only verifies them, and derived classes nest the pair under "base".
 */
#include "Interpolation/qv1DFunction.h"

#include "Interpolation/qv1DFunctionPersistence.h"

qv1DFunction::~qv1DFunction() {}

void qv1DFunction::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    if (dictionary.GetUInt32("id", id) != 0 || dictionary.GetUInt32("version", version) != 0 ||
        id != kClassCode || version != kVersion)
        qv1DFunctionPersistence::Malformed("qv1DFunction");
}

void qv1DFunction::Save(qvDictionary& dictionary) const {
    qv1DFunctionPersistence::AddHeader(dictionary, kClassCode, kVersion);
}
