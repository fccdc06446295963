#include "platform/x11/X11Pasteboard.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// The most events of other work a single read or write serves, as the loop does at each turn.
constexpr auto kSlice = std::chrono::milliseconds(10);
}

QByteArray const X11Pasteboard::generalSelection = "CLIPBOARD";
QByteArray const X11Pasteboard::dragSelection = "XdndSelection";
QString const X11Pasteboard::passwordManagerHintType = PasteboardType::passwordManagerHint;

class X11Pasteboard::Reading final : public PasteboardReading {
public:
    Reading(X11Pasteboard& pasteboard, std::uint64_t serial)
        : m_pasteboard(pasteboard)
        , m_alive(pasteboard.m_alive)
        , m_serial(serial)
    {
    }
    ~Reading() override
    {
        if (auto alive = m_alive.lock())
            m_pasteboard.abandonReading(m_serial);
    }

private:
    X11Pasteboard& m_pasteboard;
    std::weak_ptr<bool> m_alive;
    std::uint64_t m_serial;
};

std::unique_ptr<X11Pasteboard> X11Pasteboard::create(QByteArray const& selection, QByteArray const& display)
{
    auto connection = X11SelectionConnection::open(display);
    if (!connection)
        return nullptr;
    xcb_atom_t const atom = connection->atom(selection);
    xcb_window_t const window = connection->window();
    std::unique_ptr<X11Pasteboard> pasteboard(new X11Pasteboard(std::move(connection), atom));
    pasteboard->m_selectionName = selection;
    pasteboard->m_watcher = X11SelectionWatcher::create(display, selection, window);
    if (!pasteboard->m_watcher)
        return nullptr;
    return pasteboard;
}

bool X11Pasteboard::displayReachable(QByteArray const& display)
{
    return X11SelectionConnection::open(display) != nullptr;
}

X11Pasteboard::X11Pasteboard(std::unique_ptr<X11SelectionConnection> connection, xcb_atom_t selection)
    : m_connection(std::move(connection))
    , m_selection(selection)
    , m_owner(*m_connection, selection)
    , m_reader(*m_connection, selection, [this](xcb_generic_event_t* e) { return dispatchWithinSlice(e); })
    , m_notifier(std::make_unique<QSocketNotifier>(m_connection->fd(), QSocketNotifier::Read))
{
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { serveEvents(); });
}

std::optional<QStringList> X11Pasteboard::types()
{
    beginSlice();
    std::optional<QStringList> result;
    switch (currentSource()) {
    case Source::none:
        result = QStringList {};
        break;
    case Source::ours:
        result = m_owner.types();
        break;
    case Source::theirs:
        if (auto folded = theirTargets())
            result = folded->types;
        break;
    }
    processEvents();
    return result;
}

std::optional<QByteArray> X11Pasteboard::dataForType(QString const& type)
{
    beginSlice();
    std::optional<QByteArray> result;
    switch (currentSource()) {
    case Source::none:
        break;
    case Source::ours:
        result = m_owner.data(type);
        break;
    case Source::theirs:
        result = readTheirs(type);
        break;
    }
    processEvents();
    return result;
}

std::int64_t X11Pasteboard::changeCount() const
{
    return m_watcher->changeCount();
}

std::unique_ptr<PasteboardReading> X11Pasteboard::read(std::int64_t changeCount, PasteboardRequest request, CaptureDone done)
{
    beginSlice();
    if (currentSource() != Source::theirs) {
        processEvents();
        done(readNow(changeCount, request));
        return nullptr;
    }
    std::uint64_t const serial = ++m_lastSerial;
    auto& reading = m_readings[serial];
    reading.done = std::move(done);
    reading.capture = std::make_unique<X11SelectionCapture>(*m_connection, m_selection, changeCount, std::move(request),
        [this, serial](PasteboardCapture capture) { readingEnded(serial, std::move(capture)); });
    reading.capture->start();
    processEvents();
    return std::make_unique<Reading>(*this, serial);
}

