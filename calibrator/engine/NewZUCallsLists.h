// Scratch parameters of the engine client's calls: a list record over values
// it owns, and an option dictionary released when the call is over.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "API/zuApi.h"

// One list parameter: the record and the values it points at.
struct NewZUCallsList {
    NewZUCallsList(uint32_t channels, uint32_t points) : values(size_t(channels) * points, 0.0) {
        list.channels = channels;
        list.points = points;
        list.data = values.empty() ? nullptr : values.data();
    }
    NewZUCallsList(const std::vector<double>& from, uint32_t channels, uint32_t points)
        : NewZUCallsList(channels, points) {
        std::copy_n(from.begin(), std::min(from.size(), values.size()), values.begin());
    }
    std::vector<double> values;
    zuDoubleList list{};
};

// An option dictionary for one call, released when the call is over.
class NewZUCallsOptions {
public:
    explicit NewZUCallsOptions(zuHandle* key) : key_(key) {
        if (zuCreateDictionary(key_, &dict_) != ZU_OK) dict_ = nullptr;
    }
    ~NewZUCallsOptions() {
        if (dict_) zuRelease(dict_);
    }
    NewZUCallsOptions(const NewZUCallsOptions&) = delete;
    NewZUCallsOptions& operator=(const NewZUCallsOptions&) = delete;
    bool Valid() const { return dict_ != nullptr; }
    // False when the dictionary is missing or the item cannot be added.
    bool Add(const char* name, int32_t value) {
        return dict_ && zuAddDictionarySInt32(key_, dict_, name, value) == ZU_OK;
    }
    zuHandle* get() const { return dict_; }

private:
    zuHandle* key_;
    zuHandle* dict_ = nullptr;
};
