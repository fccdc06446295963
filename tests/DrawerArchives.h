#pragma once

#include "model/ClipSet.h"
#include "store/ClipboardStore.h"

#include <memory>

// What the drawers' slot tests start from: the history h0 h1 h2, the active archive
// "active" (a0 a1) and another one, "other" (o0).
struct DrawerArchives {
    std::shared_ptr<ClipSet> active;
    std::shared_ptr<ClipSet> other;

    static DrawerArchives arrange(ClipboardStore& store)
    {
        auto clip = [](char const* text) { return ClipboardItem::create({{PasteboardType::string, text}}, QString::fromLatin1(text), std::nullopt); };
        DrawerArchives sets {ClipSet::create(QStringLiteral("active"), {clip("a0"), clip("a1")}),
            ClipSet::create(QStringLiteral("other"), {clip("o0")})};
        store.history = ClipboardStore::Clips {clip("h0"), clip("h1"), clip("h2")};
        store.clipSets = ClipboardStore::ClipSets {sets.active, sets.other};
        store.activeClipSetName = QStringLiteral("active");
        return sets;
    }
};
