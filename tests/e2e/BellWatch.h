#pragma once

#include <QByteArray>

#include <chrono>

struct _XDisplay;

// Hears the X server's bell: a refused action's beep, which leaves no other trace. Rings
// from the moment it is made are counted.
class BellWatch {
public:
    explicit BellWatch(QByteArray const& display);
    ~BellWatch();
    BellWatch(BellWatch const&) = delete;
    BellWatch& operator=(BellWatch const&) = delete;

    // False when the server cannot tell of its bell.
    bool listening() const { return m_listening; }
    // Until the bell has rung `count` times in all, or the time is up; the rings heard.
    int waitForRings(int count, std::chrono::milliseconds timeout);

private:
    void readPending();

    _XDisplay* m_display = nullptr;
    int m_xkbEvent = 0;
    bool m_listening = false;
    int m_rings = 0;
};
