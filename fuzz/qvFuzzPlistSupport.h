// Comparison of property-list values across a save and a load, for the fuzz
// targets whose inputs are property lists. An XML date holds whole seconds,
// so dates agree within a second; a number compares exactly, and a value
// that is no number (NaN, an infinity, a text that is none) with another;
// a number read from an XML element keeps its text.
#pragma once

#include <cmath>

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
