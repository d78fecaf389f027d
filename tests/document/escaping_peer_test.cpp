// Qt's form-data percent encoding, told to keep the same characters, must
// agree with EscapeText byte for byte, and its decoder with UnescapeText.
#include <gtest/gtest.h>
#include <QByteArray>

#include "document/escaping.h"

namespace {

// QByteArray::toPercentEncoding always keeps the unreserved set
// (A-Z a-z 0-9 - . _ ~); "~" must go, and "@", "/", ":", "*" stay.
QByteArray QtEscape(const QByteArray& text) { return text.toPercentEncoding("@/:*", "~"); }

TEST(EscapingPeer, AgreesWithQtOnEveryCodeAndOnMixedText) {
    for (int c = 0; c < 256; ++c) {
        const QByteArray one(1, static_cast<char>(c));
        EXPECT_EQ(document::EscapeText(one.toStdString()), QtEscape(one).toStdString()) << c;
    }
    const QByteArray mixed(
        "Bonjour \xE0 tous & bonne ann\xE9"
        "e 100% ~ a+b=c\r\n@/:*_-.");
    const std::string ours = document::EscapeText(mixed.toStdString());
    EXPECT_EQ(ours, QtEscape(mixed).toStdString());
    EXPECT_EQ(document::UnescapeText(ours).value(),
              QByteArray::fromPercentEncoding(QByteArray::fromStdString(ours)).toStdString());
}

}  // namespace
