// Comparison of property-list values across a save and a load, for the fuzz
// targets whose inputs are property lists. An XML date holds whole seconds,
// so dates agree within a second; a number compares exactly, and a value
// that is no number (NaN, an infinity, a text that is none) with another;
// a number read from an XML element keeps its text.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "qvpPlist.h"

inline bool qvFuzzPlistSame(const qvpPlist& a, const qvpPlist& b) {
    if (a.GetType() != b.GetType()) return false;
    switch (a.GetType()) {
    case qvpPlistType::Integer:
    case qvpPlistType::Real:
        // A number element's text comes back as written, and reads alike (a
        // binary list's number gains the text of its value).
        if (a.HasNumberText() && (!b.HasNumberText() || a.NumberText() != b.NumberText())) return false;
        if (a.Number().has_value() != b.Number().has_value()) return false;
        if (!a.Number()) return true;  // no number either way (a text that is none, NaN, an infinity)
        if (a.GetType() == qvpPlistType::Integer) return a.GetInteger() == b.GetInteger();
        return a.GetReal() == b.GetReal();
    case qvpPlistType::Date:
        return std::fabs(a.GetDate() - b.GetDate()) < 1.0;
    case qvpPlistType::Array: {
        const qvpPlist::Array &x = a.GetArray(), &y = b.GetArray();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!qvFuzzPlistSame(x[i], y[i])) return false;
        return true;
    }
    case qvpPlistType::Dictionary: {
        const qvpPlist::Dictionary &x = a.GetDictionary(), &y = b.GetDictionary();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !qvFuzzPlistSame(i->second, j->second)) return false;
        return true;
    }
    default:
        return a == b;
    }
}

// The value saved as XML and read back; false when the text does not load.
inline bool qvFuzzPlistReload(const qvpPlist& value, qvpPlist& again) {
    const std::string xml = qvpPlistToXML(value);
    return qvpPlistParse(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), again);
}

// What a save of value writes, at most limit: its values and their depths
// summed (a tab of the XML text for each level of each value). A binary
// list of a few KiB may refer to one array or dictionary thousands of
// times, each reference written whole: the targets hand on to a save only
// lists whose text is at most some MB, so that each input stays within the
// fuzzing's time limit under the sanitizers.
inline size_t qvFuzzPlistWeight(const qvpPlist& value, size_t limit, size_t depth = 0) {
    size_t weight = 1 + depth;
    for (const qvpPlist& item : value.GetArray()) {
        if (weight > limit) return weight;
        weight += qvFuzzPlistWeight(item, limit - weight, depth + 1);
    }
    for (const auto& [key, item] : value.GetDictionary()) {
        if (weight > limit) return weight;
        weight += qvFuzzPlistWeight(item, limit - weight, depth + 1);
    }
    return weight;
}
// The most a target's list weighs to be saved.
constexpr size_t kQvFuzzPlistSavedWeight = 200000;

// Whether the bytes are a list too heavy to save (above).
inline bool qvFuzzPlistTooHeavy(const uint8_t* data, size_t size) {
    qvpPlist value;
    return qvpPlistParse(data, size, value) && qvFuzzPlistWeight(value, kQvFuzzPlistSavedWeight) > kQvFuzzPlistSavedWeight;
}
