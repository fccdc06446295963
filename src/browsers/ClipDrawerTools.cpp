#include "browsers/ClipDrawerTools.h"

#include "model/ClipboardItem.h"
#include "platform/StringCatalog.h"
#include "store/ClipboardStore.h"
#include "tools/BahaiCalendar.h"
#include "tools/ClipTools.h"

#include <array>

namespace {

using Tool = ClipDrawerTools::Tool;
using Item = ClipDrawerTools::Item;

constexpr std::array<Item, 2> links {{{Tool::shortenURL, catalogKey("tools.shortenURL")}, {Tool::calculate, catalogKey("tools.calculate")}}};
constexpr std::array<Item, 4> handOff {{
    {Tool::saveAsFile, catalogKey("tools.saveAsFile")},
    {Tool::openInEditor, catalogKey("tools.openInEditor")},
    {Tool::sendInMail, catalogKey("tools.sendInMail")},
    {Tool::openAsURL, catalogKey("tools.openAsURL")},
}};
constexpr std::array<Item, 8> rewrites {{
    {Tool::removeEmailQuotes, catalogKey("tools.removeEmailQuotes")},
    {Tool::addEmailQuote, catalogKey("tools.addEmailQuote")},
    {Tool::wordWrapIndent, catalogKey("tools.wordWrapIndent")},
    {Tool::cleanUnwrap, catalogKey("tools.cleanUnwrap")},
    {Tool::removeStyles, catalogKey("tools.removeStyles")},
    {Tool::lowercase, catalogKey("tools.lowercase")},
    {Tool::uppercase, catalogKey("tools.uppercase")},
    {Tool::capitalizeWords, catalogKey("tools.capitalizeWords")},
}};
constexpr std::array<Item, 5> dates {{
    {Tool::insertBahaiDate, catalogKey("tools.insertBahaiDate")},
    {Tool::insertIslamDate, catalogKey("tools.insertIslamDate")},
    {Tool::insertSortableDate, catalogKey("tools.insertSortableDate")},
    {Tool::insertLongDate, catalogKey("tools.insertLongDate")},
    {Tool::insertTime, catalogKey("tools.insertTime")},
}};
constexpr std::array<Item, 4> extractions {{
    {Tool::htmlUnorderedList, catalogKey("tools.htmlUnorderedList")},
    {Tool::extractEmails, catalogKey("tools.extractEmails")},
    {Tool::extractURLs, catalogKey("tools.extractURLs")},
    {Tool::wordCount, catalogKey("tools.wordCount")},
}};
constexpr std::array<ClipDrawerTools::Section, 5> allSections {links, handOff, rewrites, dates, extractions};

QString withLineFeeds(QString text) { return text.replace(QLatin1Char('\r'), QLatin1Char('\n')); }

}

std::span<ClipDrawerTools::Section const> ClipDrawerTools::sections() { return allSections; }

ClipDrawerTools::ClipDrawerTools(ClipboardStore& store, std::function<void()> openInEditor)
    : m_store(store)
    , m_openInEditor(std::move(openInEditor))
{
}

QString ClipDrawerTools::emailQuoted(QString text)
{
    text = TextTransformService::wrapLines(withLineFeeds(std::move(text)), TextTransformService::wrapWidth);
    return QStringLiteral("> ") + text.replace(QLatin1Char('\n'), QStringLiteral("\n> "));
}

QString ClipDrawerTools::htmlUnorderedList(QString text)
{
    text = withLineFeeds(std::move(text));
    return QStringLiteral("<ul><li>") + text.replace(QLatin1Char('\n'), QStringLiteral("</li>\n<li>")) + QStringLiteral("</li></ul>");
}

void ClipDrawerTools::run(Tool tool, std::shared_ptr<ClipboardItem> const& clip)
{
    if (tool == Tool::saveAsFile)
        return m_store.saveClipAsFile(clip.get());
    if (!clip)
        return;
    if (tool == Tool::openInEditor) {
        if (m_openInEditor)
            m_openInEditor();
        return;
    }
    runOnText(tool, clip);
}

void ClipDrawerTools::runOnText(Tool tool, std::shared_ptr<ClipboardItem> const& clip)
{
    auto* tools = m_store.clipTools();
    if (!tools)
        return;
    auto done = m_store.clipChangedAnnouncement();
    auto& item = *clip;
    switch (tool) {
    case Tool::shortenURL: return m_store.shortenClipURL(clip);
    case Tool::calculate: return tools->calculation.calculate(item, done);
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
    default: break;
    }
    if (tool == Tool::addEmailQuote || tool == Tool::cleanUnwrap || tool == Tool::removeStyles) {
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
    case Tool::insertLongDate: return m_store.insertLongDateIntoClip(clip);
    case Tool::insertTime: return dates.insertTime(clip, done);
    default: return;
    }
}
