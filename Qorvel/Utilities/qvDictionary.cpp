/*
 * Holds typed values under string keys and moves them to and from a tagged text form. A table from
 * type name to factory, filled once by the constructors, lets the reader create the right item
 * class for each tag. Getters and adders find an item by key, check its class and report a missing
 * key or a mismatch as a nonzero status. Saving lets each item write itself one level deeper;
 * loading reads an open tag, creates the item, lets it read its own value and repeats until the
 * close tag. Copies clone the items, while pointers handed out by getters still belong to them.
 */
#include "Utilities/qvDictionary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "System/qvFileStream.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvAtomicFile.h"
#include "Utilities/qvException.h"
#include "Utilities/qvParseFile.h"
#include "Utilities/qvPath.h"
#include "Utilities/qvUtility.h"

namespace {

// Statuses share one int32_t with qvDictionaryKeyNotFound, qvDictionaryWrongType and
// qvDictionaryParseError, and 0 means success. A constant equal to qvDictionaryKeyNotFound would
// make the OrDefault getters turn that failure into a default value.
constexpr int32_t kInternalError = 12;
constexpr int32_t kMissingArgument = 13;
// AddDictionary and AddRawData use this when the contents cannot be copied; the other adders
// report an exception while storing as kInternalError.
constexpr int32_t kOutOfMemory = 15;
constexpr int32_t kReadFailed = 16;
constexpr int32_t kDictionaryNoStream = 17;

// Nested dictionaries deeper than this are refused as malformed text, so a
// hostile document cannot exhaust the stack.
constexpr int kMaxNesting = 256;
// Counts the ReadDictionary calls now active on this thread, the root included. Being
// thread_local, it keeps loads running on different threads from using up each other's depth.
thread_local int readNesting = 0;

// Written as the tag of root and nested dictionaries and compared again on reading, so it must
// stay equal to the name registered for qvDictionaryDictItem. Changing it makes text saved earlier
// unreadable.
const std::string kDictionaryName = "dictionary";
// Key given to the outermost element by Save. ReadDictionary reads the root's key but never
// compares it, so a root with another key loads as well.
const std::string kRoot = "Root";

// A function-local static is built on first use, so a qvDictionary constructed during static
// initialization of another source file still finds a usable table. The map itself has no lock:
// registering further types must not overlap with lookups.
std::map<std::string, qvDictItemType>& Registry() {
    static std::map<std::string, qvDictItemType> registry;
    return registry;
}

// Gives each item class a plain function of the same signature to store in the table. The item
// starts with its default value, is filled by Read afterwards, and belongs to the caller.
template <class Item>
qvDictItem* Create() {
    return new Item();
}

}  // namespace

// ---------------------------------------------------------------------------
// Registry

void qvDictionary::RegisterItemTypes() {
    // Threads constructing their first dictionaries at the same time wait here until the table is
    // complete. If a registration throws, the flag stays unset and the next constructor tries
    // again.
    static std::once_flag registered;
    std::call_once(registered, [] {
        // The length modifier in each format has to match the item's value type, since printf
        // reads its argument by it: %hhd for signed char, %hd for short, %d for int.
        RegisterItemType("sint8", Create<qvSInt8DictItem>, "%hhd");
        RegisterItemType("sint8List", Create<qvSInt8ListDictItem>, "%hhd");
        RegisterItemType("uint8", Create<qvUInt8DictItem>, "%hhu");
        RegisterItemType("uint8List", Create<qvUInt8ListDictItem>, "%hhu");
        RegisterItemType("sint16", Create<qvSInt16DictItem>, "%hd");
        RegisterItemType("sint16List", Create<qvSInt16ListDictItem>, "%hd");
        RegisterItemType("uint16", Create<qvUInt16DictItem>, "%hu");
        RegisterItemType("uint16List", Create<qvUInt16ListDictItem>, "%hu");
        RegisterItemType("sint32", Create<qvSInt32DictItem>, "%d");
        RegisterItemType("sint32List", Create<qvSInt32ListDictItem>, "%d");
        RegisterItemType("uint32", Create<qvUInt32DictItem>, "%u");
        RegisterItemType("uint32List", Create<qvUInt32ListDictItem>, "%u");
        // Six decimals lose precision: 0.1234567 prints as 0.123457. Values that must survive a
        // round trip exactly belong in binaryDouble.
        RegisterItemType("double", Create<qvDoubleDictItem>, "%0.6lf");
        RegisterItemType("doubleList", Create<qvDoubleListDictItem>, "%0.6lf");
        RegisterItemType("string", Create<qvStringDictItem>, "%s");
        RegisterItemType("stringList", Create<qvStringListDictItem>, "%s");
        RegisterItemType("rawData", Create<qvRawDataDictItem>, "");
        RegisterItemType("binaryDouble", Create<qvBinaryDoubleDictItem>, "");
        RegisterItemType("binaryDoubleList", Create<qvBinaryDoubleListDictItem>, "");
        RegisterItemType("double2DList", Create<qvDouble2DListDictItem>, "");
        RegisterItemType("dictionary", Create<qvDictionaryDictItem>, "");
    });
}

