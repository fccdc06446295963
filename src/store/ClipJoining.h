#pragma once

#include "model/ClipboardItem.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class UserDefaults;

// The separator line of the paste-all commands ("SeparatorString", "--- ^d ----" when
// unset) with "^d" replaced by the long date and "^t" by the medium time of `now`, in the
// user's locale and time zone.
QString expandedSeparator(UserDefaults const& defaults, QDateTime const& now = QDateTime::currentDateTime());

// The clips' texts, trimmed, empty ones left out, joined by a line feed, the separator
// and a line feed; without keepOrder the list is taken in reverse. Empty when no text is left.
QString joinedClipText(std::vector<std::shared_ptr<ClipboardItem>> const& clips, bool keepOrder, QString const& separator);
QString joinedClipText(std::vector<std::shared_ptr<ClipboardItem>> const& clips, bool keepOrder, UserDefaults const& defaults);
