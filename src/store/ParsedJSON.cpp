// Strings are scanned sixteen bytes at a time by the SIMD path of the JSON reader. The
// switch must come before the reader is first seen, and only the reader types made in this
// file (their parse stack has its own allocator type) are built with it, so no other file
// shares a template instance with a different body.
#ifdef RAPIDJSON_READER_H_
#error "ParsedJSON.cpp must include the JSON reader first"
#endif
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif

#include "store/ParsedJSON.h"

#include "model/SavedForm.h"
#include "platform/FileSystem.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

struct ParseStackAllocator : rapidjson::CrtAllocator {};

using StrictDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>, ParseStackAllocator>;

// Iterative, so that deep nesting in a hostile file cannot exhaust the stack.
constexpr unsigned strictFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
// Once the whole file is known to be well-formed UTF-8, checking each string again is
// redundant, and without that check the reader may scan strings in blocks.
constexpr unsigned checkedTextFlags = rapidjson::kParseIterativeFlag;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes after the lead byte of one multi-byte character, or 0 when it cannot start one.
std::size_t wellFormedSequence(unsigned char const* p, std::size_t left)
{
    auto [tail, low, high] = utf8Lead(p[0]);
    if (tail == 0 || left <= tail || p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i <= tail; ++i)
        if (!isContinuation(p[i]))
            return 0;
    return tail;
}

} // namespace

Utf8Lead utf8Lead(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return {1, 0x80, 0xBF};
    auto range = [](bool narrowLow, unsigned char low, bool narrowHigh, unsigned char high) {
        return std::pair<unsigned char, unsigned char>(narrowLow ? low : 0x80, narrowHigh ? high : 0xBF);
    };
    if (lead >= 0xE0 && lead <= 0xEF) {
        auto [low, high] = range(lead == 0xE0, 0xA0, lead == 0xED, 0x9F);
        return {2, low, high};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        auto [low, high] = range(lead == 0xF0, 0x90, lead == 0xF4, 0x8F);
        return {3, low, high};
    }
    return {0, 0, 0};
}

bool isWellFormedUtf8(char const* data, std::size_t size)
{
    auto const* p = reinterpret_cast<unsigned char const*>(data);
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    std::size_t i = 0;
    while (i < size) {
        // Runs of ASCII (all of Base64) go by in words.
        while (i + 32 <= size) {
            std::uint64_t w[4];
            std::memcpy(w, p + i, sizeof w);
            if (((w[0] | w[1] | w[2] | w[3]) & highBits) != 0)
                break;
            i += 32;
        }
        auto end = std::min(size, i + 32);
        for (; i < end; ++i) {
            if (p[i] < 0x80)
                continue;
            auto tail = wellFormedSequence(p + i, size - i);
            if (tail == 0)
                return false;
            i += tail;
        }
    }
    return true;
}

struct ParsedJSON::Document {
    StrictDocument document;
};

ParsedJSON::ParsedJSON(QByteArray& bytes, char const* what)
    : m_document(std::make_unique<Document>())
{
    // A NUL would end an in-place parse early and hide what follows it.
    if (std::memchr(bytes.constData(), 0, std::size_t(bytes.size())))
        throw SavedFormError(QStringLiteral("%1: not valid JSON (a NUL byte)").arg(QLatin1String(what)));
    parse(bytes, what, isWellFormedUtf8(bytes.constData(), std::size_t(bytes.size())), CheckedPiece{0});
}

ParsedJSON::ParsedJSON(QByteArray& bytes, char const* what, CheckedPiece piece)
    : m_document(std::make_unique<Document>())
{
    parse(bytes, what, true, piece);
}

void ParsedJSON::parse(QByteArray& bytes, char const* what, bool textChecked, CheckedPiece const& piece)
{
    // The block scan reads whole aligned 16-byte blocks, so up to 15 bytes past the end
    // must belong to the buffer; kept and read files are made with that room already.
    if (bytes.data_ptr().freeSpaceAtEnd() < ParsedJSON::parsingRoom() || !bytes.isDetached()) {
        QByteArray roomy(bytes.size() + ParsedJSON::parsingRoom(), Qt::Uninitialized);
        adviseLargeBuffer(roomy.data(), std::size_t(roomy.size()));
        std::memcpy(roomy.data(), bytes.constData(), std::size_t(bytes.size()));
        roomy.truncate(bytes.size());
        bytes = std::move(roomy);
    }
    auto& document = m_document->document;
    // Text that is not well-formed takes the checking parse, so that it fails as before.
    if (textChecked)
        document.ParseInsitu<checkedTextFlags>(bytes.data());
    else
        document.ParseInsitu<strictFlags>(bytes.data());
    if (!document.HasParseError())
        return;
    auto offset = piece.at + document.GetErrorOffset();
    for (auto const& [from, size] : piece.leftOut)
        if (from <= document.GetErrorOffset())
            offset += size;
    throw SavedFormError(QStringLiteral("%1: not valid JSON (%2 at byte %3)")
                             .arg(QLatin1String(what), QString::fromUtf8(rapidjson::GetParseError_En(document.GetParseError())))
                             .arg(offset));
}

ParsedJSON::~ParsedJSON() = default;

rapidjson::Value const& ParsedJSON::root() const
{
    return m_document->document;
}
