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

bool ClipDrawerTools::runOnText(Tool tool, std::shared_ptr<ClipboardItem> const& clip)
{
    auto* tools = m_store.clipTools();
    if (!tools)
        return false;
    auto done = m_store.clipChangedAnnouncement();
    auto& item = *clip;
    auto const plainString = item.pasteboardString();
    auto const plainText = item.plainText();
    switch (tool) {
    case Tool::shortenURL: m_store.shortenClipURL(clip); return true;
    case Tool::calculate: tools->calculation.calculate(item, done); return true;
    case Tool::sendInMail: tools->sendTextInMail(plainText.value_or(item.menuTitle)); return true;
    case Tool::openAsURL: tools->openTextAsURL(plainText.value_or(item.menuTitle)); return true;
    case Tool::removeEmailQuotes: tools->textTransforms.stripEmailComments(item, done); return true;
    case Tool::wordWrapIndent: tools->textTransforms.indentParagraphs(item, done); return true;
    case Tool::lowercase: m_store.lowercaseClip(item); return true;
    case Tool::uppercase: m_store.uppercaseClip(item); return true;
    case Tool::capitalizeWords: tools->textTransforms.capitalize(item, done); return true;
    case Tool::extractEmails: tools->extraction.extractEmailAddresses(item, done); return true;
    case Tool::extractURLs: tools->extraction.extractURLs(item, done); return true;
    case Tool::wordCount: tools->extraction.countWords(item, done); return true;
    default: break;
    }
    if (tool == Tool::addEmailQuote || tool == Tool::cleanUnwrap || tool == Tool::removeStyles) {
        if (!plainString)
            return false;
        auto const text = tool == Tool::addEmailQuote ? emailQuoted(*plainString)
            : tool == Tool::cleanUnwrap               ? TextTransformService::quickParagraphs(*plainString)
                                                      : *plainString;
        tools->textTransforms.replaceText(item, text, done);
        return true;
    }
    if (tool == Tool::htmlUnorderedList) {
        if (!plainText)
            return false;
        tools->extraction.replaceText(item, htmlUnorderedList(*plainText), done);
        return true;
    }
    // A date replaces the clip's text; a clip without text (a picture) is left alone.
    if (!plainText)
        return false;
    return runDateTool(tool, item);
}

bool ClipDrawerTools::runDateTool(Tool tool, ClipboardItem& clip)
{
    auto& dates = m_store.clipTools()->dates;
    auto done = m_store.clipChangedAnnouncement();
    switch (tool) {
    case Tool::insertBahaiDate: dates.replaceText(clip, BahaiCalendar::dateString(dates.now()), done); return true;
    case Tool::insertIslamDate: dates.replaceText(clip, dates.islamicDateString(), done); return true;
    // The user's own day, not UTC's: east of Greenwich UTC is still on yesterday for hours.
    case Tool::insertSortableDate: dates.replaceText(clip, dates.now().date().toString(Qt::ISODate), done); return true;
    case Tool::insertLongDate: m_store.insertLongDateIntoClip(clip); return true;
    case Tool::insertTime: dates.insertTime(clip, done); return true;
    default: return false;
    }
}
