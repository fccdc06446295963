#pragma once

#include "platform/Pasteboard.h"
#include "platform/x11/X11SelectionConnection.h"
#include "platform/x11/X11TransferBuffer.h"

#include <QHash>
#include <QTimer>

#include <chrono>
#include <deque>
#include <optional>

// Reads every type one owner of a selection offers, moved on by the events of the connection
// alone: nothing here waits on the owner. An owner that makes no progress for `idle` ends
// the reading; one that keeps answering is read to the end, up to `maxBytes` in all.
// The answers come to a window of the reading's own, gone when the reading ends, so an
// owner that goes on writing after it was left behind never reaches a later reading.
class X11SelectionCapture {
public:
    using Ended = std::function<void(PasteboardCapture)>;

    // The most one copy may hold, 512 MiB, all its types together: a 200 MB text beside a 100 MB
    // picture still fits.
    static constexpr qsizetype maxBytes = qsizetype(512) << 20;

    X11SelectionCapture(X11SelectionConnection&, xcb_atom_t selection, std::int64_t changeCount, Ended ended,
        std::chrono::milliseconds idle = std::chrono::seconds(1));
    X11SelectionCapture(X11SelectionCapture const&) = delete;
    X11SelectionCapture& operator=(X11SelectionCapture const&) = delete;

    // Asks the owner for its targets.
    void start();
    // True when the event belonged to this reading.
    bool handleEvent(xcb_generic_event_t const*);
    bool isFinished() const { return m_finished; }
    // The owner's answers were kept waiting on our side (a single read held the thread): the
    // time since is not the owner's silence.
    void heldUp()
    {
        if (!m_finished)
            progressed();
    }

private:
    // One type, asked for under each of its targets in turn until one answers.
    struct Wanted {
        QString type;
        std::vector<xcb_atom_t> targets;
    };

    void request(xcb_atom_t target);
    void selectionNotified(xcb_selection_notify_event_t const&);
    void incrementalStarted();
    void propertyChanged();
    void enoughTargets();
    void targetsReceived(QByteArray data, bool truncated);
    void received(xcb_atom_t type, QByteArray data);
    void tryNextTarget();
    void askNext();
    void progressed();
    bool withinBound(X11SelectionConnection::Property const&);
    void refuseTooLarge();
    void say(QByteArray const& what);
    void finish(PasteboardCapture::Outcome);
    std::optional<X11SelectionConnection::Property> takeProperty();
    // What the answer being read may still bring.
    qsizetype room() const;

    X11SelectionConnection& m_connection;
    X11SelectionConnection::ScratchWindow m_window;
    xcb_atom_t m_selection;
    xcb_atom_t m_property;
    xcb_atom_t m_targetsAtom;
    xcb_atom_t m_incrAtom;
    Ended m_ended;
    QTimer m_idle;
    PasteboardCapture m_capture;
    // The bytes of the entries kept so far.
    qsizetype m_kept = 0;

    std::deque<Wanted> m_plan;
    std::size_t m_candidate = 0;
    xcb_atom_t m_asked = XCB_NONE;
    // While an incremental answer comes in.
    std::optional<X11TransferBuffer> m_incrementalData;
    bool m_finished = false;
};
