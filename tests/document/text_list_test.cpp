#include "document/text_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using document::SharedText;
using document::TextList;

// A list over a shared buffer "abcdef", holding "ab", "", "cdef".
TextList SharedList(std::shared_ptr<std::string>& buffer) {
    buffer = std::make_shared<std::string>("abcdef");
    TextList list;
    list.Share(buffer, buffer->data());
    list.Append(SharedText{0, 2});
    list.Append(SharedText{2, 0});
    list.Append(SharedText{2, 4});
    return list;
}

TEST(TextList, SharedAndApartTextsReadTheSameAndCompareByContent) {
    std::shared_ptr<std::string> buffer;
    const TextList shared = SharedList(buffer);
    TextList apart;
    for (const char* text : {"ab", "", "cdef"}) apart.Append(std::string_view(text));
    EXPECT_EQ(shared, apart);
    EXPECT_EQ(shared, (std::vector<std::string>{"ab", "", "cdef"}));
    EXPECT_EQ(shared.ToVector(), (std::vector<std::string>{"ab", "", "cdef"}));
    apart.Set(1, "x");
    EXPECT_FALSE(shared == apart);
}

TEST(TextList, EditsOfSharedTextsLeaveTheBufferAndCopiesAlone) {
    std::shared_ptr<std::string> buffer;
    TextList list = SharedList(buffer);
    const TextList copy = list;
    list.Set(0, "changed");
    list.Set(2, "");
    list.Erase(1);
    EXPECT_EQ(list, (std::vector<std::string>{"changed", ""}));
    EXPECT_EQ(copy, (std::vector<std::string>{"ab", "", "cdef"}));
    EXPECT_EQ(*buffer, "abcdef");
    // The copy keeps the buffer alive on its own.
    buffer.reset();
    list.Clear();
    EXPECT_EQ(copy[2], "cdef");
}

TEST(TextList, ErasedAndResizedEntriesGiveTheirStringsBack) {
    TextList list;
    for (int i = 0; i < 4; ++i) list.Append(std::to_string(i) + " apart");
    list.Erase(0);
    list.Resize(2);
    list.Append(std::string_view("new"));
    list.Resize(5);
    EXPECT_EQ(list, (std::vector<std::string>{"1 apart", "2 apart", "new", "", ""}));
    list.Set(4, "last");
    EXPECT_EQ(list[4], "last");
}

// Entries removed at the start, the end and between, appended past what the
// list held, copied and resized, against a vector doing the same.
TEST(TextList, EditsAnywhereReadAsAVectorOfTheSameEdits) {
    std::shared_ptr<std::string> buffer;
    TextList list = SharedList(buffer);
    std::vector<std::string> model{"ab", "", "cdef"};
    std::mt19937 random(7);
    for (int step = 0; step < 4000; ++step) {
        const size_t n = model.size();
        switch (random() % 6) {
            case 0:
            case 1: {
                const std::string text = std::to_string(step % 3 == 0 ? 0 : step);
                list.Append(step % 3 == 0 ? std::string_view() : std::string_view(text));
                model.push_back(step % 3 == 0 ? "" : text);
                break;
            }
            case 2:
                list.Append(SharedText{2, 4});
                model.push_back("cdef");
                break;
            case 3:
            case 4:
                if (n > 0) {
                    // The first, the last, or one between.
                    const size_t i = step % 3 == 0 ? 0 : step % 3 == 1 ? n - 1 : random() % n;
                    list.Erase(i);
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
                }
                break;
            default:
                if (n > 0) {
                    const size_t i = random() % n;
                    list.Set(i, "set " + std::to_string(step));
                    model[i] = "set " + std::to_string(step);
                }
                break;
        }
        ASSERT_EQ(list, model) << "step " << step;
    }
    const TextList copy = list;
    EXPECT_EQ(copy, model);
    list.Resize(model.size() + 3);
    model.resize(model.size() + 3);
    EXPECT_EQ(list, model);
}

TEST(TextList, ASharedTextTooLongForAnEntryIsCopiedApart) {
    const auto buffer = std::make_shared<std::string>(std::string(9u << 20, 'v') + "tail");
    TextList list;
    list.Share(buffer, buffer->data());
    list.Append(SharedText{0, buffer->size()});
    list.Append(SharedText{buffer->size() - 4, 4});
    (*buffer)[0] = 'w';  // the long text was copied, the short one is shared
    EXPECT_EQ(list[0].size(), buffer->size());
    EXPECT_EQ(list[0][0], 'v');
    EXPECT_EQ(list[1], "tail");
}

}  // namespace
