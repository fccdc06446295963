/*
 * Builds the text that joins several clips. The separator's placeholders are expanded first, then
 * the usable texts are collected in the wanted order and joined. The overload that takes defaults
 * does the first step and passes the result to the one that takes a finished separator.
 */
#include "store/ClipJoining.h"

#include "platform/UserDefaults.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <QStringList>

#include <memory>

namespace {

QString formatted(QDateTime const& now, icu::DateFormat* format)
{
    // Without a formatter the placeholder is replaced by nothing instead of staying in the text.
    if (!format)
        return {};
    icu::UnicodeString out;
    format->format(UDate(now.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<QChar const*>(out.getBuffer()), out.length());
}

}

QString expandedSeparator(UserDefaults const& defaults, QDateTime const& now)
{
    auto separator = defaults.stringForKey(QStringLiteral("SeparatorString")).value_or(QStringLiteral("--- ^d ----"));
    auto const& locale = icu::Locale::getDefault();
    // A formatter is made only when its placeholder occurs. One formatted value replaces all
    // occurrences of it.
    if (separator.contains(QStringLiteral("^d"))) {
        std::unique_ptr<icu::DateFormat> date(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale));
        separator.replace(QStringLiteral("^d"), formatted(now, date.get()));
    }
    if (separator.contains(QStringLiteral("^t"))) {
        std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
        separator.replace(QStringLiteral("^t"), formatted(now, time.get()));
    }
    return separator;
}

QString joinedClipText(std::vector<std::shared_ptr<ClipboardItem>> const& clips, bool keepOrder, QString const& separator)
{
    QStringList texts;
    auto take = [&](ClipboardItem const& clip) {
        auto text = clip.textForJoining();
        if (!text)
            return;
        // Trimming comes before the emptiness test, so a clip of white space alone adds neither a
        // text nor a separator.
        auto trimmed = text->trimmed();
        if (!trimmed.isEmpty())
            texts << trimmed;
    };
    // The reverse walk turns a newest-first list into oldest first.
    if (keepOrder)
        for (auto const& clip : clips)
            take(*clip);
    else
        for (auto it = clips.rbegin(); it != clips.rend(); ++it)
            take(**it);
    // Separators stand only between texts: "a " , " " and "b" with separator "--" and keepOrder
    // give "a", "--" and "b" on three lines, and a single text gets no separator.
    return texts.join(QLatin1Char('\n') + separator + QLatin1Char('\n'));
}

QString joinedClipText(std::vector<std::shared_ptr<ClipboardItem>> const& clips, bool keepOrder, UserDefaults const& defaults)
{
    return joinedClipText(clips, keepOrder, expandedSeparator(defaults));
}
