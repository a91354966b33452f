// The profile sequence description tag 'pseq': one entry per profile of a
// sequence, each with the device fields of that profile and its manufacturer
// and model descriptions as whole text tags.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ICC/qvICCTag.h"
#include "ICC/qvICCTextTags.h"

class qvICCProfileDescription {
public:
    // Device fields 0 and two new empty 'mluc' descriptions.
    qvICCProfileDescription();
    // Both descriptions must be present (qvArgumentNullException) and of one
    // type signature (qvArgumentInvalidException). They are shared, not copied.
    qvICCProfileDescription(uint32_t manufacturer, uint32_t model,
                            const std::pair<uint32_t, uint32_t>& attributes, uint32_t technology,
                            const qvICCStringTagPtr& manufacturerDescription,
                            const qvICCStringTagPtr& modelDescription);

    uint32_t GetManufacturer() const { return manufacturer_; }
    uint32_t GetModel() const { return model_; }
    // The device attributes, the most significant word first.
    const std::pair<uint32_t, uint32_t>& GetAttributes() const { return attributes_; }
    uint32_t GetTechnology() const { return technology_; }
    const qvICCStringTagPtr& GetManufacturerDescription() const { return manufacturerDescription_; }
    const qvICCStringTagPtr& GetModelDescription() const { return modelDescription_; }

    void Read(const qvICCReaderPtr& reader);
    void Write(const qvICCWriterPtr& writer) const;

    // An entry whose descriptions are clones of this one's.
    qvICCProfileDescription DeepCopy() const;

private:
    uint32_t manufacturer_ = 0;
    uint32_t model_ = 0;
    std::pair<uint32_t, uint32_t> attributes_{0, 0};
    uint32_t technology_ = 0;
    qvICCStringTagPtr manufacturerDescription_;
    qvICCStringTagPtr modelDescription_;
};

class qvICCProfileSequenceDescriptionTag;
typedef qvCountedPointer<qvICCProfileSequenceDescriptionTag>
    qvICCProfileSequenceDescriptionTagPtr;

class qvICCProfileSequenceDescriptionTag : public qvICCTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("pseq");

    qvICCProfileSequenceDescriptionTag() = default;
    // A copy holds new entries whose description tags are clones.
    qvICCProfileSequenceDescriptionTag(const qvICCProfileSequenceDescriptionTag& other);
    qvICCProfileSequenceDescriptionTag& operator=(const qvICCProfileSequenceDescriptionTag& other);

    static qvICCProfileSequenceDescriptionTagPtr Create();

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    // Appends a copy of the entry, which shares its description tags.
    void AddDescription(const qvICCProfileDescription& description) {
        descriptions_.push_back(description);
    }
    uint32_t GetCount() const { return static_cast<uint32_t>(descriptions_.size()); }
    const std::vector<qvICCProfileDescription>& GetDescriptions() const { return descriptions_; }

private:
    std::vector<qvICCProfileDescription> descriptions_;
};
