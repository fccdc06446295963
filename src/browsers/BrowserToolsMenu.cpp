/*
 * Carries out a chosen tool by picking a piece of work and handing it to the paste engine to run
 * on the selection. Text tools and date items go through the engine's clipboard-then-paste step,
 * two items finish through a callback, and three call the store alone. Long date and time bypass
 * all this with engine calls of their own.
 */
#include "browsers/BrowserToolsMenu.h"

#include "tools/PasteServices.h"
#include "store/ClipboardStore.h"
#include "tools/BahaiCalendar.h"
#include "tools/MomentFormat.h"
#include "tools/TextTools.h"

#include <optional>

namespace {

using I = BrowserToolsMenu::Item;

// Gives nullopt for items that are not plain text tools, which sends choose on to its other
// branches.
std::optional<TextTools::Tool> textToolOf(I item)
{
    using T = TextTools::Tool;
    switch (item) {
    case I::calculate: return T::calculate;
    case I::removeEmailQuotes: return T::stripEmailComments;
    case I::addEmailQuote: return T::commentEmail;
    case I::wordWrapIndent: return T::indentParagraphs;
    case I::removeStyles: return T::removeStyles;
    case I::lowercase: return T::lowercase;
    case I::uppercase: return T::uppercase;
    case I::capitalizeWords: return T::capitalize;
    case I::htmlUnorderedList: return T::unorderedList;
    case I::extractEmails: return T::extractEmailAddresses;
    case I::extractURLs: return T::extractURLs;
    case I::wordCount: return T::extractWordList;
    default: return std::nullopt;
    }
}

}

BrowserToolsMenu::BrowserToolsMenu(ClipboardStore& store, PasteServices& engine, Clock now)
    : m_store(store)
    , m_engine(engine)
    , m_now(std::move(now))
{
}

QString BrowserToolsMenu::insertedText(Item item, QDateTime const& now, QTimeZone const& zone)
{
    // The user's day, not UTC's: east of UTC the two differ for hours after midnight.
    auto const local = now.toTimeZone(zone);
    switch (item) {
    case I::insertBahaiDate: return BahaiCalendar::dateString(local.date());
    case I::insertIslamDate: return MomentFormat::islamicDate(local).value_or(QString());
    // For a zone two hours ahead, 22:30 UTC on the 1st is already 00:30 on the 2nd, so this ends
    // in 02.
    case I::insertSortableDate: return local.date().toString(Qt::ISODate);
    case I::insertLongDate: return MomentFormat::styled(local, icu::DateFormat::kFull, icu::DateFormat::kNone).value_or(QString());
    case I::insertTime: return MomentFormat::styled(local, icu::DateFormat::kNone, icu::DateFormat::kMedium).value_or(QString());
    // Null, not merely empty, tells choose that the item inserts no date. A formatter without a
    // result gives null as well.
    default: return {};
    }
}

void BrowserToolsMenu::choose(Item item)
{
    auto const now = m_now().toTimeZone(QTimeZone::systemTimeZone());
    auto* engine = &m_engine;
    auto* store = &m_store;
    // These two leave before the permission check below, so that check does not cover them.
    if (item == I::insertLongDate)
        return engine->insertLongDateAtSelection(now);
    if (item == I::insertTime)
        return engine->insertTimeAtSelection(now);
    // Formatted at the click, before the copy.
    auto const inserted = insertedText(item, now);
    // Without the permission the click only asks for it; the chosen item is not remembered and has
    // to be picked again.
    if (!engine->isAccessibilityTrusted())
        return engine->requestAccessibilityPermission();
    std::function<void()> work;
    if (auto tool = textToolOf(item)) {
        // The work captures plain pointers to the engine and the store, so both must outlive it.
        work = [engine, tool = *tool] { engine->runOnPasteboardStringThenPaste(engine->applyTextToolToPasteboardAction(tool)); };
    } else if (!inserted.isNull()) {
        work = [engine, inserted] { engine->runOnPasteboardStringThenPaste(engine->writePasteboardStringAction(inserted)); };
    } else {
        switch (item) {
        case I::cleanUnwrap:
            work = [engine] {
                engine->runOnPasteboardStringThenPaste(engine->transformPasteboardStringAction(&ClipboardStore::quickParagraphsOnPasteboard));
            };
            break;
        case I::shortenURL:
            work = [engine, store] {
                // The result comes back through done, which is moved on to the store together with
                // the duty to call it.
                engine->transformPasteboardStringAsync([store](QString const& text, std::function<void(std::optional<QString>)> done) {
                    store->shortenPasteboardURL(text, std::move(done));
                });
            };
            break;
        case I::openInEditor:
            work = [engine, store] {
                // The text passed in is ignored; the store's call takes only the callback.
                engine->transformPasteboardStringAsync([store](QString const&, std::function<void(std::optional<QString>)> done) {
                    store->openPasteboardInTextEdit(std::move(done));
                });
            };
            break;
        // This item and the next two hand the engine nothing to paste, so they leave out its paste
        // step.
        case I::saveAsFile: work = [store] { store->savePasteboardAsFile(); }; break;
        case I::sendInMail: work = [store] { store->mailPasteboardText(); }; break;
        case I::openAsURL: work = [store] { store->openPasteboardTextAsURL(); }; break;
        // An item without work returns before runOnSelection, so the selection is not touched.
        default: return;
        }
    }
    engine->runOnSelection(std::move(work));
}
