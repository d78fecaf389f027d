#include "document/text_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/parallel.h"

namespace {

using document::SharedText;
using document::TextList;

// A list over a shared buffer "abcdef", holding "ab", "", "cdef".
TextList SharedList(std::shared_ptr<std::string>& buffer) {
    // Handed back through the parameter, so that a test can look at the buffer or let go of it.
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
    // One entry is enough to make the lists differ.
    apart.Set(1, "x");
    EXPECT_FALSE(shared == apart);
}

TEST(TextList, EditsOfSharedTextsLeaveTheBufferAndCopiesAlone) {
    std::shared_ptr<std::string> buffer;
    TextList list = SharedList(buffer);
    const TextList copy = list;
    list.Set(0, "changed");
    list.Set(2, "");
    // Takes out the original empty entry; the one left at index 1 was set to "" just above.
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
    // The texts of the entries dropped above must not come back, neither here nor in the two empty
    // entries the next Resize adds.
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
    // 9437184 letters and "tail", 9437188 bytes in all.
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

// A buffer of 3 MiB of varied bytes, and shared texts in it of every kind an
// entry places: near the chunk's first text, far after or before it, longer
// than an entry's length, empty.
class SpreadTexts : public ::testing::Test {
protected:
    SpreadTexts() : buffer_(std::make_shared<std::string>(size_t{3} << 20, '\0')) {
        std::mt19937 random(11);
        for (char& c : *buffer_) c = static_cast<char>('a' + random() % 26);
    }

    // The i-th text of a varied sequence.
    SharedText Text(size_t i) const {
        const size_t n = buffer_->size();
        switch (i % 11) {
            case 3: return {(i * 7919) % (n - 5000), 2048 + i % 2000};  // too long for an entry
            case 5: return {n - 1 - (i * 104729) % (n / 2), 1};         // far from its neighbours
            case 7: return {i % 3, 0};                                  // empty
            default: return {(i * 13) % (n / 4), 1 + i % 40};           // near the others
        }
    }
    // The i-th of texts that a wide entry holds and a narrow one does not.
    SharedText LongNarrow(size_t i) const { return {(i * 4099) % (buffer_->size() - 300), 128 + i % 150}; }
    std::string TextOf(SharedText t) const { return buffer_->substr(t.offset, t.length); }
    TextList Shared() const {
        TextList list;
        list.Share(buffer_, buffer_->data());
        return list;
    }
    // The first n texts appended, to the list and to its model.
    void AppendTexts(size_t n, TextList& list, std::vector<std::string>& model) const {
        for (size_t i = 0; i < n; ++i) {
            list.Append(Text(i));
            model.push_back(TextOf(Text(i)));
        }
    }

    std::shared_ptr<std::string> buffer_;
};

TEST_F(SpreadTexts, TextsOfEveryKindAcrossChunksReadAsTheyLieAndStayInTheBuffer) {
    TextList list = Shared();
    std::vector<std::string> model;
    AppendTexts(2000, list, model);
    ASSERT_EQ(list, model);
    for (size_t i = 0; i < list.size(); ++i) {
        // Every shared text, kept aside or not, is a view into the buffer.
        if (Text(i).length > 0) {
            EXPECT_EQ(list[i].data(), buffer_->data() + Text(i).offset) << i;
        }
    }
    // A chunk whose first text lies after the next ones, and texts at the
    // ends of the buffer.
    TextList back = Shared();
    for (size_t i = 0; i < 600; ++i) back.Append(SharedText{buffer_->size() - 1 - i * 1000, 1});
    back.Append(SharedText{0, 1});
    back.Append(SharedText{buffer_->size() - 2048, 2047});
    for (size_t i = 0; i < 600; ++i) EXPECT_EQ(back[i], TextOf({buffer_->size() - 1 - i * 1000, 1})) << i;
    EXPECT_EQ(back[600], TextOf({0, 1}));
    EXPECT_EQ(back[601], TextOf({buffer_->size() - 2048, 2047}));
}

TEST_F(SpreadTexts, ThreadsPlacingDistinctEntriesAtOnceGiveTheTextsInTheirPlaces) {
    constexpr size_t kTexts = 100'000;
    TextList list = Shared();
    list.ResizeForPlacing(kTexts);
    // Parts that split chunks, each placed from its end, so that a chunk's
    // base may come from any of its texts.
    constexpr size_t kThreads = 6;
    runtime::RunInParallel(kThreads, [&](size_t t) {
        const size_t begin = kTexts * t / kThreads;
        for (size_t i = kTexts * (t + 1) / kThreads; i-- > begin;) list.Place(i, Text(i));
    });
    for (size_t i = 0; i < kTexts; ++i) ASSERT_EQ(list[i], TextOf(Text(i))) << i;
    // Then decoded where they lie, by threads over distinct ranges: each
    // text shrinks to its first half.
    runtime::RunInParallel(kThreads, [&](size_t t) {
        list.ShrinkShared(kTexts * t / kThreads, kTexts * (t + 1) / kThreads,
                          [](size_t, size_t length) { return length / 2; });
    });
    for (size_t i = 0; i < kTexts; ++i) {
        const SharedText t = Text(i);
        ASSERT_EQ(list[i], TextOf({t.offset, t.length / 2})) << i;
    }
}

// Removals at the start, the end and between move entries from chunk to
// chunk, in a list that stays narrow, one widened before them and one
// widened among them (by the texts kept aside of its start); copies taken
// after removals at the start, and moves, read the same.
TEST_F(SpreadTexts, RemovalsCopiesAndMovesAcrossChunksReadAsAVector) {
    struct Case {
        const char* name;
        size_t longFirst;  // texts too long for a narrow entry, first
        bool narrowAtStart;
        bool narrowAtEnd;
    };
    for (const Case& c : {Case{"narrow", 0, true, true}, Case{"widened before", 5000, false, false},
                          Case{"widened among them", 3700, true, false}}) {
        SCOPED_TRACE(c.name);
        TextList list = Shared();
        std::vector<std::string> model;
        for (size_t i = 0; i < c.longFirst; ++i) {
            list.Append(LongNarrow(i));
            model.push_back(TextOf(LongNarrow(i)));
        }
        AppendTexts(3000, list, model);
        EXPECT_EQ(list.Narrow(), c.narrowAtStart);
        std::mt19937 random(3);
        for (int step = 0; step < 1500; ++step) {
            const size_t n = model.size();
            size_t i = 0;
            switch (step % 5) {
                case 0: i = 0; break;
                case 1: i = n - 1; break;
                case 2: i = n / 2; break;
                default: i = random() % n; break;
            }
            list.Erase(i);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
            if (step % 7 == 0) {
                const size_t k = random() % model.size();
                list.Set(k, "edit");
                model[k] = "edit";
                list.Append(Text(static_cast<size_t>(step)));
                model.push_back(TextOf(Text(static_cast<size_t>(step))));
            }
            // A text far from its neighbours, kept aside in either form.
            const SharedText far{buffer_->size() - 1 - static_cast<size_t>(step) * 997, 1};
            list.Append(far);
            model.push_back(TextOf(far));
            if (step % 250 == 0) {
                ASSERT_EQ(list, model) << "step " << step;
                TextList copy = list;
                ASSERT_EQ(copy.Narrow(), list.Narrow());
                ASSERT_EQ(copy, model) << "step " << step;
                copy.Erase(copy.size() / 3);
                copy.Append(Text(3));
                TextList moved = std::move(copy);
                std::vector<std::string> edited = model;
                edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(edited.size() / 3));
                edited.push_back(TextOf(Text(3)));
                ASSERT_EQ(moved, edited) << "step " << step;
                ASSERT_EQ(list, model) << "step " << step;
            }
        }
        EXPECT_EQ(list, model);
        EXPECT_EQ(list.Narrow(), c.narrowAtEnd);
    }
}

// Removals at every kind of place of a list of many segments (the first
// and the last entry, the first and the last of a segment, the middle, any
// other), mixed with edits, appends, resizes and copies, against a vector
// doing the same: in a list appended narrow, one placed by the reader's
// way, one widened before the removals and one placed with many texts
// kept aside, with texts kept apart.
TEST_F(SpreadTexts, RemovalsAnywhereInManySegmentsReadAsAVector) {
    constexpr size_t kSegment = document::TextEntries::kSegment;
    struct Case {
        const char* name;
        unsigned seed;
        size_t longFirst;  // texts too long for a narrow entry, first
        bool placed;       // placed as the reader does rather than appended
        size_t texts;
        bool narrowAtStart;
    };
    for (const Case& c : {Case{"appended narrow", 1, 0, false, 5 * kSegment, true},
                          Case{"placed narrow", 2, 0, true, 4 * kSegment + 77, true},
                          Case{"widened before", 3, 5000, false, 4 * kSegment, false},
                          Case{"placed, many kept aside", 4, 1000, true, 4 * kSegment, true}}) {
        SCOPED_TRACE(c.name);
        TextList list = Shared();
        std::vector<std::string> model;
        std::vector<SharedText> texts;
        for (size_t i = 0; i < c.longFirst; ++i) texts.push_back(LongNarrow(i));
        for (size_t i = 0; i < c.texts; ++i) texts.push_back(Text(i));
        if (c.placed) {
            list.ResizeForPlacing(texts.size());
            for (size_t i = 0; i < texts.size(); ++i) list.Place(i, texts[i]);
            list.EndPlacing();
        } else {
            for (const SharedText& t : texts) list.Append(t);
        }
        for (const SharedText& t : texts) model.push_back(TextOf(t));
        ASSERT_EQ(list, model);
        ASSERT_EQ(list.Narrow(), c.narrowAtStart);
        std::mt19937 random(c.seed);
        // Removals before the middle move the entries before them on, so
        // many of them put the segments' bounds elsewhere in the indices.
        size_t front = 0;
        const auto erase = [&](size_t i) {
            if (i < model.size() / 2) ++front;
            list.Erase(i);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
        };
        for (int step = 0; step < 12000; ++step) {
            const size_t n = model.size();
            // The first entry of a segment, or its neighbours.
            const size_t bound = (1 + random() % std::max<size_t>(1, n / kSegment)) * kSegment - front % kSegment;
            switch (random() % 10) {
                case 0: erase(0); break;
                case 1: erase(n - 1); break;
                case 2: erase(n / 2); break;
                case 3: erase(std::min(bound - 1, n - 1)); break;
                case 4: erase(std::min(bound, n - 1)); break;
                case 5: erase(std::min(bound + 1, n - 1)); break;
                case 6: {
                    const size_t k = random() % n;
                    const std::string text = "edit " + std::to_string(step);
                    list.Set(k, text);
                    model[k] = text;
                    erase(random() % model.size());
                    break;
                }
                case 7: {
                    // A text far from its neighbours, kept aside in either
                    // form, and one near them.
                    const SharedText far{buffer_->size() - 1 - static_cast<size_t>(step) * 997 % (buffer_->size() / 2),
                                         1};
                    for (const SharedText t : {far, Text(static_cast<size_t>(step))}) {
                        list.Append(t);
                        model.push_back(TextOf(t));
                    }
                    break;
                }
                case 8: {
                    const size_t k = std::min(n - 1, size_t{random() % 40});
                    list.Resize(n - k + (step % 2 ? 2 * k : 0));
                    model.resize(n - k + (step % 2 ? 2 * k : 0));
                    break;
                }
                default: erase(random() % n); break;
            }
            if (step % 1000 == 0) {
                ASSERT_EQ(list, model) << "step " << step;
                TextList copy = list;
                ASSERT_EQ(copy, model) << "step " << step;
                const size_t at = copy.size() / 3;
                copy.Erase(at);
                copy.Erase(0);
                copy.Append(Text(3));
                std::vector<std::string> edited = model;
                edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(at));
                edited.erase(edited.begin());
                edited.push_back(TextOf(Text(3)));
                ASSERT_EQ(copy, edited) << "step " << step;
            }
        }
        ASSERT_GT(front, kSegment);
        ASSERT_GT(model.size(), kSegment);
        EXPECT_EQ(list, model);
        // Emptied from both ends down to a few entries, then grown again.
        while (model.size() > 3) erase(model.size() % 2 ? 0 : model.size() - 1);
        ASSERT_EQ(list, model);
        for (size_t i = 0; i < 3 * kSegment; ++i) {
            list.Append(Text(i));
            model.push_back(TextOf(Text(i)));
        }
        erase(kSegment);
        erase(model.size() - kSegment);
        EXPECT_EQ(list, model);
        EXPECT_EQ(TextList(list), model);
    }
}

