/*
 * Serves one selection to other clients from data held by type. Events enter through
 * handleEvent(); a request passes through answerRequest() and answerFor() and leaves as a single
 * property or as an incremental transfer, which advances each time the requestor deletes the
 * property. When big text is wanted as Latin-1, the request is parked while a thread counts the
 * length, and a property event on our own window brings it back. takeOwnership() has to come
 * before declare() and setData(), since it clears what is held. The finished count crosses threads
 * under a mutex.
 */
#include "platform/x11/X11SelectionOwner.h"

#include "platform/Pasteboard.h"
#include "platform/x11/X11SelectionTargets.h"

#include <algorithm>

namespace {
// Caps a single property write; larger data goes out in pieces of at most this size.
constexpr std::size_t kLargestChunk = 256 * 1024;
}

// The counting atom is looked up here, so the counting thread never has to touch the connection's
// atom cache, which has no lock.
X11SelectionOwner::X11SelectionOwner(
    X11SelectionConnection& connection, xcb_atom_t selection, std::chrono::milliseconds transferTimeout)
    : m_connection(connection)
    , m_selection(selection)
    , m_transferTimeout(transferTimeout)
    , m_countedAtom(connection.atom("_ORLUNE_LATIN1_COUNTED"))
{
    m_staleTimer.setSingleShot(true);
    QObject::connect(&m_staleTimer, &QTimer::timeout, [this] { dropStaleTransfers(); });
}

std::size_t X11SelectionOwner::chunkSize() const
{
    // The 1024 bytes leave room for the request's own fields. A request limit of 262140 bytes
    // gives chunks of 261116; with a much larger limit kLargestChunk decides.
    return std::min(kLargestChunk, m_connection.maxRequestBytes() - 1024);
}

bool X11SelectionOwner::takeOwnership(X11SelectionConnection::OtherEvents const& other)
{
    // A real server time, not XCB_CURRENT_TIME, lets later requests and clears be ordered against
    // this take-over.
    m_time = m_connection.serverTime(other);
    m_declared.clear();
    m_entries.clear();
    heldChanged();
    xcb_set_selection_owner(m_connection.get(), m_connection.window(), m_selection, m_time);
    // Setting the owner has no reply, and the server ignores it silently when a newer owner
    // exists, so the result has to be asked for.
    m_owned = m_connection.selectionOwner(m_selection) == m_connection.window();
    return m_owned;
}

// Declared types show up in types(), but targetsAnswer() lists a type to other clients only once
// setData() has given it bytes.
void X11SelectionOwner::declare(QStringList const& types)
{
    m_declared = types;
    m_entries.clear();
    heldChanged();
}

void X11SelectionOwner::setData(QString const& type, QByteArray const& data)
{
    // A type has at most one entry; writing it again moves it to the end, which is also its place
    // in the TARGETS list.
    std::erase_if(m_entries, [&](auto const& e) { return e.first == type; });
    m_entries.emplace_back(type, data);
    heldChanged();
}

QStringList X11SelectionOwner::types() const
{
    // Declared types come first: with A and B declared and data for B and C, the result is A, B,
    // C.
    QStringList out = m_declared;
    for (auto const& [type, _] : m_entries)
        if (!out.contains(type))
            out << type;
    return out;
}

// Empty data still counts as present; nothing means that no bytes were set for the type.
std::optional<QByteArray> X11SelectionOwner::data(QString const& type) const
{
    for (auto const& [t, bytes] : m_entries)
        if (t == type)
            return bytes;
    return std::nullopt;
}

