/*
 * Reads one selection owner's offer as a chain of requests, each sent only when the one before is
 * settled. start() asks for the target list, targetsReceived() turns it into m_plan, and askNext()
 * requests the front type until the plan is empty. handleEvent() and serveReplies() must both be
 * called as the connection delivers, since the first only starts taking a property and the second
 * picks up its contents. Those go to answered() or pieceTaken(), and then to keep(), to the next
 * target or to an end. Every end passes through finish(), which reports once.
 */
#include "platform/x11/X11SelectionCapture.h"

#include "platform/x11/X11SelectionTargets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr std::uint32_t kTargetsBytes = std::uint32_t(X11SelectionTargets::maxTargets * sizeof(xcb_atom_t));

}

X11SelectionCapture::X11SelectionCapture(X11SelectionConnection& connection, xcb_atom_t selection,
    std::int64_t changeCount, PasteboardRequest request, Ended ended, std::chrono::milliseconds idle)
    : m_connection(connection)
    , m_window(connection)
    , m_selection(selection)
    , m_property(connection.atom("_ORLUNE_CAPTURE"))
    , m_targetsAtom(connection.atom("TARGETS"))
    , m_incrAtom(connection.atom("INCR"))
    , m_request(std::move(request))
    , m_ended(std::move(ended))
{
    m_capture.changeCount = changeCount;
    m_idle.setSingleShot(true);
    m_idle.setInterval(idle);
    // Fires only after a full interval without progressed(), which restarts the timer at each
    // request, notification and piece taken.
    QObject::connect(&m_idle, &QTimer::timeout, [this] {
        say("stopped answering for \"" + m_connection.atomName(m_asked) + "\"; skipping this copy.");
        finish(PasteboardCapture::Outcome::stalled);
    });
    m_deadline.setSingleShot(true);
    // Unlike the idle timer, this one is not restarted by progress. start() arms it only when the
    // request has a deadline, so the dereference below always finds a value.
    QObject::connect(&m_deadline, &QTimer::timeout, [this] {
        auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(*m_request.deadline).count();
        say("gave no whole copy within " + QByteArray::number(qlonglong(seconds)) + " s; skipping it.");
        finish(PasteboardCapture::Outcome::stalled);
    });
}

void X11SelectionCapture::start()
{
    if (m_request.deadline)
        m_deadline.start(*m_request.deadline);
    request(m_targetsAtom);
}

// Clears what the previous target left behind and deletes the property, so that an old value
// cannot be read as the new answer. m_window may have been renewed just before, so its id is read
// afresh here.
void X11SelectionCapture::request(xcb_atom_t target)
{
    auto* c = m_connection.get();
    m_asked = target;
    m_incrementalData.reset();
    m_incrementalEncoding.reset();
    m_taking.reset();
    m_pieceAnnounced = false;
    xcb_delete_property(c, m_window.id(), m_property);
    xcb_convert_selection(c, m_window.id(), m_selection, target, m_property, XCB_CURRENT_TIME);
    xcb_flush(c);
    progressed();
}

void X11SelectionCapture::progressed() { m_idle.start(); }

bool X11SelectionCapture::handleEvent(xcb_generic_event_t const* event)
{
    if (m_finished)
        return false;
    switch (eventType(event)) {
    case XCB_SELECTION_NOTIFY: {
        auto const* n = reinterpret_cast<xcb_selection_notify_event_t const*>(event);
        // Only the answer to the target asked last counts, and only once: while its property is
        // being taken or its pieces come in, a further notification is turned away. XCB_NONE as
        // the property is the owner's refusal and is let through.
        if (n->requestor != m_window.id() || n->selection != m_selection || n->target != m_asked
            || (n->property != m_property && n->property != XCB_NONE) || m_incrementalData || m_taking)
            return false;
        selectionNotified(*n);
        return true;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto const* p = reinterpret_cast<xcb_property_notify_event_t const*>(event);
        if (p->window != m_window.id() || p->atom != m_property)
            return false;
        // The answer being taken came before this event: it is in, and may start the pieces.
        serveReplies();
        // The owner writes its answer before it sends the selection notification, so that first
        // new value finds no m_incrementalData and starts nothing. Deletions, our own included,
        // are claimed but not acted on.
        if (!m_finished && m_incrementalData && p->state == XCB_PROPERTY_NEW_VALUE)
            propertyChanged();
        return true;
    }
    default:
        return false;
    }
}

void X11SelectionCapture::beginTaking(Taken taken)
{
    // Read no further than what may be kept, and a little more to tell that there was more. A
    // byte read never becomes less than a byte kept, text included.
    auto const most = std::min<qsizetype>(room() + 4, std::numeric_limits<std::uint32_t>::max());
    m_taking.emplace(m_connection, m_window.id(), m_property, std::uint32_t(most));
    m_taken = taken;
}

