/*
 * Builds a desktop on a private X server in two stages: open connects the X11 parts and makes the
 * poller, then start sets it running with the wakeups that open prepared. Clips the poller records
 * go to the front of the history, which the query and wait helpers read. The copy helpers launch
 * other programs on the same server to take the clipboard.
 */
#include "CaptureDesktop.h"

using namespace std::chrono_literals;

std::unique_ptr<CaptureDesktop> CaptureDesktop::start(QString* error)
{
    auto d = std::make_unique<CaptureDesktop>();
    if (!d->open({}, error))
        return nullptr;
    // Must follow open, since wakeups reads ownerChangesTold and eventMonitors, which open sets
    // last.
    d->monitor->start(d->wakeups());
    return d;
}

bool CaptureDesktop::open(XServerFixture::Options options, QString* error)
{
    x = XServerFixture::start(std::move(options), error);
    if (!x)
        return false;
    auto const& display = x->display();
    connection = X11InputConnection::open(display);
    general = X11Pasteboard::create(X11Pasteboard::generalSelection, display);
    drag = X11Pasteboard::create(X11Pasteboard::dragSelection, display);
    if (!connection || !general || !drag) {
        if (error)
            *error = QStringLiteral("the X server cannot serve the clipboard");
        return false;
    }
    workspace = std::make_unique<X11Workspace>(connection, DesktopEntryIndex {});
    keyEvents = std::make_unique<X11KeyEvents>(connection);
    prefs = std::make_unique<PreferencesManager>(defaults, bundle, loginItem);
    prefs->playKeyboardSound = false;
    monitor = std::make_unique<ClipboardMonitor>(
        ClipboardMonitor::Platform {*general, *drag, *workspace, *keyEvents, sounds, scheduler}, *prefs,
        ClipboardMonitor::Store {
            [this] { return history.empty() ? nullptr : history.front(); },
            [this](std::shared_ptr<ClipboardItem> clip) { history.insert(history.begin(), clip); },
            [](int) {},
            [] {},
        });
    eventMonitors = X11EventMonitors::create(scheduler, display);
    // Registered after the monitor exists because the callback dereferences it.
    ownerChangesTold = workspace->watchClipboardOwner([this] {
        sinceOwnerChange.start();
        monitor->pasteboardDidChange();
    });
    return true;
}

CaptureDesktop::~CaptureDesktop()
{
    // Members die in reverse order of declaration, so the history would go before the monitor
    // whose callbacks use it; resetting here prevents that.
    monitor.reset();
}

std::vector<QByteArray> CaptureDesktop::texts() const
{
    std::vector<QByteArray> out;
    for (auto const& clip : history) {
        auto it = clip->pasteboardData.find(PasteboardType::string);
        // A clip without text still gets an entry, so indexes match the history.
        out.push_back(it == clip->pasteboardData.end() ? QByteArray("<no text>") : it->second);
    }
    return out;
}

bool CaptureDesktop::waitForClips(std::size_t count, std::chrono::milliseconds timeout)
{
    return XServerFixture::waitUntil([&] { return history.size() >= count; }, timeout);
}

void CaptureDesktop::copyWithXclip(QByteArray const& data, QString const& target)
{
    // With -quiet, xclip stays in the foreground instead of forking away from the process started
    // here.
    x->startBackground(QStringLiteral("xclip"),
        {QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
            QStringLiteral("-t"), target},
        data);
}

QProcess* CaptureDesktop::startHostileOwner(QStringList const& options, std::chrono::milliseconds timeout)
{
    auto& owner = x->startBackground(QStringLiteral(ORLUNE_HOSTILE_OWNER_PATH),
        QStringList {QStringLiteral("--display"), QString::fromUtf8(x->display())} + options);
    bool const owning = XServerFixture::waitUntil([&] {
        // Peeking leaves the output unread for the caller; an owner that printed "owning" but has
        // exited does not count.
        return owner.state() == QProcess::Running && owner.peek(64).startsWith("owning");
    }, timeout);
    return owning ? &owner : nullptr;
}
