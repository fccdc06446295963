#include "platform/qt/QSettingsUserDefaults.h"

#include "platform/Bundle.h"
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

constexpr auto ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

// The INI format writes a list of one string as a plain string, an empty list as
// nothing, and the items of a list as text; wrapped in a map, a container is written
// in its binary form and comes back with every element's type.
QString const wrapperKey = QStringLiteral("value");

bool isContainer(QVariant const& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return true;
    default:
        return false;
    }
}

QVariant wrapped(QVariant const& value)
{
    if (!isContainer(value))
        return value;
    return QVariantMap{ { wrapperKey, value } };
}

QVariant unwrapped(QVariant const& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return value;
    auto map = value.toMap();
    if (map.size() == 1 && map.contains(wrapperKey))
        return map.value(wrapperKey);
    return value;
}

// The settings hold private choices (excluded applications, archive names): the folder
// and the file are the owner's alone, and the INI writer keeps an existing file's mode.
void preparePrivateFile(QString const& filePath)
{
    QFileInfo info(filePath);
    preparePrivateFolder(info.absolutePath());
    QFile file(filePath);
    if (file.exists())
        file.setPermissions(ownerOnlyFile);
    else
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyFile);
}

}

QSettingsUserDefaults::QSettingsUserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    preparePrivateFile(m_filePath);
    m_settings = std::make_unique<QSettings>(m_filePath, QSettings::IniFormat);
}

QSettingsUserDefaults::~QSettingsUserDefaults() = default;

QString QSettingsUserDefaults::standardFilePath(Bundle const& bundle)
{
    auto name = bundle.identifier();
    name.replace(u'/', u'_');
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("orlune"));
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/BrimvaleOrlune/") + name + QStringLiteral(".conf");
}

bool QSettingsUserDefaults::synchronize()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

std::optional<QVariant> QSettingsUserDefaults::storedValue(QString const& key) const
{
    if (key.isEmpty() || !m_settings->contains(key))
        return std::nullopt;
    auto value = unwrapped(m_settings->value(key));
    if (!value.isValid())
        return std::nullopt;
    return value;
}

// QSettings reads an empty key as "every key".
void QSettingsUserDefaults::setStoredValue(QString const& key, QVariant const& value)
{
    if (key.isEmpty())
        return;
    if (!value.isValid()) {
        m_settings->remove(key);
        return;
    }
    m_settings->setValue(key, wrapped(value));
}

void QSettingsUserDefaults::removeStoredValue(QString const& key)
{
    if (!key.isEmpty())
        m_settings->remove(key);
}

void QSettingsUserDefaults::removeAllStoredValues()
{
    m_settings->clear();
}
