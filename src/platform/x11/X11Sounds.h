#pragma once

#include "platform/Sounds.h"

#include <memory>

class X11InputConnection;
class QProcess;

// The bell of the X server, and named sounds through the desktop's sound theme player
// when one is installed.
class X11Sounds final : public Sounds {
public:
    explicit X11Sounds(std::shared_ptr<X11InputConnection> connection);
    ~X11Sounds() override;

    void play(QString const& name) override;
    void beep() override;

private:
    std::shared_ptr<X11InputConnection> m_connection;
    QString m_player;
    std::unique_ptr<QProcess> m_playing;
};
