#pragma once

#include <QString>

#include <cstdint>
#include <variant>

// A catalog text used as a format with one value. "%@" (or "%s") takes a text, "%d",
// "%lld" and the like a whole number, "%f", "%.1f", "%g" and the like a real; width and
// the "-" and "0" flags apply; "%%" is a percent sign. Numbers take the current locale's
// decimal separator and digit grouping. A placeholder that does not match the value
// shows the value in its own form; an unknown one is left as written.
using FormatValue = std::variant<QString, std::int64_t, double>;
QString formatWithValue(QString const& format, FormatValue const& value);

QString localizedMenuCopyToArchive(QString const& archiveName);
QString localizedMenuPasteFromArchive(QString const& archiveName);
QString localizedMenuManageArchive(QString const& archiveName);
QString localizedCommonVersionFooter(QString const& version);
QString localizedCommonSecondsFormat(double seconds);
QString localizedCommonFadeSecondsFormat(double seconds);
QString localizedCommonOpacityRangeFormat(double opacity);
QString localizedPermissionsChooseApplication(QString const& applicationName);
QString localizedPermissionsChooseOlderApplication(QString const& applicationName);
QString localizedClipSetArchivedHistory(std::int64_t number);
