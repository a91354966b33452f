#include "ObjectClasses/zuCurve.h"

zuCurve::~zuCurve() = default;

zuTransferCurveSet::~zuTransferCurveSet() = default;
