#pragma once

#include "browsers/ClipToolItem.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <functional>

class ClipboardStore;
class PasteServices;

// The toolbars' tools: each item copies the selection of the application the browser was
// opened over, does its work on the clipboard and, for most items, pastes the result back
// over the selection.
class BrowserToolsMenu {
public:
    using Item = ClipToolItem;
    using Entry = ClipToolEntry;
    static std::span<ClipToolSection const> sections() { return clipToolSections(); }

    using Clock = std::function<QDateTime()>;
    BrowserToolsMenu(ClipboardStore& store, PasteServices& engine, Clock now = &QDateTime::currentDateTime);

    void choose(Item item);
    // The text a date item pastes: the moment's day and time in the zone (the user's); null
    // for the other items.
    static QString insertedText(Item item, QDateTime const& now, QTimeZone const& zone = QTimeZone::systemTimeZone());

private:
    ClipboardStore& m_store;
    PasteServices& m_engine;
    Clock m_now;
};
