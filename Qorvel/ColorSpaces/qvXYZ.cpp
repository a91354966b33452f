/*
 * Reads and writes the three components under one key each.
 */
#include "ColorSpaces/qvXYZ.h"

#include "ColorSpaces/qvColorPersistence.h"

void qvXYZ::Load(const qvDictionary& dictionary) {
    // The two arrays run in parallel: the value read under keys[i] is stored through targets[i].
    double* const targets[3] = {&x, &y, &z};
    const char* const keys[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        double value = 0.0;
        if (dictionary.GetDouble(keys[i], value) != 0) qvColorPersistence::ThrowMalformed("qvXYZ");
        *targets[i] = value;
    }
}

void qvXYZ::Save(qvDictionary& dictionary) const {
    QV_CHECK_ADD(dictionary.AddDouble("x", x, true));
    QV_CHECK_ADD(dictionary.AddDouble("y", y, true));
    QV_CHECK_ADD(dictionary.AddDouble("z", z, true));
}
