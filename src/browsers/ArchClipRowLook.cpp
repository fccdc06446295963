#include "browsers/ArchClipRowLook.h"

#include "model/ArchiveSlots.h"
#include "model/ClipboardItem.h"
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
        look.firstHelpKey = QStringLiteral("clip.copyToClipboard");
        look.secondHelpKey = QStringLiteral("browser.help.pasteThisClip");
        return look;
    }
    look.first = clip.isLocked ? FirstBadge::locked : FirstBadge::unlocked;
    look.second = clip.isLocked ? SecondBadge::trashDisabled : SecondBadge::trash;
    look.firstHelpKey = clip.isLocked ? QStringLiteral("browser.help.unlockThisClip") : QStringLiteral("browser.help.lockThisClip");
    look.secondHelpKey = QStringLiteral("browser.help.deleteThisClip");
    return look;
}
