/*
 * Finds clips by bringing the query and each title and text into one comparable form and looking
 * for a substring. Both searchClips overloads end in searchClipsInBatch, which lists the
 * candidates, hands them to the matcher in one call and picks the hits by position. A replacement
 * matcher must therefore answer with one entry per listed clip, in the same order.
 */
#include "store/ClipSearch.h"

#include "store/CanonicalText.h"

#include <QSet>

#include <unicode/ustring.h>

namespace {

QString loweredByICU(QString const& text)
{
    // Three units per input unit leave room for letters that grow when lowered. If ICU reports an
    // error, the result is empty.
    QString out(text.size() * 3, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    auto written = u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
        reinterpret_cast<UChar const*>(text.utf16()), int32_t(text.size()), "", &status);
    out.resize(U_SUCCESS(status) ? written : 0);
    return out;
}

// The Unicode default lower-case mapping (no locale). Apart from capital sigma, whose form
// depends on its neighbours (such a text goes through ICU whole), the only full mapping
// that differs from the one-to-one mapping is dotted capital I.

QString lowered(QString const& text, bool& needsComposition)
{
    needsComposition = false;
    auto size = text.size();
    auto const* in = reinterpret_cast<char16_t const*>(text.utf16());
    // Only dotted capital I grows, to two units.
    qsizetype grows = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (in[i] < 0x0130)
            continue;
        if (in[i] == 0x03A3) {
            needsComposition = true;
            return loweredByICU(text);
        }
        grows += in[i] == 0x0130;
    }
    QString out(size + grows, Qt::Uninitialized);
    auto* to = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < size; ++i) {
        char16_t c = in[i];
        if (c < 0x80) {
            *to++ = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
            continue;
        }
        // Tests the input unit, so the combining dot written below for 0x0130 does not by itself
        // ask for composition.
        if (c >= 0x0300)
            needsComposition = true;
        if (c == 0x0130) {
            *to++ = u'i';
            *to++ = 0x0307;
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            // A pair is lowered as one character and written back as two units, which keeps to the
            // size computed above. A surrogate without its partner takes the last branch as a
            // single unit.
            auto lower = QChar::toLower(QChar::surrogateToUcs4(c, in[i + 1]));
            *to++ = QChar::highSurrogate(lower);
            *to++ = QChar::lowSurrogate(lower);
            // The low surrogate was used together with this unit.
            ++i;
        } else {
            *to++ = char16_t(QChar::toLower(char32_t(c)));
        }
    }
    return out;
}

// Lower-cased, then composed, so canonically equivalent spellings find each other. Text
// below U+0300 (dotted capital I lowers to "i" and a combining dot, which stays) is
// already composed.
QString comparable(QString const& text)
{
    bool mayCompose = false;
    auto lower = lowered(text, mayCompose);
    return mayCompose ? canonicalText(lower) : lower;
}

}

// Only the ends are trimmed: "  Foo Bar " becomes "foo bar", and the space between the words has
// to match too.
QString searchQuery(QString const& query) { return comparable(query.trimmed()); }

QString foldedSearchText(QString const& text) { return comparable(text); }

bool clipMatches(ClipboardItem const& clip, QString const& loweredQuery)
{
    // The title goes first, so the plain text is fetched and folded only when the title does not
    // match. The query has to be folded already, as searchQuery does it: a plain "Foo" would never
    // be found in lowered text.
    if (comparable(clip.menuTitle).contains(loweredQuery))
        return true;
    auto text = clip.plainText();
    return text && comparable(*text).contains(loweredQuery);
}

std::vector<std::shared_ptr<ClipboardItem>> searchClips(QString const& query, ClipSearchScope scope,
    std::vector<std::shared_ptr<ClipboardItem>> const& history, std::vector<std::shared_ptr<ClipSet>> const& clipSets)
{
    return searchClips(query, scope, history, clipSets, clipMatches);
}

std::vector<std::shared_ptr<ClipboardItem>> searchClips(QString const& query, ClipSearchScope scope,
    std::vector<std::shared_ptr<ClipboardItem>> const& history, std::vector<std::shared_ptr<ClipSet>> const& clipSets,
    ClipMatcher const& matches)
{
    // Wraps the one-clip test as a batch test. Capturing `matches` by reference works because the
    // batch search calls the wrapper before this function returns.
    return searchClipsInBatch(query, scope, history, clipSets, [&matches](auto const& clips, QString const& q) {
        std::vector<char> matched;
        matched.reserve(clips.size());
        for (auto const* clip : clips)
            matched.push_back(matches(*clip, q));
        return matched;
    });
}

std::vector<std::shared_ptr<ClipboardItem>> searchClipsInBatch(QString const& query, ClipSearchScope scope,
    std::vector<std::shared_ptr<ClipboardItem>> const& history, std::vector<std::shared_ptr<ClipSet>> const& clipSets,
    ClipBatchMatcher const& matchAll)
{
    std::vector<std::shared_ptr<ClipboardItem>> found;
    auto q = searchQuery(query);
    // Every text contains the empty string, so without this exit a blank query would return all
    // clips.
    if (q.isEmpty())
        return found;
    // Points at the shared pointers in the lists, so only hits cost a reference count. The lists
    // have to stay unchanged until the hits are copied into `found`, which also binds the matcher.
    std::vector<std::shared_ptr<ClipboardItem> const*> listed;
    if (scope != ClipSearchScope::archiveOnly)
        for (auto const& clip : history)
            listed.push_back(&clip);
    if (scope != ClipSearchScope::historyOnly)
        for (auto const& clipSet : clipSets)
            for (auto const& clip : clipSet->clips())
                listed.push_back(&clip);
    std::vector<ClipboardItem const*> clips;
    clips.reserve(listed.size());
    for (auto const* clip : listed)
        clips.push_back(clip->get());
    auto matched = matchAll(clips, q);
    // Each clip once, at its first matching place, as the one-by-one search has it.
    QSet<QUuid> seen;
    // If clip A is in the history and again in an archive, the list may be A, B, A with answers 1,
    // 0, 1: the first A is taken, B does not match, and the second A is skipped because its id was
    // seen.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        auto const& clip = *listed[i];
        if (!matched[i] || seen.contains(clip->id()))
            continue;
        seen.insert(clip->id());
        found.push_back(clip);
    }
    return found;
}
