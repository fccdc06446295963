#include "platform/x11/X11SelectionCapture.h"

#include "platform/x11/X11SelectionTargets.h"

#include <cstdio>
#include <cstring>

X11SelectionCapture::X11SelectionCapture(X11SelectionConnection& connection, xcb_atom_t selection,
    xcb_atom_t property, std::int64_t changeCount, Ended ended, std::chrono::milliseconds idle)
    : m_connection(connection)
    , m_selection(selection)
    , m_property(property)
    , m_targetsAtom(connection.atom("TARGETS"))
    , m_incrAtom(connection.atom("INCR"))
    , m_ended(std::move(ended))
{
    m_capture.changeCount = changeCount;
    m_idle.setSingleShot(true);
    m_idle.setInterval(idle);
    QObject::connect(&m_idle, &QTimer::timeout, [this] {
        QByteArray const target = m_connection.atomName(m_asked);
        QByteArray const selectionName = m_connection.atomName(m_selection);
        std::printf("Orlune: the owner of %s stopped answering for \"%s\"; skipping this copy.\n",
            selectionName.constData(), target.constData());
        std::fflush(stdout);
        finish(PasteboardCapture::Outcome::stalled);
    });
}

void X11SelectionCapture::start() { request(m_targetsAtom); }

void X11SelectionCapture::request(xcb_atom_t target)
{
    auto* c = m_connection.get();
    m_asked = target;
    m_incremental = false;
    m_incrementalData.clear();
    xcb_delete_property(c, m_connection.window(), m_property);
    xcb_convert_selection(c, m_connection.window(), m_selection, target, m_property, XCB_CURRENT_TIME);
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
        if (n->requestor != m_connection.window() || n->selection != m_selection || n->target != m_asked
            || (n->property != m_property && n->property != XCB_NONE) || m_incremental)
            return false;
        selectionNotified(*n);
        return true;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto const* p = reinterpret_cast<xcb_property_notify_event_t const*>(event);
        if (p->window != m_connection.window() || p->atom != m_property)
            return false;
        if (m_incremental && p->state == XCB_PROPERTY_NEW_VALUE)
            propertyChanged();
        return true;
    }
    default:
        return false;
    }
}

std::optional<std::pair<xcb_atom_t, QByteArray>> X11SelectionCapture::takeProperty()
{
    auto property = m_connection.takeProperty(m_property);
    if (!property)
        return std::nullopt;
    if (m_asked == m_targetsAtom && property->format != 32)
        property->data.clear();
    return std::pair { property->type, std::move(property->data) };
}

void X11SelectionCapture::selectionNotified(xcb_selection_notify_event_t const& notify)
{
    progressed();
    std::optional<std::pair<xcb_atom_t, QByteArray>> property;
    if (notify.property != XCB_NONE)
        property = takeProperty();
    if (m_asked == m_targetsAtom) {
        if (!property)
            return finish(PasteboardCapture::Outcome::complete);
        return targetsReceived(property->second);
    }
    if (!property)
        return tryNextTarget();
    if (property->first == m_incrAtom) {
        // Taking the announcement deleted it, which asks the owner for the first piece.
        m_incremental = true;
        return;
    }
    received(property->first, std::move(property->second));
}

void X11SelectionCapture::propertyChanged()
{
    progressed();
    auto piece = takeProperty();
    if (!piece)
        return;
    if (!piece->second.isEmpty()) {
        m_incrementalData.append(piece->second);
        return;
    }
    m_incremental = false;
    received(piece->first, std::exchange(m_incrementalData, {}));
}

void X11SelectionCapture::targetsReceived(QByteArray const& data)
{
    std::vector<xcb_atom_t> atoms(std::size_t(data.size()) / sizeof(xcb_atom_t));
    std::memcpy(atoms.data(), data.constData(), atoms.size() * sizeof(xcb_atom_t));
    auto const names = m_connection.atomNames(atoms);
    QHash<QByteArray, xcb_atom_t> atomOf;
    for (std::size_t i = 0; i < atoms.size(); ++i)
        if (!names[i].isEmpty())
            atomOf.insert(names[i], atoms[i]);
    auto const folded = X11SelectionTargets::fold(names);
    m_capture.entries.emplace();
    for (auto const& type : folded.types) {
        Wanted wanted { type, {} };
        if (type == PasteboardType::string) {
            for (auto const& source : folded.textSources)
                wanted.targets.push_back(atomOf.value(source));
        } else {
            wanted.targets.push_back(atomOf.value(type.toUtf8()));
        }
        // The secret marker first: a secret copy's contents are never read.
        if (type == PasteboardType::passwordManagerHint)
            m_plan.push_front(std::move(wanted));
        else
            m_plan.push_back(std::move(wanted));
    }
    m_candidate = 0;
    askNext();
}

void X11SelectionCapture::received(xcb_atom_t type, QByteArray data)
{
    auto const& wanted = m_plan.front();
    if (wanted.type == PasteboardType::string) {
        auto text = X11SelectionTargets::textAsUtf8(m_connection.atomName(type), data);
        if (!text)
            return tryNextTarget();
        data = std::move(*text);
    }
    if (wanted.type == PasteboardType::passwordManagerHint && data.trimmed() == "secret")
        return finish(PasteboardCapture::Outcome::secret);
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
    m_capture.outcome = outcome;
    if (outcome != PasteboardCapture::Outcome::complete)
        m_capture.entries.reset();
    // The last thing done here: the receiver may end this reading.
    auto ended = std::move(m_ended);
    ended(std::move(m_capture));
}
