#pragma once

#include "app/ClipboardMonitor.h"
#include "model/ClipboardItem.h"
#include "model/PreferencesManager.h"
#include "platform/MainBundle.h"
#include "platform/qt/QtScheduler.h"
#include "platform/x11/X11EventMonitors.h"
#include "platform/x11/X11InputConnection.h"
#include "platform/x11/X11KeyEvents.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Workspace.h"
#include "support/InMemoryUserDefaults.h"
#include "support/NoLoginItem.h"
#include "support/RecordingSounds.h"
#include "support/XServerFixture.h"

#include <QElapsedTimer>
#include <QProcess>

#include <memory>
#include <vector>

// The pasteboard poller over the real X11 platform on a private server, wired as the running
// program wires it (owner changes reach it at once), recording into a plain history.
struct CaptureDesktop {
    std::unique_ptr<XServerFixture> x;
    std::shared_ptr<X11InputConnection> connection;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<X11KeyEvents> keyEvents;
    std::unique_ptr<X11Pasteboard> general, drag;
    RecordingSounds sounds;
    QtScheduler scheduler;
    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {}};
    NoLoginItem loginItem;
    std::unique_ptr<PreferencesManager> prefs;
    std::unique_ptr<X11EventMonitors> eventMonitors;
    bool ownerChangesTold = false;
    std::unique_ptr<ClipboardMonitor> monitor;
    std::vector<std::shared_ptr<ClipboardItem>> history;
    // When the server last told us the clipboard changed hands.
    QElapsedTimer sinceOwnerChange;

    // What wakes the poller instead of its tick, as in the running program.
    ClipboardMonitor::Wakeups wakeups() const { return {ownerChangesTold, eventMonitors.get()}; }

    // Nothing when the server did not come up; `error` says why. The poller runs.
    static std::unique_ptr<CaptureDesktop> start(QString* error);
    // Sets this desktop up on a new private server; the poller is made, not started.
    bool open(XServerFixture::Options options, QString* error);
    virtual ~CaptureDesktop();

    // The texts of the history, newest first.
    std::vector<QByteArray> texts() const;
    bool waitForClips(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // `xclip -i` taking the clipboard with these bytes, without waiting for it.
    void copyWithXclip(QByteArray const& data, QString const& target = QStringLiteral("UTF8_STRING"));
    // The misbehaving owner program with these options; nothing when it did not take the
    // clipboard in time.
    QProcess* startHostileOwner(QStringList const& options, std::chrono::milliseconds timeout = std::chrono::seconds(5));
};
