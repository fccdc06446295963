#include "store/FoldedTextCache.h"

#include "model/ClipboardItem.h"
#include "store/ClipSearch.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <thread>

namespace {

// A few threads are enough to run through memory at its speed; below a few megabytes
// starting them costs more than it saves.
constexpr std::size_t maxThreads = 4;
constexpr std::size_t bytesPerThread = 4 * 1024 * 1024;

// The entry plainText reads: the UTF-8 string, else the RTF; null when there is neither.
QByteArray const* textSource(ClipboardItem const& clip)
{
    auto const& data = clip.pasteboardData;
    auto it = data.find(PasteboardType::string);
    if (it == data.end())
        it = data.find(PasteboardType::rtf);
    return it == data.end() ? nullptr : &it->second;
}

bool sameBytes(bool hadSource, QByteArray const& a, QByteArray const* b)
{
    if (!b || !hadSource)
        return !b && !hadSource;
    if (a.size() != b->size())
        return false;
    // Shared buffers are never written in place, so one buffer is one content.
    return a.constData() == b->constData() || std::memcmp(a.constData(), b->constData(), size_t(a.size())) == 0;
}

bool sameText(ClipboardItem const& a, ClipboardItem const& b)
{
    if (&a == &b)
        return true;
    auto const* source = textSource(a);
    return sameBytes(source != nullptr, source ? *source : QByteArray(), textSource(b)) && a.menuTitle == b.menuTitle;
}

std::optional<QByteArray> latin1Form(QString const& text)
{
    auto const* units = reinterpret_cast<char16_t const*>(text.utf16());
    if (std::any_of(units, units + text.size(), [](char16_t c) { return c > 0xFF; }))
        return std::nullopt;
    return text.toLatin1();
}

}

FoldedTextCache::Query::Query(QString folded) : text(std::move(folded)), latin1(latin1Form(text)) {}

void FoldedTextCache::Entry::Folded::set(QString text)
{
    latin1 = latin1Form(text);
    wide = latin1 ? QString() : std::move(text);
}

bool FoldedTextCache::Entry::Folded::contains(Query const& query) const
{
    if (!latin1)
        return wide.contains(query.text);
    // A character beyond one byte cannot be in a text that has none.
    if (!query.latin1)
        return false;
    if (query.latin1->isEmpty())
        return true;
    return memmem(latin1->constData(), size_t(latin1->size()), query.latin1->constData(), size_t(query.latin1->size())) != nullptr;
}

std::size_t FoldedTextCache::Entry::Folded::bytes() const
{
    return latin1 ? size_t(latin1->capacity()) : size_t(wide.capacity()) * sizeof(QChar);
}

void FoldedTextCache::fill(Entry& entry, ClipboardItem const& clip, bool fresh)
{
    auto const* source = textSource(clip);
    if (fresh || !sameBytes(entry.hasSource, entry.source, source)) {
        auto text = clip.plainText();
        entry.source = source ? *source : QByteArray();
        entry.hasSource = source != nullptr;
        entry.hasText = text.has_value();
        entry.foldedText.set(text ? foldedSearchText(*text) : QString());
    }
    if (fresh || entry.title != clip.menuTitle) {
        entry.title = clip.menuTitle;
        entry.foldedTitle.set(foldedSearchText(clip.menuTitle));
    }
    entry.reached = true;
}

bool FoldedTextCache::fits(Entry const& entry, ClipboardItem const& clip)
{
    return sameBytes(entry.hasSource, entry.source, textSource(clip)) && entry.title == clip.menuTitle;
}

FoldedTextCache::Entry& FoldedTextCache::entryFor(ClipboardItem const& clip)
{
    auto [it, added] = m_entries.try_emplace(clip.contentHash);
    fill(it->second, clip, added);
    return it->second;
}

bool FoldedTextCache::matches(ClipboardItem const& clip, Query const& query)
{
    auto const& entry = entryFor(clip);
    return entry.foldedTitle.contains(query) || (entry.hasText && entry.foldedText.contains(query));
}

