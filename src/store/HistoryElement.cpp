#include "store/HistoryElement.h"

#include "model/ClipboardItem.h"
#include "model/SavedForm.h"
#include "store/Sha256.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>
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

// The last four letters of Base64 text as the encoder writes them for the bytes they stand
// for: every other group of four is, whatever its letters, but here padding may hide bits.
bool isEncodersLastGroup(std::string_view group)
{
    auto bytes = SavedForm::parseBase64(group);
    return bytes && SavedForm::base64Text(*bytes) == QByteArray(group.data(), qsizetype(group.size()));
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

HistoryElement::Examining::Examining(std::string_view lead, std::int64_t valueOffset)
    : m_offset(valueOffset - std::int64_t(lead.size()))
    , m_lead(lead)
{
    m_form->update(lead.data(), lead.size());
    m_length = std::int64_t(lead.size());
}

void HistoryElement::Examining::feed(char const* data, std::size_t size, bool base64Text)
{
    m_length += std::int64_t(size);
    if (m_whole)
        m_whole->update(data, size);
    if (!base64Text) {
        // A value's text cut short by other bytes is not one the encoder wrote.
        if (m_inText && size > 0)
            m_asWritten = false;
        m_form->update(data, size);
        return;
    }
    m_inText = true;
    if (std::memchr(data, '\\', size))
        m_asWritten = false;
    m_textSize += std::int64_t(size);
    m_lastLetters.append(data + size - std::min<std::size_t>(size, 4), std::min<std::size_t>(size, 4));
    if (m_lastLetters.size() > 4)
        m_lastLetters.erase(0, m_lastLetters.size() - 4);
}

void HistoryElement::Examining::base64Ends()
{
    if (m_textSize % 4 != 0 || (m_textSize > 0 && !isEncodersLastGroup(m_lastLetters)))
        m_asWritten = false;
    m_inText = false;
    m_textSize = 0;
    m_lastLetters.clear();
}

void HistoryElement::Examining::hashAsItPasses(std::string_view soFar)
{
    if (m_whole)
        return;
    m_whole = std::make_unique<Sha256>();
    m_whole->update(m_lead.data(), m_lead.size());
    m_whole->update(soFar.data(), soFar.size());
}

HistoryElement HistoryElement::Examining::finish()
{
    HistoryElement element;
    element.m_offset = m_offset;
    element.m_length = m_length;
    if (!m_asWritten || m_inText)
        return element;
    element.m_formDigest = m_form->hexDigest();
    if (m_whole)
        element.m_digest = m_whole->hexDigest();
    else
        element.m_lead = std::move(m_lead);
    return element;
}

void HistoryElement::takeDigest(std::string_view value)
{
    Sha256 hash;
    hash.update(m_lead.data(), m_lead.size());
    hash.update(value.data(), value.size());
    m_digest = hash.hexDigest();
}

HistoryElement HistoryElement::examine(std::string_view lead, std::string_view value, std::int64_t valueOffset)
{
    // The clip's Base64 values are the values of the object "pasteboardData" and the value
    // of "thumbnailData", told by names without escapes.
    Examining examining(lead, valueOffset);
    char const* p = value.data();
    char const* end = p + value.size();
    char const* fedTo = p;
    std::vector<char> brackets;
    std::string_view clipKey;
    bool expectKey = false;
    while (p < end) {
        char c = *p;
        if (c == '"') {
            bool escaped;
            auto const* quote = closingQuote(p + 1, end, escaped);
            if (!quote)
                break;
            std::string_view text(p + 1, std::size_t(quote - p - 1));
            bool inObject = !brackets.empty() && brackets.back() == '{';
            if (inObject && expectKey) {
                if (brackets.size() == 1)
                    clipKey = escaped ? std::string_view() : text;
                expectKey = false;
            } else if ((brackets.size() == 2 && inObject && clipKey == "pasteboardData")
                || (brackets.size() == 1 && clipKey == "thumbnailData")) {
                examining.feed(fedTo, std::size_t(p + 1 - fedTo), false);
                examining.feed(text.data(), text.size(), true);
                examining.base64Ends();
                fedTo = quote;
            }
            p = quote + 1;
            continue;
        }
        if (c == '{' || c == '[') {
            brackets.push_back(c);
            expectKey = c == '{';
        } else if (c == '}' || c == ']') {
            if (!brackets.empty())
                brackets.pop_back();
        } else if (c == ',') {
            expectKey = !brackets.empty() && brackets.back() == '{';
        }
        ++p;
    }
    examining.feed(fedTo, std::size_t(end - fedTo), false);
    auto element = examining.finish();
    if (element.needsDigest())
        element.takeDigest(value);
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
        } catch (std::bad_alloc const&) {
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
    if (m_formDigest.isEmpty() || m_digest.isEmpty() || EncodedHistory::digestOfEncoding(*withoutData(clip)) != m_formDigest)
        return std::nullopt;
    return EncodedHistory::Placement {m_offset, m_length, m_digest};
}
