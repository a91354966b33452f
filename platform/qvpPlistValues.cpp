// The values of a list as a message names them: a value shown, and the
// settings two lists differ in.
#include "qvpPlistReaders.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A value as a message shows it.
std::string qvpPlistValueShown(const qvpPlist* v) {
    if (!v) return "not there";
    switch (v->GetType()) {
    case qvpPlistType::Boolean: return v->GetBoolean() ? "true" : "false";
    case qvpPlistType::Integer:
    case qvpPlistType::Real:
        if (v->HasNumberText()) return qvpPlistNameShown(v->NumberText());
        if (v->WholeNumber()) return std::to_string(*v->WholeNumber());
        // A real of no element's text (a binary list's) as its save writes
        // it: every digit it has, a NaN as "nan".
        return qvpPlistRealText(v->GetReal());
    case qvpPlistType::String: return qvpPlistShown(v->GetString());
    case qvpPlistType::Data: return std::to_string(v->GetData().size()) + " bytes of data";
    case qvpPlistType::Date: return "a date";
    case qvpPlistType::Array: return "an array of " + std::to_string(v->GetArray().size()) + " entries";
    case qvpPlistType::Dictionary: return "a dictionary of " + std::to_string(v->GetDictionary().size()) + " keys";
    case qvpPlistType::None: break;
    }
    return "no value";
}

// The note of a number whose text has blanks no one sees around it. The
// number's characters are ASCII, so a text that reads as a number and
// begins or ends with another character, XML's blanks left out, has such
// blanks there.
std::string qvpPlistNumberBlanksNote(std::string_view text, std::string_view element) {
    if (!qvpNumberFromText(text)) return {};
    size_t from = 0, to = text.size();
    while (from < to && qvpPlistXMLSpace(text[from])) ++from;
    while (to > from && qvpPlistXMLSpace(text[to - 1])) --to;
    if (from == to || (static_cast<unsigned char>(text[from]) < 0x80 && static_cast<unsigned char>(text[to - 1]) < 0x80))
        return {};
    return "the number " + qvpPlistShown(text.substr(from, to - from)) + (element == "integer" ? " of an <" : " of a <") +
           std::string(element) + ">, the blanks no one sees around it read as blanks";
}

// The settings two values differ in, within the dictionary or array where
// they part.
std::vector<qvpPlistDifference> qvpPlistDifferences(const qvpPlist& a, const qvpPlist& b) {
    const qvpPlist *x = &a, *y = &b;
    std::string prefix;
    bool under = false;  // within a credential's value
    std::string holder;  // the key the dictionary or array being looked in is held under
    const auto at = [&](const std::string& step) { return prefix.empty() ? step : prefix + ", " + step; };
    std::vector<qvpPlistDifference> out;
    for (;;) {
        out.clear();
        if (x->IsDictionary() && y->IsDictionary()) {
            const auto& dx = x->GetDictionary();
            const auto& dy = y->GetDictionary();
            // In the order of their keys, whichever holds them.
            std::vector<std::pair<const std::string*, qvpPlistDifference>> keyed;
            for (const auto& [k, v] : dx) {
                const auto j = dy.find(k);
                if (j == dy.end()) keyed.push_back({&k, {at(qvpPlistShown(k)), &v, nullptr, k, under || qvpPlistCredentialKey(k)}});
                else if (!(j->second == v))
                    keyed.push_back({&k, {at(qvpPlistShown(k)), &v, &j->second, k, under || qvpPlistCredentialKey(k)}});
            }
            for (const auto& [k, v] : dy)
                if (dx.find(k) == dx.end())
                    keyed.push_back({&k, {at(qvpPlistShown(k)), nullptr, &v, k, under || qvpPlistCredentialKey(k)}});
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto& p, const auto& q) { return *p.first < *q.first; });
            for (auto& each : keyed) out.push_back(std::move(each.second));
        } else if (x->IsArray() && y->IsArray()) {
            const auto& ax = x->GetArray();
            const auto& ay = y->GetArray();
            for (size_t k = 0; k < std::max(ax.size(), ay.size()); ++k)
                if (k >= ax.size() || k >= ay.size() || !(ax[k] == ay[k]))
                    out.push_back({at("entry " + std::to_string(k + 1)), k < ax.size() ? &ax[k] : nullptr,
                                   k < ay.size() ? &ay[k] : nullptr, holder, under});
        }
        // One dictionary or array that both hold and differ within: what
        // differs is named inside it.
        if (out.size() == 1 && out[0].a && out[0].b && out[0].a->GetType() == out[0].b->GetType() &&
            (out[0].a->IsDictionary() || out[0].a->IsArray())) {
            prefix = out[0].where;
            under = out[0].withheld;
            holder = out[0].key;
            x = out[0].a;
            y = out[0].b;
            continue;
        }
        break;
    }
    if (out.empty()) out.push_back({prefix.empty() ? "the list" : prefix, x, y, holder, under});
    // The first of several that is a dictionary or an array in both is
    // named by what differs first inside it, the rest counted beside it.
    const qvpPlistDifference first = out.front();
    if (out.size() > 1 && first.a && first.b && first.a->GetType() == first.b->GetType() &&
        (first.a->IsDictionary() || first.a->IsArray())) {
        std::vector<qvpPlistDifference> inner = qvpPlistDifferences(*first.a, *first.b);
        for (qvpPlistDifference& d : inner) {
            d.where = first.where + ", " + d.where;
            d.withheld = d.withheld || first.withheld;
            if (d.key.empty()) d.key = first.key;
        }
        out.erase(out.begin());
        out.insert(out.begin(), inner.begin(), inner.end());
    }
    return out;
}

bool qvpPlistCredentialKey(std::string_view key) {
    return key == "Password" || key == "UserName" || key == "IdentityPassphrase";
}

std::string qvpPlistDifferenceShown(const qvpPlistDifference& d, const qvpPlist* v) {
    if (!d.withheld || !v) return qvpPlistValueShown(v);
    return "a value withheld";
}

std::string qvpPlistWithoutCredentials(std::string message, std::string_view text) {
    for (size_t at = text.find("<key>"); at != std::string_view::npos; at = text.find("<key>", at + 5)) {
        const size_t close = text.find("</key>", at + 5);
        if (close == std::string_view::npos) break;
        if (!qvpPlistCredentialKey(text.substr(at + 5, close - at - 5))) continue;
        size_t value = close + 6;
        while (value < text.size() && qvpPlistXMLSpace(text[value])) ++value;
        // Its <string>'s text, or the text that stands in its place (the
        // value typed without its element).
        const size_t from = text.compare(value, 8, "<string>") == 0 ? value + 8 : value;
        size_t end = std::min(text.find('<', from), text.size());
        while (end > from && qvpPlistXMLSpace(text[end - 1])) --end;
        if (end <= from) continue;
        // As the text holds it, and as its entities read.
        const std::string_view raw = text.substr(from, end - from);
        std::string read;
        for (size_t k = 0; k < raw.size(); ++k) {
            bool named = false;
            for (const auto& [entity, character] : {std::pair<std::string_view, char>{"&amp;", '&'}, {"&lt;", '<'},
                                                    {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}})
                if (raw.compare(k, entity.size(), entity) == 0) {
                    read += character;
                    k += entity.size() - 1;
                    named = true;
                    break;
                }
            if (!named) read += raw[k];
        }
        for (const std::string& shown : {qvpPlistShown(raw), qvpPlistShown(read)})
            for (size_t k; (k = message.find(shown)) != std::string::npos;)
                message.replace(k, shown.size(), "(withheld)");
    }
    return message;
}
