#pragma once

#include "platform/UserDefaults.h"

// User defaults kept in memory, typed as they were written; every write and removal is
// counted, to prove what a view leaves alone.
class InMemoryUserDefaults final : public UserDefaults {
public:
    QVariantMap const& stored() const { return m_stored; }
    int writes = 0;

protected:
    std::optional<QVariant> storedValue(QString const& key) const override
    {
        auto it = m_stored.find(key);
        if (it == m_stored.end())
            return std::nullopt;
        return *it;
    }
    void setStoredValue(QString const& key, QVariant const& value) override
    {
        ++writes;
        m_stored.insert(key, value);
    }
    void removeStoredValue(QString const& key) override
    {
        ++writes;
        m_stored.remove(key);
    }
    void removeAllStoredValues() override
    {
        ++writes;
        m_stored.clear();
    }

private:
    QVariantMap m_stored;
};
