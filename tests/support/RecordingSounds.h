#pragma once

#include "platform/Sounds.h"

#include <QStringList>

// Remembers what was played; "beep" stands for the system beep.
class RecordingSounds final : public Sounds {
public:
    void play(QString const& name) override { played << name; }
    void beep() override { played << QStringLiteral("beep"); }
    QStringList played;
};
