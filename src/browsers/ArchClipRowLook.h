#pragma once

#include <QString>

class ClipboardItem;

// What one archive row shows: the clip's slot in front of its title, and its two badges,
// copy and paste, which turn into the lock toggle and delete while Control is held.
struct ArchClipRowLook {
    enum class FirstBadge { copy, locked, unlocked };
    enum class SecondBadge { paste, trash, trashDisabled };

    QString title;
    FirstBadge first = FirstBadge::copy;
    SecondBadge second = SecondBadge::paste;
    // Catalog keys of the badges' help texts.
    QString firstHelpKey;
    QString secondHelpKey;

    static ArchClipRowLook of(ClipboardItem const& clip, bool controlPressed);
    // "(" slot label ")  " before the shortened title; the title alone without a slot.
    static QString titleOf(ClipboardItem const& clip);
};
