/*
 * Writes preferences through QSettingsUserDefaults into a temporary directory, flushes them, and
 * reads them back through a second object opened on a copy of the file, so that what is compared
 * is what reached the disk. The earlier tests use the store by itself: typed values, registered
 * defaults, removal, permissions and the standard path. The later ones put a PreferencesManager on
 * top, two of them over a hand-written INI file. Order matters: synchronize() comes before the
 * copy, and a PreferencesManager must exist before its defaults can be read through the store.
 */
#include "model/PreferencesManager.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "platform/qt/QSettingsUserDefaults.h"
#include "support/NoLoginItem.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace {

// A fresh process reads the file from disk; the same process would get QSettings'
// cached values back. Reading a copy under a new name stands in for the restart.
QString restartedCopy(QTemporaryDir const& dir, QString const& path)
{
    // Never reset, so no two calls in one process yield the same name, even from the same
    // directory: restart-1.conf, then restart-2.conf and so on.
    static int generation = 0;
    auto copy = dir.filePath(QStringLiteral("restart-%1.conf").arg(++generation));
    // Only what is already on disk is copied, so callers flush with synchronize() first.
    // QFile::copy refuses to overwrite, which is another reason for a new name on each call.
    QFile::copy(path, copy);
    return copy;
}

}

TEST(QSettingsUserDefaults, ValuesSurviveARestartAsTheTypedReadsExpect)
{
    // One value and the typed read that must give it back. The check runs twice, on the store that
    // wrote the value and on the restarted one, and sees both through the UserDefaults interface.
    struct Case {
        char const* key;
        QVariant written;
        std::function<void(UserDefaults const&, char const*)> check;
    };
    // The length is passed because the data starts with a zero byte: taken as a C string it would
    // be empty. The separators and the newline have a meaning of their own in INI text.
    QByteArray const bytes("\0\x01\xff=;\n", 6);
    // INI text says little about types, so these are values whose type or shape is easily lost: an
    // integer beyond 32 bits, text that looks like a Boolean, a list of one string that could turn
    // into plain text, and an empty list that could pass for no value.
    std::vector<Case> const cases = {
        { "Flag", true, [](auto& d, auto k) { EXPECT_TRUE(d.boolForKey(k)); } },
        { "Off", false, [](auto& d, auto k) { EXPECT_FALSE(d.boolForKey(k)); } },
        { "Big", QVariant::fromValue<qlonglong>(1LL << 40), [](auto& d, auto k) { EXPECT_EQ(d.integerForKey(k), 1LL << 40); } },
        { "Negative", QVariant::fromValue<qlonglong>(-3), [](auto& d, auto k) { EXPECT_EQ(d.integerForKey(k), -3); } },
        { "Real", 0.1, [](auto& d, auto k) { EXPECT_EQ(d.doubleForKey(k), 0.1); } },
        { "Text", QStringLiteral("a = b; \"c\"\n\u00e9 @x"),
            [](auto& d, auto k) { EXPECT_EQ(d.stringForKey(k), QStringLiteral("a = b; \"c\"\n\u00e9 @x")); } },
        { "TextTrue", QStringLiteral("true"), [](auto& d, auto k) { EXPECT_EQ(d.stringForKey(k), QStringLiteral("true")); } },
        { "OneApp", QStringList { QStringLiteral("org.example.Keys") },
            [](auto& d, auto k) { EXPECT_EQ(d.stringArrayForKey(k), QStringList { QStringLiteral("org.example.Keys") }); } },
        { "NoApps", QStringList {}, [](auto& d, auto k) { EXPECT_EQ(d.stringArrayForKey(k), QStringList {}); } },
        { "Mixed", QVariantList { 1, QStringLiteral("x"), true },
            [](auto& d, auto k) {
                auto list = d.arrayForKey(k);
                // A failed ASSERT returns from this lambda only. The list is not dereferenced, and
                // the loop goes on with the next key.
                ASSERT_TRUE(list);
                ASSERT_EQ(list->size(), 3);
                // The elements keep their own types, the number as Int and not as the text 1.
                EXPECT_EQ(list->at(0).typeId(), QMetaType::Int);
                EXPECT_EQ(list->at(2).typeId(), QMetaType::Bool);
                // One element that is no string makes the whole list unreadable as a string array;
                // nothing is converted or left out.
                EXPECT_FALSE(d.stringArrayForKey(k));
            } },
        { "Dictionary", QVariantMap { { "value", 2 }, { "name", QStringLiteral("n") } },
            [](auto& d, auto k) {
                // The extra parentheses keep the preprocessor from splitting the braced map at its
                // commas into several macro arguments.
                EXPECT_EQ(d.dictionaryForKey(k), (QVariantMap { { "value", 2 }, { "name", QStringLiteral("n") } }));
            } },
        { "Data", bytes, [bytes](auto& d, auto k) { EXPECT_EQ(d.dataForKey(k), bytes); } },
        { "triggerPoint_Clipboard Icon.png", QVariantList { 12.5, 40.0 },
            [](auto& d, auto k) { EXPECT_EQ(d.arrayForKey(k), (QVariantList { 12.5, 40.0 })); } },
    };

    QTemporaryDir dir;
    // The prefs folder does not exist yet, so the file can appear only if the store creates the
    // folder as well.
    auto path = dir.filePath(QStringLiteral("prefs/orlune.conf"));
    {
        QSettingsUserDefaults defaults(path);
        // All keys are written before the first is checked, so a key that disturbs another one
        // shows up.
        for (auto const& c : cases)
            defaults.setObject(c.written, c.key);
        ASSERT_TRUE(defaults.synchronize());
        for (auto const& c : cases) {
            SCOPED_TRACE(testing::Message() << "same process: " << c.key);
            c.check(defaults, c.key);
        }
    }
    QSettingsUserDefaults restarted(restartedCopy(dir, path));
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "after restart: " << c.key);
        // Presence is checked apart from the value: a read of Off that gives false would not by
        // itself prove that anything was stored.
        EXPECT_TRUE(restarted.hasStoredValue(c.key));
        c.check(restarted, c.key);
    }
}

