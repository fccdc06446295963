#pragma once

#include <QString>
#include <QVariant>

// The application's Info values (written by the build) and identity.
class Bundle {
public:
    virtual ~Bundle() = default;

    virtual QVariant infoValue(QString const& key) const = 0;

    // A flag of the build: absent, or anything but a Boolean, is false.
    bool boolInfo(QString const& key) const;
    QString stringInfo(QString const& key) const { return infoValue(key).toString(); }

    QString identifier() const { return stringInfo(QStringLiteral("CFBundleIdentifier")); }
    QString shortVersion() const { return stringInfo(QStringLiteral("CFBundleShortVersionString")); }
    QString displayName() const { return stringInfo(QStringLiteral("CFBundleDisplayName")); }
    bool isPrivateTesting() const { return boolInfo(QStringLiteral("BVPrivateTesting")); }
    bool isBetaRelease() const { return boolInfo(QStringLiteral("BVBetaRelease")); }
};
