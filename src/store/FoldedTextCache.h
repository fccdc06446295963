#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

class ClipboardItem;

// Each clip's title and plain text in the form a search compares (lower-cased, composed),
// folded once and kept by content hash, so a search neither folds nor parses RTF again.
// An entry is trusted only while the clip still holds the very bytes it was folded from;
// entries no search reached are dropped by sweep.
class FoldedTextCache {
public:
    // A folded query, with its one-byte form when it has one.
    struct Query {
        explicit Query(QString folded);
        QString text;
        std::optional<QByteArray> latin1;
    };
    // Whether the clip's title or plain text contains the query (as searchQuery gives it).
    bool matches(ClipboardItem const& clip, Query const& query);
    bool matches(ClipboardItem const& clip, QString const& foldedQuery) { return matches(clip, Query(foldedQuery)); }
    // A test of one clip for searchClips; the query's forms are made once per search.
    std::function<bool(ClipboardItem const&, QString const&)> matcher();
    // Whether each clip matches; a long list is shared among a few threads.
    std::vector<char> matchAll(std::vector<ClipboardItem const*> const& clips, QString const& foldedQuery);
    // Folds what the clips need ahead of a search, on a few threads.
    void prepare(std::vector<ClipboardItem const*> const& clips);
    // Drops every entry not reached since the last sweep.
    void sweep();
    void clear() { m_entries.clear(); }

    std::size_t size() const { return m_entries.size(); }
    // The threads a search or a fold of count clips holding bytes shares its work among.
    static std::size_t threadsFor(std::size_t count, std::size_t bytes);
    // Bytes held by the folded forms (the source bytes are shared with the clips).
    std::size_t foldedBytes() const;

private:
    struct Entry {
        QByteArray source;
        bool hasSource = false;
        bool hasText = false;
        // One byte a character when every character fits (most text), which halves
        // the memory a search runs through; else the UTF-16 form.
        struct Folded {
            QString wide;
            std::optional<QByteArray> latin1;
            void set(QString text);
            bool contains(Query const& query) const;
            std::size_t bytes() const;
        };
        Folded foldedText;
        QString title;
        Folded foldedTitle;
        bool reached = true;
    };
    Entry& entryFor(ClipboardItem const& clip);
    // Each clip's entry, folded where it must be; a clip that cannot share its hash's entry gets one in ownEntries.
    std::vector<Entry const*> entriesFor(std::vector<ClipboardItem const*> const& clips, std::deque<Entry>& ownEntries);
    static void fill(Entry& entry, ClipboardItem const& clip, bool fresh);
    static bool fits(Entry const& entry, ClipboardItem const& clip);

    std::unordered_map<std::int64_t, Entry> m_entries;
};
