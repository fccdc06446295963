#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The plain text of an HTML document. Loads no resource at all (no style sheet, image or
// file the document names); the charset comes from a byte-order mark or the meta tag, and
// bytes invalid in it make the document unreadable.
class HTMLReader {
public:
    static std::optional<QString> plainText(QByteArray const& html);
};
