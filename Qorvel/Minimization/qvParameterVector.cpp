/*
 * Stores parameter values with a status and bounds each, clamps bounded values as they are set and
 * returns a quadratic penalty for the distance cut off. Values, statuses and bounds are parallel
 * lists of equal length, and the free and fixed index lists are derived from the statuses, so a
 * status change has to rebuild them. A composite keeps copies of its part vectors beside a flat
 * vector: setters on the flat side write the base lists first and then forward to the owning part,
 * while setters on a part end in Rebuild, which recreates the flat side.
 */
#include "Minimization/qvParameterVector.h"

#include "Utilities/qvException.h"

// ---------------------------------------------------------------- qvParameterVector

qvParameterVector::qvParameterVector() : penaltyWeight(kDefaultPenaltyWeight) {}

qvParameterVector::qvParameterVector(uint32_t count) : penaltyWeight(kDefaultPenaltyWeight) {
    Resize(count);
}

qvParameterVector::qvParameterVector(const std::vector<double>& initial)
    : penaltyWeight(kDefaultPenaltyWeight) {
    // Resize comes first because SetValues checks the length against the current count. All
    // statuses are free here, so nothing is clamped.
    Resize(static_cast<uint32_t>(initial.size()));
    qvParameterVector::SetValues(initial);
}

qvParameterVector::qvParameterVector(const qvParameterVector& other)
    : values(other.values),
      lowerBounds(other.lowerBounds),
      upperBounds(other.upperBounds),
      penaltyWeight(other.penaltyWeight) {
    qvParameterVector::SetStatus(other.status);
}

qvParameterVector& qvParameterVector::operator=(const qvParameterVector& other) {
    if (this == &other) return *this;
    values = other.values;
    lowerBounds = other.lowerBounds;
    upperBounds = other.upperBounds;
    penaltyWeight = other.penaltyWeight;
    // Runs after values is replaced, since the length check compares with the new count. The call
    // is virtual, so a composite also forwards the statuses to its parts.
    SetStatus(other.status);
    return *this;
}

qvParameterVector::~qvParameterVector() {}

// Drops all earlier values, statuses and bounds but keeps the penalty weight. It is not virtual:
// on a composite it changes the flat lists alone and leaves the parts and the layout as they were.
void qvParameterVector::Resize(uint32_t count) {
    values.assign(count, 0.0);
    status.assign(count, qvParameterFree);
    lowerBounds.assign(count, kDefaultLowerBound);
    upperBounds.assign(count, kDefaultUpperBound);
    fixedIndices.clear();
    freeIndices.resize(count);
    for (uint32_t i = 0; i < count; ++i) freeIndices[i] = i;
}

void qvParameterVector::CheckIndex(uint32_t index) const {
    if (index >= values.size())
        throw qvArgumentOutOfRangeException("Parameter index out of range", QV_HERE);
}

void qvParameterVector::CheckPerParameter(size_t length) const {
    if (length != values.size())
        throw qvArgumentInvalidException("Parameter list length differs from parameter count",
                                         QV_HERE);
}

// Longer lists pass, and the callers ignore the extra entries; an empty list passes when nothing
// is needed.
void qvParameterVector::CheckAtLeast(size_t length, size_t needed) {
    if (length < needed)
        throw qvArgumentInvalidException("Parameter list too short", QV_HERE);
}

// Both lists come out in ascending parameter order. Statuses free, fixed, bounded give freeIndices
// {0, 2} and fixedIndices {1}: bounded parameters count as free.
void qvParameterVector::RebuildIndices() {
    // Room for every parameter in either list: a change of status never
    // allocates.
    freeIndices.clear();
    fixedIndices.clear();
    freeIndices.reserve(status.size());
    fixedIndices.reserve(status.size());
    for (uint32_t i = 0; i < status.size(); ++i) {
        if (status[i] == qvParameterFixed)
            fixedIndices.push_back(i);
        else
            freeIndices.push_back(i);
    }
}