// Registered defaults answer reads in the running process but stay out of the file, as do removed
// keys and invalid values.
TEST(QSettingsUserDefaults, RegisteredDefaultsAndRemovedKeysAreNotStored)
{
    QTemporaryDir dir;
    auto path = dir.filePath(QStringLiteral("orlune.conf"));
    {
        QSettingsUserDefaults defaults(path);
        defaults.registerDefaults({ { "Registered", 5 } });
        // Kept is the control. It shows that the file was written and that the removals below took
        // away their own key and no other.
        defaults.setInteger(1, QStringLiteral("Kept"));
        defaults.setInteger(2, QStringLiteral("Dropped"));
        defaults.removeObject(QStringLiteral("Dropped"));
        // An empty key must not reach QSettings, which reads it as every key.
        defaults.removeObject(QString());
        // Storing an invalid QVariant leaves no entry: Kept2 is absent after the restart.
        defaults.setObject(QVariant(), QStringLiteral("Kept2"));
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("Registered")), 5);
        ASSERT_TRUE(defaults.synchronize());
    }
    QSettingsUserDefaults restarted(restartedCopy(dir, path));
    EXPECT_TRUE(restarted.hasStoredValue(QStringLiteral("Kept")));
    EXPECT_FALSE(restarted.hasStoredValue(QStringLiteral("Dropped")));
    EXPECT_FALSE(restarted.hasStoredValue(QStringLiteral("Registered")));
    EXPECT_FALSE(restarted.hasStoredValue(QStringLiteral("Kept2")));

    // Clearing the domain shows at once on the same object, with no flush in between.
    restarted.removePersistentDomain();
    EXPECT_FALSE(restarted.hasStoredValue(QStringLiteral("Kept")));
}