void X11Pasteboard::readingEnded(std::uint64_t serial, PasteboardCapture capture)
{
    // Every answer came before this round trip: an unchanged count proves one owner gave them all.
    if (capture.outcome == PasteboardCapture::Outcome::complete && changeCount() != capture.changeCount) {
        capture.outcome = PasteboardCapture::Outcome::ownerChanged;
        capture.entries.reset();
    }
    // Handed over outside the event handling that ended the reading, yet before anything else
    // runs: a copy made after the reading ended must not take its place before it is delivered.
    m_ended.emplace_back(serial, std::move(capture));
    QTimer::singleShot(0, m_notifier.get(), [this] { handOverEndedReadings(); });
}

void X11Pasteboard::handOverEndedReadings()
{
    // A receiver may start or abandon readings: each is looked up as it is handed over.
    while (!m_ended.empty()) {
        auto [serial, capture] = std::move(m_ended.front());
        m_ended.pop_front();
        auto found = m_readings.find(serial);
        if (found == m_readings.end())
            continue;
        auto done = std::move(found->second.done);
        m_readings.erase(found);
        if (done)
            done(std::move(capture));
    }
}

void X11Pasteboard::abandonReading(std::uint64_t serial)
{
    m_readings.erase(serial);
}

std::int64_t X11Pasteboard::clearContents()
{
    beginSlice();
    auto const count = takeOwnership();
    processEvents();
    return count;
}

std::int64_t X11Pasteboard::declareTypes(QStringList const& types)
{
    beginSlice();
    auto const count = currentSource() == Source::ours ? (m_ownChangeCount = m_watcher->bump()) : takeOwnership();
    m_owner.declare(types);
    processEvents();
    return count;
}

bool X11Pasteboard::setData(QByteArray const& data, QString const& type)
{
    beginSlice();
    if (currentSource() != Source::ours || !m_owner.owns())
        takeOwnership();
    bool const owned = m_owner.owns();
    if (owned)
        m_owner.setData(type, data);
    processEvents();
    return owned;
}

bool X11Pasteboard::setString(QString const& string, QString const& type)
{
    return setData(string.toUtf8(), type);
}

bool X11Pasteboard::currentContentIsSecret()
{
    auto const offered = types();
    if (!offered || !offered->contains(passwordManagerHintType))
        return false;
    return dataForType(passwordManagerHintType).value_or(QByteArray()).trimmed() == "secret";
}

X11Pasteboard::Source X11Pasteboard::currentSource()
{
    xcb_window_t const owner = m_connection->selectionOwner(m_selection);
    if (owner == XCB_NONE)
        return Source::none;
    return owner == m_connection->window() ? Source::ours : Source::theirs;
}

std::optional<X11SelectionTargets::Folded> X11Pasteboard::theirTargets()
{
    std::int64_t const count = changeCount();
    if (m_stalledAt == count)
        return std::nullopt;
    if (m_targetsCache && m_targetsCache->first == count)
        return m_targetsCache->second;
    // Only the atoms that are looked at are read.
    auto reply = convert("TARGETS", qsizetype(X11SelectionTargets::maxTargets * sizeof(xcb_atom_t)));
    if (!reply || reply->format != 32)
        return std::nullopt;
    if (reply->truncated) {
        std::printf("Orlune: the owner of %s offers more than %zu types; the rest are ignored.\n",
            m_selectionName.constData(), X11SelectionTargets::maxTargets);
        std::fflush(stdout);
    }
    std::vector<xcb_atom_t> atoms(std::size_t(reply->data.size()) / sizeof(xcb_atom_t));
    std::memcpy(atoms.data(), reply->data.constData(), atoms.size() * sizeof(xcb_atom_t));
    auto folded = X11SelectionTargets::fold(m_connection->atomNames(atoms));
    m_targetsCache.emplace(count, folded);
    return folded;
}

std::optional<QByteArray> X11Pasteboard::readTheirs(QString const& type)
{
    QByteArray const target = type.toUtf8();
    if (target.isEmpty() || X11SelectionTargets::isMetaTarget(target))
        return std::nullopt;
    if (type == PasteboardType::string) {
        auto folded = theirTargets();
        return folded ? readTheirText(*folded) : std::nullopt;
    }
    if (m_stalledAt == changeCount())
        return std::nullopt;
    auto reply = convert(target, X11SelectionCapture::maxBytes);
    return reply ? std::optional(std::move(reply->data)) : std::nullopt;
}