std::function<bool(ClipboardItem const&, QString const&)> FoldedTextCache::matcher()
{
    auto query = std::make_shared<std::optional<Query>>();
    return [this, query](ClipboardItem const& clip, QString const& folded) {
        // searchClips hands over one string per search: its buffer tells it apart.
        if (!*query || (*query)->text.constData() != folded.constData() || (*query)->text.size() != folded.size())
            query->emplace(folded);
        return matches(clip, **query);
    };
}

std::size_t FoldedTextCache::threadsFor(std::size_t count, std::size_t bytes)
{
    return std::min<std::size_t>({maxThreads, std::max(1u, std::thread::hardware_concurrency()), bytes / bytesPerThread + 1, count});
}

namespace {

// Runs work(i) for every i below count, on a few threads when the bytes make it worth it.
template<typename Work>
void shareOut(std::size_t count, std::size_t bytes, Work const& work)
{
    auto run = [&work](std::size_t from, std::size_t to) {
        for (auto i = from; i < to; ++i)
            work(i);
    };
    auto threads = FoldedTextCache::threadsFor(count, bytes);
    if (threads <= 1) {
        run(0, count);
        return;
    }
    std::vector<std::jthread> workers;
    auto chunk = (count + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t)
        workers.emplace_back(run, std::min(t * chunk, count), std::min((t + 1) * chunk, count));
    run(0, std::min(chunk, count));
}

}

std::vector<FoldedTextCache::Entry const*> FoldedTextCache::entriesFor(std::vector<ClipboardItem const*> const& clips, std::deque<Entry>& ownEntries)
{
    // The entries are picked here, on the calling thread; only their folding is shared out.
    // Two clips of one hash but different text or titles (a clip changed in place, or a
    // renamed copy) cannot share the entry here: the later one gets one of its own.
    std::vector<Entry const*> entries;
    entries.reserve(clips.size());
    struct Job {
        Entry* entry;
        ClipboardItem const* clip;
        bool fresh;
    };
    std::vector<Job> jobs;
    // Which clip each entry is folded for: the same clip in the history and an archive is folded once.
    std::unordered_map<Entry const*, ClipboardItem const*> claimed;
    std::size_t bytes = 0;
    for (auto const* clip : clips) {
        auto [found, added] = m_entries.try_emplace(clip->contentHash);
        Entry* entry = &found->second;
        bool fresh = added;
        if (auto claimer = claimed.find(entry); claimer != claimed.end()) {
            if (sameText(*claimer->second, *clip)) {
                entries.push_back(entry);
                continue;
            }
            entry = &ownEntries.emplace_back();
            fresh = true;
        }
        claimed.emplace(entry, clip);
        entries.push_back(entry);
        if (fresh || !fits(*entry, *clip)) {
            jobs.push_back({entry, clip, fresh});
            if (auto const* source = textSource(*clip))
                bytes += std::size_t(source->size());
        } else {
            entry->reached = true;
        }
    }
    shareOut(jobs.size(), bytes, [&jobs](std::size_t i) { fill(*jobs[i].entry, *jobs[i].clip, jobs[i].fresh); });
    return entries;
}

void FoldedTextCache::prepare(std::vector<ClipboardItem const*> const& clips)
{
    std::deque<Entry> ownEntries;
    entriesFor(clips, ownEntries);
}

std::vector<char> FoldedTextCache::matchAll(std::vector<ClipboardItem const*> const& clips, QString const& foldedQuery)
{
    std::deque<Entry> ownEntries;
    auto entries = entriesFor(clips, ownEntries);
    std::size_t bytes = 0;
    for (auto const* entry : entries)
        bytes += entry->foldedText.bytes();
    Query const query(foldedQuery);
    std::vector<char> matched(clips.size(), 0);
    shareOut(clips.size(), bytes, [&](std::size_t i) {
        matched[i] = entries[i]->foldedTitle.contains(query) || (entries[i]->hasText && entries[i]->foldedText.contains(query));
    });
    return matched;
}

void FoldedTextCache::sweep()
{
    std::erase_if(m_entries, [](auto const& pair) { return !pair.second.reached; });
    for (auto& [hash, entry] : m_entries)
        entry.reached = false;
}

std::size_t FoldedTextCache::foldedBytes() const
{
    std::size_t bytes = 0;
    for (auto const& [hash, entry] : m_entries)
        bytes += entry.foldedText.bytes() + entry.foldedTitle.bytes();
    return bytes;
}
