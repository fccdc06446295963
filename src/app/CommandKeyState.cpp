/*
 * Asks about the single keys only when the modifier flags lack the Command bit.
 */
#include "app/CommandKeyState.h"

#include "platform/KeyEvents.h"

bool isCommandKeyDown(KeyEvents& keyEvents)
{
    return (keyEvents.modifierFlags() & ModifierFlag::command) != 0
        || keyEvents.isKeyDown(VirtualKey::leftCommand)
        || keyEvents.isKeyDown(VirtualKey::rightCommand);
}
