#include "browsers/ui/HistoryBrowserToolbar.h"

HistoryBrowserToolbar::HistoryBrowserToolbar(HistoryToolbarCommands commands, Hooks hooks, QWidget* parent)
    : BrowserToolbar(sortSectionsOf(std::move(commands)), std::move(hooks), parent)
{
    setObjectName(QStringLiteral("historyToolbar"));
}
