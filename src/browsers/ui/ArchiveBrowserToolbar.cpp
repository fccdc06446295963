/*
 * Turns the archive commands into the sort sections that the shared toolbar shows.
 */
#include "browsers/ui/ArchiveBrowserToolbar.h"

ArchiveBrowserToolbar::ArchiveBrowserToolbar(ArchiveToolbarCommands commands, Hooks hooks, QWidget* parent)
    : BrowserToolbar(sortSectionsOf(std::move(commands)), std::move(hooks), parent)
{
    setObjectName(QStringLiteral("archiveToolbar"));
}
