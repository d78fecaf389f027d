#include "cli/json_document.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_reader.h"
#include "document/collection_name.h"
#include "document/document_builder.h"
#include "runtime/codepage.h"
#include "runtime/large_text.h"
#include "runtime/messages.h"
#include "runtime/parallel.h"

namespace cli {

using document::VariableDocument;
using runtime::CodePointName;
using runtime::Result;
using runtime::Status;

namespace {

// ---- JSON to document -----------------------------------------------------

using Kind = JsonReader::Kind;
using document::SharedText;
using document::TextEncoding;
using document::TextList;

Status Refuse(const std::string& what, const std::string& where) { return Status::Fail(what + " (" + where + ")"); }

Status RefuseCharacter(char32_t refused, const std::string& where) {
    return Refuse("Le caractère " + CodePointName(refused) + " ne peut pas être écrit en Windows-1252", where);
}

// The value that comes next must be of `kind`. `where()` names it, made
// only for a refusal.
template <class Where>
Status Expect(JsonReader& in, Kind kind, const char* what, Where where) {
    auto next = in.Peek();
    if (!next) return next.status();
    if (next.value() != kind) return Refuse(what, where());
    return {};
}

// The texts of the lists are read in two passes. The first reads the JSON
// on this thread, all but those texts: each is passed over, and they are
// noted by runs of consecutive entries of a list, each run where its first
// text lies and how many texts it holds. The second sizes the lists, finds
// each run's texts again from its first one and decodes them, the runs on
// the process's threads at once, into the JSON itself, where the document
// then keeps them: a text never decodes longer than it is written. A run
// is decoded aside and copied over its texts once all of them have
// decoded: the bytes of a run that holds a fault stay as they were, and the
// line and column the first pass noted at its start still say where in
// them the fault lies. The first fault in the order of
// the JSON is the one told, whichever pass sees it.
struct Run {
    TextList* list = nullptr;
    const std::string* where = nullptr;  // the list's, as "simpleNames"
    size_t first = 0;                    // its first entry
    size_t count = 0;
    JsonReader::Position origin;  // the first text's first byte
    size_t end = 0;               // after the last text's closing quote
    bool sizesList = false;       // the list's only run, which sizes it
};

// A buffer a thread decodes runs into, grown as a run needs.
class Scratch {
public:
    char* Room(size_t size) {
        if (size > size_) {
            bytes_.reset(new char[size]);  // not zeroed
            size_ = size;
        }
        return bytes_.get();
    }

private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
};

// Each run holds at most this many texts, or this many bytes but its last
// text.
constexpr size_t kRunTexts = 4096;
constexpr size_t kRunBytes = size_t{64} << 10;

// The keys of one object: each known one at most once. Returns its index in
// `known`.
class Keys {
public:
    Keys(std::initializer_list<std::string_view> known, std::string where) : known_(known), where_(std::move(where)) {}

    Result<size_t> Take(const std::string& key) {
        for (size_t i = 0; i < known_.size(); ++i) {
            if (key != known_[i]) continue;
            if (seen_ & (1u << i)) return Refuse("Clé en double '" + key + "'", where_);
            seen_ |= 1u << i;
            return i;
        }
        return Refuse("Clé inconnue '" + key + "'", where_);
    }
    bool Has(size_t i) const { return (seen_ & (1u << i)) != 0; }

private:
    std::vector<std::string_view> known_;
    std::string where_;
    unsigned seen_ = 0;
};

// A list: `readItem(i, where)` reads value i, `where()` naming it
// ("where[i]") for a refusal; it may read the values after it too, i then
// the last one's index.
template <class ReadItem>
Status ReadList(JsonReader& in, const std::string& where, ReadItem readItem) {
    RUNTIME_TRY(Expect(in, Kind::Array, "Liste attendue", [&] { return where; }));
    RUNTIME_TRY(in.EnterArray());
    for (size_t i = 0;; ++i) {
        if (!in.NextItemIsText()) {
            auto more = in.NextItem();
            if (!more) return more.status();
            if (!more.value()) return {};
        }
        RUNTIME_TRY(readItem(i, [&] { return where + "[" + std::to_string(i) + "]"; }));
    }
}

// An object: `readValue(k)` reads the value of known key k.
template <class ReadValue>
Status ReadObject(JsonReader& in, Keys& keys, ReadValue readValue) {
    RUNTIME_TRY(in.EnterObject());
    std::string key;
    for (;;) {
        auto more = in.NextKey(key);
        if (!more) return more.status();
        if (!more.value()) return {};
        auto which = keys.Take(key);
        if (!which) return which.status();
        RUNTIME_TRY(readValue(which.value()));
    }
}

// A lastIndex as the document stores it; anything beyond 32 bits is a count
// the document cannot hold either.
Result<int32_t> LastIndexOf(JsonReader& in, const std::string& where) {
    RUNTIME_TRY(Expect(in, Kind::Number, "Entier attendu", [&] { return where; }));
    auto number = in.ReadNumber();
    if (!number) return number.status();
    if (!number.value().integral) return Refuse("Entier attendu", where);
    const int64_t n = std::min(number.value().value, std::numeric_limits<int64_t>::max() - 1);
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
        return Status::Fail(runtime::ValueCountMessage(n + 1));
    }
    return static_cast<int32_t>(n);
}

// The first pass, and then the second on the runs it made.
class JsonDocumentReader {
public:
    // quotePart: the JSON's quotes are found on the threads as it is read,
    // in parts of so many bytes (JsonReader::ReadFindingQuotes); 0: texts
    // are passed over byte by byte.
    JsonDocumentReader(const runtime::LineBytes& json, TextEncoding encoding, VariableDocument& doc, size_t quotePart)
        : json_(json.data, json.size),
          base_(json.data),
          owner_(json.owner),
          in_(json_),
          encoding_(encoding),
          build_(doc),
          quotePart_(quotePart) {
        build_.ShareText(json.owner, json.data);
        // The slots never move: runs keep their lists.
        build_.ReserveSlots();
        build_.ForSimpleLists([&](TextList& list) { (simpleNames_ ? simpleValues_ : simpleNames_) = &list; });
        collectionValues_.Share(json.owner, json.data);
    }

