#pragma once

#include "platform/x11/X11Latin1Chunks.h"
#include "platform/x11/X11SelectionConnection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// Our side of a selection: takes it over, holds the written types and answers other
// clients' requests, in pieces when the data is large.
class X11SelectionOwner {
public:
    // A transfer whose requestor has not asked for a piece in `transferTimeout` is given up.
    X11SelectionOwner(X11SelectionConnection&, xcb_atom_t selection,
        std::chrono::milliseconds transferTimeout = std::chrono::seconds(10));
    X11SelectionOwner(X11SelectionOwner const&) = delete;
    X11SelectionOwner& operator=(X11SelectionOwner const&) = delete;

    // Becomes the owner with nothing to offer yet; false when the server gave the selection to
    // someone else.
    bool takeOwnership(X11SelectionConnection::OtherEvents const& other);
    bool owns() const { return m_owned; }
    void declare(QStringList const& types);
    void setData(QString const& type, QByteArray const& data);

    QStringList types() const;
    std::optional<QByteArray> data(QString const& type) const;

    // Answers requests, loss of the selection and the progress of incremental transfers;
    // false when the event is not ours.
    bool handleEvent(xcb_generic_event_t const*);

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray data;
        qsizetype offset = 0;
        // Set when what is sent is the Latin-1 form of text, made as it is asked for.
        std::optional<X11Latin1Chunks> latin1;
        bool finished = false;
        X11SelectionConnection::Clock::time_point lastActivity;
    };
    struct Answer {
        xcb_atom_t type;
        std::uint8_t format;
        QByteArray data;
        // The data is UTF-8 text to be sent in its Latin-1 form, whose length is known once
        // counted.
        bool latin1 = false;
        std::optional<qsizetype> latin1Length = std::nullopt;
        qsizetype size() const { return latin1 ? *latin1Length : data.size(); }
    };

    void answerRequest(xcb_selection_request_event_t const&);
    std::optional<Answer> answerFor(xcb_atom_t target);
    Answer latin1Answer(QByteArray const& text) const;
    QByteArray targetsAnswer();
    void sendNextChunk(Transfer&);
    void notifyRequestor(xcb_selection_request_event_t const&, xcb_atom_t property);
    void heldChanged();
    void countLatin1(QByteArray const& text);
    void latin1Counted();
    void dropStaleTransfers();
    void watchStaleTransfers();
    std::size_t chunkSize() const;
    void finishTransfers();

    X11SelectionConnection& m_connection;
    xcb_atom_t m_selection;
    std::chrono::milliseconds m_transferTimeout;
    bool m_owned = false;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    QStringList m_declared;
    std::vector<std::pair<QString, QByteArray>> m_entries;
    std::vector<Transfer> m_transfers;
    QTimer m_staleTimer;

    // What is held changes with this serial; the Latin-1 length of its text, once counted.
    std::uint64_t m_heldSerial = 0;
    std::optional<qsizetype> m_latin1Length;
    // Requests for the Latin-1 form of a big text wait for its length, counted on a thread
    // of its own so that the loop goes on meanwhile. The count ends with a property change on
    // our window, so its answers go out where every other event is served.
    std::vector<xcb_selection_request_event_t> m_waitingForLength;
    xcb_atom_t m_countedAtom;
    std::uint64_t m_countingSerial = 0;
    bool m_countUnderWay = false;
    struct Counted {
        std::uint64_t serial;
        std::optional<qsizetype> length;
    };
    std::mutex m_countedMutex;
    std::optional<Counted> m_counted;
    // Last: stopped and joined before anything it touches goes.
    std::jthread m_counting;
};