// The penalty grows with the square of the overshoot. For bounds 0 and 1, a value of 1.5 and the
// default weight of 1e10, over is 0.5, the value becomes 1 and 2.5e9 is returned. A free or fixed
// parameter keeps its value even outside its bounds.
double qvParameterVector::Clamp(uint32_t i) {
    if (status[i] != qvParameterBounded) return 0.0;
    double penalty = 0.0;
    double& v = values[i];
    const double over = v - upperBounds[i];
    if (over > 0.0) {
        v = upperBounds[i];
        penalty += penaltyWeight * over * over;
    }
    // Measured from the value as already cut to the upper bound, so with a lower bound above the
    // upper one the value ends at the lower bound.
    const double under = lowerBounds[i] - v;
    if (under > 0.0) {
        v = lowerBounds[i];
        penalty += penaltyWeight * under * under;
    }
    return penalty;
}

double qvParameterVector::ClampAll() {
    // Clamp of every parameter in turn, on the lists' values.
    double penalty = 0.0;
    const size_t n = values.size();
    double* v = values.data();
    const qvParameterStatus* s = status.data();
    const double* lower = lowerBounds.data();
    const double* upper = upperBounds.data();
    for (size_t i = 0; i < n; ++i) {
        double clamped = 0.0;
        if (s[i] == qvParameterBounded) {
            const double over = v[i] - upper[i];
            if (over > 0.0) {
                v[i] = upper[i];
                clamped += penaltyWeight * over * over;
            }
            const double under = lower[i] - v[i];
            if (under > 0.0) {
                v[i] = lower[i];
                clamped += penaltyWeight * under * under;
            }
        }
        penalty += clamped;
    }
    return penalty;
}

void qvParameterVector::SetStatus(const std::vector<qvParameterStatus>& statuses) {
    CheckPerParameter(statuses.size());
    status = statuses;
    RebuildIndices();
}

// The stored value is not clamped here: a parameter that becomes bounded while outside its bounds
// stays there until the next call that clamps it.
void qvParameterVector::SetStatus(uint32_t index, qvParameterStatus newStatus) {
    CheckIndex(index);
    status[index] = newStatus;
    RebuildIndices();
}

qvParameterStatus qvParameterVector::GetStatus(uint32_t index) const {
    CheckIndex(index);
    return status[index];
}

// Entry k belongs to the k-th unfixed parameter, not to parameter k. With freeIndices {0, 2},
// lower[1] sets the bound of parameter 2. Values are left as they are.
void qvParameterVector::SetFreeBounds(const std::vector<double>& lower,
                                      const std::vector<double>& upper) {
    CheckAtLeast(lower.size(), freeIndices.size());
    CheckAtLeast(upper.size(), freeIndices.size());
    for (size_t k = 0; k < freeIndices.size(); ++k) {
        lowerBounds[freeIndices[k]] = lower[k];
        upperBounds[freeIndices[k]] = upper[k];
    }
}

void qvParameterVector::GetFreeBounds(std::vector<double>& lower,
                                      std::vector<double>& upper) const {
    lower.resize(freeIndices.size());
    upper.resize(freeIndices.size());
    for (size_t k = 0; k < freeIndices.size(); ++k) {
        lower[k] = lowerBounds[freeIndices[k]];
        upper[k] = upperBounds[freeIndices[k]];
    }
}

void qvParameterVector::SetBounds(const std::vector<double>& lower,
                                  const std::vector<double>& upper) {
    CheckPerParameter(lower.size());
    CheckPerParameter(upper.size());
    lowerBounds = lower;
    upperBounds = upper;
}

void qvParameterVector::SetBounds(uint32_t index, double lower, double upper) {
    CheckIndex(index);
    lowerBounds[index] = lower;
    upperBounds[index] = upper;
}

void qvParameterVector::GetBounds(std::vector<double>& lower, std::vector<double>& upper) const {
    lower = lowerBounds;
    upper = upperBounds;
}

void qvParameterVector::GetBounds(uint32_t index, double& lower, double& upper) const {
    CheckIndex(index);
    lower = lowerBounds[index];
    upper = upperBounds[index];
}

double qvParameterVector::SetValues(const std::vector<double>& newValues) {
    CheckPerParameter(newValues.size());
    // A caller may pass the vector's own Values(); the copy is then skipped and the call just
    // clamps what is stored.
    if (&newValues != &values) values = newValues;
    return ClampAll();
}