bool X11SelectionOwner::handleEvent(xcb_generic_event_t const* event)
{
    xcb_window_t const window = m_connection.window();
    switch (eventType(event)) {
    case XCB_SELECTION_REQUEST: {
        auto const* request = reinterpret_cast<xcb_selection_request_event_t const*>(event);
        if (request->owner != window || request->selection != m_selection)
            return false;
        answerRequest(*request);
        return true;
    }
    case XCB_SELECTION_CLEAR: {
        auto const* clear = reinterpret_cast<xcb_selection_clear_event_t const*>(event);
        if (clear->owner != window || clear->selection != m_selection)
            return false;
        // A clear from before our latest take-over is old news.
        if (m_time != XCB_CURRENT_TIME && clear->time != XCB_CURRENT_TIME && clear->time < m_time)
            return true;
        // Transfers under way go on after the loss, because each holds its own data.
        m_owned = false;
        m_declared.clear();
        m_entries.clear();
        heldChanged();
        return true;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto const* notify = reinterpret_cast<xcb_property_notify_event_t const*>(event);
        // Has to come before the deletion check, since the thread's append is reported as a new
        // value, not a deletion.
        if (notify->window == window && notify->atom == m_countedAtom) {
            latin1Counted();
            return true;
        }
        // A requestor deletes the property when it has read the last piece, and that is its call
        // for the next.
        if (notify->state != XCB_PROPERTY_DELETE)
            return false;
        auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [&](Transfer const& t) {
            return t.requestor == notify->window && t.property == notify->atom;
        });
        if (it == m_transfers.end())
            return false;
        sendNextChunk(*it);
        finishTransfers();
        return true;
    }
    default:
        return false;
    }
}

void X11SelectionOwner::answerRequest(xcb_selection_request_event_t const& request)
{
    // Clients older than ICCCM 2 name no property; the target then serves as one.
    xcb_atom_t const property = request.property != XCB_NONE ? request.property : request.target;
    // Requests dated before our take-over were meant for an earlier owner and are refused.
    // XCB_CURRENT_TIME on either side cannot be compared, so it passes.
    bool const current = m_owned
        && (request.time == XCB_CURRENT_TIME || m_time == XCB_CURRENT_TIME || request.time >= m_time);
    std::optional<Answer> answer = current ? answerFor(request.target) : std::nullopt;
    if (!answer) {
        // XCB_NONE as the property tells the requestor that it gets no data for this target.
        notifyRequestor(request, XCB_NONE);
        return;
    }
    // size() needs the counted length, so this check must stay ahead of it. latin1Counted() later
    // runs the parked request through here again.
    if (answer->latin1 && !answer->latin1Length) {
        m_waitingForLength.push_back(request);
        countLatin1(answer->data);
        return;
    }
    auto* c = m_connection.get();
    // A counted text may still fit in one piece: 400000 bytes of two-byte letters shrink to 200000
    // in Latin-1.
    if (std::size_t(answer->size()) <= chunkSize()) {
        QByteArray const bytes = answer->latin1 ? QString::fromUtf8(answer->data).toLatin1() : answer->data;
        // The server counts items, not bytes: 12 bytes in format 32 are 3 items.
        int const unit = answer->format / 8;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, answer->type, answer->format,
            std::uint32_t(bytes.size() / unit), bytes.constData());
        notifyRequestor(request, property);
        return;
    }
    // Deletions on the requestor's window must be selected before it hears of the transfer, or the
    // first one could be missed. Our own window already reports them.
    if (request.requestor != m_connection.window()) {
        uint32_t const mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
    }
    // Has to be worked out before the data is moved into the transfer. The INCR property carries
    // it in 32 bits, hence the cap.
    auto const size = std::uint32_t(std::min<qsizetype>(answer->size(), UINT32_MAX));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, m_connection.atom("INCR"), 32, 1, &size);
    Transfer transfer { request.requestor, property, answer->type, {}, 0, std::nullopt, false,
        X11SelectionConnection::Clock::now() };
    if (answer->latin1)
        transfer.latin1.emplace(std::move(answer->data));
    else
        transfer.data = std::move(answer->data);
    // No data goes out yet: the first piece follows when the requestor deletes the INCR property.
    m_transfers.push_back(std::move(transfer));
    notifyRequestor(request, property);
    watchStaleTransfers();
}

