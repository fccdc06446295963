/*
 * Sorts the target names an owner offers into pasteboard types and text sources, and turns text
 * answers into UTF-8. fold() drops protocol targets, gathers the text aliases under one type and
 * passes other names through, apart from images that a PNG makes redundant. textAsUtf8() converts
 * by encoding name, and sizeAsUtf8() relies on the same count of high bytes to tell the length
 * beforehand.
 */
#include "platform/x11/X11SelectionTargets.h"

#include "platform/Pasteboard.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace X11SelectionTargets {

namespace {

// Best first: the UTF-8 names, then the Latin-1 and locale-encoded ones.
std::array<char const*, 6> const kTextAliases {
    "UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT", "COMPOUND_TEXT",
};

// Protocol and side-effect targets (ICCCM and common extensions): asking for them can
// delete the selection or run code in the owner, and none carries content.
std::array<char const*, 30> const kMetaTargets {
    "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION",
    "INSERT_PROPERTY", "INCR", "LENGTH", "LIST_LENGTH", "HOST_NAME", "USER", "CLIENT_WINDOW",
    "PROCESS", "TASK", "OWNER_OS", "NAME", "CHARACTER_POSITION", "LINE_NUMBER", "COLUMN_NUMBER",
    "SPAN", "IP_ADDRESS", "DECNET_ADDRESS", "ATOM", "ATOM_PAIR", "WINDOW", "DRAWABLE", "PIXMAP",
    "BITMAP", "COLORMAP",
};

// The rank is the index in kTextAliases, so lower is better, and -1 means no text alias. Case is
// ignored: "text/plain;charset=UTF-8" also ranks 1.
int textRank(QByteArray const& name)
{
    for (std::size_t i = 0; i < kTextAliases.size(); ++i)
        if (name.compare(kTextAliases[i], Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

}

bool isMetaTarget(QByteArray const& name)
{
    // Case counts here, unlike for the text aliases.
    return std::any_of(kMetaTargets.begin(), kMetaTargets.end(), [&](char const* m) { return name == m; });
}

bool isTextAlias(QByteArray const& name) { return textRank(name) >= 0; }

// For example TARGETS, STRING, UTF8_STRING, image/png, image/bmp give the types string and
// image/png, and the text sources UTF8_STRING, STRING.
Folded fold(std::vector<QByteArray> const& targets)
{
    // Looked up before the loop, since the PNG may be listed after the images it hides.
    bool const hasPng = std::find(targets.begin(), targets.end(), QByteArray("image/png")) != targets.end();
    Folded folded;
    // Drops duplicates while folded.types keeps the order of first appearance; text stands where
    // its first alias was.
    QSet<QString> seen;
    auto add = [&](QString const& type) {
        if (!seen.contains(type)) {
            seen.insert(type);
            folded.types << type;
        }
    };
    std::vector<std::pair<int, QByteArray>> ranked;
    for (auto const& name : targets) {
        if (name.isEmpty() || isMetaTarget(name))
            continue;
        if (int const rank = textRank(name); rank >= 0) {
            add(PasteboardType::string);
            // Two spellings of one alias share a rank; the first is kept as the owner wrote it.
            if (std::none_of(ranked.begin(), ranked.end(), [&](auto const& r) { return r.first == rank; }))
                ranked.emplace_back(rank, name);
            continue;
        }
        if (hasPng && name.startsWith("image/") && name != "image/png")
            continue;
        add(QString::fromUtf8(name));
    }
    // No two entries share a rank, so the order is fully determined.
    std::sort(ranked.begin(), ranked.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    for (auto& [_, name] : ranked)
        folded.textSources.push_back(std::move(name));
    return folded;
}

namespace {

qsizetype highBytes(QByteArrayView data)
{
    // char may be signed, and then a byte such as 0xE9 would compare as negative without the cast.
    return std::count_if(data.begin(), data.end(), [](char ch) { return uchar(ch) >= 0x80; });
}

// Latin-1 straight into UTF-8: one or two bytes each, in a block made once at its final size.
QByteArray latin1AsUtf8(QByteArray const& data)
{
    qsizetype const high = highBytes(data);
    if (high == 0)
        return data;
    // The block starts uninitialized, so the loop has to write exactly this many bytes: one for
    // each byte, and one more for each from 0x80 up. 0xE9 becomes 0xC3 0xA9.
    QByteArray utf8(data.size() + high, Qt::Uninitialized);
    char* out = utf8.data();
    for (char const ch : data) {
        auto const byte = uchar(ch);
        if (byte < 0x80) {
            *out++ = ch;
        } else {
            *out++ = char(0xC0 | (byte >> 6));
            *out++ = char(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

}

qsizetype sizeAsUtf8(QByteArray const& encoding, QByteArrayView data)
{
    // Must agree with latin1AsUtf8(): the single byte 0xE9 counts as 2.
    return encoding == "STRING" ? data.size() + highBytes(data) : data.size();
}

std::optional<QByteArray> textAsUtf8(QByteArray const& encoding, QByteArray const& data)
{
    if (encoding == "STRING")
        return latin1AsUtf8(data);
    if (encoding == "COMPOUND_TEXT") {
        // Only its ASCII subset reads the same as UTF-8; anything else needs a locale converter.
        bool const ascii = std::all_of(data.begin(), data.end(), [](char ch) { return uchar(ch) < 0x80 && ch != '\x1b'; });
        // ESC is below 0x80 but begins the sequences that switch character sets, so it rules the
        // text out as well.
        if (!ascii)
            return std::nullopt;
    }
    // Other encoding names pass through unchanged, their bytes taken as UTF-8 already.
    return data;
}

std::vector<QByteArray> const& servedTextAliases()
{
    // Built once on the first call, so the returned reference stays valid.
    static std::vector<QByteArray> const aliases { "UTF8_STRING", "text/plain", "STRING", "TEXT" };
    return aliases;
}

}
