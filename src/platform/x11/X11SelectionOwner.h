#pragma once

#include "platform/x11/X11SelectionConnection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Our side of a selection: takes it over, holds the written types and answers other
// clients' requests, in pieces when the data is large.
class X11SelectionOwner {
public:
    X11SelectionOwner(X11SelectionConnection&, xcb_atom_t selection);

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
        bool finished = false;
        X11SelectionConnection::Clock::time_point lastActivity;
    };
    struct Answer {
        xcb_atom_t type;
        std::uint8_t format;
        QByteArray data;
    };

    void answerRequest(xcb_selection_request_event_t const&);
    std::optional<Answer> answerFor(xcb_atom_t target);
    QByteArray targetsAnswer();
    void sendNextChunk(Transfer&);
    void notifyRequestor(xcb_selection_request_event_t const&, xcb_atom_t property);
    void dropStaleTransfers();
    std::size_t chunkSize() const;
    void finishTransfers();

    X11SelectionConnection& m_connection;
    xcb_atom_t m_selection;
    bool m_owned = false;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    QStringList m_declared;
    std::vector<std::pair<QString, QByteArray>> m_entries;
    std::vector<Transfer> m_transfers;
};
