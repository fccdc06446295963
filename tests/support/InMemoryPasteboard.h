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
    std::int64_t ownChangeCount() const override { return m_ownChangeCount; }
    std::unique_ptr<PasteboardReading> read(std::int64_t changeCount, PasteboardRequest request, CaptureDone done) override;
    // The handler hears of each simulated owner at once.
    bool notifyChanges(std::function<void()> handler) override
    {
        m_onChange = std::move(handler);
        return !cannotNotify;
    }
    // Plays a desktop that cannot tell of a new owner.
    bool cannotNotify = false;

    // Another application copies: a new owner with these entries, in this order.
    void simulateCopy(std::vector<std::pair<QString, QByteArray>> const& entries);
    // An owner that lists types (or none at all) whose data it never delivers.
    void simulateOwnerWithoutData(std::optional<QStringList> types);

    std::vector<std::pair<QString, QByteArray>> const& entries() const { return m_entries; }
    QStringList const& declared() const { return m_declared; }
    // Writes the next setData refuses, to play a failing owner.
    bool refuseWrites = false;

    // Readings wait until the test ends them, to play an owner that takes its time.
    bool holdReadings = false;
    // The requests of the readings made, in order.
    std::vector<PasteboardRequest> requests;
    std::size_t heldReadings() const;
    // Ends every held reading with what the pasteboard holds now: an owner change since the
    // reading began gives nothing of either owner.
    void finishReadings();
    // Ends every held reading as an owner that stopped answering.
    void stallReadings();

private:
    std::optional<QStringList> m_listedTypes;
    bool m_noList = false;
    QStringList m_declared;
    std::vector<std::pair<QString, QByteArray>> m_entries;
    std::int64_t m_changeCount = 0;
    std::int64_t m_ownChangeCount = 0;
    struct Held {
        std::int64_t changeCount;
        PasteboardRequest request;
        CaptureDone done;
        std::shared_ptr<bool> wanted;
    };
    std::vector<Held> m_held;
    std::function<void()> m_onChange;
    void announceChange();
    void endReadings(std::function<PasteboardCapture(Held const&)> const& outcome);
};
