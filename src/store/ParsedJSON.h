#pragma once

#include <QByteArray>

#include <rapidjson/document.h>

#include <cstddef>
#include <memory>

// A saved file parsed in place, strictly: UTF-8 only, no NUL byte, nesting of any depth.
// The root lives as long as this object and the bytes it was parsed from. Bytes with at
// least parsingRoom() spare capacity are parsed where they are; others are copied first.
class ParsedJSON {
public:
    // Throws SavedFormError naming `what` when the bytes are not such JSON.
    ParsedJSON(QByteArray& bytes, char const* what);
    ~ParsedJSON();
    ParsedJSON(ParsedJSON const&) = delete;
    ParsedJSON& operator=(ParsedJSON const&) = delete;

    rapidjson::Value const& root() const;
    static constexpr qsizetype parsingRoom() { return 16; }

private:
    struct Document;
    std::unique_ptr<Document> m_document;
};

// Well-formed UTF-8 as the standard defines it: no overlong form, no surrogate, nothing past U+10FFFF.
bool isWellFormedUtf8(char const* data, std::size_t size);
