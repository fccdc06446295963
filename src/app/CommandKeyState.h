#pragma once

class KeyEvents;

// Whether Command (the Ctrl key) is held: the modifier state has it, or either Command
// key is reported down.
bool isCommandKeyDown(KeyEvents& keyEvents);
