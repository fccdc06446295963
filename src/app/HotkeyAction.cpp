/*
 * Turns an action into readable text, adding the number only for kinds that carry one.
 */
#include "app/HotkeyAction.h"

QString HotkeyAction::description() const
{
    // Indexed by the numeric value of `kind`, so the names must keep the order of the enum.
    static char const* const names[] = {
        "pasteClip", "pasteArchiveHotkey", "clipBarMoveFocus", "toggleHistory", "toggleArchive",
        "toggleClipBar", "archivePasteArmReleased", "armArchivePaste", "pasteRaw", "clipAppend",
        "clipRevolver", "pasteRawKey", "toggleHistoryBrowser", "toggleArchiveBrowser", "clipBarFlip",
    };
    QString name = QString::fromLatin1(names[static_cast<int>(kind)]);
    switch (kind) {
    case Kind::pasteClip:
    case Kind::pasteArchiveHotkey:
    case Kind::clipBarMoveFocus:
        return QStringLiteral("%1(%2)").arg(name).arg(value);
    default:
        return name;
    }
}
