#pragma once

#include "platform/Pasteboard.h"
#include "platform/x11/X11SelectionCapture.h"
#include "platform/x11/X11SelectionConnection.h"
#include "platform/x11/X11SelectionOwner.h"
#include "platform/x11/X11SelectionReader.h"
#include "platform/x11/X11SelectionTargets.h"
#include "platform/x11/X11SelectionWatcher.h"

#include <QSocketNotifier>

#include <deque>
#include <map>
#include <memory>

// A pasteboard backed by an X selection: CLIPBOARD is the general pasteboard, XdndSelection
// the drag pasteboard, PRIMARY the selection of the application in front. Readings (readAll(),
// read()) never wait on another owner, and several may be open at once; what we own ourselves
// is read at once. The single reads (types(), dataForType()) of another owner wait for a
// bounded time and keep at most one copy's bound, serving the other events of the connection
// for one slice only: no road of the running program takes them. Writes make us the owner and
// are served from the Qt event loop.
class X11Pasteboard final : public Pasteboard {
public:
    static QByteArray const generalSelection;
    static QByteArray const dragSelection;
    // The type an owner adds to mark a copy as secret (its value is then "secret").
    static QString const passwordManagerHintType;

    // Nothing when the display cannot be reached; an empty name means $DISPLAY.
    static std::unique_ptr<X11Pasteboard> create(QByteArray const& selection, QByteArray const& display = {});
    static bool displayReachable(QByteArray const& display = {});

    std::optional<QStringList> types() override;
    std::optional<QByteArray> dataForType(QString const& type) override;
    std::int64_t changeCount() const override;
    std::int64_t clearContents() override;
    std::int64_t declareTypes(QStringList const& types) override;
    bool setData(QByteArray const& data, QString const& type) override;
    bool setString(QString const& string, QString const& type) override;
    std::int64_t ownChangeCount() const override { return m_ownChangeCount; }
    std::unique_ptr<PasteboardReading> read(std::int64_t changeCount, PasteboardRequest request, CaptureDone done) override;
    bool notifyChanges(std::function<void()> handler) override
    {
        m_watcher->onTakeOver = std::move(handler);
        return true;
    }

    // True when the current owner marks its copy as secret.
    bool currentContentIsSecret();

private:
    X11Pasteboard(std::unique_ptr<X11SelectionConnection>, xcb_atom_t selection);

    enum class Source { none, ours, theirs };
    Source currentSource();
    std::optional<X11SelectionTargets::Folded> theirTargets();
    std::optional<QByteArray> readTheirs(QString const& type);
    std::optional<QByteArray> readTheirText(X11SelectionTargets::Folded const&);
    std::optional<X11SelectionReader::Reply> convert(QByteArray const& target, qsizetype maxBytes);
    void skipThisCopy(std::int64_t count, QByteArray const& why);
    std::int64_t takeOwnership();
    void dispatch(xcb_generic_event_t*);
    void beginSlice();
    bool dispatchWithinSlice(xcb_generic_event_t*);
    void processEvents();
    void serveEvents();
    void readingEnded(std::uint64_t serial, PasteboardCapture);
    void handOverEndedReadings();
    void abandonReading(std::uint64_t serial);
    class Reading;

    std::unique_ptr<X11SelectionConnection> m_connection;
    xcb_atom_t m_selection;
    QByteArray m_selectionName;
    X11SelectionOwner m_owner;
    X11SelectionReader m_reader;
    std::unique_ptr<X11SelectionWatcher> m_watcher;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // The owner that stopped answering or gave too much, by change count: the rest of its
    // copy is skipped.
    std::optional<std::int64_t> m_stalledAt;
    // Until when a single read or write may serve the events that are not its own: an owner
    // that answers at once must not have its whole transfer served inside one call.
    X11SelectionConnection::Clock::time_point m_sliceEnd;
    bool m_serveScheduled = false;
    std::optional<std::pair<std::int64_t, X11SelectionTargets::Folded>> m_targetsCache;
    std::int64_t m_ownChangeCount = 0;
    // The readings under way, by serial.
    struct OpenReading {
        std::unique_ptr<X11SelectionCapture> capture;
        CaptureDone done;
    };
    std::map<std::uint64_t, OpenReading> m_readings;
    std::uint64_t m_lastSerial = 0;
    // The readings that ended and are not yet handed over, in the order they ended.
    std::deque<std::pair<std::uint64_t, PasteboardCapture>> m_ended;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
