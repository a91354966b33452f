/*
 * Exercises qvDictionary in memory: adding, reading, replacing, copying and removing items of its
 * built-in kinds. Results come back as status codes, with 0 for success, 13 for an empty key or a
 * bad argument, 10002 for an absent key and 10003 for a key held by another kind. List, raw data
 * and nested dictionary getters hand out pointers into the dictionary, so several tests feed an
 * item its own storage to show that replacing copes with the overlap.
 */
#include "Utilities/qvDictionary.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(qvDictionary, GetStatusesForEmptyAbsentAndOtherKindKeys) {
    qvDictionary d;
    ASSERT_EQ(d.AddSInt32("", 5), 0);  // adding does not test the key
    ASSERT_EQ(d.AddUInt32("u", 7), 0);
    ASSERT_EQ(d.AddString("s", "text"), 0);
    EXPECT_TRUE(d.FindItem(""));

    // The odd starting value shows that a getter which fails leaves its output untouched.
    int32_t i = 99;
    EXPECT_EQ(d.GetSInt32("", i), 13);
    EXPECT_EQ(d.GetSInt32("missing", i), 10002);
    EXPECT_EQ(d.GetSInt32("u", i), 10003);
    EXPECT_EQ(i, 99);

    // Or-default: the default for an absent key only.
    EXPECT_EQ(d.GetSInt32OrDefault("missing", i, -4), 0);
    EXPECT_EQ(i, -4);
    // A key of another kind is an error and not an absence, so the default 8 is not used and i
    // keeps the -4 from the call before.
    EXPECT_EQ(d.GetSInt32OrDefault("u", i, 8), 10003);
    EXPECT_EQ(i, -4);
    EXPECT_EQ(d.GetSInt32OrDefault("", i, 8), 13);
    std::string s;
    EXPECT_EQ(d.GetStringOrDefault("s", s, "x"), 0);
    EXPECT_EQ(s, "text");
    uint32_t u = 0;
    EXPECT_EQ(d.GetUInt32OrDefault("u", u, 1), 0);
    EXPECT_EQ(u, 7u);

    // Adding under a key of another kind keeps the old item.
    EXPECT_EQ(d.AddString("u", "no"), 10003);
    EXPECT_EQ(d.GetUInt32("u", u), 0);
    EXPECT_EQ(u, 7u);
    // Replacing a value of the same kind.
    EXPECT_EQ(d.AddUInt32("u", 9), 0);
    EXPECT_EQ(d.GetUInt32("u", u), 0);
    EXPECT_EQ(u, 9u);
}

// A double is stored as one of two kinds, binary or text. GetDouble reads either, but adding under
// an existing key in the other form is refused with 10003 and the old value stays.
TEST(qvDictionary, DoublesOfBothForms) {
    qvDictionary d;
    ASSERT_EQ(d.AddDouble("b", 1.5, true), 0);
    ASSERT_EQ(d.AddDouble("t", 2.5, false), 0);
    double v = 0;
    EXPECT_EQ(d.GetDouble("b", v), 0);
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(d.GetDouble("t", v), 0);
    EXPECT_EQ(v, 2.5);
    EXPECT_EQ(d.AddDouble("t", 3.0, true), 10003);
    EXPECT_EQ(d.AddDouble("b", 3.0, false), 10003);
    EXPECT_EQ(d.GetDouble("t", v), 0);
    EXPECT_EQ(v, 2.5);
    EXPECT_EQ(d.GetDoubleOrDefault("none", v, 7.0), 0);
    EXPECT_EQ(v, 7.0);

    ASSERT_EQ(d.AddDoubleList("bl", {1, 2}, true), 0);
    ASSERT_EQ(d.AddDoubleList("tl", {3}, false), 0);
    const std::vector<double>* list = nullptr;
    EXPECT_EQ(d.GetDoubleList("bl", list), 0);
    EXPECT_EQ(*list, (std::vector<double>{1, 2}));
    EXPECT_EQ(d.GetDoubleList("tl", list), 0);
    EXPECT_EQ(*list, (std::vector<double>{3}));
    EXPECT_EQ(d.AddDoubleList("tl", {1}, true), 10003);
    // A single double is not read as a list of one.
    EXPECT_EQ(d.GetDoubleList("b", list), 10003);
}

