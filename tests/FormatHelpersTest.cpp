/*
 * Pins down how one value is set into a printf-like text, and that the ready-made localized texts
 * really carry their value. Two tests compare formatWithValue with exact results, the third runs
 * the localized functions against the shared string catalog. Number results depend on Qt's default
 * locale, which is state of the whole process, so each test sets the locale it needs through
 * LocaleScope before formatting.
 */
#include "model/FormatHelpers.h"
#include "platform/StringCatalog.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <functional>

namespace {

// Lives for one test body, so a German default set in one test can't change the numbers expected
// in the next, even when a fatal assertion leaves the test early.
class LocaleScope {
public:
    explicit LocaleScope(QLocale locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    // Filled before the constructor's body runs: a default-constructed QLocale takes the default
    // of that moment, so this holds the locale from before setDefault.
    QLocale m_previous;
};

}

TEST(FormatWithValue, FillsThePlaceholderWithTheValue)
{
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        char const* format;
        FormatValue value;
        char const* expected;
    };
    // 1234567 gains group commas under US English, %5.1f pads 1.5 to five characters with two
    // leading spaces, and %-5@ puts the padding after the text instead.
    Case const cases[] = {
        { "Copy to \"%@\"", QStringLiteral("Work"), "Copy to \"Work\"" },
        { "%@ is %s", QStringLiteral("x"), "x is x" },
        { "Archived History %lld", std::int64_t(3), "Archived History 3" },
        { "%d items", std::int64_t(1234567), "1,234,567 items" },
        { "%ld", std::int64_t(-42), "-42" },
        { "%.1f s", 1.5, "1.5 s" },
        { "%.0f", 2.4, "2" },
        { "%f", 0.25, "0.250000" },
        { "%g", 0.5, "0.5" },
        { "%.2f", 1234.5, "1,234.50" },
        { "%5.1f|", 1.5, "  1.5|" },
        { "%-5@|", QStringLiteral("ab"), "ab   |" },
        { "%03d", std::int64_t(7), "007" },
        { "%1$@ and %1$@", QStringLiteral("v"), "v and v" },
        { "100%% of %@", QStringLiteral("it"), "100% of it" },
        // Mismatched placeholders show the value in its own form.
        { "%d", QStringLiteral("text"), "text" },
        { "%@", 0.75, "0.75" },
        { "%.1f", std::int64_t(2), "2.0" },
        // What is no placeholder is left as written.
        { "50%", std::int64_t(1), "50%" },
        { "%q and %@", QStringLiteral("v"), "%q and v" },
        { "no placeholder", QStringLiteral("v"), "no placeholder" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(formatWithValue(QString::fromUtf8(c.format), c.value), QString::fromUtf8(c.expected)) << c.format;
}

TEST(FormatWithValue, NumbersFollowTheCurrentLocale)
{
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatWithValue(QStringLiteral("%.1f s"), 1.5), u"1,5 s");
    EXPECT_EQ(formatWithValue(QStringLiteral("%lld"), std::int64_t(1234567)), u"1.234.567");
    // Compared with the same two steps done by hand, so the check holds whatever the catalog's
    // wording is; the next one then proves the decimal comma.
    EXPECT_EQ(localizedCommonSecondsFormat(1.5), formatWithValue(localizedString(QStringLiteral("common.secondsFormat")), 1.5));
    EXPECT_TRUE(localizedCommonSecondsFormat(1.5).contains(u"1,5")) << localizedCommonSecondsFormat(1.5).toStdString();
}

TEST(LocalizedFormats, EachFillsItsCatalogTextWithTheValue)
{
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        char const* key;
        std::function<QString()> call;
        char const* shown;
    };
    Case const cases[] = {
        { "menu.copyToArchive", [] { return localizedMenuCopyToArchive(QStringLiteral("Work")); }, "Work" },
        { "menu.pasteFromArchive", [] { return localizedMenuPasteFromArchive(QStringLiteral("Work")); }, "Work" },
        { "menu.manageArchive", [] { return localizedMenuManageArchive(QStringLiteral("Work")); }, "Work" },
        { "common.versionFooter", [] { return localizedCommonVersionFooter(QStringLiteral("2.1.0")); }, "2.1.0" },
        { "common.secondsFormat", [] { return localizedCommonSecondsFormat(1.5); }, "1.5" },
        { "common.fadeSecondsFormat", [] { return localizedCommonFadeSecondsFormat(0.25); }, "0.25" },
        { "common.opacityRangeFormat", [] { return localizedCommonOpacityRangeFormat(0.75); }, "0.75" },
        { "permissions.chooseApplication", [] { return localizedPermissionsChooseApplication(QStringLiteral("Orlune")); }, "Orlune" },
        { "permissions.chooseOlderApplication", [] { return localizedPermissionsChooseOlderApplication(QStringLiteral("Orlune")); }, "Orlune" },
        { "clipSet.archivedHistory", [] { return localizedClipSetArchivedHistory(3); }, "3" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        // A fatal check, since without the key there is no catalog text to fill; it ends the whole
        // test, not just this row.
        ASSERT_TRUE(StringCatalog::shared().contains(QString::fromLatin1(c.key)));
        auto text = c.call();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.shown))) << text.toStdString();
        // A percent sign left over would point to an unfilled placeholder, so these catalog texts
        // can't show a literal one either.
        EXPECT_FALSE(text.contains(u'%')) << text.toStdString();
    }
}
