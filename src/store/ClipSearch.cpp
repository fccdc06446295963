#include "store/ClipSearch.h"

#include "store/CanonicalText.h"

#include <QSet>

namespace {

// Lower-cased by the Unicode default mapping, then composed, so canonically equivalent
// spellings find each other.
QString comparable(QString const& text) { return canonicalText(text.toLower()); }

}

QString searchQuery(QString const& query) { return comparable(query.trimmed()); }

bool clipMatches(ClipboardItem const& clip, QString const& loweredQuery)
{
    if (comparable(clip.menuTitle).contains(loweredQuery))
        return true;
    auto text = clip.plainText();
    return text && comparable(*text).contains(loweredQuery);
}

std::vector<std::shared_ptr<ClipboardItem>> searchClips(QString const& query, ClipSearchScope scope,
    std::vector<std::shared_ptr<ClipboardItem>> const& history, std::vector<std::shared_ptr<ClipSet>> const& clipSets)
{
    std::vector<std::shared_ptr<ClipboardItem>> found;
    auto q = searchQuery(query);
    if (q.isEmpty())
        return found;
    QSet<QUuid> seen;
    auto visit = [&](std::shared_ptr<ClipboardItem> const& clip) {
        if (seen.contains(clip->id()) || !clipMatches(*clip, q))
            return;
        seen.insert(clip->id());
        found.push_back(clip);
    };
    if (scope != ClipSearchScope::archiveOnly)
        for (auto const& clip : history)
            visit(clip);
    if (scope != ClipSearchScope::historyOnly)
        for (auto const& clipSet : clipSets)
            for (auto const& clip : clipSet->clips())
                visit(clip);
    return found;
}