double qvParameterVector::SetValue(uint32_t index, double value) {
    CheckIndex(index);
    values[index] = value;
    return Clamp(index);
}

double qvParameterVector::SetParameter(uint32_t index, double value, qvParameterStatus newStatus,
                                       double lower, double upper) {
    CheckIndex(index);
    values[index] = value;
    status[index] = newStatus;
    lowerBounds[index] = lower;
    upperBounds[index] = upper;
    RebuildIndices();
    return Clamp(index);
}

double qvParameterVector::SetFreeValues(const std::vector<double>& newValues) {
    CheckAtLeast(newValues.size(), freeIndices.size());
    const size_t count = freeIndices.size();
    const uint32_t* free = freeIndices.data();
    const double* given = newValues.data();
    double* v = values.data();
    // With freeIndices {0, 2}, given[0] goes to parameter 0 and given[1] to parameter 2; the fixed
    // parameter 1 is untouched.
    for (size_t k = 0; k < count; ++k) v[free[k]] = given[k];
    return ClampAll();
}

double qvParameterVector::SetFixedValues(const std::vector<double>& newValues) {
    CheckAtLeast(newValues.size(), fixedIndices.size());
    for (size_t k = 0; k < fixedIndices.size(); ++k) values[fixedIndices[k]] = newValues[k];
    // Fixed parameters are not clamped, so a penalty here comes from bounded values, for instance
    // ones left outside their bounds by a change of status or bounds.
    return ClampAll();
}

double qvParameterVector::GetValue(uint32_t index) const {
    CheckIndex(index);
    return values[index];
}

void qvParameterVector::GetValues(std::vector<double>& out) const { out = values; }

void qvParameterVector::GetFreeValues(std::vector<double>& out) const {
    out.resize(freeIndices.size());
    for (size_t k = 0; k < freeIndices.size(); ++k) out[k] = values[freeIndices[k]];
}

// ------------------------------------------------------- qvCompositeParameterVector

qvCompositeParameterVector::qvCompositeParameterVector() {}

qvCompositeParameterVector::qvCompositeParameterVector(const std::vector<qvParameterVector>& list)
    : parts(list) {
    Rebuild();
}

// No Rebuild is needed: the flat lists, parts and layout are copied together and so still match.
// The base constructor's SetStatus reaches no part, since the parts do not exist yet at that
// point.
qvCompositeParameterVector::qvCompositeParameterVector(const qvCompositeParameterVector& other)
    : qvParameterVector(other),
      parts(other.parts),
      partIndex(other.partIndex),
      localIndex(other.localIndex) {}

qvCompositeParameterVector& qvCompositeParameterVector::operator=(
    const qvCompositeParameterVector& other) {
    if (this == &other) return *this;
    // The layout first, so that the statuses passed on by the base assignment
    // reach parts of the right shape.
    parts = other.parts;
    partIndex = other.partIndex;
    localIndex = other.localIndex;
    qvParameterVector::operator=(other);
    return *this;
}

qvCompositeParameterVector::~qvCompositeParameterVector() {}

// Returns null when the layout lists and the parts no longer agree, for instance after the
// composite is resized to more parameters or a part reached through GetPart to fewer; the setters
// then change the flat side only. The pointer goes into parts and must not be kept once that list
// grows or shrinks.
qvParameterVector* qvCompositeParameterVector::PartOf(uint32_t i) {
    if (i >= partIndex.size() || i >= localIndex.size() || partIndex[i] >= parts.size())
        return nullptr;
    qvParameterVector* part = &parts[partIndex[i]];
    if (localIndex[i] >= part->GetParameterCount()) return nullptr;
    return part;
}

void qvCompositeParameterVector::CheckPart(uint32_t part) const {
    if (part >= parts.size())
        throw qvArgumentOutOfRangeException("Parameter part index out of range", QV_HERE);
}

uint32_t qvCompositeParameterVector::GetPartIndex(uint32_t index) const {
    CheckIndex(index);
    return partIndex[index];
}

uint32_t qvCompositeParameterVector::GetLocalIndex(uint32_t index) const {
    CheckIndex(index);
    return localIndex[index];
}