std::optional<QByteArray> X11Pasteboard::readTheirText(X11SelectionTargets::Folded const& folded)
{
    for (auto const& source : folded.textSources) {
        if (m_stalledAt == changeCount())
            return std::nullopt;
        auto reply = convert(source, X11SelectionCapture::maxBytes);
        if (!reply)
            continue;
        auto const encoding = m_connection->atomName(reply->type);
        // Counted before it is made: the text kept is what must fit.
        if (X11SelectionTargets::sizeAsUtf8(encoding, reply->data) > X11SelectionCapture::maxBytes) {
            skipThisCopy(changeCount(), "gives more than " + QByteArray::number(X11SelectionCapture::maxBytes >> 20) + " MiB for one copy");
            return std::nullopt;
        }
        if (auto text = X11SelectionTargets::textAsUtf8(encoding, reply->data))
            return text;
    }
    return std::nullopt;
}

std::optional<X11SelectionReader::Reply> X11Pasteboard::convert(QByteArray const& target, qsizetype maxBytes)
{
    xcb_atom_t const atom = m_connection->atom(target);
    if (atom == XCB_NONE)
        return std::nullopt;
    // The owner asked is the one of the count before the wait: a copy made during it is new.
    std::int64_t const count = changeCount();
    auto result = m_reader.convert(atom, maxBytes);
    if (result.outcome == X11SelectionReader::Outcome::stalled) {
        skipThisCopy(count, "stopped answering for \"" + target + "\"");
        return std::nullopt;
    }
    // A list of types is cut where it is looked at no further; other bytes are whole or none.
    if (result.reply && result.reply->truncated && maxBytes == X11SelectionCapture::maxBytes) {
        skipThisCopy(count, "gives more than " + QByteArray::number(maxBytes >> 20) + " MiB for one copy");
        return std::nullopt;
    }
    return std::move(result.reply);
}

void X11Pasteboard::skipThisCopy(std::int64_t count, QByteArray const& why)
{
    m_stalledAt = count;
    std::printf("Orlune: the owner of %s %s; skipping this copy.\n", m_selectionName.constData(), why.constData());
    std::fflush(stdout);
}

std::int64_t X11Pasteboard::takeOwnership()
{
    m_owner.takeOwnership([this](xcb_generic_event_t* e) { return dispatchWithinSlice(e); });
    m_targetsCache.reset();
    return m_ownChangeCount = m_watcher->bump();
}

void X11Pasteboard::dispatch(xcb_generic_event_t* event)
{
    for (auto& [serial, reading] : m_readings)
        if (reading.capture->handleEvent(event))
            return;
    m_owner.handleEvent(event);
}

void X11Pasteboard::serveEvents()
{
    // An owner that answers at once keeps events coming for as long as its transfer lasts:
    // the loop gets its turn every few milliseconds.
    beginSlice();
    processEvents();
    handOverEndedReadings();
}

void X11Pasteboard::beginSlice() { m_sliceEnd = X11SelectionConnection::Clock::now() + kSlice; }

bool X11Pasteboard::dispatchWithinSlice(xcb_generic_event_t* event)
{
    if (X11SelectionConnection::Clock::now() >= m_sliceEnd)
        return false;
    dispatch(event);
    return true;
}

void X11Pasteboard::processEvents()
{
    if (m_connection->holdsKeptEvents())
        for (auto& [serial, reading] : m_readings)
            reading.capture->heldUp();
    bool more = false;
    for (;;) {
        more = m_connection->drainEvents([this](xcb_generic_event_t* e) { dispatch(e); }, m_sliceEnd);
        // A reply read along by a round trip sits in the connection's queue as well; the
        // events read along with a reply are served next.
        bool served = false;
        for (auto& [serial, reading] : m_readings)
            served = reading.capture->serveReplies() || served;
        if (!served || more)
            break;
    }
    // While a reply comes in, the events read with its first part are in the queue too.
    for (auto& [serial, reading] : m_readings)
        more = more || reading.capture->awaitsReply();
    if (m_connection->broken())
        m_notifier->setEnabled(false);
    // What is already read sits in the connection's queue, where the notifier does not see it;
    // a timer, not a posted call, so that the loop's other timers are not starved meanwhile.
    if (more && !m_serveScheduled) {
        m_serveScheduled = true;
        QTimer::singleShot(1, m_notifier.get(), [this] {
            m_serveScheduled = false;
            serveEvents();
        });
    }
}
