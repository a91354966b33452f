// Progress reporting of long operations. An operation sets the sub-range
// (per cent of the whole) that its next step covers; a step that measures its
// own progress p from 0 to 100 reports start + (end - start) * p / 100.
// Implementations may end the operation by raising qvCancelledException (14)
// from Update; the base class reports nothing.
#pragma once

class qvProgressFunction {
public:
    qvProgressFunction() {}
    qvProgressFunction(double rangeStart, double rangeEnd)
        : m_RangeStart(rangeStart), m_RangeEnd(rangeEnd) {}
    virtual ~qvProgressFunction() {}
    // Reports an absolute percentage within the current sub-range.
    virtual void Update(const double& percent) { (void)percent; }

    double m_RangeStart = 0.0;
    double m_RangeEnd = 100.0;
};
