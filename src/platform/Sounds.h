#pragma once

#include <QString>

// Short system sounds.
class Sounds {
public:
    virtual ~Sounds() = default;

    // Plays the sound of that name, restarting it when it is still playing; a sound the
    // system does not have is skipped.
    virtual void play(QString const& name) = 0;
    virtual void beep() = 0;
};