std::optional<X11SelectionOwner::Answer> X11SelectionOwner::answerFor(xcb_atom_t target)
{
    QByteArray const name = m_connection.atomName(target);
    if (name == "TARGETS")
        return Answer { XCB_ATOM_ATOM, 32, targetsAnswer() };
    if (name == "TIMESTAMP")
        return Answer { XCB_ATOM_INTEGER, 32, QByteArray(reinterpret_cast<char const*>(&m_time), 4) };
    if (name.isEmpty() || X11SelectionTargets::isMetaTarget(name))
        return std::nullopt;
    // An exact type wins over the aliases, so data written under an alias's own name goes out
    // unconverted.
    if (auto bytes = data(QString::fromUtf8(name)))
        return Answer { target, 8, *bytes };
    auto const& aliases = X11SelectionTargets::servedTextAliases();
    if (std::find(aliases.begin(), aliases.end(), name) == aliases.end())
        return std::nullopt;
    auto text = data(PasteboardType::string);
    if (!text)
        return std::nullopt;
    if (name == "STRING")
        return latin1Answer(*text);
    // A text/plain request gets its own target back as the type; the other aliases are labelled
    // UTF8_STRING.
    xcb_atom_t const type = name == "text/plain" ? target : m_connection.atom("UTF8_STRING");
    return Answer { type, 8, *text };
}

X11SelectionOwner::Answer X11SelectionOwner::latin1Answer(QByteArray const& text) const
{
    // The Latin-1 form is never longer than the text: a short text is converted at once.
    if (std::size_t(text.size()) <= chunkSize())
        return Answer { XCB_ATOM_STRING, 8, QString::fromUtf8(text).toLatin1() };
    // The length may still be unknown here, in which case answerRequest() parks the request.
    return Answer { XCB_ATOM_STRING, 8, text, true, m_latin1Length };
}

QByteArray X11SelectionOwner::targetsAnswer()
{
    std::vector<xcb_atom_t> atoms { m_connection.atom("TARGETS"), m_connection.atom("TIMESTAMP") };
    auto add = [&](QByteArray const& name) {
        xcb_atom_t const a = m_connection.atom(name);
        // Distinct names may be added twice, as a written type and as an alias, but each atom is
        // listed once.
        if (a != XCB_NONE && std::find(atoms.begin(), atoms.end(), a) == atoms.end())
            atoms.push_back(a);
    };
    for (auto const& [type, _] : m_entries)
        if (!X11SelectionTargets::isMetaTarget(type.toUtf8()))
            add(type.toUtf8());
    // Mirrors answerFor(), which serves the aliases from this type, so they are offered only while
    // it has data.
    if (data(PasteboardType::string))
        for (auto const& alias : X11SelectionTargets::servedTextAliases())
            add(alias);
    return QByteArray(reinterpret_cast<char const*>(atoms.data()), qsizetype(atoms.size() * sizeof(xcb_atom_t)));
}

// Plain data of 600000 bytes in chunks of 262144 goes out as 262144, 262144, 75712 and then 0
// bytes. The empty piece tells the requestor that the transfer is complete.
void X11SelectionOwner::sendNextChunk(Transfer& transfer)
{
    auto const most = qsizetype(chunkSize());
    // Declared outside the branch because piece only views these bytes and is read after it.
    QByteArray converted;
    QByteArrayView piece;
    if (transfer.latin1) {
        converted = transfer.latin1->next(most);
        piece = converted;
    } else {
        piece = QByteArrayView(transfer.data).sliced(transfer.offset, std::min(most, transfer.data.size() - transfer.offset));
        transfer.offset += piece.size();
    }
    xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
        transfer.type, 8, std::uint32_t(piece.size()), piece.data());
    transfer.finished = piece.isEmpty();
    // Each piece restarts the period after which dropStaleTransfers() gives up.
    transfer.lastActivity = X11SelectionConnection::Clock::now();
    xcb_flush(m_connection.get());
}

void X11SelectionOwner::notifyRequestor(xcb_selection_request_event_t const& request, xcb_atom_t property)
{
    // The server always reads 32 bytes of event.
    union {
        xcb_selection_notify_event_t notify;
        char bytes[32];
    } event {};
    auto& notify = event.notify;
    notify.response_type = XCB_SELECTION_NOTIFY;
    // The requestor matches the answer to its request by these copied fields, so they must go back
    // unchanged.
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    // With no event mask the server delivers the event to the client that created the window.
    xcb_send_event(m_connection.get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
        event.bytes);
    xcb_flush(m_connection.get());
}

void X11SelectionOwner::heldChanged()
{
    // The new serial marks any count of the earlier contents as outdated, even one that has
    // finished but not been picked up.
    ++m_heldSerial;
    m_latin1Length.reset();
    // Requests waiting on a count of what was held are answered afresh once it stops.
    m_counting.request_stop();
}

