/*
 * Builds an archive row's text and badges from the clip's state and the Control key; without
 * Control the row relies on the struct's default badges, copy and paste.
 */
#include "browsers/ArchClipRowLook.h"

#include "model/ArchiveSlots.h"
#include "model/ClipboardItem.h"
#include "platform/StringCatalog.h"
#include "store/ClipTitles.h"

QString ArchClipRowLook::titleOf(ClipboardItem const& clip)
{
    auto title = shownClipTitle(clip);
    if (clip.hotkeyID < 0)
        return title;
    return QStringLiteral("(") + archiveSlotLabel(clip.hotkeyID) + QStringLiteral(")  ") + title;
}

ArchClipRowLook ArchClipRowLook::of(ClipboardItem const& clip, bool controlPressed)
{
    ArchClipRowLook look;
    look.title = titleOf(clip);
    if (!controlPressed) {
        look.firstHelpKey = QString::fromLatin1(catalogKey("clip.copyToClipboard"));
        look.secondHelpKey = QString::fromLatin1(catalogKey("browser.help.pasteThisClip"));
        return look;
    }
    look.first = clip.isLocked ? FirstBadge::locked : FirstBadge::unlocked;
    look.second = clip.isLocked ? SecondBadge::trashDisabled : SecondBadge::trash;
    // The badge shows the present state while its help names the action that changes it, so a
    // locked clip gets the locked badge and the unlock text.
    look.firstHelpKey = clip.isLocked ? QString::fromLatin1(catalogKey("browser.help.unlockThisClip")) : QString::fromLatin1(catalogKey("browser.help.lockThisClip"));
    look.secondHelpKey = QString::fromLatin1(catalogKey("browser.help.deleteThisClip"));
    return look;
}
