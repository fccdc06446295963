#pragma once

#include <vector>

class ClipboardStore;

// The history browser's Sort menu. The sorts and the reverse reorder the history in place
// and save nothing (the next save of the history takes the order); delete all saves the
// empty history at once.
class HistoryToolbarCommands {
public:
    enum class Command { sortByName, sortByDate, reverseOrder, pasteAll, pasteAllReversed, reload, archiveAll, deleteAll };
    struct Item {
        Command command;
        char const* key;
    };
    // Five sections in menu order.
    static std::vector<std::vector<Item>> const& sortMenu();

    explicit HistoryToolbarCommands(ClipboardStore& store);

    void run(Command command);
    // Oldest first when the shared flag says ascending, newest first otherwise; then flips it.
    void reverseOrder();
    void deleteAll();

private:
    ClipboardStore& m_store;
};
