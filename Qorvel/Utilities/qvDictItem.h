// Items of a qvDictionary: one class per item kind, each able to copy itself,
// name its kind, and read and write itself in the dictionary text form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "System/qvStream.h"

class qvDictionary;
class qvParseFile;

// One entry of the escape table of the dictionary text: an entity and the
// character it stands for.
struct qvDictEscape {
    const char* entity;
    char character;
};

class qvDictItem {
public:
    virtual ~qvDictItem();

    // A new item of the same class holding a copy of the value, or null when
    // memory runs out (see the individual classes).
    virtual qvDictItem* Clone() const = 0;
    // The kind's type name; empty for the class templates themselves.
    virtual const std::string& GetTypeName() const = 0;
    // The kind's default printf format; empty for kinds without one.
    virtual const std::string& GetValueFormat() const = 0;
    // Reads the value and the close tag; the parser stands just after the open
    // tag's ">", count is its numbered attribute (0 without one). 0 or a status.
    virtual int32_t Read(qvParseFile& parser, uint32_t count) = 0;
    // Writes the whole element, ending with a line feed. 0 or a status.
    virtual int32_t Write(const qvStreamPtr& stream, const std::string& key, int32_t indentLevel,
                          const std::string& format) const = 0;

    // The seven entities of the text form, in table order.
    static const qvDictEscape EscapeTable[7];

    // Writer operations shared by the item classes.
    static std::string MakeIndent(int32_t n);
    static int32_t WriteTag(const qvStreamPtr& stream, const std::string& key,
                            const std::string& name, const std::string& indent, bool open,
                            bool lineFeed);
    static int32_t WriteNumberedTag(const qvStreamPtr& stream, const std::string& key,
                                    const std::string& name, const std::string& attributeName,
                                    const std::string& indent, uint32_t number);
    static int32_t WriteHead(const qvStreamPtr& stream, const std::string& key,
                             const std::string& name, int32_t indentLevel, std::string& indentOut,
                             bool withCount, uint32_t count);
    static int32_t WriteCloseTag(const qvStreamPtr& stream, const std::string& name);
    static int32_t WriteTextElement(const qvStreamPtr& stream, const std::string& key,
                                    const std::string& name, const std::string& text,
                                    const std::string& indent, bool withIndex, uint32_t index);
    static void Escape(std::string& text);

    // Reader operations shared by the item classes.
    static int32_t ReadTag(qvParseFile& parser, bool open, std::string& nameOut,
                           std::string& keyOut, std::string& attributeNameOut,
                           std::string& attributeValueOut, uint32_t& numberOut);
    static int32_t ReadOpenTag(qvParseFile& parser, std::string& nameOut, std::string& keyOut,
                               std::string& attributeNameOut, std::string& attributeValueOut,
                               uint32_t& numberOut);
    static int32_t ReadCloseTag(qvParseFile& parser, std::string& nameOut);
    static int32_t ReadText(qvParseFile& parser, const std::string& expectedName,
                            std::string& textOut);
    static void Unescape(std::string& text);
};

// One value of type T (signed or unsigned 8-, 16- or 32-bit integer, double or
// byte string).
template <class T>
class qvDictItemT : public qvDictItem {
public:
    qvDictItemT() : value_() {}
    explicit qvDictItemT(const T& value) : value_(value) {}

    const std::string& GetTypeName() const override;
    const std::string& GetValueFormat() const override;
    int32_t Read(qvParseFile& parser, uint32_t count) override;
    int32_t Write(const qvStreamPtr& stream, const std::string& key, int32_t indentLevel,
                  const std::string& format) const override;

    const T& GetValue() const { return value_; }
    void SetValue(const T& value) { value_ = value; }

protected:
    T value_;
};

// A list of values of type T.
template <class T>
class qvDictListItemT : public qvDictItem {
public:
    qvDictListItemT() {}
    explicit qvDictListItemT(const std::vector<T>& values) : values_(values) {}

    const std::string& GetTypeName() const override;
    const std::string& GetValueFormat() const override;
    int32_t Read(qvParseFile& parser, uint32_t count) override;
    int32_t Write(const qvStreamPtr& stream, const std::string& key, int32_t indentLevel,
                  const std::string& format) const override;

    std::vector<T>& GetValues() { return values_; }
    const std::vector<T>& GetValues() const { return values_; }

protected:
    std::vector<T> values_;
};

#define QV_DECLARE_DICT_ITEM(className, templateName, valueType)                      \
    class className : public templateName<valueType> {                                \
    public:                                                                           \
        using templateName<valueType>::templateName;                                  \
        qvDictItem* Clone() const override;                                           \
        const std::string& GetTypeName() const override;                              \
        const std::string& GetValueFormat() const override;                           \
    };

