/*
 * Holds the layout of the tools menu as constant tables. An entry pairs a tool with its string
 * catalog key, an array forms a section, and clipToolSections hands out the list of sections. Rows
 * are kept in display order, so moving one here moves it in the menu.
 */
#include "browsers/ClipToolItem.h"

#include "platform/StringCatalog.h"

#include <array>

namespace {

// The array sizes are written out: an extra row does not compile, but a missing one leaves a
// zeroed entry, which means shortenURL with a null key. The same holds for the tables below.
constexpr std::array<ClipToolEntry, 2> links {{{ClipToolItem::shortenURL, catalogKey("tools.shortenURL")}, {ClipToolItem::calculate, catalogKey("tools.calculate")}}};
constexpr std::array<ClipToolEntry, 4> handOff {{
    {ClipToolItem::saveAsFile, catalogKey("tools.saveAsFile")},
    {ClipToolItem::openInEditor, catalogKey("tools.openInEditor")},
    {ClipToolItem::sendInMail, catalogKey("tools.sendInMail")},
    {ClipToolItem::openAsURL, catalogKey("tools.openAsURL")},
}};
constexpr std::array<ClipToolEntry, 8> rewrites {{
    {ClipToolItem::removeEmailQuotes, catalogKey("tools.removeEmailQuotes")},
    {ClipToolItem::addEmailQuote, catalogKey("tools.addEmailQuote")},
    {ClipToolItem::wordWrapIndent, catalogKey("tools.wordWrapIndent")},
    {ClipToolItem::cleanUnwrap, catalogKey("tools.cleanUnwrap")},
    {ClipToolItem::removeStyles, catalogKey("tools.removeStyles")},
    {ClipToolItem::lowercase, catalogKey("tools.lowercase")},
    {ClipToolItem::uppercase, catalogKey("tools.uppercase")},
    {ClipToolItem::capitalizeWords, catalogKey("tools.capitalizeWords")},
}};
constexpr std::array<ClipToolEntry, 5> dates {{
    {ClipToolItem::insertBahaiDate, catalogKey("tools.insertBahaiDate")},
    {ClipToolItem::insertIslamDate, catalogKey("tools.insertIslamDate")},
    {ClipToolItem::insertSortableDate, catalogKey("tools.insertSortableDate")},
    {ClipToolItem::insertLongDate, catalogKey("tools.insertLongDate")},
    {ClipToolItem::insertTime, catalogKey("tools.insertTime")},
}};
constexpr std::array<ClipToolEntry, 4> extractions {{
    {ClipToolItem::htmlUnorderedList, catalogKey("tools.htmlUnorderedList")},
    {ClipToolItem::extractEmails, catalogKey("tools.extractEmails")},
    {ClipToolItem::extractURLs, catalogKey("tools.extractURLs")},
    {ClipToolItem::wordCount, catalogKey("tools.wordCount")},
}};
// The spans view the arrays above without copying them, so those arrays need static storage. A new
// section must be listed here and the count raised.
constexpr std::array<ClipToolSection, 5> allSections {links, handOff, rewrites, dates, extractions};

}

// The table lives as long as the program, so callers may keep the span.
std::span<ClipToolSection const> clipToolSections() { return allSections; }