bool X11SelectionCapture::serveReplies()
{
    if (m_finished || !m_taking || !m_taking->poll())
        return false;
    progressed();
    auto property = m_taking->take();
    // Emptied before the contents are passed on, so the check for an announced piece below does
    // not mistake this one for a taking still under way.
    m_taking.reset();
    // Atoms come in 32-bit units. Any other format is read as an empty list, or as the end of the
    // list when it comes in pieces.
    if (property && m_asked == m_targetsAtom && property->type != m_incrAtom && property->format != 32)
        property->data.clear();
    if (m_taken == Taken::answer)
        answered(std::move(property));
    else
        pieceTaken(std::move(property));
    // The owner wrote its next piece while this one was still coming in.
    if (!m_finished && !m_taking && m_incrementalData && std::exchange(m_pieceAnnounced, false))
        beginTaking(Taken::piece);
    return true;
}

qsizetype X11SelectionCapture::room() const
{
    // With 300 bytes in a buffer bound to 1000, the next piece may bring 700. For text these are
    // UTF-8 bytes, since pieces are converted before they are appended.
    if (m_incrementalData)
        return std::max<qsizetype>(0, m_incrementalData->bound() - m_incrementalData->size());
    // A list of targets no further than the atoms that are looked at.
    return m_asked == m_targetsAtom ? qsizetype(kTargetsBytes) : std::max<qsizetype>(0, maxBytes - m_kept);
}

void X11SelectionCapture::selectionNotified(xcb_selection_notify_event_t const& notify)
{
    progressed();
    if (notify.property == XCB_NONE)
        return answered(std::nullopt);
    beginTaking(Taken::answer);
}

void X11SelectionCapture::answered(std::optional<X11SelectionConnection::Property> property)
{
    if (property && property->type == m_incrAtom)
        return incrementalStarted();
    if (m_asked == m_targetsAtom) {
        // A refused target list still ends as complete, but before targetsReceived() has set up
        // the entries. A list with nothing wanted in it ends with an empty set of entries instead.
        if (!property)
            return finish(PasteboardCapture::Outcome::complete);
        return targetsReceived(std::move(property->data), property->truncated);
    }
    if (!property)
        return tryNextTarget();
    if (property->truncated)
        return refuseTooLarge();
    received(property->type, std::move(property->data));
}

void X11SelectionCapture::incrementalStarted()
{
    // Taking the announcement deleted it, which asks the owner for the first piece. The size
    // it announced is not reserved, nor taken for more than a lower bound: only what arrives
    // is kept, up to the room left.
    m_incrementalData.emplace(room());
    m_incrementalEncoding.reset();
}

void X11SelectionCapture::propertyChanged()
{
    progressed();
    if (m_taking) {
        // One flag is enough, because an owner writes its next piece only after the last was
        // deleted. serveReplies() clears it and takes that piece.
        m_pieceAnnounced = true;
        return;
    }
    beginTaking(Taken::piece);
}

void X11SelectionCapture::pieceTaken(std::optional<X11SelectionConnection::Property> piece)
{
    // Nothing could be taken; the reading stays open, and the idle timer ends it if no more comes.
    if (!piece)
        return;
    if (m_asked == m_targetsAtom) {
        // A piece of zero length is the owner's sign that the transfer is over.
        if (piece->data.isEmpty())
            return targetsReceived(std::exchange(m_incrementalData, std::nullopt)->take(), false);
        if (!piece->truncated && m_incrementalData->append(piece->data))
            return;
        // An overfull list is no failure, unlike overfull data: the atoms that fit are used and
        // the rest are dropped.
        m_incrementalData->appendWhatFits(piece->data);
        return enoughTargets();
    }
    if (piece->data.isEmpty())
        return keep(std::exchange(m_incrementalData, std::nullopt)->take());
    if (piece->truncated)
        return refuseTooLarge();
    appendPiece(piece->type, std::move(piece->data));
}

bool X11SelectionCapture::appendPiece(xcb_atom_t type, QByteArray piece)
{
    if (wantsText()) {
        if (!m_incrementalEncoding)
            m_incrementalEncoding = m_connection.atomName(type);
        // Counted before it is made: converting must not take the bytes past the bound either.
        if (X11SelectionTargets::sizeAsUtf8(*m_incrementalEncoding, piece) > room()) {
            refuseTooLarge();
            return false;
        }
        auto text = X11SelectionTargets::textAsUtf8(*m_incrementalEncoding, piece);
        if (!text) {
            // The owner is left in its transfer: the next target is asked through a new window.
            m_window.renew();
            tryNextTarget();
            return false;
        }
        piece = std::move(*text);
    }
    if (!m_incrementalData->append(piece)) {
        refuseTooLarge();
        return false;
    }
    return true;
}

void X11SelectionCapture::enoughTargets()
{
    // The atoms that are looked at are in. The rest of the list is not waited for: the owner
    // is left in its transfer, and the data is asked for through a new window it cannot reach.
    auto data = m_incrementalData->take();
    // The transfer's state is cleared and the window renewed before the list is used, because
    // targetsReceived() may send the next request at once.
    m_incrementalData.reset();
    m_taking.reset();
    m_window.renew();
    targetsReceived(std::move(data), true);
}

void X11SelectionCapture::refuseTooLarge()
{
    say("gives more than " + QByteArray::number(maxBytes >> 20) + " MiB for one copy; skipping it.");
    finish(PasteboardCapture::Outcome::tooLarge);
}