QV_DECLARE_DICT_ITEM(qvSInt8DictItem, qvDictItemT, signed char)
QV_DECLARE_DICT_ITEM(qvUInt8DictItem, qvDictItemT, unsigned char)
QV_DECLARE_DICT_ITEM(qvSInt16DictItem, qvDictItemT, short)
QV_DECLARE_DICT_ITEM(qvUInt16DictItem, qvDictItemT, unsigned short)
QV_DECLARE_DICT_ITEM(qvSInt32DictItem, qvDictItemT, int)
QV_DECLARE_DICT_ITEM(qvUInt32DictItem, qvDictItemT, unsigned int)
QV_DECLARE_DICT_ITEM(qvDoubleDictItem, qvDictItemT, double)
QV_DECLARE_DICT_ITEM(qvStringDictItem, qvDictItemT, std::string)
QV_DECLARE_DICT_ITEM(qvSInt8ListDictItem, qvDictListItemT, signed char)
QV_DECLARE_DICT_ITEM(qvUInt8ListDictItem, qvDictListItemT, unsigned char)
QV_DECLARE_DICT_ITEM(qvSInt16ListDictItem, qvDictListItemT, short)
QV_DECLARE_DICT_ITEM(qvUInt16ListDictItem, qvDictListItemT, unsigned short)
QV_DECLARE_DICT_ITEM(qvSInt32ListDictItem, qvDictListItemT, int)
QV_DECLARE_DICT_ITEM(qvUInt32ListDictItem, qvDictListItemT, unsigned int)
QV_DECLARE_DICT_ITEM(qvDoubleListDictItem, qvDictListItemT, double)
QV_DECLARE_DICT_ITEM(qvStringListDictItem, qvDictListItemT, std::string)
#undef QV_DECLARE_DICT_ITEM

// An owned block of bytes; no block when the size is 0.
class qvRawDataDictItem : public qvDictItem {
public:
    qvRawDataDictItem() {}
    ~qvRawDataDictItem() override;
    qvRawDataDictItem(const qvRawDataDictItem&) = delete;
    qvRawDataDictItem& operator=(const qvRawDataDictItem&) = delete;

    qvDictItem* Clone() const override;
    const std::string& GetTypeName() const override;
    const std::string& GetValueFormat() const override;
    int32_t Read(qvParseFile& parser, uint32_t count) override;
    int32_t Write(const qvStreamPtr& stream, const std::string& key, int32_t indentLevel,
                  const std::string& format) const override;

    // Replaces the bytes with a copy of size bytes (none for size 0); raises
    // qvOutOfMemoryException, leaving the item empty, when the copy cannot be made.
    void SetData(uint32_t size, const uint8_t* data);
    void Clear();
    uint32_t GetSize() const { return size_; }
    uint8_t* GetData() { return data_; }
    const uint8_t* GetData() const { return data_; }

private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

// A double written with its exact bytes.
class qvBinaryDoubleDictItem : public qvDictItem {
public:
    qvBinaryDoubleDictItem() {}
    explicit qvBinaryDoubleDictItem(double value) : value_(value) {}

    qvDictItem* Clone() const override;
    const std::string& GetTypeName() const override;
    const std::string& GetValueFormat() const override;
    int32_t Read(qvParseFile& parser, uint32_t count) override;
    int32_t Write(const qvStreamPtr& stream, const std::string& key, int32_t indentLevel,
                  const std::string& format) const override;

    double GetValue() const { return value_; }
    void SetValue(double value) { value_ = value; }

private:
    double value_ = 0.0;
};

// A list of doubles written with their exact bytes.
class qvBinaryDoubleListDictItem : public qvDictItem {
public:
    qvBinaryDoubleListDictItem() {}
    explicit qvBinaryDoubleListDictItem(const std::vector<double>& values) : values_(values) {}

    qvDictItem* Clone() const override;
    const std::string& GetTypeName() const override;
    const std::string& GetValueFormat() const override;
    int32_t Read(qvParseFile& parser, uint32_t count) override;
    int32_t Write(const qvStreamPtr& stream, const std::string& key, int32_t indentLevel,
                  const std::string& format) const override;

    std::vector<double>& GetValues() { return values_; }
    const std::vector<double>& GetValues() const { return values_; }

private:
    std::vector<double> values_;
};

// Rows of doubles; rows may differ in length.
class qvDouble2DListDictItem : public qvDictItem {
public:
    qvDouble2DListDictItem() {}
    explicit qvDouble2DListDictItem(const std::vector<std::vector<double>>& rows) : rows_(rows) {}

    qvDictItem* Clone() const override;
    const std::string& GetTypeName() const override;
    const std::string& GetValueFormat() const override;
    int32_t Read(qvParseFile& parser, uint32_t count) override;
    int32_t Write(const qvStreamPtr& stream, const std::string& key, int32_t indentLevel,
                  const std::string& format) const override;

    std::vector<std::vector<double>>& GetRows() { return rows_; }
    const std::vector<std::vector<double>>& GetRows() const { return rows_; }

private:
    std::vector<std::vector<double>> rows_;
};

// An owned nested dictionary (may be absent).
class qvDictionaryDictItem : public qvDictItem {
public:
    qvDictionaryDictItem();  // holds a new empty dictionary
    ~qvDictionaryDictItem() override;
    qvDictionaryDictItem(const qvDictionaryDictItem&) = delete;
    qvDictionaryDictItem& operator=(const qvDictionaryDictItem&) = delete;

    qvDictItem* Clone() const override;
    const std::string& GetTypeName() const override;
    const std::string& GetValueFormat() const override;
    int32_t Read(qvParseFile& parser, uint32_t count) override;
    int32_t Write(const qvStreamPtr& stream, const std::string& key, int32_t indentLevel,
                  const std::string& format) const override;

    // Replaces the nested dictionary with a copy of the given one; raises
    // qvOutOfMemoryException, leaving no dictionary, when the copy cannot be made.
    void SetDictionary(const qvDictionary& dictionary);
    // Replaces the nested dictionary with the given one (may be null), taking it over.
    void AdoptDictionary(qvDictionary* dictionary);
    qvDictionary* GetDictionary() { return dictionary_; }
    const qvDictionary* GetDictionary() const { return dictionary_; }

private:
    struct NoDictionary {};
    explicit qvDictionaryDictItem(NoDictionary) {}
    qvDictionary* dictionary_ = nullptr;
};
