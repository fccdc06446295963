#include "CaptureDesktop.h"

using namespace std::chrono_literals;

std::unique_ptr<CaptureDesktop> CaptureDesktop::start(QString* error)
{
    auto d = std::make_unique<CaptureDesktop>();
    d->x = XServerFixture::start({}, error);
    if (!d->x)
        return nullptr;
    auto const& display = d->x->display();
    d->connection = X11InputConnection::open(display);
    d->general = X11Pasteboard::create(X11Pasteboard::generalSelection, display);
    d->drag = X11Pasteboard::create(X11Pasteboard::dragSelection, display);
    if (!d->connection || !d->general || !d->drag) {
        if (error)
            *error = QStringLiteral("the X server cannot serve the clipboard");
        return nullptr;
    }
    d->workspace = std::make_unique<X11Workspace>(d->connection, DesktopEntryIndex {});
    d->keyEvents = std::make_unique<X11KeyEvents>(d->connection);
    d->prefs = std::make_unique<PreferencesManager>(d->defaults, d->bundle, d->loginItem);
    d->prefs->playKeyboardSound = false;
    auto* raw = d.get();
    d->monitor = std::make_unique<ClipboardMonitor>(
        ClipboardMonitor::Platform {*d->general, *d->drag, *d->workspace, *d->keyEvents, d->sounds, d->scheduler}, *d->prefs,
        ClipboardMonitor::Store {
            [raw] { return raw->history.empty() ? nullptr : raw->history.front(); },
            [raw](std::shared_ptr<ClipboardItem> clip) { raw->history.insert(raw->history.begin(), clip); },
            [](int) {},
            [] {},
        });
    d->workspace->watchClipboardOwner([raw] {
        raw->sinceOwnerChange.start();
        raw->monitor->pasteboardDidChange();
    });
    d->monitor->start();
    return d;
}

CaptureDesktop::~CaptureDesktop()
{
    monitor.reset();
}

std::vector<QByteArray> CaptureDesktop::texts() const
{
    std::vector<QByteArray> out;
    for (auto const& clip : history) {
        auto it = clip->pasteboardData.find(PasteboardType::string);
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
    x->startBackground(QStringLiteral("xclip"),
        {QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
            QStringLiteral("-t"), target},
        data);
}

QProcess* CaptureDesktop::startHostileOwner(QStringList const& options)
{
    auto& owner = x->startBackground(QStringLiteral(ORLUNE_HOSTILE_OWNER_PATH),
        QStringList {QStringLiteral("--display"), QString::fromUtf8(x->display())} + options);
    bool const owning = XServerFixture::waitUntil([&] {
        return owner.state() == QProcess::Running && owner.peek(64).startsWith("owning");
    });
    return owning ? &owner : nullptr;
}