void X11SelectionCapture::say(QByteArray const& what)
{
    QByteArray const selectionName = m_connection.atomName(m_selection);
    std::printf("Orlune: the owner of %s %s\n", selectionName.constData(), what.constData());
    std::fflush(stdout);
}

void X11SelectionCapture::targetsReceived(QByteArray data, bool truncated)
{
    if (truncated || data.size() > qsizetype(kTargetsBytes)) {
        say("offers more than " + QByteArray::number(qulonglong(X11SelectionTargets::maxTargets))
            + " types; the rest are ignored.");
        data.truncate(kTargetsBytes);
    }
    // Whole atoms only: 10 bytes give 2 atoms, and the last 2 bytes are ignored.
    std::vector<xcb_atom_t> atoms(std::size_t(data.size()) / sizeof(xcb_atom_t));
    std::memcpy(atoms.data(), data.constData(), atoms.size() * sizeof(xcb_atom_t));
    auto const names = m_connection.atomNames(atoms);
    QHash<QByteArray, xcb_atom_t> atomOf;
    // Names and atoms run in parallel, so an index serves both. Atoms without a name cannot be
    // matched to a type and are left out.
    for (std::size_t i = 0; i < atoms.size(); ++i)
        if (!names[i].isEmpty())
            atomOf.insert(names[i], atoms[i]);
    auto const folded = X11SelectionTargets::fold(names);
    m_capture.entries.emplace();
    for (auto const& type : folded.types) {
        if (m_request.types && !m_request.types->contains(type))
            continue;
        Wanted wanted { type, {} };
        if (type == PasteboardType::string) {
            // The sources stay in the order fold() gives, which is the order they are tried in. A
            // name not found yields 0, which is XCB_NONE and is skipped by askNext().
            for (auto const& source : folded.textSources)
                wanted.targets.push_back(atomOf.value(source));
        } else {
            wanted.targets.push_back(atomOf.value(type.toUtf8()));
        }
        // The secret marker first: a secret copy's contents are never read.
        if (type == PasteboardType::passwordManagerHint && !m_request.readSecret)
            m_plan.push_front(std::move(wanted));
        else
            m_plan.push_back(std::move(wanted));
    }
    m_candidate = 0;
    askNext();
}

void X11SelectionCapture::received(xcb_atom_t type, QByteArray data)
{
    if (wantsText()) {
        auto const encoding = m_connection.atomName(type);
        // Measured before converting, as for pieces, so that oversized text is never built. No
        // buffer is open here, so room() is maxBytes less what is kept.
        if (X11SelectionTargets::sizeAsUtf8(encoding, data) > room())
            return refuseTooLarge();
        auto text = X11SelectionTargets::textAsUtf8(encoding, data);
        if (!text)
            return tryNextTarget();
        data = std::move(*text);
    } else if (data.size() > room()) {
        return refuseTooLarge();
    }
    keep(std::move(data));
}

void X11SelectionCapture::keep(QByteArray data)
{
    auto const& wanted = m_plan.front();
    // Surrounding white space is ignored, so "secret" with a line break after it also ends the
    // reading. Any other value is kept as an ordinary entry.
    if (wanted.type == PasteboardType::passwordManagerHint && !m_request.readSecret && data.trimmed() == "secret")
        return finish(PasteboardCapture::Outcome::secret);
    // Counted before the move below, which takes the bytes out of data. Only kept answers count; a
    // target that failed uses up nothing.
    m_kept += data.size();
    m_capture.entries->emplace_back(wanted.type, std::move(data));
    m_plan.pop_front();
    m_candidate = 0;
    askNext();
}

void X11SelectionCapture::tryNextTarget()
{
    ++m_candidate;
    askNext();
}

// Sends at most one request, then returns to wait for events. With targets {XCB_NONE, 310, 311} it
// asks for 310, then for 311 if that fails; after that the type is dropped without an entry and
// the next one starts at candidate 0.
void X11SelectionCapture::askNext()
{
    for (;;) {
        if (m_plan.empty())
            return finish(PasteboardCapture::Outcome::complete);
        auto const& targets = m_plan.front().targets;
        while (m_candidate < targets.size() && targets[m_candidate] == XCB_NONE)
            ++m_candidate;
        if (m_candidate < targets.size())
            return request(targets[m_candidate]);
        m_plan.pop_front();
        m_candidate = 0;
    }
}

void X11SelectionCapture::finish(PasteboardCapture::Outcome outcome)
{
    if (m_finished)
        return;
    m_finished = true;
    m_idle.stop();
    m_deadline.stop();
    m_taking.reset();
    // An owner still sending now writes to no window of ours.
    m_window.destroy();
    m_incrementalData.reset();
    m_plan.clear();
    m_capture.outcome = outcome;
    // A reading cut short hands over no entries, so the receiver never takes part of a copy for
    // the whole.
    if (outcome != PasteboardCapture::Outcome::complete)
        m_capture.entries.reset();
    // The last thing done here: the receiver may end this reading.
    auto ended = std::move(m_ended);
    ended(std::move(m_capture));
}
