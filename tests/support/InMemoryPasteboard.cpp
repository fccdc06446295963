/*
 * Plays a system pasteboard in memory for tests. Contents are an ordered list of type and data
 * pairs beside the declared types, and a simulated owner can set an answer to types() that hides
 * both. Clearing, declaring and the simulate methods each replace this state and raise the change
 * count. Readings go to the base class at once or, while holdReadings is set, wait with their
 * callbacks until the test ends them.
 */
#include "support/InMemoryPasteboard.h"

#include <algorithm>

std::optional<QStringList> InMemoryPasteboard::types()
{
    if (m_noList)
        return std::nullopt;
    if (m_listedTypes)
        return m_listedTypes;
    if (m_declared.isEmpty() && m_entries.empty())
        return QStringList {};
    // Declared types come first, then entry types not yet among them: A and B declared with data
    // for B and C lists A, B, C.
    QStringList out = m_declared;
    for (auto const& [type, _] : m_entries)
        if (!out.contains(type))
            out << type;
    return out;
}

std::optional<QByteArray> InMemoryPasteboard::dataForType(QString const& type)
{
    // Searched from the back, so the last of several entries with one type wins. setData leaves no
    // such duplicates, but simulateCopy takes its entries as given.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->first == type)
            return it->second;
    return std::nullopt;
}

std::int64_t InMemoryPasteboard::clearContents()
{
    m_noList = false;
    m_listedTypes.reset();
    m_declared.clear();
    m_entries.clear();
    return m_ownChangeCount = ++m_changeCount;
}

std::int64_t InMemoryPasteboard::declareTypes(QStringList const& types)
{
    m_noList = false;
    m_listedTypes.reset();
    m_declared = types;
    m_entries.clear();
    return m_ownChangeCount = ++m_changeCount;
}

bool InMemoryPasteboard::setData(QByteArray const& data, QString const& type)
{
    if (refuseWrites)
        return false;
    // The old entry goes and the new one is appended, so rewriting a type moves it to the end of
    // the order.
    std::erase_if(m_entries, [&](auto const& e) { return e.first == type; });
    m_entries.emplace_back(type, data);
    return true;
}

bool InMemoryPasteboard::setString(QString const& string, QString const& type)
{
    return setData(string.toUtf8(), type);
}

void InMemoryPasteboard::simulateCopy(std::vector<std::pair<QString, QByteArray>> const& entries)
{
    m_noList = false;
    m_listedTypes.reset();
    m_declared.clear();
    m_entries = entries;
    // The own change count stays behind, so the two counts differ after a copy by another owner.
    ++m_changeCount;
    announceChange();
}

void InMemoryPasteboard::announceChange()
{
    if (m_onChange && !cannotNotify)
        m_onChange();
}

void InMemoryPasteboard::simulateOwnerWithoutData(std::optional<QStringList> types)
{
    m_declared.clear();
    m_entries.clear();
    m_listedTypes = types.value_or(QStringList {});
    m_noList = !types.has_value();
    ++m_changeCount;
    announceChange();
}

namespace {

class HeldReading final : public PasteboardReading {
public:
    explicit HeldReading(std::shared_ptr<bool> wanted)
        : m_wanted(std::move(wanted))
    {
    }
    // Dropping the reading only clears the shared flag. Its entry stays in m_held and is passed
    // over when the readings end.
    ~HeldReading() override { *m_wanted = false; }

private:
    std::shared_ptr<bool> m_wanted;
};

}

std::unique_ptr<PasteboardReading> InMemoryPasteboard::read(std::int64_t changeCount, PasteboardRequest request, CaptureDone done)
{
    requests.push_back(request);
    if (!holdReadings)
        return Pasteboard::read(changeCount, std::move(request), std::move(done));
    auto wanted = std::make_shared<bool>(true);
    m_held.push_back({changeCount, std::move(request), std::move(done), wanted});
    return std::make_unique<HeldReading>(wanted);
}

std::size_t InMemoryPasteboard::heldReadings() const
{
    return std::size_t(std::count_if(m_held.begin(), m_held.end(), [](Held const& h) { return *h.wanted; }));
}

void InMemoryPasteboard::finishReadings()
{
    endReadings([this](Held const& h) { return readNow(h.changeCount, h.request); });
}

void InMemoryPasteboard::stallReadings()
{
    endReadings([](Held const& h) { return PasteboardCapture {PasteboardCapture::Outcome::stalled, h.changeCount, std::nullopt}; });
}

void InMemoryPasteboard::endReadings(std::function<PasteboardCapture(Held const&)> const& outcome)
{
    // Taken out first, because a callback may start another held reading, which would otherwise
    // grow the vector during the loop.
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& h : held)
        if (*h.wanted)
            h.done(outcome(h));
}
