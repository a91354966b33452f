/*
 * Moves build options from a caller's dictionary into a settings dictionary one key at a time,
 * throwing an argument error that quotes the value when it is outside the accepted range. If the
 * dictionary is absent or the item can't be read, a reader returns false and leaves the settings
 * and the caller's output variable alone, so defaults survive. The rest handles object locks,
 * either one object for a scope or a list that is filled by zuLockObject and emptied by
 * zuUnlockObjects.
 */
#include "API/Source/zuApiBuildOptions.h"

#include <cmath>

#include "API/Source/zuApiFrame.h"
#include "ObjectClasses/zuObject.h"

void zuBuildOptions::RefuseInteger(const char* opening, int32_t value) {
    throw zuApiException(ZU_ERR_ARGUMENT, std::string(opening) + zuIntToString(value) + ")");
}

void zuBuildOptions::RefuseReal(const char* opening, double value) {
    throw zuApiException(ZU_ERR_ARGUMENT, std::string(opening) + zuDoubleToString(value, 6) + ")");
}

bool zuBuildOptions::Integer(const char* key, uint32_t lowest, uint32_t highest, const char* opening,
                             int32_t* value, bool copy) {
    int32_t v = 0;
    if (options_ == nullptr || options_->GetSInt32(key, v) != 0) return false;
    // Compared as unsigned, so -1 becomes 4294967295 and fails a smaller upper bound; the refusal
    // still prints -1.
    const uint32_t u = static_cast<uint32_t>(v);
    if (u < lowest || u > highest) RefuseInteger(opening, v);
    if (copy) settings_.AddSInt32(key, v);
    if (value != nullptr) *value = v;
    return true;
}

bool zuBuildOptions::IntegerOf(const char* key, std::initializer_list<uint32_t> accepted,
                               const char* opening, int32_t* value, bool copy) {
    int32_t v = 0;
    if (options_ == nullptr || options_->GetSInt32(key, v) != 0) return false;
    bool found = false;
    for (uint32_t a : accepted) found = found || static_cast<uint32_t>(v) == a;
    if (!found) RefuseInteger(opening, v);
    if (copy) settings_.AddSInt32(key, v);
    if (value != nullptr) *value = v;
    return true;
}

bool zuBuildOptions::Real(const char* key, double lowest, double highest, const char* opening,
                          double* value, bool copy) {
    double v = 0.0;
    if (options_ == nullptr || options_->GetDouble(key, v) != 0) return false;
    // NaN compares false with both bounds and would pass without the finite test.
    if (!std::isfinite(v) || v < lowest || v > highest) RefuseReal(opening, v);
    if (copy) settings_.AddDouble(key, v, false);
    if (value != nullptr) *value = v;
    return true;
}

bool zuBuildOptions::FiniteReal(const char* key, double lowest, double highest, const char* opening) {
    return Real(key, lowest, highest, opening);
}

// Any finite negative value is stored as -1.0, and 0.5 to 1.0 is kept as given: -3.2 becomes -1.0,
// 0.7 stays, 0.2 and 1.2 are refused.
bool zuBuildOptions::BendPosition(double* value) {
    double v = 0.0;
    if (options_ == nullptr || options_->GetDouble("BendPosition", v) != 0) return false;
    if (!std::isfinite(v)) {
        RefuseReal("invalid bend position (", v);
    } else if (v < 0.0) {
        v = -1.0;
    } else if (v < 0.5 || v > 1.0) {
        RefuseReal("invalid bend position (", v);
    }
    settings_.AddDouble("BendPosition", v, false);
    if (value != nullptr) *value = v;
    return true;
}

bool zuBuildOptions::ChannelLimits() {
    const std::vector<double>* list = nullptr;
    if (options_ == nullptr || options_->GetDoubleList("ChannelLimits", list) != 0 || list == nullptr)
        return false;
    // Every entry is checked before the list is copied, so a refused list leaves no trace in the
    // settings.
    for (double v : *list)
        if (!std::isfinite(v) || v < 0.0 || v > 1.0) RefuseReal("invalid ChannelLimit (", v);
    settings_.AddDoubleList("ChannelLimits", *list, false);
    return true;
}

void zuUnlockObjects(std::vector<zuObject*>& locks) noexcept {
    for (zuObject* object : locks) {
        try {
            if (object != nullptr) object->Unlock();
        } catch (...) {
            // One failed unlock does not keep the others locked.
        }
    }
    // Swapping with an empty vector also frees the storage, and a second call finds nothing to
    // unlock.
    std::vector<zuObject*>().swap(locks);
}

zuScopedObjectLock::zuScopedObjectLock(zuObject* object) : object_(object) {
    if (object_ != nullptr) object_->Lock();
}

zuScopedObjectLock::~zuScopedObjectLock() {
    if (object_ != nullptr) object_->Unlock();
}

void zuLockObject(std::vector<zuObject*>& locks, zuObject* object) {
    // Room is made before locking, so push_back can't fail and leave a locked object that the list
    // doesn't know.
    locks.reserve(locks.size() + 1);
    object->Lock();
    locks.push_back(object);
}
