#pragma once

#include "platform/UserDefaults.h"

#include <memory>

class Bundle;
class QSettings;

// User defaults in an INI file readable by its owner only. Booleans, numbers and strings
// are kept as text (the typed reads take them back); arrays and dictionaries keep their
// element types; data is kept as bytes.
class QSettingsUserDefaults final : public UserDefaults {
public:
    explicit QSettingsUserDefaults(QString filePath);
    ~QSettingsUserDefaults() override;

    // $XDG_CONFIG_HOME/BrimvaleOrlune/<bundle identifier>.conf: one store per build identity.
    static QString standardFilePath(Bundle const& bundle);

    QString filePath() const { return m_filePath; }
    // Writes pending changes now (they are also written on the next event-loop turn
    // and when the store goes away); false when the file could not be written.
    bool synchronize();

protected:
    std::optional<QVariant> storedValue(QString const& key) const override;
    void setStoredValue(QString const& key, QVariant const& value) override;
    void removeStoredValue(QString const& key) override;
    void removeAllStoredValues() override;

private:
    QString m_filePath;
    std::unique_ptr<QSettings> m_settings;
};
