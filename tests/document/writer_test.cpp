#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include "document/variables_file.h"
#include "document_testing.h"

namespace {

using document::BuildVariablesText;
using document::VariableDocument;

struct WriterCase {
    const char* name;
    std::function<void(VariableDocument&)> build;
    std::string text;
};

std::string FreshCollection(const std::string& name) {
    std::string s = name + "max=101";
    for (int k = 1; k <= 101; ++k) s += "&" + name + std::to_string(k) + "=";
    return s;
}

TEST(BuildVariablesText, Table) {
    const WriterCase cases[] = {
        {"empty document", [](VariableDocument&) {}, ""},
        {"typical use",
         [](VariableDocument& d) {
             d.AddSimpleVariable("titre", "Bonjour \xE0 tous");
             const int s = d.CreateCollection("fruits").value();
             (void)d.SetLastIndex(s, 1);
             (void)d.SetValue(s, 1, "pomme");
             (void)d.SetValue(s, 2, "poire");
         },
         "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous"},
        {"only simple variables",
         [](VariableDocument& d) {
             d.AddSimpleVariable("a", "1");
             d.AddSimpleVariable("b", "2");
         },
         "a=1&b=2"},
        {"two collections",
         [](VariableDocument& d) {
             for (auto [n, v] : {std::pair{"a", "x"}, std::pair{"b", "y"}}) {
                 const int s = d.CreateCollection(n).value();
                 (void)d.SetLastIndex(s, 0);
                 (void)d.SetValue(s, 1, v);
             }
         },
         "amax=1&a1=x&bmax=1&b1=y"},
        {"fresh collection", [](VariableDocument& d) { (void)d.CreateCollection("c"); }, FreshCollection("c")},
        {"collection name written raw",
         [](VariableDocument& d) {
             const int s = d.CreateCollection("ma liste").value();
             (void)d.SetLastIndex(s, 0);
             (void)d.SetValue(s, 1, "a b");
         },
         "ma listemax=1&ma liste1=a%20b"},
        {"negative counts are headers alone",
         [](VariableDocument& d) {
             (void)d.SetLastIndex(d.CreateCollection("c").value(), -1);
             (void)d.SetLastIndex(d.CreateCollection("d").value(), -3);
             (void)d.SetLastIndex(d.CreateCollection("e").value(), INT32_MIN);
             d.AddSimpleVariable("a", "1");
         },
         "cmax=0&dmax=-2&emax=-2147483647&a=1"},
        {"removed collection is not written; values above the count neither",
         [](VariableDocument& d) {
             (void)d.CreateCollection("gone");
             const int s = d.CreateCollection("c").value();
             (void)d.SetValue(s, 3, "hidden");
             (void)d.SetLastIndex(s, 1);
             (void)d.RemoveCollection(0);
         },
         "cmax=2&c1=&c2="},
        {"separators and line breaks in simple variables are escaped",
         [](VariableDocument& d) { d.AddSimpleVariable("a&b=c%", "l1\r\nl2+"); },
         "a%26b%3Dc%25=l1%0D%0Al2%2B"},
        {"empty name", [](VariableDocument& d) { d.AddSimpleVariable("", "5"); }, "=5"},
        {"a simple name ending in max keeps its meaning",
         [](VariableDocument& d) {
             d.AddSimpleVariable("volumemax", "2");
             d.AddSimpleVariable("max", "");
             d.AddSimpleVariable("Max", "");
         },
         "volumema%78=2&ma%78=&Max="},
        {"NUL is escaped", [](VariableDocument& d) { d.AddSimpleVariable(std::string(1, '\0'), std::string("a\0", 2)); },
         "%00=a%00"},
        {"values beyond the names are not written",
         [](VariableDocument& d) {
             d.AddSimpleVariable("a", "1");
             d.AppendSimpleValue("orphan");
         },
         "a=1"},
    };
    for (const auto& c : cases) {
        VariableDocument doc;
        c.build(doc);
        const auto text = BuildVariablesText(doc);
        ASSERT_TRUE(text.ok()) << c.name << ": " << text.message();
        EXPECT_EQ(text.value(), c.text) << c.name;
    }
}

class SaveVariablesFile : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return folder_.Path(name); }
    static std::string Bytes(const std::string& path) { return document::testing::TempFolder::Bytes(path); }
    document::testing::TempFolder folder_;
};

TEST_F(SaveVariablesFile, WritesTheTextAndAnEmptyDocumentAsZeroBytes) {
    VariableDocument doc;
    ASSERT_TRUE(document::SaveVariablesFile(doc, Path("empty.flv")).ok());
    EXPECT_TRUE(std::filesystem::exists(Path("empty.flv")));
    EXPECT_EQ(Bytes(Path("empty.flv")), "");

    doc.AddSimpleVariable("n", "3");
    ASSERT_TRUE(document::SaveVariablesFile(doc, Path("empty.flv")).ok());
    EXPECT_EQ(Bytes(Path("empty.flv")), "n=3");
}

TEST_F(SaveVariablesFile, NameWithoutValueFailsBeforeTheFileIsTouched) {
    std::ofstream(Path("old.flv"), std::ios::binary) << "old=1";
    VariableDocument doc;
    doc.AppendSimpleName("a");
    doc.AppendSimpleName("b");
    doc.AppendSimpleValue("c");
    const VariableDocument before = doc;
    EXPECT_EQ(document::SaveVariablesFile(doc, Path("old.flv")).message(), "Index de liste hors limites (1)");
    EXPECT_EQ(document::SaveVariablesFile(doc, Path("new.flv")).message(), "Index de liste hors limites (1)");
    EXPECT_EQ(Bytes(Path("old.flv")), "old=1");
    EXPECT_FALSE(std::filesystem::exists(Path("new.flv")));
    EXPECT_EQ(doc, before);
}

TEST_F(SaveVariablesFile, FailureKeepsTheOldFileAndTheDocument) {
    VariableDocument doc;
    doc.AddSimpleVariable("a", "1");
    EXPECT_EQ(document::SaveVariablesFile(doc, Path("missing/f.flv")).message(), "Nom de fichier incorrect");
    EXPECT_EQ(document::SaveVariablesFile(doc, "/dev/full").message(), "Erreur E/S 112");
    std::filesystem::create_directory(folder_.dir() / "folder");
    EXPECT_EQ(document::SaveVariablesFile(doc, Path("folder")).message(), "Accès au fichier refusé");
    EXPECT_EQ(doc.SimpleNames(), std::vector<std::string>{"a"});
}

}  // namespace
