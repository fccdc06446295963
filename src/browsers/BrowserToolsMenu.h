#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <vector>

class ClipboardStore;
class PasteEngine;

// The toolbars' tools: each item copies the selection of the application the browser was
// opened over, does its work on the clipboard and, for most items, pastes the result back
// over the selection.
class BrowserToolsMenu {
public:
    enum class Item : std::uint8_t {
        shortenURL, calculate,
        saveAsFile, openInEditor, sendInMail, openAsURL,
        removeEmailQuotes, addEmailQuote, wordWrapIndent, cleanUnwrap, removeStyles, lowercase, uppercase, capitalizeWords,
        insertBahaiDate, insertIslamDate, insertSortableDate, insertLongDate, insertTime,
        htmlUnorderedList, extractEmails, extractURLs, wordCount,
    };
    struct Entry {
        Item item;
        char const* key;
    };
    // Five sections in menu order.
    static std::vector<std::vector<Entry>> const& sections();

    using Clock = std::function<QDateTime()>;
    BrowserToolsMenu(ClipboardStore& store, PasteEngine& engine, Clock now = &QDateTime::currentDateTime);

    void choose(Item item);
    // The text a date item pastes: the moment's day and time in the zone (the user's); null
    // for the other items.
    static QString insertedText(Item item, QDateTime const& now, QTimeZone const& zone = QTimeZone::systemTimeZone());

private:
    ClipboardStore& m_store;
    PasteEngine& m_engine;
    Clock m_now;
};
