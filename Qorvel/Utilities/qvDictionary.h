// The engine's keyed container of typed values: the option mechanism of the
// exported functions and the form in which every engine object saves itself.
//
// Statuses: 0 success, 12 memory ran out while adding, 13 empty key,
// 15 out of memory, 16 no source to read or reading ended by an exception,
// 17 no stream to write to, 10001 malformed dictionary text,
// 10002 key not found, 10003 item of another kind.
//
// Saving an engine object: a derived class first lets its base class save
// itself into a new dictionary; then it adds "id" (uint32, the four-character
// class code with the first character in the most significant byte),
// "version" (uint32), "base" (dictionary, derived classes only) and its own
// keys. Restoring reads "id" and "version" as uint32 (missing reads as 0) and
// fails with qvFileFormatException "Invalid <class> dictionary version", then
// reads "base" and its keys, failing with "<class> dictionary malformed".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "System/qvStream.h"
#include "Utilities/qvDictItem.h"

class qvParseFile;
class qvPath;

enum : int32_t {
    qvDictionaryParseError = 10001,
    qvDictionaryKeyNotFound = 10002,
    qvDictionaryWrongType = 10003,
};

// Creates an item of one kind holding no meaningful value.
typedef qvDictItem* (*qvDictItemFactory)();

// An entry of the registry of item kinds.
struct qvDictItemType {
    qvDictItemFactory factory = nullptr;
    std::string format;
};

class qvDictionary {
public:
    typedef std::map<std::string, std::unique_ptr<qvDictItem>> ItemMap;

    qvDictionary();
    // Deep copies (each item copied with its kind).
    qvDictionary(const qvDictionary& other);
    qvDictionary& operator=(const qvDictionary& other);
    qvDictionary(qvDictionary&& other) noexcept;
    qvDictionary& operator=(qvDictionary&& other) noexcept;
    virtual ~qvDictionary();

    // A new dictionary owned by the caller holding copies of all items, or null.
    qvDictionary* Clone() const;

    int32_t GetUInt8(const std::string& key, uint8_t& value) const;
    int32_t GetUInt8OrDefault(const std::string& key, uint8_t& value, uint8_t defaultValue) const;
    int32_t GetUInt16(const std::string& key, uint16_t& value) const;
    int32_t GetSInt32(const std::string& key, int32_t& value) const;
    int32_t GetSInt32OrDefault(const std::string& key, int32_t& value, int32_t defaultValue) const;
    int32_t GetUInt32(const std::string& key, uint32_t& value) const;
    int32_t GetUInt32OrDefault(const std::string& key, uint32_t& value,
                               uint32_t defaultValue) const;
    // Both forms of double: "binaryDouble" first, then "double".
    int32_t GetDouble(const std::string& key, double& value) const;
    int32_t GetDoubleOrDefault(const std::string& key, double& value, double defaultValue) const;
    int32_t GetString(const std::string& key, std::string& value) const;
    int32_t GetStringOrDefault(const std::string& key, std::string& value,
                               const std::string& defaultValue) const;

    // Lists, the nested dictionary and raw bytes are delivered as pointers into
    // the item: valid until the key's item is replaced or removed.
    int32_t GetSInt32List(const std::string& key, std::vector<int32_t>*& list);
    int32_t GetSInt32List(const std::string& key, const std::vector<int32_t>*& list) const;
    int32_t GetUInt32List(const std::string& key, std::vector<uint32_t>*& list);
    int32_t GetUInt32List(const std::string& key, const std::vector<uint32_t>*& list) const;
    int32_t GetDoubleList(const std::string& key, std::vector<double>*& list);
    int32_t GetDoubleList(const std::string& key, const std::vector<double>*& list) const;
    int32_t GetStringList(const std::string& key, std::vector<std::string>*& list);
    int32_t GetStringList(const std::string& key, const std::vector<std::string>*& list) const;
    int32_t GetDouble2DList(const std::string& key, std::vector<std::vector<double>>*& list);
    int32_t GetDouble2DList(const std::string& key,
                            const std::vector<std::vector<double>>*& list) const;
    int32_t GetDictionary(const std::string& key, qvDictionary*& dictionary);
    int32_t GetDictionary(const std::string& key, const qvDictionary*& dictionary) const;
    int32_t GetRawData(const std::string& key, uint32_t& size, uint8_t*& data);
    int32_t GetRawData(const std::string& key, uint32_t& size, const uint8_t*& data) const;

    int32_t AddUInt8(const std::string& key, uint8_t value);
    int32_t AddUInt16(const std::string& key, uint16_t value);
    int32_t AddSInt32(const std::string& key, int32_t value);
    int32_t AddUInt32(const std::string& key, uint32_t value);
    int32_t AddString(const std::string& key, const std::string& value);
    // "binaryDouble" when binary is true, "double" otherwise.
    int32_t AddDouble(const std::string& key, double value, bool binary);
    int32_t AddSInt32List(const std::string& key, const std::vector<int32_t>& list);
    int32_t AddUInt32List(const std::string& key, const std::vector<uint32_t>& list);
    int32_t AddStringList(const std::string& key, const std::vector<std::string>& list);
    int32_t AddDouble2DList(const std::string& key, const std::vector<std::vector<double>>& list);
    int32_t AddDoubleList(const std::string& key, const std::vector<double>& list, bool binary);
    int32_t AddDictionary(const std::string& key, const qvDictionary& dictionary);
    int32_t AddRawData(const std::string& key, uint32_t size, const uint8_t* data);

    bool FindItem(const std::string& key) const;
    // The key of the first item in key order holding a double that is not
    // finite (NaN or infinite), nested dictionaries searched in place with
    // their keys joined by '/'; empty when every double is finite.
    std::string FindNonFinite() const;
    int32_t RemoveItem(const std::string& key);
    void RemoveAllItems();

    // The entries in key order (byte-wise); an entry may hold no item after a
    // failed copy.
    const ItemMap& GetItems() const { return items_; }

    // Text form. The writer writes one dictionary element; the save operations
    // write the whole dictionary under the key "Root".
    int32_t WriteDictionary(const qvStreamPtr& stream, const std::string& key,
                            int32_t indentLevel) const;
    int32_t Save(const qvStreamPtr& stream) const;
    // Writes the text whole or not at all (qvWriteFileAtomically), so a failed
    // save leaves an existing file untouched and nothing beside it; devices
    // and pipes are written in place. Raises qvIOException naming the file
    // and the system's reason when the file cannot be written.
    int32_t SaveToFile(const qvPath& path) const;

    // Reads a dictionary element, adding its items (a key already present keeps
    // its item). With nested false the top open tag is read first.
    int32_t ReadDictionary(qvParseFile& parser, bool nested);
    // Load a whole document; on failure errorText (when given) is set to
    // "parse error at line %d". The stream is closed afterwards.
    int32_t Load(const qvStreamPtr& stream, std::string* errorText = nullptr);
    int32_t LoadFromFile(const qvPath& path, std::string* errorText = nullptr);

    // Registry of item kinds, filled once with the 21 built-in kinds.
    static void RegisterItemTypes();
    static void RegisterItemType(const std::string& name, qvDictItemFactory factory,
                                 const std::string& format);
    // The registry entry of a type name, or null.
    static const qvDictItemType* FindItemType(const std::string& name);

private:
    template <class Item>
    int32_t GetItem(const std::string& key, Item*& item) const;
    template <class Item, class Value>
    int32_t AddScalar(const std::string& key, const Value& value);
    template <class Item, class Value>
    int32_t AddList(const std::string& key, const std::vector<Value>& list);

    ItemMap items_;
};