    Status Read() {
        Status read;
        if (quotePart_ == 0) {
            read = ReadDocument();
        } else {
            in_.ReadFindingQuotes(quotePart_, [&] { read = ReadDocument(); });
        }
        // A fault in a text before the first pass stopped comes first.
        RUNTIME_TRY(DecodeRuns());
        return read;
    }

private:
    Status ReadDocument() {
        auto root = in_.Peek();
        if (!root) return root.status();
        if (root.value() != Kind::Object) return Status::Fail("Objet JSON attendu");
        enum { kCollections, kSimpleNames, kSimpleValues };
        Keys keys({"collections", "simpleNames", "simpleValues"}, "document");
        RUNTIME_TRY(ReadObject(in_, keys, [&](size_t key) -> Status {
            switch (key) {
                case kCollections:
                    return ReadList(in_, "collections", [&](size_t& i, auto) {
                        return AddCollection("collections[" + std::to_string(i) + "]");
                    });
                case kSimpleNames: return ReadTexts(*simpleNames_, "simpleNames");
                default: return ReadTexts(*simpleValues_, "simpleValues");
            }
        }));
        return in_.End();
    }

    // A list's texts, each left for the second pass.
    Status ReadTexts(TextList& list, const char* key) {
        const std::string* where = Where(key);
        return ReadList(in_, *where, [&](size_t& i, auto itemWhere) {
            return LeaveTexts(list, where, i, std::numeric_limits<size_t>::max(), itemWhere);
        });
    }

    const std::string* Where(std::string name) { return &wheres_.emplace_back(std::move(name)); }

    // The next value, a text, left for the second pass as entry `entry` of
    // `list`, with the texts that follow it each after a lone comma while
    // its run has room for them and the list has entries below `most`:
    // `entry` is then the last one's. The second pass finds them again
    // from the run's first one; only how many there are is noted here.
    template <class ItemWhere>
    Status LeaveTexts(TextList& list, const std::string* where, size_t& entry, size_t most, ItemWhere itemWhere) {
        if (!in_.AtQuote()) RUNTIME_TRY(Expect(in_, Kind::String, "Texte attendu", itemWhere));
        const size_t at = in_.position() + 1;  // after the quote
        Run* run = runs_.empty() ? nullptr : &runs_.back();
        if (run == nullptr || run->list != &list || run->where != where || run->first + run->count != entry ||
            run->count >= kRunTexts || at - run->origin.at >= kRunBytes) {
            const JsonReader::Position quote = in_.Here();
            run = &runs_.emplace_back();
            run->list = &list;
            run->where = where;
            run->first = entry;
            run->origin = {at, quote.line, quote.column + 1};
        }
        size_t taken = 1;
        if (in_.PassOverString()) {
            taken +=
                in_.PassOverTextsInRow(std::min(kRunTexts - run->count, most - entry) - 1, run->origin.at + kRunBytes);
        }
        run->count += taken;
        run->end = in_.position();
        entry += taken - 1;
        return {};
    }