// Removals at one place hand entries from segment to segment round their
// rings, into chunks whose texts then lie further on in the buffer than
// their base: texts packed close stay narrow (the chunks are given other
// bases); texts spread so far that a chunk's narrow reach cannot hold them
// widen the list. Every text stays a view into the buffer.
TEST_F(SpreadTexts, RemovalsAtOnePlaceRebaseTheChunksTheyHandEntriesInto) {
    constexpr size_t kSegment = document::TextEntries::kSegment;
    struct Case {
        size_t gap;  // bytes between one text and the next
        size_t segments;
        size_t removals;
        bool narrowAtEnd;
    };
    for (const Case& c : {Case{4, 6, 3 * kSegment + 100, true}, Case{16, 40, 3, false}}) {
        SCOPED_TRACE(c.gap);
        TextList list = Shared();
        std::vector<SharedText> model;
        for (size_t i = 0; i < c.segments * kSegment; ++i) model.push_back({i * c.gap, 1 + i % 3});
        list.ResizeForPlacing(model.size());
        for (size_t i = 0; i < model.size(); ++i) list.Place(i, model[i]);
        list.EndPlacing();
        ASSERT_TRUE(list.Narrow());
        const auto same = [&] {
            for (size_t i = 0; i < model.size(); ++i) {
                if (list[i].data() != buffer_->data() + model[i].offset || list[i].size() != model[i].length) return i;
            }
            return model.size();
        };
        for (size_t step = 0; step < c.removals; ++step) {
            const size_t at = step % 3 == 0 ? model.size() / 2 : model.size() / 2 - 1 - step % 5;
            list.Erase(at);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            if (step % 1024 == 0) {
                ASSERT_EQ(same(), model.size()) << "step " << step;
            }
        }
        ASSERT_EQ(same(), model.size());
        EXPECT_EQ(list.Narrow(), c.narrowAtEnd);
    }
}