TEST(QSettingsUserDefaults, FileAndNewFolderAreTheOwnersAlone)
{
    QTemporaryDir dir;
    // A folder of its own below the temporary one, because QTemporaryDir already makes its
    // directory private to the owner. This one has to be created, and closed to others, by the
    // store.
    auto folder = dir.filePath(QStringLiteral("BrimvaleOrlune"));
    auto path = folder + QStringLiteral("/orlune.conf");
    {
        QSettingsUserDefaults defaults(path);
        defaults.setObject(QStringLiteral("secret archive"), QStringLiteral("LastClipSet"));
        ASSERT_TRUE(defaults.synchronize());
        // The second change and flush write to a file that already exists, so the permissions read
        // below are those after a rewrite and not just those of a new file.
        defaults.setBool(true, QStringLiteral("SaveClips"));
        ASSERT_TRUE(defaults.synchronize());
    }
    // The mask keeps Qt's owner, group and other bits and drops 0x0700, the bits for the current
    // user, which repeat what the owner bits say here. A private file gives 0x6000 and a private
    // folder 0x7000.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // An existing file and folder readable by others are narrowed.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // Opening the store is enough to narrow them, with no write or flush: the file goes from
    // 0x6044 to 0x6000 and the folder from 0x7005 to 0x7000.
    QSettingsUserDefaults again(path);
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(QSettingsUserDefaults, StandardFileIsNamedAfterTheBundleInTheConfigFolder)
{
    QTemporaryDir dir;
    auto old = qgetenv("XDG_CONFIG_HOME");
    // Points the lookup at the temporary directory, so the expected path does not depend on the
    // account running the test.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    MainBundle bundle({ { "CFBundleIdentifier", QStringLiteral("com.brimvale.orlune.beta") } });
    auto path = QSettingsUserDefaults::standardFilePath(bundle);
    // Put back before the check, so a failure cannot leak the changed variable into later tests.
    // If it was unset it becomes empty, which the XDG rules treat the same way.
    qputenv("XDG_CONFIG_HOME", old);
    EXPECT_EQ(path, dir.path() + QStringLiteral("/BrimvaleOrlune/com.brimvale.orlune.beta.conf"));
}

// Assigning a property is enough to store it: the test calls no save on PreferencesManager, it
// only flushes the defaults underneath.
TEST(QSettingsUserDefaults, SettingsSurviveARestartOfTheSettingsObject)
{
    QTemporaryDir dir;
    auto path = dir.filePath(QStringLiteral("orlune.conf"));
    MainBundle bundle { QVariantMap {} };
    NoLoginItem loginItem;
    {
        QSettingsUserDefaults defaults(path);
        PreferencesManager prefs(defaults, bundle, loginItem);
        prefs.maxHistoryClips = 300;
        prefs.noDoubleClips = false;
        prefs.clipMagnification = 140.0;
        // A name that looks like a Boolean must come back as text.
        prefs.lastClipSet = QStringLiteral("true");
        prefs.setFocusColor(QColor::fromRgbF(0.25f, 0.5f, 0.75f));
        ASSERT_TRUE(defaults.synchronize());
    }
    QSettingsUserDefaults defaults(restartedCopy(dir, path));
    PreferencesManager prefs(defaults, bundle, loginItem);
    EXPECT_EQ(prefs.maxHistoryClips(), 300);
    EXPECT_FALSE(prefs.noDoubleClips());
    // Never assigned above, so this is the default, which still applies next to stored values.
    EXPECT_TRUE(prefs.saveClipsOnQuit());
    EXPECT_EQ(prefs.clipMagnification(), 140.0);
    EXPECT_EQ(prefs.lastClipSet(), u"true");
    // QColor holds each channel in 16 bits, so 0.75 becomes 49151 of 65535, about 0.749996. An
    // exact comparison would fail.
    EXPECT_NEAR(defaults.doubleForKey(QStringLiteral("FocusColorB")), 0.75, 1e-4);
}

// A hand-edited or damaged settings file: a value that does not read as its setting's type
// counts as absent, so its default applies and is written back, with one console line. A
// number out of its setting's range is clamped and written back, with a line too; a fraction
// is cut to its whole part first.
TEST(QSettingsUserDefaults, ValuesThatDoNotReadAsTheirTypeGiveWayToTheDefault)
{
    struct Case {
        char const* line; // as it stands in the file
        char const* key;
        // The property's value after the load, and again after a restart.
        QVariant loaded;
        char const* replaced; // the value the console line names; null when the value reads
    };
    // Gives expected integers the same qlonglong type that propertyValue returns.
    auto integer = [](qlonglong v) { return QVariant::fromValue(v); };
    // Two traces: -5.5 is cut to -5 and then raised to the minimum 2, and the console names the
    // text as it stood, -5.5. 13.9 becomes 13 without a line, since a cut alone is not reported.
    // Infinities and nan are not clamped but give way to the default, and 1e999 counts among them
    // because it overflows a double. Data is named by its size, not its content.
    std::vector<Case> const cases = {
        { "SaveClips=a, b, c", "SaveClips", true, "a, b, c" }, // unquoted: the INI reader makes a list
        { "SaveClips=\"a, b, c\"", "SaveClips", true, "a, b, c" },
        { "SaveClips=", "SaveClips", true, "" },
        { "SaveClips=nan", "SaveClips", true, "nan" },
        { "SaveClips=no", "SaveClips", false, nullptr },
        { "SaveClips=FALSE", "SaveClips", false, nullptr },
        { "SaveClips=0", "SaveClips", false, nullptr },
        { "NoDoubleClips=0.0", "NoDoubleClips", false, nullptr },
        { "ClipRevolver=Yes", "ClipRevolver", true, nullptr },
        { "ClipRevolver=2", "ClipRevolver", true, nullptr },
        { "MaxHistoryClips=nan", "MaxHistoryClips", integer(50), "nan" },
        { "MaxHistoryClips=inf", "MaxHistoryClips", integer(50), "inf" },
        { "MaxHistoryClips=12 apples", "MaxHistoryClips", integer(50), "12 apples" },
        { "MaxHistoryClips=\" 300 \"", "MaxHistoryClips", integer(300), nullptr },
        { "editorOnDoubleClick=true", "editorOnDoubleClick", integer(0), "true" },
        { "PaletteFontSize=13.9", "PaletteFontSize", integer(13), nullptr },
        { "MaxHistoryClips=-5", "MaxHistoryClips", integer(2), "-5" },
        { "MaxHistoryClips=0", "MaxHistoryClips", integer(2), "0" },
        { "MaxHistoryClips=-5.5", "MaxHistoryClips", integer(2), "-5.5" },
        { "MaxHistoryClips=1e6", "MaxHistoryClips", integer(1000), "1e6" },
        { "PaletteFontSize=3", "PaletteFontSize", integer(9), "3" },
        { "ClipMagnification=-inf", "ClipMagnification", 1.5, "-inf" },
        { "ClipMagnification=1e999", "ClipMagnification", 1.5, "1e999" },
        { "ClipMagnification=140", "ClipMagnification", 140.0, nullptr },
        { "AlphaValue=@ByteArray(xyz)", "AlphaValue", 1.0, "3 bytes of data" },
        { "LastClipSet=Work, Home", "LastClipSet", QStringLiteral("Clip Archive"), "Work, Home" },
        { "LastClipSet=12", "LastClipSet", QStringLiteral("12"), nullptr },
    };
    MainBundle bundle { QVariantMap {} };
    NoLoginItem loginItem;
    // Reads the property that belongs to a key; the names differ, as with AlphaValue and
    // clipBarAlpha. The last return serves LastClipSet, so a new key in the table needs a branch
    // here or it is compared with the wrong property.
    auto propertyValue = [](PreferencesManager const& p, QString const& key) -> QVariant {
        if (key == u"SaveClips")
            return p.saveClipsOnQuit();
        if (key == u"NoDoubleClips")
            return p.noDoubleClips();
        if (key == u"ClipRevolver")
            return p.clipRevolver();
        if (key == u"MaxHistoryClips")
            return QVariant::fromValue<qlonglong>(p.maxHistoryClips());
        if (key == u"editorOnDoubleClick")
            return QVariant::fromValue<qlonglong>(p.editorOnDoubleClick());
        if (key == u"PaletteFontSize")
            return QVariant::fromValue<qlonglong>(p.paletteFontSize());
        if (key == u"ClipMagnification")
            return p.clipMagnification();
        if (key == u"AlphaValue")
            return p.clipBarAlpha();
        return p.lastClipSet();
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        // A new directory for each case, so neither the file nor QSettings' cached values carry
        // over from the one before.
        QTemporaryDir dir;
        auto path = dir.filePath(QStringLiteral("orlune.conf"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // General is the section QSettings uses for keys without a group, so the key is read
            // as SaveClips and not with a prefix.
            file.write(QByteArray("[General]\n") + c.line + "\n");
        }
        QSettingsUserDefaults defaults(path);
        // Capture spans the life of the PreferencesManager, whose load prints the lines. Only
        // EXPECT is used until it ends: an ASSERT would leave the function with the capture still
        // open.
        testing::internal::CaptureStdout();
        {
            PreferencesManager prefs(defaults, bundle, loginItem);
            EXPECT_EQ(propertyValue(prefs, c.key), c.loaded);
        }
        auto console = QString::fromStdString(testing::internal::GetCapturedStdout());
        ASSERT_TRUE(defaults.synchronize());

        // What the load wrote back reads as the loaded value after a restart.
        QSettingsUserDefaults restarted(restartedCopy(dir, path));
        // Whatever was replaced must now read at least as text. The list made from an unquoted a,
        // b, c would not.
        EXPECT_FALSE(restarted.unreadableStoredValue(c.key, UserDefaults::ValueType::string));
        PreferencesManager again(restarted, bundle, loginItem);
        EXPECT_EQ(propertyValue(again, c.key), c.loaded);

        auto lines = console.split(u'\n', Qt::SkipEmptyParts);
        // Null means a silent load. The empty string is a different case: SaveClips= must print a
        // line that names an empty pair of quotes.
        if (!c.replaced) {
            EXPECT_TRUE(lines.isEmpty()) << console.toStdString();
            continue;
        }
        ASSERT_EQ(lines.size(), 1) << console.toStdString();
        EXPECT_TRUE(lines[0].contains(QString::fromLatin1(c.key))) << console.toStdString();
        // The quotes belong to the match, so an expected -5 is not satisfied by a line that names
        // -5.5.
        EXPECT_TRUE(lines[0].contains(u'"' + QString::fromLatin1(c.replaced) + u'"')) << console.toStdString();
    }
}

// Covers keys read through the store itself, without a property of PreferencesManager that could
// repair the value on the way.
TEST(QSettingsUserDefaults, KeysReadDirectlyFallBackToTheirRegisteredDefault)
{
    QTemporaryDir dir;
    auto path = dir.filePath(QStringLiteral("orlune.conf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Four values that do not fit: nan and inf where a number is read, an unquoted comma that
        // makes a list out of text, and a word that is no Boolean.
        file.write("[General]\nFocusColorR=nan\nSeparatorString=a, b\nLastClipOnTop=maybe\nedgeThreshold=inf\n");
    }
    QSettingsUserDefaults defaults(path);
    MainBundle bundle { QVariantMap {} };
    NoLoginItem loginItem;
    // Has to be built before the reads below, as it supplies the defaults they fall back to, such
    // as 0.3 for FocusColorR.
    PreferencesManager prefs(defaults, bundle, loginItem);
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("FocusColorR")), 0.3);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("SeparatorString")), QStringLiteral("--- ^d ----"));
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("edgeThreshold")), 0.0);
    // An older key that does not read as a Boolean is not carried over.
    EXPECT_TRUE(prefs.lastClipOnTop());
}