    // A text decoded now: a collection's name, or a value beyond the 1000
    // a collection holds, which is checked and left out.
    template <class Where>
    Result<std::string> DecodeText(Where where) {
        RUNTIME_TRY(Expect(in_, Kind::String, "Texte attendu", where));
        std::string text;
        std::optional<char32_t> refused;
        RUNTIME_TRY(in_.AppendString(text, Windows1252() ? &refused : nullptr));
        if (refused) return RefuseCharacter(*refused, where());
        return text;
    }

    // Values beyond the count are not written. Those beyond the 1000th cannot be
    // held either: they are checked and left out.
    Status ReadValues(const std::string& where, size_t& count) {
        count = 0;
        const std::string* listWhere = Where(where);
        constexpr auto kKept = static_cast<size_t>(VariableDocument::MaxValues);
        return ReadList(in_, where, [&](size_t& i, auto itemWhere) -> Status {
            if (i < kKept) {
                RUNTIME_TRY(LeaveTexts(collectionValues_, listWhere, i, kKept, itemWhere));
                count = i + 1;
                return {};
            }
            count = i + 1;
            auto text = DecodeText(itemWhere);
            return text ? Status() : text.status();
        });
    }

    Status AddCollection(const std::string& where) {
        RUNTIME_TRY(Expect(in_, Kind::Object, "Objet attendu", [&] { return where; }));
        enum { kName, kLastIndex, kValues };
        Keys keys({"name", "lastIndex", "values"}, where);
        std::string name;
        int32_t lastIndex = 0;
        size_t valueCount = 0;
        // The values' runs, which go to the slot's list with them.
        const size_t firstRun = runs_.size();
        RUNTIME_TRY(ReadObject(in_, keys, [&](size_t key) -> Status {
            switch (key) {
                case kName: {
                    const std::string nameWhere = where + ".name";
                    auto text = DecodeText([&] { return nameWhere; });
                    if (!text) return text.status();
                    if (const Status refused =
                            document::CheckCollectionName(text.value(), document::CollectionNameRule::Readable);
                        !refused) {
                        return Refuse(refused.message(), nameWhere);
                    }
                    name = std::move(text).value();
                    return {};
                }
                case kLastIndex: {
                    auto given = LastIndexOf(in_, where + ".lastIndex");
                    if (!given) return given.status();
                    lastIndex = given.value();
                    return {};
                }
                default:
                    // Given twice, the key is refused before its values are read.
                    return ReadValues(where + ".values", valueCount);
            }
        }));
        if (!keys.Has(kName)) return Refuse("Nom de collection manquant", where);
        if (!keys.Has(kLastIndex)) {
            // The count is the number of values, which a slot must hold.
            if (valueCount > static_cast<size_t>(VariableDocument::MaxValues)) {
                return Status::Fail(runtime::ValueCountMessage(static_cast<int64_t>(valueCount)));
            }
            lastIndex = static_cast<int32_t>(valueCount) - 1;
        }

        auto slot = build_.document().CreateCollection(std::move(name));
        if (!slot) return slot.status();
        RUNTIME_TRY(build_.document().SetLastIndex(slot.value(), lastIndex));
        build_.ForSlotValues(slot.value(), [&](TextList& values) {
            values = std::move(collectionValues_);
            for (size_t r = firstRun; r < runs_.size(); ++r) runs_[r].list = &values;
        });
        collectionValues_ = TextList();
        collectionValues_.Share(owner_, base_);
        return {};
    }

    // The second pass: the first fault of the runs in their order, if any.
    Status DecodeRuns() {
        if (runs_.empty()) return {};
        const size_t workers = std::max<size_t>(1, std::min(runtime::WorkersFor(json_.size()), runs_.size()));
        std::vector<Status> faults(runs_.size());
        std::atomic<size_t> next{0};
        std::atomic<size_t> firstFault{runs_.size()};
        // Texts decoded longer than an entry places, which the list then keeps
        // apart, on this thread.
        struct LongText {
            TextList* list;
            size_t entry;
            SharedText text;
        };
        std::mutex longLock;
        std::vector<LongText> longTexts;
        std::vector<Scratch> scratch(workers);
        // Each list as long as its runs, which place every entry: a list of
        // several runs sized here, one of a single run by its thread.
        for (size_t r = 0; r < runs_.size(); ++r) {
            Run& run = runs_[r];
            run.sizesList =
                (r == 0 || runs_[r - 1].list != run.list) && (r + 1 == runs_.size() || runs_[r + 1].list != run.list);
            if (!run.sizesList && run.list->size() < run.first + run.count) {
                run.list->ResizeForPlacing(run.first + run.count);
            }
        }
        runtime::RunInParallel(workers, [&](size_t worker) {
            for (size_t r; (r = next.fetch_add(1, std::memory_order_relaxed)) < runs_.size();) {
                // A run after a fault is not needed.
                if (r > firstFault.load(std::memory_order_relaxed)) continue;
                Status decoded = DecodeRun(runs_[r], scratch[worker], [&](size_t entry, SharedText text) {
                    const std::lock_guard<std::mutex> held(longLock);
                    longTexts.push_back({runs_[r].list, entry, text});
                });
                if (decoded) continue;
                faults[r] = std::move(decoded);
                size_t seen = firstFault.load();
                while (r < seen && !firstFault.compare_exchange_weak(seen, r)) {
                }
            }
        });
        if (const size_t r = firstFault.load(); r < runs_.size()) return faults[r];
        // A list's runs follow one another.
        for (size_t r = 0; r < runs_.size(); ++r) {
            if (r + 1 == runs_.size() || runs_[r + 1].list != runs_[r].list) runs_[r].list->EndPlacing();
        }
        for (const LongText& t : longTexts) {
            t.list->Set(t.entry, std::string_view(base_ + t.text.offset, t.text.length));
        }
        return {};
    }