// Widening keeps every kind of entry: near texts, texts kept aside (some of
// which a wide entry then holds), texts kept apart and empty ones, with the
// shared texts still views into the buffer.
TEST_F(SpreadTexts, ListsWidenedByTextsKeptAsideKeepEveryEntry) {
    TextList list = Shared();
    std::vector<std::string> model;
    AppendTexts(20'000, list, model);
    for (size_t i = 0; i < 1000; ++i) {
        list.Set(i * 7, "apart " + std::to_string(i));
        model[i * 7] = "apart " + std::to_string(i);
    }
    ASSERT_TRUE(list.Narrow());
    const TextList narrow = list;
    for (size_t i = 0; i < 100'000 && list.Narrow(); ++i) {
        list.Append(LongNarrow(i));
        model.push_back(TextOf(LongNarrow(i)));
    }
    ASSERT_FALSE(list.Narrow());
    EXPECT_EQ(list, model);
    EXPECT_EQ(narrow, std::vector<std::string>(model.begin(), model.begin() + 20'000));
    for (size_t i = 0; i < 20'000; ++i) {
        if (i % 7 != 0 && Text(i).length > 0) {
            ASSERT_EQ(list[i].data(), buffer_->data() + Text(i).offset) << i;
        }
    }
    // Side entries given back before widening, and edits after it.
    ASSERT_GT(model.size(), 20'100u);
    for (size_t i = 20'000; i < model.size(); i += 2) {
        list.Set(i, "");
        model[i] = "";
    }
    list.Append(Text(3));
    model.push_back(TextOf(Text(3)));
    list.Erase(10);
    model.erase(model.begin() + 10);
    EXPECT_EQ(list, model);
}

TEST_F(SpreadTexts, TextsPlacedAsideBeyondWhatANarrowEntryNamesAreWidenedInTheirPlaces) {
    // More texts too long for a narrow entry than it can name (4Mi), every
    // eighth too long for a wide one too; placed by threads, and a few
    // short ones among them.
    constexpr size_t kTexts = (size_t{1} << 22) + 20'000;
    const auto text = [&](size_t i) -> SharedText {
        if (i % 1009 == 0) return {i % 4096, 3};
        return {(i * 131) % (buffer_->size() - 4096), i % 8 == 0 ? 2100 : 128 + i % 100};
    };
    TextList list = Shared();
    list.ResizeForPlacing(kTexts);
    constexpr size_t kThreads = 4;
    runtime::RunInParallel(kThreads, [&](size_t t) {
        for (size_t i = kTexts * t / kThreads; i < kTexts * (t + 1) / kThreads; ++i) list.Place(i, text(i));
    });
    ASSERT_TRUE(list.Narrow());
    list.EndPlacing();
    EXPECT_FALSE(list.Narrow());
    for (size_t i = 0; i < kTexts; ++i) {
        ASSERT_EQ(list[i].data(), buffer_->data() + text(i).offset) << i;
        ASSERT_EQ(list[i].size(), text(i).length) << i;
    }
    // A list placed with few texts aside stays narrow.
    TextList few = Shared();
    few.ResizeForPlacing(10'000);
    for (size_t i = 0; i < 10'000; ++i) few.Place(i, Text(i));
    few.EndPlacing();
    EXPECT_TRUE(few.Narrow());
    for (size_t i = 0; i < 10'000; ++i) ASSERT_EQ(few[i], TextOf(Text(i))) << i;
}

TEST(TextList, TextsKeptApartBeyondWhatANarrowEntryNamesWidenTheList) {
    // Shared texts of every kind first, then more strings kept apart than
    // a narrow entry can name (4Mi).
    const auto buffer = std::make_shared<std::string>(size_t{1} << 20, 'x');
    for (size_t i = 0; i < buffer->size(); ++i) (*buffer)[i] = static_cast<char>('a' + i % 23);
    TextList list;
    list.Share(buffer, buffer->data());
    const std::vector<SharedText> shared{{5, 3}, {0, 0}, {buffer->size() - 10, 4}, {100, 500}, {7, 1}};
    for (const SharedText& t : shared) list.Append(t);
    constexpr size_t kApart = (size_t{1} << 22) + 10;
    const auto apart = [](size_t i) { return std::to_string(i % 1000); };
    for (size_t i = 0; i < kApart; ++i) {
        if (i == size_t{1} << 22) {
            ASSERT_TRUE(list.Narrow());
        }
        list.Append(std::string_view(apart(i)));
    }
    EXPECT_FALSE(list.Narrow());
    for (size_t i = 0; i < shared.size(); ++i) EXPECT_EQ(list[i], buffer->substr(shared[i].offset, shared[i].length));
    for (size_t i = 0; i < kApart; ++i) ASSERT_EQ(list[shared.size() + i], apart(i)) << i;
    list.Set(0, "edited");
    list.Erase(1);
    list.Erase(list.size() - 2);
    EXPECT_EQ(list[0], "edited");
    EXPECT_EQ(list[1], buffer->substr(buffer->size() - 10, 4));
    EXPECT_EQ(list[list.size() - 1], apart(kApart - 1));
    EXPECT_EQ(list[list.size() - 2], apart(kApart - 3));
}

}  // namespace
