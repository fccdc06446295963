#pragma once

#include "model/ClipSet.h"
#include "model/ClipboardItem.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

enum class ClipSearchScope { historyAndArchive, historyOnly, archiveOnly };

// The clips whose title or plain text contains the query (trimmed, lower-cased), the
// history first, then every archive in order; each clip once, at its first match. A blank
// query finds nothing.
std::vector<std::shared_ptr<ClipboardItem>> searchClips(QString const& query, ClipSearchScope scope,
    std::vector<std::shared_ptr<ClipboardItem>> const& history, std::vector<std::shared_ptr<ClipSet>> const& clipSets);

// Whether the clip's title or plain text contains the lower-cased, composed query.
bool clipMatches(ClipboardItem const& clip, QString const& loweredQuery);
// The query as clipMatches takes it; empty when nothing but white space is left.
QString searchQuery(QString const& query);

using ClipMatcher = std::function<bool(ClipboardItem const&, QString const& foldedQuery)>;
// The same search with another test of one clip (one that gives clipMatches' answers).
std::vector<std::shared_ptr<ClipboardItem>> searchClips(QString const& query, ClipSearchScope scope,
    std::vector<std::shared_ptr<ClipboardItem>> const& history, std::vector<std::shared_ptr<ClipSet>> const& clipSets,
    ClipMatcher const& matches);
using ClipBatchMatcher = std::function<std::vector<char>(std::vector<ClipboardItem const*> const& clips, QString const& foldedQuery)>;
// The same search, testing every listed clip in one call (one that answers as clipMatches).
std::vector<std::shared_ptr<ClipboardItem>> searchClipsInBatch(QString const& query, ClipSearchScope scope,
    std::vector<std::shared_ptr<ClipboardItem>> const& history, std::vector<std::shared_ptr<ClipSet>> const& clipSets,
    ClipBatchMatcher const& matchAll);
// A text in the form searches compare: lower-cased, then composed.
QString foldedSearchText(QString const& text);
