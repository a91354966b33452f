// Colorant tags: the order in which colorants are laid down ('clro') and the
// table of colorant names with their PCS values ('clrt').
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ICC/qvICCNumbers.h"
#include "ICC/qvICCTag.h"

// An ordered list of colorant numbers, one byte each.
class qvICCColorantOrderTag : public qvICCTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("clro");

    qvICCColorantOrderTag() = default;

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    const std::vector<uint8_t>& GetOrder() const { return order_; }

private:
    std::vector<uint8_t> order_;
};

// One colorant: a name of at most 31 bytes and a PCS coordinate. On file it
// takes 38 bytes: the name padded with zeros to 32, then the three values.
class qvICCColorantTableEntry {
public:
    static constexpr uint32_t kFileSize = 38;

    qvICCColorantTableEntry() = default;

    const std::string& GetName() const { return name_; }
    // Names of 32 bytes or more raise qvArgumentInvalidException.
    void SetName(const std::string& name);
    const qvICCPCSCoordinate& GetPCSCoordinate() const { return pcs_; }
    void SetPCSCoordinate(const qvICCPCSCoordinate& pcs) { pcs_ = pcs; }

    void Read(const qvICCReaderPtr& reader);
    void Write(const qvICCWriterPtr& writer) const;

private:
    std::string name_;
    qvICCPCSCoordinate pcs_;
};

class qvICCColorantTableTag;
typedef qvCountedPointer<qvICCColorantTableTag> qvICCColorantTableTagPtr;

class qvICCColorantTableTag : public qvICCTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("clrt");

    qvICCColorantTableTag() = default;
    static qvICCColorantTableTagPtr Create();

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    uint32_t GetCount() const { return static_cast<uint32_t>(entries_.size()); }
    // An index at or above the count raises qvArgumentOutOfRangeException.
    qvICCColorantTableEntry& GetEntry(uint32_t index);
    const qvICCColorantTableEntry& GetEntry(uint32_t index) const;
    void AddEntry(const qvICCColorantTableEntry& entry) { entries_.push_back(entry); }

private:
    std::vector<qvICCColorantTableEntry> entries_;
};
