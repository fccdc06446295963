#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The plain characters of an RTF document. Reads hostile input safely: nesting is
// bounded, binary runs never reach past the end, nothing is loaded from outside.
class RTFReader {
public:
    // Nothing when the bytes do not begin with "{\rtf".
    static std::optional<QString> plainText(QByteArray const& rtf);

    // Deeper groups are read as part of the group at this depth.
    static constexpr int maxGroupDepth = 256;
};
