/*
 * Numbers the archive hotkey slots and gives each its key code and label, with the slot number as
 * the index into the code table. Both lists are built on first use and then handed out by
 * reference. The key code list puts 0 after 9, as the digits stand on a keyboard.
 */
#include "model/ArchiveSlots.h"

#include <array>

namespace {

// Virtual key codes of the ANSI keyboard's keys for slots 0 to 42.
constexpr std::array<int, 43> slotKeyCodes {
    29, 18, 19, 20, 21, 23, 22, 26, 28, 25, // 0-9
    0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6, // a-z
    39, 41, 33, 30, 42, 27, 50, // ' ; [ ] \ - `
};

constexpr char punctuationLabels[] = "';[]\\-`";

}

std::vector<std::int64_t> const& archiveSlotIDs()
{
    static std::vector<std::int64_t> const ids = [] {
        std::vector<std::int64_t> v;
        for (std::int64_t slot = 0; slot < std::int64_t(slotKeyCodes.size()); ++slot)
            v.push_back(slot);
        return v;
    }();
    return ids;
}

std::vector<std::pair<std::int64_t, int>> const& archiveSlotKeyCodes()
{
    static std::vector<std::pair<std::int64_t, int>> const codes = [] {
        std::vector<std::pair<std::int64_t, int>> v;
        for (std::int64_t slot = 1; slot <= 9; ++slot)
            v.emplace_back(slot, slotKeyCodes[slot]);
        v.emplace_back(0, slotKeyCodes[0]);
        for (std::int64_t slot = 10; slot < std::int64_t(slotKeyCodes.size()); ++slot)
            v.emplace_back(slot, slotKeyCodes[slot]);
        return v;
    }();
    return codes;
}

QString archiveSlotLabel(std::int64_t slot)
{
    if (slot >= 0 && slot <= 9)
        return QString(QChar(char16_t(u'0' + slot)));
    // Slot 10 gives 97, the code of "a", and slot 35 gives 122, "z".
    if (slot >= 10 && slot <= 35)
        return QString(QChar(char16_t(slot + 87)));
    // Slot 40 reads index 4, the backslash; the labels must keep the order of the last row of key
    // codes.
    if (slot >= 36 && slot <= 42)
        return QString(QChar::fromLatin1(punctuationLabels[slot - 36]));
    return QStringLiteral("?");
}