TEST(qvDictionary, ListsAreDeliveredInPlace) {
    qvDictionary d;
    ASSERT_EQ(d.AddSInt32List("l", {1, 2, 3}), 0);
    std::vector<int32_t>* list = nullptr;
    ASSERT_EQ(d.GetSInt32List("l", list), 0);
    // The argument is the stored vector itself, so clearing the target before copying from it
    // would lose the values.
    EXPECT_EQ(d.AddSInt32List("l", *list), 0);  // its own list: nothing happens
    EXPECT_EQ(*list, (std::vector<int32_t>{1, 2, 3}));
    // The pointer leads to the stored vector, so this fourth element is seen by the next getter
    // without another add.
    list->push_back(4);
    const std::vector<int32_t>* again = nullptr;
    // The cast picks the const getter, which delivers a pointer to a const list.
    ASSERT_EQ(static_cast<const qvDictionary&>(d).GetSInt32List("l", again), 0);
    EXPECT_EQ(again->size(), 4u);

    ASSERT_EQ(d.AddSInt32("i", 1), 0);
    std::vector<std::vector<double>>* rows = nullptr;
    EXPECT_EQ(d.GetDouble2DList("i", rows), 10002);  // another kind reads as absent
    // Unlike AddSInt32, this adder does test the key and refuses an empty one.
    EXPECT_EQ(d.AddDouble2DList("", {{1}}), 13);
    ASSERT_EQ(d.AddDouble2DList("r", {{1, 2}, {}}), 0);
    ASSERT_EQ(d.GetDouble2DList("r", rows), 0);
    EXPECT_EQ(rows->size(), 2u);
    EXPECT_EQ(d.AddDouble2DList("r", *rows), 0);
    EXPECT_EQ((*rows)[0], (std::vector<double>{1, 2}));
}

