#pragma once

#include <QString>

#include <functional>
#include <vector>

class ClipboardStore;

// The archive browser's Sort menu: every command acts on the active archive, or on
// nothing when there is none. The sorts, lock all, unlock all and delete all save the
// archives; reload reads the active archive back from its file.
class ArchiveToolbarCommands {
public:
    enum class Command { sortByHotkey, sortByName, sortByDate, reverseOrder, pasteAll, pasteAllReversed, lockAll, unlockAll, deleteAll, reload };
    struct Item {
        Command command;
        char const* key;
    };
    // Four sections in menu order.
    static std::vector<std::vector<Item>> const& sortMenu();

    // `pasteString` hands a text to the paste engine; unset, paste all pastes nothing.
    ArchiveToolbarCommands(ClipboardStore& store, std::function<void(QString const&)> pasteString);

    void run(Command command);
    void pasteAll(bool keepOrder);
    void setAllLocked(bool locked);
    void deleteAll();

private:
    ClipboardStore& m_store;
    std::function<void(QString const&)> m_pasteString;
};
