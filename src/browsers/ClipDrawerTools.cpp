/*
 * Routes a chosen tool to the service that performs it, in stages that ask more and more of the
 * clip. run deals with saving and the editor, runOnText with the tools that read or rewrite text,
 * and runDateTool with the dates and the time. Services that may change the clip are handed the
 * store's change announcement, while the store's own clip methods take only the clip.
 */
#include "browsers/ClipDrawerTools.h"

#include "model/ClipboardItem.h"
#include "store/ClipboardStore.h"
#include "tools/BahaiCalendar.h"
#include "tools/ClipTools.h"

namespace {

using Tool = ClipDrawerTools::Tool;


// Turns each carriage return into a line feed, one for one, so the callers have a single separator
// to work on.
QString withLineFeeds(QString text) { return text.replace(QLatin1Char('\r'), QLatin1Char('\n')); }

}

ClipDrawerTools::ClipDrawerTools(ClipboardStore& store, std::function<void()> openInEditor)
    : m_store(store)
    , m_openInEditor(std::move(openInEditor))
{
}

QString ClipDrawerTools::emailQuoted(QString text)
{
    // Wrapping comes before quoting, so a line broken here gets its own mark; the two characters
    // of the mark come on top of the wrap width. The short lines a and b become "> a" and "> b".
    text = TextTransformService::wrapLines(withLineFeeds(std::move(text)), TextTransformService::wrapWidth);
    return QStringLiteral("> ") + text.replace(QLatin1Char('\n'), QStringLiteral("\n> "));
}

QString ClipDrawerTools::htmlUnorderedList(QString text)
{
    text = withLineFeeds(std::move(text));
    // Each line feed closes one item and opens the next, so two lines give two items and an empty
    // text gives one empty item.
    return QStringLiteral("<ul><li>") + text.replace(QLatin1Char('\n'), QStringLiteral("</li>\n<li>")) + QStringLiteral("</li></ul>");
}

void ClipDrawerTools::run(Tool tool, std::shared_ptr<ClipboardItem> const& clip)
{
    // This stands before the null test because a save request is passed on even with a null clip.
    if (tool == Tool::saveAsFile)
        return m_store.saveClipAsFile(clip.get());
    if (!clip)
        return;
    if (tool == Tool::openInEditor) {
        if (m_openInEditor)
            m_openInEditor();
        // Returns even when no callback is set, so this tool does not go on to runOnText.
        return;
    }
    runOnText(tool, clip);
}

void ClipDrawerTools::runOnText(Tool tool, std::shared_ptr<ClipboardItem> const& clip)
{
    // The services may be absent, and then the remaining tools do nothing, even those the store
    // itself would run. runDateTool relies on this test and uses the pointer unchecked.
    auto* tools = m_store.clipTools();
    if (!tools)
        return;
    auto done = m_store.clipChangedAnnouncement();
    auto& item = *clip;
    switch (tool) {
    case Tool::shortenURL: return m_store.shortenClipURL(clip);
    case Tool::calculate: return tools->calculation.calculate(item, done);
    // Mail and URL opening fall back to the menu title, so they have something to pass on for a
    // clip without plain text.
    case Tool::sendInMail: return tools->sendTextInMail(item.plainText().value_or(item.menuTitle));
    case Tool::openAsURL: return tools->openTextAsURL(item.plainText().value_or(item.menuTitle));
    case Tool::removeEmailQuotes: return tools->textTransforms.stripEmailComments(item, done);
    case Tool::wordWrapIndent: return tools->textTransforms.indentParagraphs(item, done);
    case Tool::lowercase: return m_store.lowercaseClip(item);
    case Tool::uppercase: return m_store.uppercaseClip(item);
    case Tool::capitalizeWords: return tools->textTransforms.capitalize(item, done);
    case Tool::extractEmails: return tools->extraction.extractEmailAddresses(item, done);
    case Tool::extractURLs: return tools->extraction.extractURLs(item, done);
    case Tool::wordCount: return tools->extraction.countWords(item, done);
    // Left for the code below are the tools that need the text in hand first: three rewrites, the
    // HTML list and the dates.
    default: break;
    }
    if (tool == Tool::addEmailQuote || tool == Tool::cleanUnwrap || tool == Tool::removeStyles) {
        // These three start from the pasteboard string, not from plainText. removeStyles hands
        // that string back unchanged and leaves the rest to replaceText.
        auto const plainString = item.pasteboardString();
        if (!plainString)
            return;
        auto const text = tool == Tool::addEmailQuote ? emailQuoted(*plainString)
            : tool == Tool::cleanUnwrap               ? TextTransformService::quickParagraphs(*plainString)
                                                      : *plainString;
        return tools->textTransforms.replaceText(item, text, done);
    }
    auto const plainText = item.plainText();
    if (!plainText)
        return;
    if (tool == Tool::htmlUnorderedList)
        return tools->extraction.replaceText(item, htmlUnorderedList(*plainText), done);
    // A date replaces the clip's text; a clip without text (a picture) is left alone.
    runDateTool(tool, item);
}

void ClipDrawerTools::runDateTool(Tool tool, ClipboardItem& clip)
{
    auto& dates = m_store.clipTools()->dates;
    auto done = m_store.clipChangedAnnouncement();
    switch (tool) {
    case Tool::insertBahaiDate: return dates.replaceText(clip, BahaiCalendar::dateString(dates.now()), done);
    case Tool::insertIslamDate: return dates.replaceText(clip, dates.islamicDateString(), done);
    // The user's own day, not UTC's: east of Greenwich UTC is still on yesterday for hours.
    case Tool::insertSortableDate: return dates.replaceText(clip, dates.now().date().toString(Qt::ISODate), done);
    // The long date goes through the store and so takes no done callback.
    case Tool::insertLongDate: return m_store.insertLongDateIntoClip(clip);
    case Tool::insertTime: return dates.insertTime(clip, done);
    default: return;
    }
}