void qvCompositeParameterVector::SetStatus(const std::vector<qvParameterStatus>& statuses) {
    qvParameterVector::SetStatus(statuses);
    // Each forwarded status makes its part rebuild its index lists, so the cost grows with the
    // square of a part's size.
    for (uint32_t i = 0; i < status.size(); ++i)
        if (qvParameterVector* part = PartOf(i)) part->SetStatus(localIndex[i], status[i]);
}

void qvCompositeParameterVector::SetStatus(uint32_t index, qvParameterStatus newStatus) {
    qvParameterVector::SetStatus(index, newStatus);
    if (qvParameterVector* part = PartOf(index)) part->SetStatus(localIndex[index], newStatus);
}

void qvCompositeParameterVector::SetFreeBounds(const std::vector<double>& lower,
                                               const std::vector<double>& upper) {
    qvParameterVector::SetFreeBounds(lower, upper);
    for (uint32_t i : freeIndices)
        if (qvParameterVector* part = PartOf(i))
            part->SetBounds(localIndex[i], lowerBounds[i], upperBounds[i]);
}

void qvCompositeParameterVector::SetBounds(const std::vector<double>& lower,
                                           const std::vector<double>& upper) {
    qvParameterVector::SetBounds(lower, upper);
    for (uint32_t i = 0; i < values.size(); ++i)
        if (qvParameterVector* part = PartOf(i))
            part->SetBounds(localIndex[i], lowerBounds[i], upperBounds[i]);
}

void qvCompositeParameterVector::SetBounds(uint32_t index, double lower, double upper) {
    qvParameterVector::SetBounds(index, lower, upper);
    if (qvParameterVector* part = PartOf(index)) part->SetBounds(localIndex[index], lower, upper);
}

double qvCompositeParameterVector::SetValues(const std::vector<double>& newValues) {
    const double penalty = qvParameterVector::SetValues(newValues);
    // The base call has already clamped, so the parts receive clamped values, and whatever penalty
    // they return is ignored.
    for (uint32_t i = 0; i < values.size(); ++i)
        if (qvParameterVector* part = PartOf(i)) part->SetValue(localIndex[i], values[i]);
    return penalty;
}

double qvCompositeParameterVector::SetValue(uint32_t index, double value) {
    const double penalty = qvParameterVector::SetValue(index, value);
    // The part gets the raw value and clamps it against its own copy of the bounds; only the flat
    // vector's penalty is returned, so an overshoot is counted once.
    if (qvParameterVector* part = PartOf(index)) part->SetValue(localIndex[index], value);
    return penalty;
}

double qvCompositeParameterVector::SetParameter(uint32_t index, double value,
                                                qvParameterStatus newStatus, double lower,
                                                double upper) {
    const double penalty = qvParameterVector::SetParameter(index, value, newStatus, lower, upper);
    if (qvParameterVector* part = PartOf(index))
        part->SetParameter(localIndex[index], value, newStatus, lower, upper);
    return penalty;
}

double qvCompositeParameterVector::SetFreeValues(const std::vector<double>& newValues) {
    const double penalty = qvParameterVector::SetFreeValues(newValues);
    // The parts are plain parameter vectors: their own SetValue, called
    // directly.
    const size_t count = freeIndices.size();
    const uint32_t* free = freeIndices.data();
    // Fixed parameters kept their values, so forwarding the free ones is enough.
    for (size_t k = 0; k < count; ++k) {
        const uint32_t i = free[k];
        if (qvParameterVector* part = PartOf(i)) part->qvParameterVector::SetValue(localIndex[i], values[i]);
    }
    return penalty;
}

double qvCompositeParameterVector::SetFixedValues(const std::vector<double>& newValues) {
    const double penalty = qvParameterVector::SetFixedValues(newValues);
    for (uint32_t i : fixedIndices)
        if (qvParameterVector* part = PartOf(i)) part->SetValue(localIndex[i], values[i]);
    return penalty;
}

bool qvCompositeParameterVector::AppendChild(const qvParameterVector& part) {
    // The part is copied, so later changes to the caller's vector do not reach the composite. A
    // composite passed here is cut down to its flat parameters.
    parts.push_back(qvParameterVector(part));
    Rebuild();
    return true;
}

