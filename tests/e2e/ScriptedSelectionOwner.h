#pragma once

#include <QByteArray>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Another X client owning a selection, on a thread and connection of its own, so that it can
// answer (or fail to answer) while the test's thread waits inside a read.
class ScriptedSelectionOwner {
public:
    enum class Behaviour {
        answers,
        // Lists its targets, then never answers a request for data.
        silentAfterTargets,
        // Starts an incremental transfer, then disconnects.
        diesMidTransfer,
    };
    using Offer = std::pair<QByteArray, QByteArray>;

    // Owns the selection once the constructor returns (see owning()).
    ScriptedSelectionOwner(QByteArray const& display, QByteArray const& selection, std::vector<Offer> offers,
        Behaviour = Behaviour::answers);
    ~ScriptedSelectionOwner();

    bool owning() const { return m_owning; }
    // Every target asked for, in order.
    std::vector<QByteArray> requested() const;

private:
    void run(QByteArray display, QByteArray selection, std::promise<bool>* ready);
    void record(QByteArray const& target);

    std::vector<Offer> m_offers;
    Behaviour m_behaviour;
    std::atomic<bool> m_stop { false };
    bool m_owning = false;
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_requested;
    std::thread m_thread;
};
