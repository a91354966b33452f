// Tags holding a fixed record or a flat list: 'XYZ ', 'chrm', 'sig ', 'data',
// 'dtim', 'meas', 'view' and the numeric arrays 'sf32', 'uf32', 'ui08',
// 'ui16' and 'ui32'.
#pragma once

#include <cstdint>
#include <vector>

#include "ICC/qvICCNumbers.h"
#include "ICC/qvICCTag.h"

class qvICCXYZArrayTag;
// Declared ahead of the class because its static Create returns the counted pointer type; the
// other tags here with a Create follow the same order.
typedef qvCountedPointer<qvICCXYZArrayTag> qvICCXYZArrayTagPtr;

// A list of XYZ triples that callers can build and edit as well as read from a profile. The list
// carries no count limit of its own; GetCount narrows the vector's size to 32 bits.
class qvICCXYZArrayTag : public qvICCTag {
public:
    // The trailing space is part of the signature: qvICCSignature takes exactly four characters
    // plus the terminator, so "XYZ " gives 0x58595A20 and a three-letter literal would not
    // compile. Being constexpr, the value can serve as a case label in the default factory's
    // switch.
    static constexpr uint32_t kTypeSignature = qvICCSignature("XYZ ");

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    static qvICCXYZArrayTagPtr Create();
    uint32_t GetCount() const { return static_cast<uint32_t>(xyzs_.size()); }
    // Returns a reference into the vector, so it stays valid only until the list grows, for
    // example through AddXYZ.
    qvICCFixedXYZNumber& GetXYZ(uint32_t index);
    const qvICCFixedXYZNumber& GetXYZ(uint32_t index) const;
    // Hands out the list itself, not a copy: whatever a caller adds, erases or reorders changes
    // the tag.
    std::vector<qvICCFixedXYZNumber>& GetXYZs() { return xyzs_; }
    const std::vector<qvICCFixedXYZNumber>& GetXYZs() const { return xyzs_; }
    void AddXYZ(const qvICCFixedXYZNumber& xyz) { xyzs_.push_back(xyz); }

private:
    std::vector<qvICCFixedXYZNumber> xyzs_;
};

// A colorant type with a list of xy pairs. There are no setters, so outside code can only look at
// what the class's own methods, such as Read, put there.
class qvICCChromacityTag : public qvICCTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("chrm");

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    uint16_t GetColorantType() const { return colorantType_; }
    const std::vector<qvICCFixedXYNumber>& GetChromaticities() const { return xys_; }

private:
    uint16_t colorantType_ = 0;
    std::vector<qvICCFixedXYNumber> xys_;
};

class qvICCSignatureTag;
typedef qvCountedPointer<qvICCSignatureTag> qvICCSignatureTagPtr;

// Holds one signature as its value. That value is separate from the tag's own type: GetSignature
// returns the stored value, while GetTypeSignature returns 'sig ' for every instance.
class qvICCSignatureTag : public qvICCTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("sig ");

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    // The stored value has no setter, so a tag that is to carry a chosen signature is made here.
    static qvICCSignatureTagPtr Create(uint32_t signature);
    uint32_t GetSignature() const { return signature_; }

private:
    uint32_t signature_ = 0;
};

// A block of bytes with a flag telling whether they are binary. A newly made tag is empty and
// marked binary.
class qvICCDataTag : public qvICCTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("data");

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    bool IsBinary() const { return binary_; }
    const std::vector<uint8_t>& GetData() const { return data_; }

private:
    bool binary_ = true;
    std::vector<uint8_t> data_;
};

class qvICCDateTimeTag;
typedef qvCountedPointer<qvICCDateTimeTag> qvICCDateTimeTagPtr;

class qvICCDateTimeTag : public qvICCTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("dtim");

    // Unlike the other tags here, a new tag does not start with zeros: it takes the current time
    // when it is constructed. This also holds for a tag made through qvICCTagFactoryClass, which
    // uses this constructor, so two new tags may differ.
    qvICCDateTimeTag() : dateTime_(qvICCDateTime::Now()) {}

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    static qvICCDateTimeTagPtr Create();
    const qvICCDateTime& GetDateTime() const { return dateTime_; }