    // Decodes one run into `scratch`, then over its texts, and places them.
    template <class KeepLong>
    Status DecodeRun(const Run& run, Scratch& scratch, KeepLong keepLong) const {
        // The reader sees the run's bytes and the two after its last closing
        // quote, which no other run writes; what follows only when a text
        // runs to the end.
        JsonReader reader(json_.substr(0, std::min(json_.size(), run.end + 2)), run.origin);
        if (run.sizesList) run.list->ResizeForPlacing(run.first + run.count);
        const size_t at = run.origin.at;
        char* const begin = scratch.Room(run.end - at + 16);
        char* out = begin;
        std::optional<char32_t> refused;
        size_t textAt = at;
        for (size_t i = run.first; i < run.first + run.count; ++i) {
            // The texts of a run are values of one list, one after another.
            if (i > run.first) textAt = reader.NextTextAt();
            char* const start = out;
            RUNTIME_TRY(reader.DecodeStringAt(textAt, out, Windows1252() ? &refused : nullptr));
            if (refused) return RefuseCharacter(*refused, *run.where + "[" + std::to_string(i) + "]");
            const SharedText text{at + static_cast<size_t>(start - begin), static_cast<size_t>(out - start)};
            if (text.length <= TextList::kMaxSharedLength) {
                run.list->Place(i, text);
            } else {
                // Empty till it is kept apart.
                run.list->Place(i, SharedText{at, 0});
                keepLong(i, text);
            }
        }
        std::memcpy(base_ + at, begin, static_cast<size_t>(out - begin));
        return {};
    }

    bool Windows1252() const { return encoding_ == TextEncoding::Windows1252; }

    std::string_view json_;
    char* base_;
    std::shared_ptr<const void> owner_;
    JsonReader in_;
    TextEncoding encoding_;
    document::DocumentBuilder build_;
    TextList* simpleNames_ = nullptr;
    TextList* simpleValues_ = nullptr;
    // The values of the collection being read, till it has its slot.
    TextList collectionValues_;
    std::deque<std::string> wheres_;
    std::vector<Run> runs_;
    size_t quotePart_;
};

}  // namespace

namespace {

Result<VariableDocument> ReadJson(const runtime::LineBytes& json, TextEncoding encoding, size_t quotePart) {
    VariableDocument doc;
    RUNTIME_TRY(JsonDocumentReader(json, encoding, doc, quotePart).Read());
    return doc;
}

runtime::LineBytes CopyOf(std::string_view json) {
    runtime::LineBytes copy;
    copy.data = static_cast<char*>(runtime::AllocateLarge(json.size() + 1));
    copy.owner = std::shared_ptr<void>(copy.data, [](void* p) { std::free(p); });
    copy.size = json.size();
    if (!json.empty()) std::memcpy(copy.data, json.data(), json.size());
    return copy;
}

}  // namespace

Result<VariableDocument> DocumentFromJson(runtime::LineBytes json, document::TextEncoding encoding) {
    // Alone, this thread would only make one more pass finding the quotes
    // first.
    const bool findQuotes = runtime::WorkersFor(json.size) > 1;
    return ReadJson(json, encoding, findQuotes ? JsonReader::kQuotePart : 0);
}

Result<VariableDocument> DocumentFromJson(std::string_view json, document::TextEncoding encoding) {
    return DocumentFromJson(CopyOf(json), encoding);
}

Result<VariableDocument> DocumentFromJsonFindingQuotes(std::string_view json, document::TextEncoding encoding,
                                                       size_t partBytes) {
    return ReadJson(CopyOf(json), encoding, partBytes);
}

}  // namespace cli
