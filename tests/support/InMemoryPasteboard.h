#pragma once

#include "platform/Pasteboard.h"

#include <QHash>

#include <vector>

// A pasteboard held in memory. Types can be listed without data, to play an owner
// that announces more than it delivers.
class InMemoryPasteboard final : public Pasteboard {
public:
    std::optional<QStringList> types() override;
    std::optional<QByteArray> dataForType(QString const& type) override;
    std::int64_t changeCount() const override { return m_changeCount; }
    std::int64_t clearContents() override;
    std::int64_t declareTypes(QStringList const& types) override;
    bool setData(QByteArray const& data, QString const& type) override;
    bool setString(QString const& string, QString const& type) override;

    // Another application copies: a new owner with these entries, in this order.
    void simulateCopy(std::vector<std::pair<QString, QByteArray>> const& entries);
    // An owner that lists types (or none at all) whose data it never delivers.
    void simulateOwnerWithoutData(std::optional<QStringList> types);

    std::vector<std::pair<QString, QByteArray>> const& entries() const { return m_entries; }
    QStringList const& declared() const { return m_declared; }
    // Writes the next setData refuses, to play a failing owner.
    bool refuseWrites = false;

private:
    std::optional<QStringList> m_listedTypes;
    bool m_noList = false;
    QStringList m_declared;
    std::vector<std::pair<QString, QByteArray>> m_entries;
    std::int64_t m_changeCount = 0;
};
