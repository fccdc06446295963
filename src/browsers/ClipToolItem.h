#pragma once

#include <cstdint>
#include <span>

// The 23 tools both tools menus offer, on the drawer's clip or on the selection in front.
enum class ClipToolItem : std::uint8_t {
    shortenURL, calculate,
    saveAsFile, openInEditor, sendInMail, openAsURL,
    removeEmailQuotes, addEmailQuote, wordWrapIndent, cleanUnwrap, removeStyles, lowercase, uppercase, capitalizeWords,
    insertBahaiDate, insertIslamDate, insertSortableDate, insertLongDate, insertTime,
    htmlUnorderedList, extractEmails, extractURLs, wordCount,
};

struct ClipToolEntry {
    ClipToolItem tool;
    char const* key;
};
using ClipToolSection = std::span<ClipToolEntry const>;

// Five sections in menu order.
std::span<ClipToolSection const> clipToolSections();
