/*
 * Puts one value into a printf-like text. formatWithValue copies plain characters and, at a '%',
 * lets readPlaceholder parse what follows; formatted then turns the value into text and padded
 * widens it. The index into the format is passed by reference and moves past a placeholder only
 * when the whole of it parsed. The localized functions fetch a catalog text by key and send it
 * down the same path.
 */
#include "model/FormatHelpers.h"

#include "platform/StringCatalog.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

struct Placeholder {
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
    int precision = -1;
    QChar conversion;
};

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Returns 0 and leaves `i` alone when no digit stands there. Every digit is consumed, but the
// result stops at 1000, so "99999" reads as 1000 and cannot overflow or ask for huge padding.
int readNumber(QString const& format, qsizetype& i)
{
    int n = 0;
    while (i < format.size() && isDigit(format[i])) {
        n = std::min(n * 10 + (format[i].unicode() - u'0'), 1000);
        ++i;
    }
    return n;
}

// Reads the placeholder after the '%' at `i`; on success `i` ends past it.
std::optional<Placeholder> readPlaceholder(QString const& format, qsizetype& i)
{
    auto at = i + 1;
    Placeholder p;
    auto start = at;
    // An index such as the "1$" in "%1$@" is skipped, as there is only one value. Digits without a
    // '$' are flags and width, so reading starts again: "%05d" gives zeroPad and width 5.
    readNumber(format, at);
    if (at < format.size() && format[at] == u'$' && at > start)
        ++at;
    else
        at = start;
    for (; at < format.size(); ++at) {
        auto c = format[at];
        if (c == u'-')
            p.leftAlign = true;
        else if (c == u'0')
            p.zeroPad = true;
        else if (c != u'+' && c != u' ' && c != u'#' && c != u'\'')
            break;
    }
    p.width = readNumber(format, at);
    if (at < format.size() && format[at] == u'.') {
        ++at;
        // "%.f" gives precision 0; without a dot it stays -1, which formatReal turns into 6.
        p.precision = readNumber(format, at);
    }
    // Length modifiers are skipped because the value carries its own type.
    while (at < format.size() && QStringView(u"hlqLzjt").contains(format[at]))
        ++at;
    if (at >= format.size())
        return std::nullopt;
    p.conversion = format[at];
    if (!QStringView(u"@sdiuFfEeGg").contains(p.conversion))
        return std::nullopt;
    i = at + 1;
    return p;
}

bool isInteger(QChar c) { return c == u'd' || c == u'i' || c == u'u'; }
bool isReal(QChar c) { return QStringView(u"FfEeGg").contains(c); }

QString shortest(double value) { return QLocale().toString(value, 'g', QLocale::FloatingPointShortest); }

QString formatReal(double value, Placeholder const& p)
{
    auto form = p.conversion == u'F' ? 'f' : p.conversion.toLatin1();
    return QLocale().toString(value, form, p.precision < 0 ? 6 : p.precision);
}

// The value's type decides first, the conversion second: a text ignores the conversion, and a
// whole number under "%.1f" is shown as a real.
QString formatted(Placeholder const& p, FormatValue const& value)
{
    QLocale locale;
    if (auto text = std::get_if<QString>(&value))
        return *text;
    if (auto number = std::get_if<std::int64_t>(&value)) {
        if (isReal(p.conversion))
            return formatReal(double(*number), p);
        return locale.toString(qlonglong(*number));
    }
    auto real = std::get<double>(value);
    if (isReal(p.conversion))
        return formatReal(real, p);
    // The cast drops the fraction, so 2.9 under "%d" shows 2. The bound keeps it within 64 bits;
    // larger or non-finite values take the shortest form.
    if (isInteger(p.conversion) && std::isfinite(real) && std::abs(real) < 9.2e18)
        return locale.toString(qlonglong(real));
    return shortest(real);
}

QString padded(QString text, Placeholder const& p)
{
    if (text.size() >= p.width)
        return text;
    auto fill = p.width - text.size();
    if (p.leftAlign)
        return text + QString(fill, u' ');
    bool numeric = p.conversion != u'@' && p.conversion != u's';
    // Zeros go between sign and digits: -5 under "%05d" becomes "-0005". The '-' flag, handled
    // above, wins over '0'.
    if (p.zeroPad && numeric) {
        auto signLength = (text.startsWith(u'-') || text.startsWith(u'+')) ? 1 : 0;
        return text.left(signLength) + QString(fill, u'0') + text.mid(signLength);
    }
    return QString(fill, u' ') + text;
}

}

QString formatWithValue(QString const& format, FormatValue const& value)
{
    QString out;
    out.reserve(format.size() + 16);
    qsizetype i = 0;
    while (i < format.size()) {
        auto c = format[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        // Tested first, since readPlaceholder does not accept '%' as a conversion.
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        if (auto p = readPlaceholder(format, i)) {
            out += padded(formatted(*p, value), *p);
            continue;
        }
        // Only the '%' is copied here; the characters after it follow as plain text.
        out += c;
        ++i;
    }
    return out;
}

QString localizedMenuCopyToArchive(QString const& archiveName)
{
    return formatWithValue(localizedString(QStringLiteral("menu.copyToArchive")), archiveName);
}

QString localizedMenuPasteFromArchive(QString const& archiveName)
{
    return formatWithValue(localizedString(QStringLiteral("menu.pasteFromArchive")), archiveName);
}

QString localizedMenuManageArchive(QString const& archiveName)
{
    return formatWithValue(localizedString(QStringLiteral("menu.manageArchive")), archiveName);
}

QString localizedCommonVersionFooter(QString const& version)
{
    return formatWithValue(localizedString(QStringLiteral("common.versionFooter")), version);
}

QString localizedCommonSecondsFormat(double seconds)
{
    return formatWithValue(localizedString(QStringLiteral("common.secondsFormat")), seconds);
}

QString localizedCommonFadeSecondsFormat(double seconds)
{
    return formatWithValue(localizedString(QStringLiteral("common.fadeSecondsFormat")), seconds);
}

QString localizedCommonOpacityRangeFormat(double opacity)
{
    return formatWithValue(localizedString(QStringLiteral("common.opacityRangeFormat")), opacity);
}

QString localizedPermissionsChooseApplication(QString const& applicationName)
{
    return formatWithValue(localizedString(QStringLiteral("permissions.chooseApplication")), applicationName);
}

QString localizedPermissionsChooseOlderApplication(QString const& applicationName)
{
    return formatWithValue(localizedString(QStringLiteral("permissions.chooseOlderApplication")), applicationName);
}

QString localizedClipSetArchivedHistory(std::int64_t number)
{
    return formatWithValue(localizedString(QStringLiteral("clipSet.archivedHistory")), number);
}