void qvDictionary::RegisterItemType(const std::string& name, qvDictItemFactory factory,
                                    const std::string& format) {
    // operator[] creates the entry when the name is new, and otherwise the existing factory and
    // format are overwritten, so the last registration of a name wins.
    qvDictItemType& entry = Registry()[name];
    entry.factory = factory;
    entry.format = format;
}

// Returns null for an unknown name. The pointer stays valid while other types are registered,
// because std::map does not move its nodes.
const qvDictItemType* qvDictionary::FindItemType(const std::string& name) {
    auto& registry = Registry();
    auto found = registry.find(name);
    return found == registry.end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------------------
// Life cycle

qvDictionary::qvDictionary() { RegisterItemTypes(); }

// An exception while copying leaves the constructor, unlike Clone, which turns it into a null
// result. Entries without an item are left out of the copy.
qvDictionary::qvDictionary(const qvDictionary& other) {
    RegisterItemTypes();
    for (const auto& [key, item] : other.items_) {
        if (item) items_.emplace(key, std::unique_ptr<qvDictItem>(item->Clone()));
    }
}

qvDictionary& qvDictionary::operator=(const qvDictionary& other) {
    if (this != &other) {
        // The copy is complete before anything changes, so an exception leaves this dictionary as
        // it was. After the swap the old items are destroyed together with the local copy.
        qvDictionary copy(other);
        items_.swap(copy.items_);
    }
    return *this;
}

// Registration is not needed here, because the dictionary moved from has already been through a
// constructor that did it.
qvDictionary::qvDictionary(qvDictionary&& other) noexcept : items_(std::move(other.items_)) {}

qvDictionary& qvDictionary::operator=(qvDictionary&& other) noexcept {
    if (this != &other) items_ = std::move(other.items_);
    return *this;
}

qvDictionary::~qvDictionary() {}

// The caller owns the result. Every exception ends in null, which AddDictionary passes on as
// kOutOfMemory.
qvDictionary* qvDictionary::Clone() const {
    qvDictionary* copy = nullptr;
    try {
        copy = new qvDictionary();
        for (const auto& [key, item] : items_) {
            if (!item) continue;
            // The unique_ptr takes the clone before the map is touched, so the clone is freed if
            // emplace throws.
            std::unique_ptr<qvDictItem> itemCopy(item->Clone());
            copy->items_.emplace(key, std::move(itemCopy));
        }
    } catch (...) {
        // copy is still null if the constructor itself threw, and deleting null does nothing.
        delete copy;
        return nullptr;
    }
    return copy;
}

// ---------------------------------------------------------------------------
// Reading values

template <class Item>
int32_t qvDictionary::GetItem(const std::string& key, Item*& item) const {
    // Shared lookup behind the typed getters. On an empty or missing key item is left alone; on a
    // class mismatch it becomes null. The class must fit and no number is converted: a value
    // stored with AddUInt8 and asked for with GetUInt32 gives qvDictionaryWrongType. An entry
    // holding a null item gives the same status.
    if (key.empty()) return kMissingArgument;
    auto found = items_.find(key);
    if (found == items_.end()) return qvDictionaryKeyNotFound;
    // The method is const, yet unique_ptr::get returns a pointer to a mutable item, which is why
    // the const and non-const getters can share this lookup.
    item = dynamic_cast<Item*>(found->second.get());
    return item == nullptr ? qvDictionaryWrongType : 0;
}

// The caller's value is written on success alone, so it keeps its old content after any nonzero
// status.
#define QV_GET_SCALAR(method, Item, Value)                                              \
    int32_t qvDictionary::method(const std::string& key, Value& value) const {          \
        Item* item = nullptr;                                                           \
        int32_t status = GetItem(key, item);                                            \
        if (status == 0) value = item->GetValue();                                      \
        return status;                                                                  \
    }
// Only a missing key is replaced by the default. An empty key or an item of another class still
// returns its status with value untouched, and the default is not stored in the dictionary.
#define QV_GET_SCALAR_OR_DEFAULT(method, Item, Value)                                   \
    int32_t qvDictionary::method(const std::string& key, Value& value,                  \
                                 Value defaultValue) const {                            \
        Item* item = nullptr;                                                           \
        int32_t status = GetItem(key, item);                                            \
        if (status == 0) value = item->GetValue();                                      \
        if (status == qvDictionaryKeyNotFound) {                                        \
            value = defaultValue;                                                       \
            status = 0;                                                                 \
        }                                                                               \
        return status;                                                                  \
    }

// The value types must match the template arguments of the item classes, as the assignment would
// otherwise convert silently.
QV_GET_SCALAR(GetUInt8, qvUInt8DictItem, uint8_t)
QV_GET_SCALAR(GetUInt16, qvUInt16DictItem, uint16_t)
QV_GET_SCALAR(GetSInt32, qvSInt32DictItem, int32_t)
QV_GET_SCALAR(GetUInt32, qvUInt32DictItem, uint32_t)
QV_GET_SCALAR(GetString, qvStringDictItem, std::string)
QV_GET_SCALAR_OR_DEFAULT(GetUInt8OrDefault, qvUInt8DictItem, uint8_t)
QV_GET_SCALAR_OR_DEFAULT(GetSInt32OrDefault, qvSInt32DictItem, int32_t)
QV_GET_SCALAR_OR_DEFAULT(GetUInt32OrDefault, qvUInt32DictItem, uint32_t)
#undef QV_GET_SCALAR
#undef QV_GET_SCALAR_OR_DEFAULT

int32_t qvDictionary::GetStringOrDefault(const std::string& key, std::string& value,
                                         const std::string& defaultValue) const {
    // Written out instead of using the macro because the default is taken by reference here, which
    // saves a string copy.
    qvStringDictItem* item = nullptr;
    int32_t status = GetItem(key, item);
    if (status == 0) value = item->GetValue();
    if (status == qvDictionaryKeyNotFound) {
        value = defaultValue;
        status = 0;
    }
    return status;
}

// Accepts both stored forms of a double. The exact form is tried first, and only a class mismatch
// leads on to the decimal one; a missing or empty key would fail the second lookup as well, so it
// returns at once.
int32_t qvDictionary::GetDouble(const std::string& key, double& value) const {
    qvBinaryDoubleDictItem* binary = nullptr;
    int32_t status = GetItem(key, binary);
    if (status == 0) {
        value = binary->GetValue();
        return 0;
    }
    if (status != qvDictionaryWrongType) return status;
    qvDoubleDictItem* decimal = nullptr;
    status = GetItem(key, decimal);
    if (status == 0) value = decimal->GetValue();
    return status;
}

int32_t qvDictionary::GetDoubleOrDefault(const std::string& key, double& value,
                                         double defaultValue) const {
    // Builds on GetDouble, so the default is used when the key is missing, not when it holds some
    // other kind of item.
    int32_t status = GetDouble(key, value);
    if (status == qvDictionaryKeyNotFound) {
        value = defaultValue;
        status = 0;
    }
    return status;
}

// Hands out the item's own vector, not a copy: edits through the non-const overload change the
// stored list. The pointer is good until the item is removed or the dictionary is destroyed or
// assigned to.
#define QV_GET_LIST(method, Item, Value)                                                     \
    int32_t qvDictionary::method(const std::string& key, Value*& list) {                     \
        Item* item = nullptr;                                                                \
        int32_t status = GetItem(key, item);                                                 \
        if (status == 0) list = &item->GetValues();                                          \
        return status;                                                                       \
    }                                                                                        \
    int32_t qvDictionary::method(const std::string& key, const Value*& list) const {         \
        Item* item = nullptr;                                                                \
        int32_t status = GetItem(key, item);                                                 \
        if (status == 0) list = &item->GetValues();                                          \
        return status;                                                                       \
    }

QV_GET_LIST(GetSInt32List, qvSInt32ListDictItem, std::vector<int32_t>)
QV_GET_LIST(GetUInt32List, qvUInt32ListDictItem, std::vector<uint32_t>)
QV_GET_LIST(GetStringList, qvStringListDictItem, std::vector<std::string>)
#undef QV_GET_LIST

int32_t qvDictionary::GetDoubleList(const std::string& key, const std::vector<double>*& list) const {
    // Same order as GetDouble: exact list first, decimal list only after a class mismatch.
    qvBinaryDoubleListDictItem* binary = nullptr;
    int32_t status = GetItem(key, binary);
    if (status == 0) {
        list = &binary->GetValues();
        return 0;
    }
    if (status != qvDictionaryWrongType) return status;
    qvDoubleListDictItem* decimal = nullptr;
    status = GetItem(key, decimal);
    if (status == 0) list = &decimal->GetValues();
    return status;
}

int32_t qvDictionary::GetDoubleList(const std::string& key, std::vector<double>*& list) {
    const std::vector<double>* found = nullptr;
    int32_t status = static_cast<const qvDictionary*>(this)->GetDoubleList(key, found);
    // The cast is sound because this overload runs on a non-const dictionary, whose items are
    // mutable. The const overload keeps the two-form lookup in one place.
    if (status == 0) list = const_cast<std::vector<double>*>(found);
    return status;
}

int32_t qvDictionary::GetDouble2DList(const std::string& key,
                                      const std::vector<std::vector<double>>*& list) const {
    qvDouble2DListDictItem* item = nullptr;
    int32_t status = GetItem(key, item);
    // An item of another class is reported as a missing key here, while the other getters return
    // qvDictionaryWrongType. Callers cannot tell the two cases apart by this status.
    if (status == qvDictionaryWrongType) return qvDictionaryKeyNotFound;
    if (status == 0) list = &item->GetRows();
    return status;
}

int32_t qvDictionary::GetDouble2DList(const std::string& key,
                                      std::vector<std::vector<double>>*& list) {
    const std::vector<std::vector<double>>* found = nullptr;
    int32_t status = static_cast<const qvDictionary*>(this)->GetDouble2DList(key, found);
    if (status == 0) list = const_cast<std::vector<std::vector<double>>*>(found);
    return status;
}

int32_t qvDictionary::GetDictionary(const std::string& key, qvDictionary*& dictionary) {
    qvDictionaryDictItem* item = nullptr;
    int32_t status = GetItem(key, item);
    // The result can be null with status 0, since the item may hold no dictionary; callers have to
    // check the pointer as well as the status.
    if (status == 0) dictionary = item->GetDictionary();
    return status;
}

int32_t qvDictionary::GetDictionary(const std::string& key,
                                    const qvDictionary*& dictionary) const {
    qvDictionaryDictItem* item = nullptr;
    int32_t status = GetItem(key, item);
    if (status == 0) dictionary = item->GetDictionary();
    return status;
}

int32_t qvDictionary::GetRawData(const std::string& key, uint32_t& size, uint8_t*& data) {
    qvRawDataDictItem* item = nullptr;
    int32_t status = GetItem(key, item);
    if (status == 0) {
        // Both outputs describe the item's own block. It stays owned by the item and is replaced
        // by the next AddRawData for this key; with size 0 there is no block and data is null.
        size = item->GetSize();
        data = item->GetData();
    }
    return status;
}

int32_t qvDictionary::GetRawData(const std::string& key, uint32_t& size,
                                 const uint8_t*& data) const {
    qvRawDataDictItem* item = nullptr;
    int32_t status = GetItem(key, item);
    if (status == 0) {
        size = item->GetSize();
        data = item->GetData();
    }
    return status;
}

// ---------------------------------------------------------------------------
// Adding values

template <class Item, class Value>
int32_t qvDictionary::AddScalar(const std::string& key, const Value& value) {
    // Adds a new item or updates the value of an existing one of the same class. An item of
    // another class is not replaced: after AddSInt32 for a key, AddString for that key returns
    // qvDictionaryWrongType until RemoveItem is called.
    auto found = items_.find(key);
    if (found == items_.end()) {
        try {
            items_.emplace(key, std::make_unique<Item>(value));
        } catch (...) {
            return kInternalError;
        }
        return 0;
    }
    Item* item = dynamic_cast<Item*>(found->second.get());
    if (item == nullptr) return qvDictionaryWrongType;
    try {
        item->SetValue(value);
    } catch (...) {
        return kInternalError;
    }
    return 0;
}

template <class Item, class Value>
int32_t qvDictionary::AddList(const std::string& key, const std::vector<Value>& list) {
    auto found = items_.find(key);
    if (found == items_.end()) {
        try {
            items_.emplace(key, std::make_unique<Item>(list));
        } catch (...) {
            return kInternalError;
        }
        return 0;
    }
    Item* item = dynamic_cast<Item*>(found->second.get());
    if (item == nullptr) return qvDictionaryWrongType;
    // The caller may pass the very vector it got from a list getter; it already holds the wanted
    // values, so nothing has to be copied.
    if (&item->GetValues() == &list) return 0;
    try {
        // Copying first and swapping afterwards keeps the old list intact if memory runs out. The
        // item and its vector object stay in place, so a pointer from a list getter remains valid,
        // but references and iterators into the old elements do not.
        std::vector<Value> copy(list);
        item->GetValues().swap(copy);
    } catch (...) {
        return kInternalError;
    }
    return 0;
}

int32_t qvDictionary::AddUInt8(const std::string& key, uint8_t value) {
    return AddScalar<qvUInt8DictItem>(key, value);
}
int32_t qvDictionary::AddUInt16(const std::string& key, uint16_t value) {
    return AddScalar<qvUInt16DictItem>(key, value);
}
int32_t qvDictionary::AddSInt32(const std::string& key, int32_t value) {
    return AddScalar<qvSInt32DictItem>(key, value);
}
int32_t qvDictionary::AddUInt32(const std::string& key, uint32_t value) {
    return AddScalar<qvUInt32DictItem>(key, value);
}
int32_t qvDictionary::AddString(const std::string& key, const std::string& value) {
    return AddScalar<qvStringDictItem>(key, value);
}
int32_t qvDictionary::AddDouble(const std::string& key, double value, bool binary) {
    // The flag selects the item class, so it must agree with the form already stored under the
    // key. Updating a decimal entry with binary set returns qvDictionaryWrongType, even though
    // GetDouble reads either form.
    if (binary) return AddScalar<qvBinaryDoubleDictItem>(key, value);
    return AddScalar<qvDoubleDictItem>(key, value);
}
int32_t qvDictionary::AddSInt32List(const std::string& key, const std::vector<int32_t>& list) {
    return AddList<qvSInt32ListDictItem>(key, list);
}
int32_t qvDictionary::AddUInt32List(const std::string& key, const std::vector<uint32_t>& list) {
    return AddList<qvUInt32ListDictItem>(key, list);
}
int32_t qvDictionary::AddStringList(const std::string& key, const std::vector<std::string>& list) {
    return AddList<qvStringListDictItem>(key, list);
}
int32_t qvDictionary::AddDoubleList(const std::string& key, const std::vector<double>& list,
                                    bool binary) {
    if (binary) return AddList<qvBinaryDoubleListDictItem>(key, list);
    return AddList<qvDoubleListDictItem>(key, list);
}

int32_t qvDictionary::AddDouble2DList(const std::string& key,
                                      const std::vector<std::vector<double>>& list) {
    // An empty key is refused before the lookup, with the same status that the getters use for it.
    if (key.empty()) return kMissingArgument;
    auto found = items_.find(key);
    if (found == items_.end()) {
        try {
            items_.emplace(key, std::make_unique<qvDouble2DListDictItem>(list));
        } catch (...) {
            return kInternalError;
        }
        return 0;
    }
    auto* item = dynamic_cast<qvDouble2DListDictItem*>(found->second.get());
    if (item == nullptr) return qvDictionaryWrongType;
    // As in AddList, the stored rows may be passed back in, and a failed copy leaves them
    // unchanged.
    if (&item->GetRows() == &list) return 0;
    try {
        std::vector<std::vector<double>> copy(list);
        item->GetRows().swap(copy);
    } catch (...) {
        return kInternalError;
    }
    return 0;
}

int32_t qvDictionary::AddDictionary(const std::string& key, const qvDictionary& dictionary) {
    auto found = items_.find(key);
    qvDictionaryDictItem* item = nullptr;
    if (found != items_.end()) {
        // The class is checked before the source is cloned, so a mismatch costs no copy and
        // changes nothing.
        item = dynamic_cast<qvDictionaryDictItem*>(found->second.get());
        if (item == nullptr) return qvDictionaryWrongType;
    }
    // The copy is made before the dictionary changes: the source may be this
    // dictionary or the nested dictionary being replaced.
    qvDictionary* copy = dictionary.Clone();
    if (item == nullptr) {
        try {
            auto created = std::make_unique<qvDictionaryDictItem>();
            item = created.get();
            items_.emplace(key, std::move(created));
        } catch (...) {
            // The clone has not been adopted yet, so it must be freed here; the new item is
            // released by its unique_ptr.
            delete copy;
            return kInternalError;
        }
    }
    // The item takes ownership of the clone. When cloning failed it adopts null, so the entry
    // exists without a dictionary and any former one is gone, and the status below tells the
    // caller.
    item->AdoptDictionary(copy);
    return copy == nullptr ? kOutOfMemory : 0;
}

int32_t qvDictionary::AddRawData(const std::string& key, uint32_t size, const uint8_t* data) {
    // Null data is allowed with size 0, which stores an empty item.
    if (size != 0 && data == nullptr) return kMissingArgument;
    qvRawDataDictItem* item = nullptr;
    auto found = items_.find(key);
    if (found == items_.end()) {
        try {
            auto created = std::make_unique<qvRawDataDictItem>();
            item = created.get();
            items_.emplace(key, std::move(created));
        } catch (...) {
            return kInternalError;
        }
    } else {
        item = dynamic_cast<qvRawDataDictItem*>(found->second.get());
        if (item == nullptr) return qvDictionaryWrongType;
    }
    try {
        item->SetData(size, data);
    } catch (...) {
        // The entry stays in the dictionary but is empty, because SetData drops the old bytes when
        // the copy fails. A later call for the same key can fill it.
        return kOutOfMemory;
    }
    return 0;
}

bool qvDictionary::FindItem(const std::string& key) const { return items_.count(key) != 0; }

// Returns the path of the first entry found with a NaN or infinite double, or an empty string when
// there is none. Nested keys are joined with a slash: an infinite value "gain" inside the
// dictionary "fit" gives "fit/gain". Null items match none of the casts and are passed over.
std::string qvDictionary::FindNonFinite() const {
    for (const auto& [key, item] : items_) {
        const qvDictItem* p = item.get();
        bool finite = true;
        if (const auto* d = dynamic_cast<const qvDoubleDictItem*>(p)) {
            finite = std::isfinite(d->GetValue());
        } else if (const auto* bd = dynamic_cast<const qvBinaryDoubleDictItem*>(p)) {
            finite = std::isfinite(bd->GetValue());
        } else if (const auto* l = dynamic_cast<const qvDoubleListDictItem*>(p)) {
            finite = qvAllFinite(l->GetValues());
        } else if (const auto* bl = dynamic_cast<const qvBinaryDoubleListDictItem*>(p)) {
            finite = qvAllFinite(bl->GetValues());
        } else if (const auto* rows = dynamic_cast<const qvDouble2DListDictItem*>(p)) {
            // The running value must stay on the left: once a row fails, the remaining rows are
            // not scanned and cannot turn the result back to true.
            for (const std::vector<double>& row : rows->GetRows()) finite = finite && qvAllFinite(row);
        } else if (const auto* nested = dynamic_cast<const qvDictionaryDictItem*>(p)) {
            if (nested->GetDictionary() != nullptr) {
                const std::string inner = nested->GetDictionary()->FindNonFinite();
                if (!inner.empty()) return key + "/" + inner;
            }
        }
        if (!finite) return key;
    }
    return std::string();
}

// erase returns the number of entries removed, so 0 means that the key was not there. Removing an
// item destroys it, together with any list, block or nested dictionary a getter has handed out.
int32_t qvDictionary::RemoveItem(const std::string& key) {
    return items_.erase(key) != 0 ? 0 : qvDictionaryKeyNotFound;
}

void qvDictionary::RemoveAllItems() { items_.clear(); }

// ---------------------------------------------------------------------------
// Text form

int32_t qvDictionary::WriteDictionary(const qvStreamPtr& stream, const std::string& key,
                                      int32_t indentLevel) const {
    if (stream.IsEmpty()) return kDictionaryNoStream;
    try {
        // The level applies to the tags of this dictionary, and its items are written one deeper.
        // Save starts at 0, so the root's items are at level 1 and those of a dictionary inside it
        // at level 2.
        std::string indent = qvDictItem::MakeIndent(indentLevel);
        qvDictItem::WriteTag(stream, key, kDictionaryName, indent, true, true);
        for (const auto& [itemKey, item] : items_) {
            // Entries without an item are skipped, so they do not appear in the text.
            if (item) item->Write(stream, itemKey, indentLevel + 1, item->GetValueFormat());
        }
        return qvDictItem::WriteTag(stream, std::string(), kDictionaryName, indent, false, true);
    } catch (...) {
        return kInternalError;
    }
}

int32_t qvDictionary::Save(const qvStreamPtr& stream) const {
    if (stream.IsEmpty()) return kDictionaryNoStream;
    return WriteDictionary(stream, kRoot, 0);
}

int32_t qvDictionary::ReadDictionary(qvParseFile& parser, bool nested) {
    std::string name, key, attributeName, attributeValue;
    uint32_t number = 0;
    // Counting through an object keeps the depth right on every way out, early returns and
    // exceptions included. A missed decrement would shrink the depth left for later loads on this
    // thread.
    struct NestingGuard {
        NestingGuard() { ++readNesting; }
        ~NestingGuard() { --readNesting; }
    } guard;
    try {
        // With nested set, the caller has already consumed the open tag, and reading starts at the
        // first item.
        if (!nested) {
            int32_t status =
                qvDictItem::ReadOpenTag(parser, name, key, attributeName, attributeValue, number);
            if (status != 0) return status;
            if (name != kDictionaryName) return 0;
        }
        // The root counts as 1, so the 256th level is still read and the 257th is refused. The
        // test comes before the item loop, which is where deeper levels are entered.
        if (readNesting > kMaxNesting) return qvDictionaryParseError;
        for (;;) {
            // Failing to read another open tag is the normal end of the items, so it is not
            // reported here; the close tag read after the loop decides whether the text was well
            // formed.
            if (qvDictItem::ReadOpenTag(parser, name, key, attributeName, attributeValue,
                                        number) != 0)
                break;
            // Of the attributes, just count is accepted on an item; its number goes to Read, and 0
            // stands for an element without one.
            if (!attributeName.empty() && attributeName != "count") break;
            const qvDictItemType* type = FindItemType(name);
            if (type == nullptr || type->factory == nullptr) return qvDictionaryParseError;
            // Owned at once, so the item is freed when Read fails or throws.
            std::unique_ptr<qvDictItem> item(type->factory());
            if (item->Read(parser, number) != 0) return qvDictionaryParseError;
            // The first entry for a key wins, including one present before loading started. A
            // repeated element is still read in full, which moves the parser past it, and its item
            // is then discarded.
            if (items_.find(key) == items_.end()) items_.emplace(key, std::move(item));
        }
        // name is reused for the close tag, so the comparison below checks that the element being
        // closed is a dictionary.
        int32_t status = qvDictItem::ReadCloseTag(parser, name);
        if (status != 0) return status;
        return name == kDictionaryName ? 0 : qvDictionaryParseError;
    } catch (...) {
        return kReadFailed;
    }
}

namespace {

// Reads the root element from the tokenizer, "//" comments allowed between
// elements; a failure names the line where reading stopped.
int32_t ReadDocument(qvDictionary& dictionary, qvParseFile& parser, std::string* errorText) {
    // Must be set before the first tag is read, so that comments ahead of the root element are
    // accepted too.
    parser.commentsEnabled = true;
    int32_t status = dictionary.ReadDictionary(parser, false);
    if (status != 0 && errorText != nullptr)
        *errorText = "parse error at line " + std::to_string(parser.lineNumber);
    return status;
}

}  // namespace

// Adds to the present items without clearing them, and items read before an error stay in the
// dictionary. Load into an empty dictionary when the result has to mirror the text. errorText may
// be null and is left untouched on success.
int32_t qvDictionary::Load(const qvStreamPtr& stream, std::string* errorText) {
    if (stream.IsEmpty()) return kReadFailed;
    try {
        qvParseFile parser(stream);
        return ReadDocument(*this, parser, errorText);
    } catch (...) {
        // Closing can throw as well, and the inner handler keeps that from escaping, so the caller
        // still gets kReadFailed.
        try {
            stream->Close();
        } catch (...) {
        }
        return kReadFailed;
    }
}

int32_t qvDictionary::LoadFromFile(const qvPath& path, std::string* errorText) {
    try {
        // A folder, like a missing file, gives a tokenizer without a stream.
        qvParseFile parser(path);
        // No text has been read at this point, so errorText is not set; it is filled when reading
        // the document itself fails.
        if (!parser.HasStream()) return kReadFailed;
        return ReadDocument(*this, parser, errorText);
    } catch (...) {
        return kReadFailed;
    }
}

int32_t qvDictionary::SaveToFile(const qvPath& path) const {
    std::string target = path.GetString();
    qvPathType type = qvPath::GetType(target);
    if (type == eDirectory || type == eSpecial) {
        // Folders fail to open here; devices and pipes are written in place.
        // A path the system will not look into goes to the writer, whose
        // refusal names the system's reason.
        qvStreamPtr stream = qvFileStream::Open(path, 2, 0);
        int32_t status = Save(stream);
        try {
            // Flushing before the close lets a late write error reach the status. An error from
            // Save is kept, being the earlier one.
            stream->Flush();
        } catch (...) {
            if (status == 0) status = kDictionaryNoStream;
        }
        stream->Close();
        return status;
    }

    // The text is made in memory first, so a failure of the file names the
    // system's reason; the file is then written whole or not at all.
    const qvStreamPtr text(qvMemoryStream::Create());
    const int32_t status = Save(text);
    // The target has not been touched yet, so a failed save leaves an existing file as it was.
    if (status != 0) return status;
    return qvWriteFileAtomically(target, [&](const qvStreamPtr& file) {
        // Writing left the memory stream's position at its end; without the reset the copy would
        // find nothing to read.
        text->SetPosition(0);
        qvStream::Copy(file, text);
        return 0;
    });
}
