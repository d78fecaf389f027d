/*
 * Exercises the in-memory document without any file or text form. CreateCollection hands out a
 * slot number, which the calls on values and on the last index then take, while ChooserName and
 * SlotOf start from a position in the current order. Simple variables are two parallel lists,
 * names and values, addressed by index and possibly of unequal length. Failing calls return a
 * status or result with a message, and the tests compare that message and, for bad indexes, the
 * whole document before and after.
 */
#include "document/variable_document.h"

#include <gtest/gtest.h>

namespace {

using document::VariableDocument;
using Strings = std::vector<std::string>;

// A slot number kept by a caller cannot come to mean another collection: after slot 0 is removed,
// "C" gets 2, not 0. Positions do shift, so position 0 is then "B" in slot 1 and position 1 is "C"
// in slot 2. Only Clear starts the numbering again at 0.
TEST(VariableDocument, SlotsAreNeverReusedUntilClear) {
    VariableDocument doc;
    EXPECT_EQ(doc.CreateCollection("A").value(), 0);
    EXPECT_EQ(doc.CreateCollection("B").value(), 1);
    ASSERT_TRUE(doc.RemoveCollection(0).ok());
    EXPECT_EQ(doc.CreateCollection("C").value(), 2);
    EXPECT_EQ(doc.CollectionOrder(), (std::vector<int>{1, 2}));
    EXPECT_EQ(doc.CollectionCount(), 2);
    EXPECT_EQ(doc.NextSlot(), 3);
    EXPECT_EQ(doc.ChooserName(0), "B");
    EXPECT_EQ(doc.SlotOf(1).value(), 2);

    doc.Clear();
    EXPECT_EQ(doc.NextSlot(), 0);
    EXPECT_EQ(doc.CollectionCount(), 0);
    EXPECT_EQ(doc.CreateCollection("D").value(), 0);
    EXPECT_EQ(doc.Slot(0).Value(1), "");
}

TEST(VariableDocument, NewCollectionHoldsOneHundredAndOneEmptyValues) {
    VariableDocument doc;
    const int slot = doc.CreateCollection("").value();
    // The last index counts from 0 and value positions from 1, so 100 means 101 values and the
    // last is at position 101. A position with nothing stored reads as an empty string.
    EXPECT_EQ(doc.Slot(slot).LastIndex, 100);
    EXPECT_EQ(doc.Value(slot, 101).value(), "");
    EXPECT_TRUE(doc.Slot(slot).Values.empty());  // nothing stored until set
}

TEST(VariableDocument, ValuesOutsideTheCollectionStayInTheSlot) {
    VariableDocument doc;
    const int slot = doc.CreateCollection("c").value();
    ASSERT_TRUE(doc.SetValue(slot, 10, "ten").ok());
    // Last index 4 leaves positions 1 to 5 in the collection and puts position 10 outside it.
    // Raising it to 9 takes position 10 in again, with its text still there.
    ASSERT_TRUE(doc.SetLastIndex(slot, 4).ok());
    ASSERT_TRUE(doc.SetLastIndex(slot, 9).ok());
    EXPECT_EQ(doc.Value(slot, 10).value(), "ten");
}

TEST(VariableDocument, SimpleVariablesKeepOrderAndDuplicates) {
    VariableDocument doc;
    doc.AddSimpleVariable("Nouvelle_Variable", "");
    doc.AddSimpleVariable("Nouvelle_Variable", "");
    // Entries are found by index, not by name, so only the second of the two equal names changes.
    ASSERT_TRUE(doc.SetSimpleName(1, "b").ok());
    ASSERT_TRUE(doc.SetSimpleValue(1, "2").ok());
    EXPECT_EQ(doc.SimpleNames(), (std::vector<std::string>{"Nouvelle_Variable", "b"}));
    EXPECT_EQ(doc.SimpleValue(1).value(), "2");
    ASSERT_TRUE(doc.RemoveSimpleVariable(0).ok());
    // The first removal moved "b" down to index 0, so the same index removes it too.
    ASSERT_TRUE(doc.RemoveSimpleVariable(0).ok());
    EXPECT_TRUE(doc.SimpleNames().empty());
    EXPECT_TRUE(doc.SimpleValues().empty());
}

// After a read either list may be the longer: an entry goes from each list
// that holds it.
TEST(VariableDocument, RemovingAnEntryRemovesItFromEachListThatHoldsIt) {
    const struct {
        const char* name;
        Strings names, values;
        int index;
        Strings namesAfter, valuesAfter;
    } rows[] = {
        {"a name without a value (a=b=c)", {"a", "b"}, {"c"}, 1, {"a"}, {"c"}},
        {"a value without a name (a=1&)", {"a"}, {"1", ""}, 1, {"a"}, {"1"}},
        {"both", {"a", "b"}, {"1", "2"}, 0, {"b"}, {"2"}},
    };
    for (const auto& row : rows) {
        VariableDocument doc;
        for (const auto& name : row.names) doc.AppendSimpleName(name);
        for (const auto& value : row.values) doc.AppendSimpleValue(value);
        const auto entry = doc.SimpleEntryAt(row.index);
        ASSERT_TRUE(entry.ok()) << row.name;
        // The entry's name and value are flags saying which list reaches the index. With names {a,
        // b} and values {c}, index 1 gives true and false, and the removal leaves {a} and {c}.
        EXPECT_EQ(entry.value().name, row.index < static_cast<int>(row.names.size())) << row.name;
        EXPECT_EQ(entry.value().value, row.index < static_cast<int>(row.values.size())) << row.name;
        ASSERT_TRUE(doc.RemoveSimpleVariable(row.index).ok()) << row.name;
        EXPECT_EQ(doc.SimpleNames(), row.namesAfter) << row.name;
        EXPECT_EQ(doc.SimpleValues(), row.valuesAfter) << row.name;
        // No list has more than one entry left here, so index 2 is outside both and the call must
        // fail.
        EXPECT_EQ(doc.RemoveSimpleVariable(2).message(), "Index de liste hors limites (2)") << row.name;
        EXPECT_EQ(doc.SimpleEntryAt(2).message(), "Index de liste hors limites (2)") << row.name;
    }
}

TEST(VariableDocument, BadIndexesFailWithTheListIndexMessageAndChangeNothing) {
    VariableDocument doc;
    doc.AddSimpleVariable("a", "1");
    const int slot = doc.CreateCollection("c").value();
    const VariableDocument before = doc;
    EXPECT_EQ(doc.SetSimpleName(-1, "x").message(), "Index de liste hors limites (-1)");
    EXPECT_EQ(doc.SetSimpleValue(1, "x").message(), "Index de liste hors limites (1)");
    EXPECT_EQ(doc.SimpleName(-1).message(), "Index de liste hors limites (-1)");
    EXPECT_EQ(doc.RemoveSimpleVariable(-1).message(), "Index de liste hors limites (-1)");
    EXPECT_EQ(doc.RemoveCollection(1).message(), "Index de liste hors limites (1)");
    EXPECT_EQ(doc.SlotOf(-1).message(), "Index de liste hors limites (-1)");
    // Positions run from 1 to 1000 whatever the current count is, so both 1001 and 0 are refused.
    EXPECT_FALSE(doc.SetValue(slot, 1001, "x").ok());
    EXPECT_FALSE(doc.SetValue(slot, 0, "x").ok());
    EXPECT_EQ(doc, before);
}

TEST(VariableDocument, LimitsAreRefusedNeverOverrun) {
    VariableDocument doc;
    for (int i = 0; i < VariableDocument::MaxSlots; ++i) ASSERT_TRUE(doc.CreateCollection("c").ok());
    const auto refused = doc.CreateCollection("one too many");
    EXPECT_EQ(refused.message(), "Trop de collections (1000 au plus)");
    // The check gives the same message as the creation itself, so a caller can ask first without
    // changing the document.
    EXPECT_EQ(doc.CanCreateCollection().message(), refused.message());
    EXPECT_TRUE(doc.CanRemoveCollection(999).ok());
    EXPECT_EQ(doc.CanRemoveCollection(1000).message(), "Index de liste hors limites (1000)");
    EXPECT_EQ(doc.NextSlot(), 1000);
    EXPECT_EQ(doc.CollectionCount(), 1000);

    EXPECT_TRUE(doc.SetLastIndex(0, 999).ok());
    // The message gives the number of values asked for, one more than the last index: 1000 would
    // make 1001 values, while 999 makes the permitted 1000.
    EXPECT_EQ(doc.SetLastIndex(0, 1000).message(), "Nombre de valeurs hors limites (1001)");
    // There is no lower limit: negative last indexes are stored as given, down to the smallest
    // 32-bit integer.
    EXPECT_TRUE(doc.SetLastIndex(0, INT32_MIN).ok());
    EXPECT_EQ(doc.Slot(0).LastIndex, INT32_MIN);
    EXPECT_TRUE(doc.SetLastIndex(0, -3).ok());
    EXPECT_EQ(doc.Slot(0).LastIndex, -3);
}

}  // namespace
