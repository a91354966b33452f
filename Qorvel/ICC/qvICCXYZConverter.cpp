#include "ICC/qvICCXYZConverter.h"

namespace {

double Quantise(double v) { return qvICCToS15Fixed16(v / 100.0) / 65536.0; }

}  // namespace

const qvICCFixedXYZNumber& qvICCXYZConverter::ToFixedXYZ(double x, double y, double z) {
    number_ = qvICCFixedXYZNumber(Quantise(x), Quantise(y), Quantise(z));
    return number_;
}

const qvXYZ& qvICCXYZConverter::FromFixedXYZ(const qvICCFixedXYZNumber& number) {
    xyz_ = qvXYZ(number.GetX() * 100.0, number.GetY() * 100.0, number.GetZ() * 100.0);
    return xyz_;
}
