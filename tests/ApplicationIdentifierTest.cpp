/*
 * Writes desktop files into two temporary folders, builds one index over both and checks which
 * identifier each window resolves to. A window that matches no entry falls back to its own class,
 * and an empty identity gives no identifier.
 */
#include "platform/ApplicationIdentifier.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void writeEntry(QString const& folder, QString const& relativePath, QByteArray const& body)
{
    QFileInfo info(QDir(folder).filePath(relativePath));
    QDir().mkpath(info.absolutePath());
    QFile file(info.absoluteFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
}

}

TEST(ApplicationIdentifier, DesktopFileIdFirstThenTheWindowClass)
{
    QTemporaryDir home, system;
    writeEntry(home.path(), "org.keepassxc.KeePassXC.desktop", "[Desktop Entry]\nName=K\nStartupWMClass=KeePassXC\n");
    // The same file name in the second folder is hidden by the first folder's entry, so the class
    // Other finds nothing and comes back as itself.
    writeEntry(system.path(), "org.keepassxc.KeePassXC.desktop", "[Desktop Entry]\nStartupWMClass=Other\n");
    // The id comes from the path below the folder, with the slash turned into a hyphen:
    // kde-konsole.
    writeEntry(system.path(), "kde/konsole.desktop", "[Desktop Entry]\nStartupWMClass=konsole\n");
    // Only the Desktop Entry group counts, so this class must not be indexed.
    writeEntry(system.path(), "fake.desktop", "[Desktop Action x]\nStartupWMClass=Fake\n");
    auto index = DesktopEntryIndex::fromFolders({home.path(), system.path()});

    struct Case {
        WindowIdentity window;
        std::optional<QString> expected;
    };
    Case const cases[] = {
        {{"org.gnome.Zenity", "ignored", "zenity", "Zenity"}, QStringLiteral("org.gnome.Zenity")},
        {{"", "org.kde.dolphin.desktop", "dolphin", "dolphin"}, QStringLiteral("org.kde.dolphin")},
        {{"", "", "keepassxc", "KeePassXC"}, QStringLiteral("org.keepassxc.KeePassXC")},
        {{"", "", "konsole", "Konsole"}, QStringLiteral("kde-konsole")},
        {{"", "", "zenity", "Zenity"}, QStringLiteral("Zenity")},
        {{"", "", "fake", "Fake"}, QStringLiteral("Fake")},
        {{"", "", "", "Other"}, QStringLiteral("Other")},
        {{}, std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(resolveApplicationIdentifier(c.window, index), c.expected) << c.window.wmClassClass.toStdString();
}