bool qvCompositeParameterVector::RemoveChild(uint32_t part) {
    CheckPart(part);
    // Parts behind the removed one move down by one place and their parameters shift in the flat
    // order with them, so part numbers, flat indices and GetPart references held by callers have
    // to be fetched again.
    parts.erase(parts.begin() + part);
    Rebuild();
    return true;
}

// Changes made through the returned reference do not reach the flat lists until Rebuild is called;
// SetPartStatus and the other part setters do that themselves.
qvParameterVector& qvCompositeParameterVector::GetPart(uint32_t part) {
    CheckPart(part);
    return parts[part];
}

const qvParameterVector& qvCompositeParameterVector::GetPart(uint32_t part) const {
    CheckPart(part);
    return parts[part];
}

void qvCompositeParameterVector::SetPart(uint32_t part, const qvParameterVector& vector) {
    CheckPart(part);
    // Parts are plain vectors: a composite given here contributes its flat parameters.
    parts[part].qvParameterVector::operator=(vector);
    Rebuild();
}

void qvCompositeParameterVector::SetPartStatus(uint32_t part,
                                               const std::vector<qvParameterStatus>& statuses) {
    CheckPart(part);
    parts[part].SetStatus(statuses);
    Rebuild();
}

void qvCompositeParameterVector::SetPartStatus(uint32_t part, uint32_t index,
                                               qvParameterStatus newStatus) {
    CheckPart(part);
    parts[part].SetStatus(index, newStatus);
    Rebuild();
}

void qvCompositeParameterVector::SetPartBounds(uint32_t part, const std::vector<double>& lower,
                                               const std::vector<double>& upper) {
    CheckPart(part);
    parts[part].SetBounds(lower, upper);
    Rebuild();
}

void qvCompositeParameterVector::SetPartBounds(uint32_t part, uint32_t index, double lower,
                                               double upper) {
    CheckPart(part);
    parts[part].SetBounds(index, lower, upper);
    Rebuild();
}

double qvCompositeParameterVector::SetPartValues(uint32_t part,
                                                 const std::vector<double>& newValues) {
    CheckPart(part);
    // The penalty comes from the part's own clamp and the part's weight; the one Rebuild finds on
    // the flat side is dropped.
    const double penalty = parts[part].SetValues(newValues);
    Rebuild();
    return penalty;
}

double qvCompositeParameterVector::SetPartValue(uint32_t part, uint32_t index, double value) {
    CheckPart(part);
    const double penalty = parts[part].SetValue(index, value);
    Rebuild();
    return penalty;
}

// The parts are the source here: whatever the flat lists held is discarded and read again from
// them. Parts with 2 and 3 parameters give n = 5, partIndex {0, 0, 1, 1, 1} and localIndex {0, 1,
// 0, 1, 2}.
uint32_t qvCompositeParameterVector::Rebuild() {
    size_t total = 0;
    for (const qvParameterVector& part : parts) total += part.GetParameterCount();
    // Checked before the cast, which would otherwise wrap silently, and before Resize, so the flat
    // lists are still untouched when this throws.
    if (total > UINT32_MAX)
        throw qvArgumentOutOfRangeException("Too many parameters in composite", QV_HERE);
    const uint32_t n = static_cast<uint32_t>(total);
    Resize(n);
    partIndex.assign(n, 0);
    localIndex.assign(n, 0);
    uint32_t k = 0;
    for (uint32_t p = 0; p < parts.size(); ++p) {
        const qvParameterVector& part = parts[p];
        for (uint32_t j = 0; j < part.GetParameterCount(); ++j, ++k) {
            partIndex[k] = p;
            localIndex[k] = j;
            // As the base SetParameter does: store, then clamp with this
            // vector's weight; the penalty is dropped.
            values[k] = part.GetValue(j);
            status[k] = part.GetStatus(j);
            part.GetBounds(j, lowerBounds[k], upperBounds[k]);
            Clamp(k);
        }
    }
    // Resize listed every parameter as free, so the index lists are made anew from the copied
    // statuses.
    RebuildIndices();
    return n;
}
