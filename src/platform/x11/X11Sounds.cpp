/*
 * Plays named sounds by running canberra-gtk-play as a child process, and rings the X bell for
 * beep(). The player is looked up once, at construction; without it, or for a name with no theme
 * sound, play() does nothing. m_playing holds the latest child, which is stopped before another
 * starts or the object goes.
 */
#include "platform/x11/X11Sounds.h"

#include "platform/x11/X11InputConnection.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// The theme sounds closest to the named ones.
QString themeSoundFor(QString const& name)
{
    if (name == QLatin1String("Tink"))
        return QStringLiteral("message");
    if (name == QLatin1String("Pop"))
        return QStringLiteral("audio-volume-change");
    return {};
}

}

X11Sounds::X11Sounds(std::shared_ptr<X11InputConnection> connection)
    : m_connection(std::move(connection))
    , m_player(QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play")))
{
}

X11Sounds::~X11Sounds()
{
    if (m_playing) {
        m_playing->kill();
        // Gives the killed player up to 200 ms to end before its QProcess is destroyed.
        m_playing->waitForFinished(200);
    }
}

void X11Sounds::play(QString const& name)
{
    auto id = themeSoundFor(name);
    if (id.isEmpty() || m_player.isEmpty())
        return;
    // A new sound cuts off the one still playing; the caller may block for up to 100 ms.
    if (m_playing && m_playing->state() != QProcess::NotRunning) {
        m_playing->kill();
        m_playing->waitForFinished(100);
    }
    m_playing = std::make_unique<QProcess>();
    m_playing->setProgram(m_player);
    m_playing->setArguments({QStringLiteral("--id=") + id});
    m_playing->setStandardOutputFile(QProcess::nullDevice());
    m_playing->setStandardErrorFile(QProcess::nullDevice());
    // Returns without waiting for the player, and a failed start is not reported.
    m_playing->start();
}

void X11Sounds::beep()
{
    if (!m_connection)
        return;
    // Zero percent is the bell's base volume, not silence.
    xcb_bell(m_connection->xcb(), 0);
    m_connection->flush();
}