private:
    qvICCDateTime dateTime_;
};

class qvICCMeasurementTag;
typedef qvCountedPointer<qvICCMeasurementTag> qvICCMeasurementTagPtr;

// A fixed record of five values. The integer fields start at zero, and the getters return the
// stored integers without turning them into names or floating-point numbers.
class qvICCMeasurementTag : public qvICCTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("meas");

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    static qvICCMeasurementTagPtr Create();
    uint32_t GetObserver() const { return observer_; }
    const qvICCFixedXYZNumber& GetBacking() const { return backing_; }
    uint32_t GetGeometry() const { return geometry_; }
    // The raw u16Fixed16Number bits.
    uint32_t GetFlare() const { return flare_; }
    uint32_t GetIlluminant() const { return illuminant_; }

private:
    uint32_t observer_ = 0;
    qvICCFixedXYZNumber backing_;
    uint32_t geometry_ = 0;
    // Holds 16 integer bits and 16 fraction bits, so 0x00010000 stands for 1.0 and 0x00008000 for
    // 0.5. Divide by 65536 to get the number.
    uint32_t flare_ = 0;
    uint32_t illuminant_ = 0;
};

class qvICCViewingConditionsTag;
typedef qvCountedPointer<qvICCViewingConditionsTag> qvICCViewingConditionsTagPtr;

// Two XYZ values, illuminant and surround, with an integer code for the illuminant's type. The
// code is kept beside the XYZ value, and nothing in this class declaration ties one to the other.
class qvICCViewingConditionsTag : public qvICCTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("view");

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    static qvICCViewingConditionsTagPtr Create();
    const qvICCFixedXYZNumber& GetIlluminant() const { return illuminant_; }
    const qvICCFixedXYZNumber& GetSurround() const { return surround_; }
    uint32_t GetIlluminantType() const { return illuminantType_; }

private:
    qvICCFixedXYZNumber illuminant_;
    qvICCFixedXYZNumber surround_;
    uint32_t illuminantType_ = 0;
};

// A flat list of numbers of one width; 'sf32' and 'uf32' keep the raw
// fixed-point integers.
template <class T, uint32_t Signature>
class qvICCArrayTag : public qvICCTag {
public:
    // The signature is a template argument because the element type alone does not tell the tags
    // apart: 'uf32' and 'ui32' both hold uint32_t, yet must be distinct classes for the factory to
    // dispatch on.
    static constexpr uint32_t kTypeSignature = Signature;

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    // The class name here means the current instantiation, so the copy keeps both the element type
    // and the signature. The vector is copied too, so the clone shares no values with its source.
    qvICCTagPtr Clone() const override { return qvICCTagPtr(new qvICCArrayTag(*this)); }

    const std::vector<T>& GetValues() const { return values_; }

private:
    std::vector<T> values_;
};

// Values stay scaled by 65536: 1.5 is held as 98304 and, as the element type is signed, -1.0 as
// -65536.
typedef qvICCArrayTag<int32_t, qvICCSignature("sf32")> qvICCS15Fixed16ArrayTag;
typedef qvICCArrayTag<uint32_t, qvICCSignature("uf32")> qvICCU16Fixed16ArrayTag;
typedef qvICCArrayTag<uint8_t, qvICCSignature("ui08")> qvICCUInt8ArrayTag;
typedef qvICCArrayTag<uint16_t, qvICCSignature("ui16")> qvICCUInt16ArrayTag;
typedef qvICCArrayTag<uint32_t, qvICCSignature("ui32")> qvICCUInt32ArrayTag;

// These declarations stop each unit that includes the header from instantiating the classes
// implicitly. A further array type needs its typedef, a line here and one matching explicit
// instantiation definition in a source file.
extern template class qvICCArrayTag<int32_t, qvICCSignature("sf32")>;
extern template class qvICCArrayTag<uint32_t, qvICCSignature("uf32")>;
extern template class qvICCArrayTag<uint8_t, qvICCSignature("ui08")>;
extern template class qvICCArrayTag<uint16_t, qvICCSignature("ui16")>;
extern template class qvICCArrayTag<uint32_t, qvICCSignature("ui32")>;
