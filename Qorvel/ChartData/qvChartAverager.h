// Groups of measurements filed under a key text, each with the device value
// of its first patch and a robust mean computed once after the last sample.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "Utilities/qvException.h"
#include "Utilities/qvMedianDistanceWeightedMean.h"

template <class T>
class qvAveSecondItem {
public:
    virtual ~qvAveSecondItem() = default;

    qvDeviceCoord m_DeviceCoord;
    std::vector<T> m_Samples;
    T m_Mean{};
    bool m_MeanIsValid = false;
};

template <class T>
class qvChartAverager {
public:
    virtual ~qvChartAverager() = default;

    // Files the sample under key; a key whose group has device values at a
    // squared distance of 0.001 or more raises qvFileFormatException.
    void Add(const std::string& key, const qvDeviceCoord& device, const T& sample) {
        auto found = groups_.find(key);
        if (found != groups_.end()) {
            if (qvDeviceCoord::SquaredDistance(device, found->second.m_DeviceCoord) >= 0.001)
                throw qvFileFormatException(
                    "Average of two charts with different device coordinates with same SAMPLE_ID", QV_HERE);
            found->second.m_Samples.push_back(sample);
            found->second.m_MeanIsValid = false;
            return;
        }
        qvAveSecondItem<T>& group = groups_[key];
        group.m_DeviceCoord = device;
        group.m_Samples.push_back(sample);
    }
    const qvDeviceCoord& GetDeviceCoord(const std::string& key) const { return groups_.at(key).m_DeviceCoord; }
    const T& GetMean(const std::string& key) {
        qvAveSecondItem<T>& group = groups_.at(key);
        if (!group.m_MeanIsValid) {
            group.m_Mean = qvMedianDistanceWeightedMean(group.m_Samples);
            group.m_MeanIsValid = true;
        }
        return group.m_Mean;
    }

private:
    std::map<std::string, qvAveSecondItem<T>> groups_;
};

// The identifier a patch is filed under within one chart: the name, then
// "name=1" ... "name=9" for its repetitions, "name=10" for all later ones.
std::string qvMakeUniqueSampleId(const std::string& name, std::vector<std::string>& seen);
// The identifier cut at its first "=".
std::string qvStripSampleIdSuffix(const std::string& id);