void X11SelectionOwner::countLatin1(QByteArray const& text)
{
    // A count of the same contents is already running, and its end answers every parked request,
    // so this one just joins them.
    if (m_countUnderWay && m_countingSerial == m_heldSerial)
        return;
    m_countUnderWay = true;
    m_countingSerial = m_heldSerial;
    // Once per held text, whatever the number of requests; the text is shared, not copied.
    m_counting = std::jthread([this, serial = m_heldSerial, text](std::stop_token stop) {
        auto const length = X11Latin1Chunks::length(text, stop);
        {
            // Stored before the property change is sent, so the result is there when its event
            // arrives.
            std::lock_guard lock(m_countedMutex);
            m_counted = Counted { serial, length };
        }
        // An empty append changes nothing yet tells our window's listener; xcb takes requests
        // from any thread.
        auto* c = m_connection.get();
        xcb_change_property(
            c, XCB_PROP_MODE_APPEND, m_connection.window(), m_countedAtom, XCB_ATOM_INTEGER, 32, 0, nullptr);
        // The event loop may be idle, so the thread has to push its own request out.
        xcb_flush(c);
    });
}

// Each parked request goes through answerRequest() again. The list is emptied first, because a
// request may be parked anew during that loop.
void X11SelectionOwner::latin1Counted()
{
    std::optional<Counted> counted;
    {
        std::lock_guard lock(m_countedMutex);
        counted = std::exchange(m_counted, std::nullopt);
    }
    // If setData() raises the serial from 7 to 8 during a count, the result for 7 ends that count
    // here but is not kept as the length below, so a parked request can start a count for 8.
    if (counted && counted->serial == m_countingSerial)
        m_countUnderWay = false;
    if (counted && counted->serial == m_heldSerial && counted->length)
        m_latin1Length = counted->length;
    // Whatever ended, the waiting requests are answered afresh: a text changed meanwhile is
    // counted anew, a selection lost meanwhile is refused.
    for (auto const& request : std::exchange(m_waitingForLength, {}))
        answerRequest(request);
}

void X11SelectionOwner::dropStaleTransfers()
{
    auto const limit = X11SelectionConnection::Clock::now() - m_transferTimeout;
    // Only marked here, so that finishTransfers() removes them and also resets the event masks.
    // With a 10 s limit, one idle for 12 s goes and one idle for 4 s stays, with the timer set for
    // another 6 s.
    for (auto& t : m_transfers)
        if (t.lastActivity < limit)
            t.finished = true;
    finishTransfers();
    watchStaleTransfers();
}

void X11SelectionOwner::watchStaleTransfers()
{
    if (m_transfers.empty()) {
        m_staleTimer.stop();
        return;
    }
    // Activity only moves the due time later, so a running timer at worst fires early, finds
    // nothing stale and is set again.
    if (m_staleTimer.isActive())
        return;
    auto const oldest = std::min_element(m_transfers.begin(), m_transfers.end(),
        [](Transfer const& a, Transfer const& b) { return a.lastActivity < b.lastActivity; })->lastActivity;
    auto const left = oldest + m_transferTimeout - X11SelectionConnection::Clock::now();
    // Rounded up, 2.3 ms to 3 ms, so the timer does not fire just before the transfer is due. An
    // overdue one gives 0.
    m_staleTimer.start(std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(0)));
}

void X11SelectionOwner::finishTransfers()
{
    std::vector<xcb_window_t> done;
    std::erase_if(m_transfers, [&](Transfer const& t) {
        if (t.finished)
            done.push_back(t.requestor);
        return t.finished;
    });
    for (xcb_window_t requestor : done) {
        // Another transfer to the same window still depends on its deletion events.
        bool const busy = std::any_of(m_transfers.begin(), m_transfers.end(),
            [&](Transfer const& t) { return t.requestor == requestor; });
        // Our own window keeps its mask, since serverTime() and the counting thread's signal rely
        // on it.
        if (busy || requestor == m_connection.window())
            continue;
        uint32_t const none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(m_connection.get(), requestor, XCB_CW_EVENT_MASK, &none);
    }
    xcb_flush(m_connection.get());
}
