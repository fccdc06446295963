/*
 * Hands URLs and file locations to the desktop. Revealing a file asks the session's file manager
 * over D-Bus to show the item and opens the enclosing folder when that call brings no proper
 * reply.
 */
#include "platform/x11/X11Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

bool X11Workspace::openURL(QUrl const& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool X11Workspace::revealInFileManager(QString const& path)
{
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << QStringList {QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the caller for up to 2000 ms; an error or a timeout yields another message type.
    auto const reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    // Without a file manager service, the folder that holds the file.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