TEST(qvDictionary, RawDataCopiesAndReplaces) {
    qvDictionary d;
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(d.AddRawData("r", 3, bytes), 0);
    uint32_t size = 0;
    uint8_t* data = nullptr;
    ASSERT_EQ(d.GetRawData("r", size, data), 0);
    ASSERT_EQ(size, 3u);
    // The dictionary holds its own copy, so the caller's array need not outlive the call.
    EXPECT_NE(data, bytes);
    EXPECT_EQ(data[2], 3);
    // Replacing with a part of its own bytes.
    ASSERT_EQ(d.AddRawData("r", 2, data + 1), 0);
    ASSERT_EQ(d.GetRawData("r", size, data), 0);
    ASSERT_EQ(size, 2u);
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(data[1], 3);
    // A null pointer is accepted with size 0 and reads back as null; with size 4 it is refused
    // with 13.
    ASSERT_EQ(d.AddRawData("r", 0, nullptr), 0);
    ASSERT_EQ(d.GetRawData("r", size, data), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(d.AddRawData("x", 4, nullptr), 13);
}

TEST(qvDictionary, NestedDictionariesAreCopies) {
    qvDictionary inner;
    ASSERT_EQ(inner.AddUInt8("a", 1), 0);
    qvDictionary d;
    ASSERT_EQ(d.AddDictionary("n", inner), 0);
    // Changing the source after the add must not reach the stored copy, which still reads 1.
    ASSERT_EQ(inner.AddUInt8("a", 2), 0);
    qvDictionary* nested = nullptr;
    ASSERT_EQ(d.GetDictionary("n", nested), 0);
    uint8_t v = 0;
    ASSERT_EQ(nested->GetUInt8("a", v), 0);
    EXPECT_EQ(v, 1);
    // Replacing a nested dictionary with itself, and adding a dictionary into itself.
    EXPECT_EQ(d.AddDictionary("n", *nested), 0);
    EXPECT_EQ(d.AddDictionary("self", d), 0);
    const qvDictionary* self = nullptr;
    ASSERT_EQ(static_cast<const qvDictionary&>(d).GetDictionary("self", self), 0);
    EXPECT_TRUE(self->FindItem("n"));
    // The copy was taken before the key "self" existed, so the nesting stops after one level.
    EXPECT_FALSE(self->FindItem("self"));
}

TEST(qvDictionary, CloneIsDeepAndKeepsKinds) {
    qvDictionary d;
    ASSERT_EQ(d.AddDouble("b", 0.25, true), 0);
    qvDictionary inner;
    ASSERT_EQ(inner.AddString("s", "x"), 0);
    ASSERT_EQ(d.AddDictionary("n", inner), 0);
    // Clone hands ownership to the caller, hence the unique_ptr.
    std::unique_ptr<qvDictionary> copy(d.Clone());
    ASSERT_NE(copy, nullptr);
    // The kind is checked by name because GetDouble reads both forms and would hide a clone that
    // turned binary into text.
    EXPECT_EQ(copy->GetItems().at("b")->GetTypeName(), "binaryDouble");
    qvDictionary* nested = nullptr;
    ASSERT_EQ(copy->GetDictionary("n", nested), 0);
    // The change goes into the clone's nested dictionary; a shallow copy would show it in the
    // original below.
    ASSERT_EQ(nested->AddString("s", "changed"), 0);
    qvDictionary* original = nullptr;
    ASSERT_EQ(d.GetDictionary("n", original), 0);
    std::string s;
    ASSERT_EQ(original->GetString("s", s), 0);
    EXPECT_EQ(s, "x");

    qvDictionary assigned;
    assigned = d;
    EXPECT_EQ(assigned.GetItems().size(), 2u);
}

TEST(qvDictionary, KeysAreOrderedByBytesAndRemovable) {
    qvDictionary d;
    for (const char* key : {"b", "ab", "a", "B", "\xe9", "A"}) ASSERT_EQ(d.AddUInt8(key, 0), 0);
    std::vector<std::string> keys;
    for (const auto& entry : d.GetItems()) keys.push_back(entry.first);
    // Bytes compare as unsigned values: A is 0x41, B 0x42, a 0x61, b 0x62, and 0xE9 comes last.
    // With signed chars 0xE9 would be negative and come first. A prefix goes before the longer
    // key, so "a" precedes "ab".
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "a", "ab", "b", "\xe9"}));
    EXPECT_EQ(d.RemoveItem("ab"), 0);
    EXPECT_EQ(d.RemoveItem("ab"), 10002);
    d.RemoveAllItems();
    EXPECT_TRUE(d.GetItems().empty());
    // Emptying a dictionary that is already empty is allowed.
    d.RemoveAllItems();
}

TEST(qvDictionary, RegistryHoldsTheBuiltInKinds) {
    qvDictionary d;
    const struct {
        const char* name;
        const char* format;
    } kinds[] = {
        {"sint8", "%hhd"},      {"sint8List", "%hhd"},  {"uint8", "%hhu"},
        {"uint8List", "%hhu"},  {"sint16", "%hd"},      {"sint16List", "%hd"},
        {"uint16", "%hu"},      {"uint16List", "%hu"},  {"sint32", "%d"},
        {"sint32List", "%d"},   {"uint32", "%u"},       {"uint32List", "%u"},
        {"double", "%0.6lf"},   {"doubleList", "%0.6lf"}, {"string", "%s"},
        {"stringList", "%s"},   {"rawData", ""},        {"binaryDouble", ""},
        {"binaryDoubleList", ""}, {"double2DList", ""}, {"dictionary", ""},
    };
    for (const auto& kind : kinds) {
        const qvDictItemType* type = qvDictionary::FindItemType(kind.name);
        ASSERT_NE(type, nullptr) << kind.name;
        EXPECT_EQ(type->format, kind.format) << kind.name;
        // The factory returns a new item that the caller owns. The item has to report the name and
        // format it was registered under, and its clone the same name.
        std::unique_ptr<qvDictItem> item(type->factory());
        EXPECT_EQ(item->GetTypeName(), kind.name);
        EXPECT_EQ(item->GetValueFormat(), kind.format);
        std::unique_ptr<qvDictItem> copy(item->Clone());
        EXPECT_EQ(copy->GetTypeName(), kind.name);
    }
    // A name that is not registered gives null, so callers have to test the result before using
    // the factory.
    EXPECT_EQ(qvDictionary::FindItemType("value"), nullptr);
}

}  // namespace
