/*
 * Writes and removes the autostart entry that starts the program at login. registerItem() checks
 * the identifier and the executable path, prepares the folder, then writes the text from
 * entryText() through a temporary file that replaces the entry on commit; unregisterItem() deletes
 * the entry. Both answer nothing on success and a message on failure.
 */
#include "platform/qt/XdgLoginItem.h"

#include "platform/Bundle.h"
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The escapes every string value of a desktop entry takes, applied after an Exec
// argument's own quoting.
QString escapedValue(QString const& text)
{
    QString out;
    out.reserve(text.size());
    for (auto c : text) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// The identifier becomes a file name under autostart/, so a slash in it would point into another
// folder.
bool isUsableIdentifier(QString const& identifier)
{
    return !identifier.isEmpty() && !identifier.contains(u'/') && identifier != u"." && identifier != u"..";
}

}

XdgLoginItem::XdgLoginItem(QString configFolder, QString identifier, QString executablePath, QString name)
    : m_configFolder(std::move(configFolder))
    , m_identifier(std::move(identifier))
    , m_executablePath(std::move(executablePath))
    , m_name(std::move(name))
{
}

XdgLoginItem XdgLoginItem::standard(Bundle const& bundle, QString executablePath)
{
    return XdgLoginItem(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
        bundle.identifier(), std::move(executablePath), bundle.displayName());
}

QString XdgLoginItem::entryPath() const
{
    return m_configFolder + QStringLiteral("/autostart/") + m_identifier + QStringLiteral(".desktop");
}

// Quotes first, then escapes the result as a string value, so backslashes are doubled again: a$b
// ends up in the file as "a\\$b", a\b as "a\\\\b", and 50% as "50%%".
QString XdgLoginItem::execArgument(QString const& argument)
{
    QString quoted = QStringLiteral("\"");
    for (auto c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
        // A lone % would start a field code.
        if (c == u'%')
            quoted += u'%';
    }
    quoted += u'"';
    return escapedValue(quoted);
}

QString XdgLoginItem::entryText(QString const& name, QString const& executablePath)
{
    // The two-argument arg() fills both places in one pass, so a %2 inside the name is not taken
    // for the path's place.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapedValue(name), execArgument(executablePath));
}

std::optional<QString> XdgLoginItem::registerItem()
{
    if (!isUsableIdentifier(m_identifier))
        return QStringLiteral("The application identifier \"%1\" cannot name a login item.").arg(m_identifier);
    if (m_executablePath.isEmpty())
        return QStringLiteral("The application's executable was not found.");
    auto path = entryPath();
    auto folder = QFileInfo(path).absolutePath();
    if (auto error = preparePrivateFolder(folder))
        return error;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("The login item \"%1\" could not be written: %2").arg(path, file.errorString());
    // Done while the file is still empty, so the text is never in a file with a wider mode.
    if (!makeOwnerOnly(file.handle())) {
        file.cancelWriting();
        return QStringLiteral("The login item \"%1\" could not be made private.").arg(path);
    }
    file.write(entryText(m_name.isEmpty() ? m_identifier : m_name, m_executablePath).toUtf8());
    // The result of write() need not be checked: QSaveFile remembers a write error and commit()
    // then fails, leaving an earlier entry as it was.
    if (!file.commit())
        return QStringLiteral("The login item \"%1\" could not be written: %2").arg(path, file.errorString());
    return std::nullopt;
}

std::optional<QString> XdgLoginItem::unregisterItem()
{
    // registerItem() writes no entry for such an identifier, so there is nothing to remove.
    if (!isUsableIdentifier(m_identifier))
        return std::nullopt;
    QFile file(entryPath());
    // exists() follows links and is false for a dangling one, which must still be removed.
    if (!file.exists() && !QFileInfo(entryPath()).isSymLink())
        return std::nullopt;
    if (!file.remove())
        return QStringLiteral("The login item \"%1\" could not be removed: %2").arg(entryPath(), file.errorString());
    return std::nullopt;
}
