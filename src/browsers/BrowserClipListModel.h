#pragma once

#include "platform/Published.h"
#include "store/ClipboardStore.h"

#include <QAbstractListModel>

#include <functional>
#include <memory>

class Scheduler;

// The rows of a browser list: a copy of the listed clips, brought up to date one turn
// after the store changes by removing and inserting only the rows that moved in or out
// (a sort resets), so a list of a thousand clips stays cheap while clips arrive.
class BrowserClipListModel final : public QAbstractListModel {
public:
    using Clips = ClipboardStore::Clips;
    enum Role { clipTitleRole = Qt::UserRole + 1 };

    // `source` answers the clips to list now; it is read again after every store change.
    BrowserClipListModel(ClipboardStore& store, Scheduler& scheduler, std::function<Clips const&()> source);
    ~BrowserClipListModel() override;

    int rowCount(QModelIndex const& parent = {}) const override;
    QVariant data(QModelIndex const& index, int role) const override;

    std::shared_ptr<ClipboardItem> clipAt(int row) const;
    Clips const& rows() const { return m_rows; }
    // Brings the rows up to the source now.
    void sync();

private:
    void scheduleSync();
    void removeMissing(Clips const& next);
    bool insertNew(Clips const& next);

    Scheduler& m_scheduler;
    std::function<Clips const&()> m_source;
    Clips m_rows;
    bool m_syncPending = false;
    Cancellable m_storeChanges;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
