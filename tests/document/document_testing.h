// A readable picture of a document for comparisons in tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "document/variable_document.h"

namespace document::testing {

// Plain copies taken out of a document, so a picture stays valid after the document changes.
// lastIndex is one less than the number of values: 1 goes with two values, -1 with none.
struct Collection {
    std::string name;
    int32_t lastIndex;
    std::vector<std::string> values;  // values 1..lastIndex+1
    bool operator==(const Collection&) const = default;
};

struct Picture {
    std::vector<Collection> collections;  // in collection order
    std::vector<std::string> names;
    std::vector<std::string> values;
    bool operator==(const Picture&) const = default;
};

// Collections are taken in collection order and their slot numbers are left out, so two documents
// that differ only in the slots used give equal pictures.
inline Picture Describe(const VariableDocument& doc) {
    Picture p;
    for (const int slot : doc.CollectionOrder()) {
        const col& c = doc.Slot(slot);
        Collection out{c.Name, c.LastIndex, {}};
        for (int k = 1; k <= c.LastIndex + 1; ++k) out.values.push_back(c.Value(k));
        p.collections.push_back(out);
    }
    p.names = doc.SimpleNames().ToVector();
    p.values = doc.SimpleValues().ToVector();
    return p;
}

// GoogleTest finds this by argument-dependent lookup and prints pictures with it when a comparison
// fails, so it has to stay in Picture's namespace. The quotes make empty texts and outer spaces
// visible.
inline std::ostream& operator<<(std::ostream& os, const Picture& p) {
    for (const auto& c : p.collections) {
        os << "[" << c.name << " last=" << c.lastIndex << ":";
        for (const auto& v : c.values) os << " '" << v << "'";
        os << "] ";
    }
    os << "names:";
    for (const auto& n : p.names) os << " '" << n << "'";
    os << " values:";
    for (const auto& v : p.values) os << " '" << v << "'";
    return os;
}

// A fresh folder under /tmp, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        // A writable array, since mkdtemp replaces the six X in place.
        char pattern[] = "/tmp/ondrelle-document-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(dir_); }
    // With a copy, the first destructor to run would remove the folder under the other.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path(const char* name) const { return (dir_ / name).string(); }
    // Writes `bytes` as the file `name`; returns its path.
    std::string Put(const char* name, const std::string& bytes) const {
        const std::string path = Path(name);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace document::testing
