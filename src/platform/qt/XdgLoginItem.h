#pragma once

#include "platform/LoginItem.h"

class Bundle;

// Start at login through an XDG autostart entry,
// <config folder>/autostart/<identifier>.desktop.
class XdgLoginItem final : public LoginItem {
public:
    XdgLoginItem(QString configFolder, QString identifier, QString executablePath, QString name);

    // In $XDG_CONFIG_HOME, named after the bundle.
    static XdgLoginItem standard(Bundle const& bundle, QString executablePath);

    QString entryPath() const;

    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

    // One argument of an Exec line, quoted so that the launcher gives it back unchanged.
    static QString execArgument(QString const& argument);
    static QString entryText(QString const& name, QString const& executablePath);

private:
    QString m_configFolder;
    QString m_identifier;
    QString m_executablePath;
    QString m_name;
};
