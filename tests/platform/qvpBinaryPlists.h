// Binary property lists made byte by byte, for the tests of the binary
// reader, and a desk's records of years, the largest list the suite meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "qvpPlist.h"

// n bytes of a big-endian number, put after what to holds.
inline void AppendBigEndian(std::string& to, uint64_t value, int n) {
    for (int k = n - 1; k >= 0; --k) to += char(k >= 8 ? 0 : value >> (8 * k));
}
// n bytes of a big-endian number.
inline std::string BigEndian(uint64_t value, int n) {
    std::string bytes;
    AppendBigEndian(bytes, value, n);
    return bytes;
}

// A binary property list of the objects given, the first its root, each
// written as its bytes with references refWidth bytes wide (one unless
// told); the offset table's entries are as wide as the last offset needs.
inline std::string BinaryList(const std::vector<std::string>& objects, int refWidth = 1) {
    std::string b = "bplist00";
    std::vector<size_t> offsets;
    offsets.reserve(objects.size());
    size_t table = b.size();
    for (const std::string& object : objects) table += object.size();
    const size_t last = table - objects.back().size();
    const int width = last < 0x100 ? 1 : last < 0x10000 ? 2 : 4;
    b.reserve(table + objects.size() * width + 32);
    for (const std::string& object : objects) {
        offsets.push_back(b.size());
        b += object;
    }
    for (const size_t at : offsets) AppendBigEndian(b, at, width);
    const size_t trailer = b.size();
    b.resize(trailer + 32, '\0');
    b[trailer + 6] = char(width);
    b[trailer + 7] = char(refWidth);
    for (int k = 0; k < 8; ++k) {
        b[trailer + 8 + k] = char(uint64_t(objects.size()) >> (8 * (7 - k)));
        b[trailer + 24 + k] = char(uint64_t(table) >> (8 * (7 - k)));
    }
    return b;
}

// A desk's records of years as the calibrator writes them: count displays'
// records ("QVL_Qorvel Proof_QP00000" on), each of its twelve texts, their
// calibrations of 16 days. 5,000 of them take 3.1 MB of XML.
inline qvpPlist DeskRecords(int count) {
    qvpPlist records = qvpPlist::MakeDictionary();
    for (int i = 0; i < count; ++i) {
        char identity[64], day[32];
        std::snprintf(identity, sizeof identity, "QVL_Qorvel Proof_QP%05d", i);
        std::snprintf(day, sizeof day, "202612%02d103000", 1 + i % 16);
        qvpPlist record = qvpPlist::MakeDictionary();
        const std::pair<const char*, std::string> fields[] = {
            {"MonI", identity}, {"Dsig", "1"}, {"Cali", "1"}, {"Chng", day}, {"LstC", day}, {"Life", "86400"},
            {"Type", "Qorvel Proof"}, {"Prof", std::string(identity) + ".icc"}, {"X_mm", "597"}, {"Y_mm", "336"},
            {"Shrp", "100"}, {"Temp", "6500.000000"}};
        for (const auto& [key, value] : fields) record.Set(key, qvpPlist::String(value));
        records.Set(identity, record);
    }
    return records;
}

// A record of a records store as the suite's stores hold it (the keys of
// tests/moninfo's records), the i-th of a store of many displays
// ("QVL_Qorvel Proof_QP00000" on), its profile named as its display, its
// last calibration on one of 16 days. Python's plistlib writes such a store
// in binary sharing each record's identity with its profile's name: 6,000
// records take 528 KB, 20,000 1.8 MB.
inline std::string StoreIdentity(int i) {
    char identity[64];
    std::snprintf(identity, sizeof identity, "QVL_Qorvel Proof_QP%05d", i);
    return identity;
}
inline qvpPlist StoreRecord(int i) {
    char day[32];
    std::snprintf(day, sizeof day, "202612%02d103000", 1 + i % 16);
    qvpPlist record = qvpPlist::MakeDictionary();
    const std::pair<const char*, std::string> fields[] = {
        {"MonI", StoreIdentity(i)}, {"Dsig", "1"}, {"Cali", "1"}, {"Chng", "20241230103000"}, {"LstC", day},
        {"Life", "86400"}, {"Type", "type"}, {"Prof", StoreIdentity(i)}, {"X_mm", "100"}, {"Y_mm", "100"},
        {"Shrp", "100"}, {"Temp", "0.000000"}};
    for (const auto& [key, value] : fields) record.Set(key, qvpPlist::String(value));
    return record;
}

// A store of count such records as a Python expression, for plistlib.
inline std::string StoreRecordsInPython(int count) {
    return "{('QVL_Qorvel Proof_QP%05d' % i): {'MonI': 'QVL_Qorvel Proof_QP%05d' % i, 'Dsig': '1', 'Cali': '1', "
           "'Chng': '20241230103000', 'LstC': '202612%02d103000' % (1 + i % 16), 'Life': '86400', 'Type': 'type', "
           "'Prof': 'QVL_Qorvel Proof_QP%05d' % i, 'X_mm': '100', 'Y_mm': '100', 'Shrp': '100', 'Temp': '0.000000'} "
           "for i in range(" + std::to_string(count) + ")}";
}
