#pragma once

#include <QString>

class ClipboardItem;

// Titles as every menu and list shows them: one longer than 60 user-perceived characters
// becomes its first 57 followed by "...".
QString shortenedTitle(QString const& title);
// The clip's display title, shortened.
QString shownClipTitle(ClipboardItem const& clip);
