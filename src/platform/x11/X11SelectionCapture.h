#pragma once

#include "platform/Pasteboard.h"
#include "platform/x11/X11SelectionConnection.h"
#include "platform/x11/X11TransferBuffer.h"

#include <QHash>
#include <QTimer>

#include <chrono>
#include <deque>
#include <optional>

// Reads every type one owner of a selection offers (or those a request names), moved on by the
// events of the connection alone: nothing here waits on the owner. An owner that makes no
// progress for `idle` ends the reading, and so does a request's deadline; one that keeps
// answering is read to the end, up to `maxBytes` in all, its text counted as the UTF-8 it
// becomes as the pieces arrive.
// The answers come to a window of the reading's own, gone when the reading ends, so an
// owner that goes on writing after it was left behind never reaches a later reading.
class X11SelectionCapture {
public:
    using Ended = std::function<void(PasteboardCapture)>;

    static constexpr qsizetype maxBytes = PasteboardCapture::maxBytes;

    X11SelectionCapture(X11SelectionConnection&, xcb_atom_t selection, std::int64_t changeCount, PasteboardRequest request,
        Ended ended, std::chrono::milliseconds idle = std::chrono::seconds(1));
    X11SelectionCapture(X11SelectionCapture const&) = delete;
    X11SelectionCapture& operator=(X11SelectionCapture const&) = delete;

    // Asks the owner for its targets.
    void start();
    // True when the event belonged to this reading.
    bool handleEvent(xcb_generic_event_t const*);
    bool isFinished() const { return m_finished; }
    // Picks up a property's contents once they have come in; nothing here waits for them.
    // True when they had.
    bool serveReplies();
    bool awaitsReply() const { return m_taking.has_value(); }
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
    // What the property being taken is.
    enum class Taken { answer, piece };
    void beginTaking(Taken);
    void selectionNotified(xcb_selection_notify_event_t const&);
    void answered(std::optional<X11SelectionConnection::Property>);
    void incrementalStarted();
    void propertyChanged();
    void pieceTaken(std::optional<X11SelectionConnection::Property>);
    void enoughTargets();
    void targetsReceived(QByteArray data, bool truncated);
    // An answer as the owner gave it, whole.
    void received(xcb_atom_t type, QByteArray data);
    // One piece of an incremental answer; false when the reading of it ended.
    bool appendPiece(xcb_atom_t type, QByteArray piece);
    // An answer as it is kept, counted against the bound already.
    void keep(QByteArray data);
    bool wantsText() const { return !m_plan.empty() && m_plan.front().type == PasteboardType::string; }
    void tryNextTarget();
    void askNext();
    void progressed();
    void refuseTooLarge();
    void say(QByteArray const& what);
    void finish(PasteboardCapture::Outcome);
    // What the answer being read may still bring.
    qsizetype room() const;

    X11SelectionConnection& m_connection;
    X11SelectionConnection::ScratchWindow m_window;
    xcb_atom_t m_selection;
    xcb_atom_t m_property;
    xcb_atom_t m_targetsAtom;
    xcb_atom_t m_incrAtom;
    PasteboardRequest m_request;
    Ended m_ended;
    QTimer m_idle;
    QTimer m_deadline;
    PasteboardCapture m_capture;
    // The bytes of the entries kept so far.
    qsizetype m_kept = 0;

    std::deque<Wanted> m_plan;
    std::size_t m_candidate = 0;
    xcb_atom_t m_asked = XCB_NONE;
    // While an incremental answer comes in: what arrived, and for text the encoding of its
    // first piece, by which every piece is converted.
    std::optional<X11TransferBuffer> m_incrementalData;
    std::optional<QByteArray> m_incrementalEncoding;
    // The property being taken, and whether the owner wrote its next piece meanwhile.
    std::optional<X11SelectionConnection::PropertyTaking> m_taking;
    Taken m_taken = Taken::answer;
    bool m_pieceAnnounced = false;
    bool m_finished = false;
};
