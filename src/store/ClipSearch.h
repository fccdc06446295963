#pragma once

#include "model/ClipSet.h"
#include "model/ClipboardItem.h"

#include <QString>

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
