// Comparison of property-list values across a save and a load, for the fuzz
// targets whose inputs are property lists. An XML date holds whole seconds,
// so dates agree within a second; a real compares exactly (NaN with NaN).
#pragma once

#include <cmath>

#include "qvpPlist.h"

inline bool qvFuzzPlistSame(const qvpPlist& a, const qvpPlist& b) {
    if (a.GetType() != b.GetType()) return false;
    switch (a.GetType()) {
    case qvpPlistType::Real:
        return a.GetReal() == b.GetReal() || (std::isnan(a.GetReal()) && std::isnan(b.GetReal()));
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
