#pragma once

#include <QByteArray>

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// A saved file parsed in place, strictly: UTF-8 only, no NUL byte, nesting of any depth.
// The root lives as long as this object and the bytes it was parsed from. Bytes with at
// least parsingRoom() spare capacity are parsed where they are; others are copied first.
class ParsedJSON {
public:
    // Throws SavedFormError naming `what` when the bytes are not such JSON.
    ParsedJSON(QByteArray& bytes, char const* what);
    // A piece of a file that StreamingJSONCheck has passed whole (no NUL byte, well-formed
    // UTF-8), found `at` bytes into that file: its text is not looked at again, and an error
    // names the byte of the file. Where text of the file was left out of the piece, `leftOut`
    // says where and how much, in ascending order (the offset in the piece, the bytes).
    struct CheckedPiece {
        std::uint64_t at;
        std::vector<std::pair<std::size_t, std::uint64_t>> leftOut = {};
    };
    ParsedJSON(QByteArray& bytes, char const* what, CheckedPiece piece);
    ~ParsedJSON();
    ParsedJSON(ParsedJSON const&) = delete;
    ParsedJSON& operator=(ParsedJSON const&) = delete;

    rapidjson::Value const& root() const;
    static constexpr qsizetype parsingRoom() { return 16; }

private:
    void parse(QByteArray& bytes, char const* what, bool textChecked, CheckedPiece const& piece);
    struct Document;
    std::unique_ptr<Document> m_document;
};

// What a byte of UTF-8 text asks of the bytes after it, as the standard's table of
// well-formed sequences says: how many (0 when it cannot lead a sequence) and the range of
// the first of them (the others are 0x80 to 0xBF).
struct Utf8Lead {
    std::size_t tail;
    unsigned char low, high;
};
Utf8Lead utf8Lead(unsigned char lead);

// Well-formed UTF-8 as the standard defines it: no overlong form, no surrogate, nothing past U+10FFFF.
bool isWellFormedUtf8(char const* data, std::size_t size);
