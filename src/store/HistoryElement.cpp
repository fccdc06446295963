#include "store/HistoryElement.h"

#include "model/ClipboardItem.h"
#include "model/SavedForm.h"
#include "store/Sha256.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

namespace {

// The closing quote of a string whose text starts at `p`; nothing when the bytes end first.
// `escaped` tells whether the text holds an escape.
char const* closingQuote(char const* p, char const* end, bool& escaped)
{
    escaped = false;
    for (;;) {
        auto const* quote = static_cast<char const*>(std::memchr(p, '"', std::size_t(end - p)));
        if (!quote)
            return nullptr;
        auto const* backslash = static_cast<char const*>(std::memchr(p, '\\', std::size_t(quote - p)));
        if (!backslash)
            return quote;
        escaped = true;
        p = backslash + 2;
        if (p >= end)
            return nullptr;
    }
}

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

char const* skipSpace(char const* p, char const* end)
{
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

// One past the bracket that closes the value opening at `p`; nothing when the bytes end first.
char const* valueEnd(char const* p, char const* end)
{
    int depth = 0;
    while (p < end) {
        char c = *p++;
        if (c == '"') {
            bool escaped;
            p = closingQuote(p, end, escaped);
            if (!p)
                return nullptr;
            ++p;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return p;
        }
    }
    return nullptr;
}

// The Base64 text the encoder writes for the bytes it stands for: every full group of four
// letters is, so only the last group (with its padding) can differ.
bool isEncodersBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return false;
    if (text.empty())
        return true;
    auto last = text.substr(text.size() - 4);
    auto bytes = SavedForm::parseBase64(last);
    return bytes && SavedForm::base64Text(*bytes) == QByteArray(last.data(), qsizetype(last.size()));
}

// The clip as the encoder writes it with its data left out: every Base64 value empty.
std::shared_ptr<ClipboardItem> withoutData(ClipboardItem const& clip)
{
    PasteboardData data;
    for (auto const& [type, bytes] : clip.pasteboardData)
        data[type] = QByteArray();
    auto form = ClipboardItem::restore(clip.id(), std::move(data), clip.menuTitle,
        clip.thumbnailData ? std::optional(QByteArray()) : std::nullopt, clip.contentHash, clip.createdAt);
    form->hotkeyID = clip.hotkeyID;
    form->isLocked = clip.isLocked;
    form->customName = clip.customName;
    return form;
}

struct Span {
    char const* value;
    std::size_t size;
};

// The elements of a root array of objects, in order; nothing for anything else.
std::vector<Span> elementSpans(char const* p, char const* end)
{
    std::vector<Span> spans;
    p = skipSpace(p, end);
    if (p == end || *p++ != '[')
        return {};
    p = skipSpace(p, end);
    if (p < end && *p == ']')
        return spans;
    for (;;) {
        if (p == end || *p != '{')
            return {};
        auto const* after = valueEnd(p, end);
        if (!after)
            return {};
        spans.push_back({p, std::size_t(after - p)});
        p = skipSpace(after, end);
        if (p == end)
            return {};
        if (*p == ']')
            return spans;
        if (*p++ != ',')
            return {};
        p = skipSpace(p, end);
    }
}

} // namespace

HistoryElement HistoryElement::examine(std::string_view lead, std::string_view value, std::int64_t valueOffset)
{
    HistoryElement element;
    element.m_offset = valueOffset - std::int64_t(lead.size());
    element.m_length = std::int64_t(lead.size() + value.size());
    Sha256 whole;
    whole.update(lead.data(), lead.size());
    whole.update(value.data(), value.size());
    element.m_digest = whole.hexDigest();

    // The form: everything but the Base64 text of the clip's data, the values of the object
    // "pasteboardData" and the value of "thumbnailData".
    Sha256 form;
    form.update(lead.data(), lead.size());
    char const* p = value.data();
    char const* end = p + value.size();
    char const* hashedTo = p;
    std::vector<char> brackets;
    std::string_view clipKey;
    bool expectKey = false;
    while (p < end) {
        char c = *p;
        if (c == '"') {
            bool escaped;
            auto const* quote = closingQuote(p + 1, end, escaped);
            if (!quote)
                return element;
            std::string_view text(p + 1, std::size_t(quote - p - 1));
            bool inObject = !brackets.empty() && brackets.back() == '{';
            if (inObject && expectKey) {
                if (brackets.size() == 1)
                    clipKey = escaped ? std::string_view() : text;
                expectKey = false;
            } else if ((brackets.size() == 2 && inObject && clipKey == "pasteboardData")
                || (brackets.size() == 1 && clipKey == "thumbnailData")) {
                if (escaped || !isEncodersBase64(text))
                    return element;
                form.update(hashedTo, std::size_t(p + 1 - hashedTo));
                hashedTo = quote;
            }
            p = quote + 1;
            continue;
        }
        if (c == '{' || c == '[') {
            brackets.push_back(c);
            expectKey = c == '{';
        } else if (c == '}' || c == ']') {
            if (brackets.empty())
                return element;
            brackets.pop_back();
        } else if (c == ',') {
            expectKey = !brackets.empty() && brackets.back() == '{';
        }
        ++p;
    }
    form.update(hashedTo, std::size_t(end - hashedTo));
    element.m_formDigest = form.hexDigest();
    return element;
}

std::vector<HistoryElement> HistoryElement::examineFile(QByteArray const& file)
{
    auto const* start = file.constData();
    auto spans = elementSpans(start, start + file.size());
    std::vector<HistoryElement> elements(spans.size());
    auto examineAt = [&](std::size_t i) {
        auto offset = spans[i].value - start;
        auto leadSize = std::min<std::ptrdiff_t>(3, offset);
        elements[i] = examine({spans[i].value - leadSize, std::size_t(leadSize)}, {spans[i].value, spans[i].size}, offset);
    };
    // Hashing is most of it, and elements do not depend on each other.
    constexpr qsizetype bytesPerThread = 4 * 1024 * 1024;
    auto threads = std::min<std::size_t>({std::max(2u, std::thread::hardware_concurrency()) - 1,
        std::size_t(file.size() / bytesPerThread), spans.size()});
    std::atomic<std::size_t> next = 0;
    auto examineInTurn = [&] {
        for (std::size_t i; (i = next++) < spans.size();) {
            try {
                examineAt(i);
            } catch (std::exception const&) {
                // Out of memory: the element is left unexamined, and so encoded by the next save.
            }
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(examineInTurn);
        } catch (std::system_error const&) {
            break;
        }
    }
    examineInTurn();
    for (auto& worker : workers)
        worker.join();
    return elements;
}

std::optional<EncodedHistory::Placement> HistoryElement::placementFor(ClipboardItem const& clip) const
{
    if (m_formDigest.isEmpty() || EncodedHistory::digestOf(EncodedHistory::encode(*withoutData(clip))) != m_formDigest)
        return std::nullopt;
    return EncodedHistory::Placement {m_offset, m_length, m_digest};
}
