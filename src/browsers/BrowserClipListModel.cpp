/*
 * Mirrors a clip list owned elsewhere into a Qt list model, keeping its own copy of the rows to
 * work out what changed. A store notice schedules a sync, which removes vanished rows, then
 * inserts new ones, and resets the model only when the remaining rows changed order. Small row
 * steps let views keep their selection, which a reset would lose.
 */
#include "browsers/BrowserClipListModel.h"

#include "platform/Scheduler.h"
#include "store/ClipTitles.h"

#include <unordered_set>

BrowserClipListModel::BrowserClipListModel(ClipboardStore& store, Scheduler& scheduler, std::function<Clips const&()> source)
    : m_scheduler(scheduler)
    , m_source(std::move(source))
    , m_rows(m_source())
{
    m_storeChanges = store.objectWillChange.sink([this] { scheduleSync(); });
}

BrowserClipListModel::~BrowserClipListModel()
{
    *m_alive = false;
}

int BrowserClipListModel::rowCount(QModelIndex const& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant BrowserClipListModel::data(QModelIndex const& index, int role) const
{
    auto clip = clipAt(index.row());
    if (!clip || !index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == clipTitleRole)
        return shownClipTitle(*clip);
    return {};
}

std::shared_ptr<ClipboardItem> BrowserClipListModel::clipAt(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[row] : nullptr;
}

void BrowserClipListModel::scheduleSync()
{
    // The store tells before it changes; the new list is read one turn later, once for
    // however many changes came in that turn.
    if (m_syncPending)
        return;
    m_syncPending = true;
    // The posted call may run after the model is gone, so it tests this pointer before touching a
    // member.
    std::weak_ptr<bool> alive = m_alive;
    m_scheduler.post([this, alive] {
        if (alive.expired())
            return;
        // Cleared before the sync, so that a change arriving during it schedules another.
        m_syncPending = false;
        sync();
    });
}

void BrowserClipListModel::sync()
{
    Clips const& next = m_source();
    if (next != m_rows) {
        removeMissing(next);
        if (!insertNew(next)) {
            beginResetModel();
            m_rows = next;
            endResetModel();
        }
    }
    // Clips change in place too (a title, a lock): the rows in view are drawn again.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1));
}

void BrowserClipListModel::removeMissing(Clips const& next)
{
    std::unordered_set<ClipboardItem const*> kept;
    kept.reserve(next.size());
    for (auto const& clip : next)
        kept.insert(clip.get());
    // Going backwards keeps the smaller indexes valid, and neighbours leave in one step. With rows
    // A B C D and a new list A D, last stops at C, first moves back to B, and rows 1 to 2 go
    // together.
    for (int last = static_cast<int>(m_rows.size()) - 1; last >= 0;) {
        if (kept.contains(m_rows[last].get())) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !kept.contains(m_rows[first - 1].get()))
            --first;
        beginRemoveRows({}, first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
}

bool BrowserClipListModel::insertNew(Clips const& next)
{
    // The remaining rows must keep their order inside the new list; else it was a sort.
    std::size_t matched = 0;
    for (auto const& clip : next)
        if (matched < m_rows.size() && m_rows[matched] == clip)
            ++matched;
    // Rows A B against B A match only A, so this returns before inserting anything and sync resets
    // the model.
    if (matched != m_rows.size())
        return false;
    std::size_t row = 0;
    while (row < next.size()) {
        if (row < m_rows.size() && m_rows[row] == next[row]) {
            ++row;
            continue;
        }
        // With rows A D and a new list A B C D, end runs from 1 to 3, where D matches, so B and C
        // go in as rows 1 and 2.
        std::size_t end = row;
        while (end < next.size() && !(row < m_rows.size() && m_rows[row] == next[end]))
            ++end;
        beginInsertRows({}, static_cast<int>(row), static_cast<int>(end) - 1);
        m_rows.insert(m_rows.begin() + row, next.begin() + row, next.begin() + end);
        endInsertRows();
        row = end;
    }
    return true;
}
