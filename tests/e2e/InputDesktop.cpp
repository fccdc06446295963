/*
 * Runs a private X desktop for tests and steers it from outside, mostly through short xdotool
 * commands whose text output is parsed, and through direct xcb requests where xdotool has no
 * answer. The start method must succeed first, because the other instance methods reach the server
 * through the fixture it stores. X clients act in their own time, so results are polled with
 * waitUntil until a deadline instead of being read once. A text test typically starts a receiver,
 * brings it to the front, waits for its text and finishes it to collect what it printed.
 */
#include "InputDesktop.h"

#include "PictureAtRest.h"

#include "platform/MainBundle.h"
#include "platform/qt/QSettingsUserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

#include <cstring>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

using namespace std::chrono_literals;

std::unique_ptr<InputDesktop> InputDesktop::start(XServerFixture::Options options)
{
    // A missing tool gives a plain null, so the caller can skip. A server that fails to start also
    // gives null, but records a test failure first, so it does not pass for a skip.
    for (auto tool : {"Xvfb", "openbox", "xdotool", "zenity", "xclip"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return nullptr;
    // Set whatever the caller passed: getactivewindow and windowactivate depend on properties and
    // messages that a window manager handles.
    options.windowManager = true;
    QString error;
    auto desktop = std::make_unique<InputDesktop>();
    desktop->x = XServerFixture::start(options, &error);
    if (!desktop->x) {
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    // GTK without accessibility bus or Wayland, so that it starts quietly and fast.
    qputenv("NO_AT_BRIDGE", "1");
    // These variables are set in the test process itself, so they outlast this desktop and reach
    // programs that inherit its environment.
    qputenv("GDK_BACKEND", "x11");
    return desktop;
}

XServerFixture::Result InputDesktop::xdotool(QStringList const& arguments)
{
    return x->run(QStringLiteral("xdotool"), arguments);
}

// Parses the decimal window id that xdotool prints. With no active window the output is not a
// number, toULong clears ok, and the caller gets nothing instead of window 0.
std::optional<xcb_window_t> InputDesktop::activeWindow()
{
    auto r = xdotool({QStringLiteral("getactivewindow")});
    bool ok = false;
    auto id = r.out.trimmed().toULong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<xcb_window_t>(id);
}

// The title doubles as the key that finds the window, so it should be unique on this desktop. It
// is also put into a regular expression unescaped, so characters such as "(" or "." would act as
// pattern syntax.
std::optional<InputDesktop::Receiver> InputDesktop::startReceiver(QString const& title)
{
    Receiver receiver;
    receiver.title = title;
    receiver.process = &x->startBackground(QStringLiteral("zenity"),
        {QStringLiteral("--entry"), QStringLiteral("--title=") + title, QStringLiteral("--text=") + title});
    bool shown = XServerFixture::waitUntil(
        [&] {
            auto r = xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
            bool ok = false;
            // With no match the output is empty, value(0) yields an empty array and the parse
            // fails, so the poll goes on. With several matches the first line wins.
            auto id = r.out.split('\n').value(0).trimmed().toULong(&ok);
            if (!ok)
                return false;
            receiver.window = static_cast<xcb_window_t>(id);
            // A mapped window may not have the focus yet, and keys sent now would go elsewhere. An
            // empty activeWindow() compares unequal, so it counts as not in front.
            return activeWindow() == receiver.window;
        },
        15s);
    if (!shown)
        return std::nullopt;
    return receiver;
}

bool InputDesktop::bringToFront(Receiver const& receiver)
{
    // The command's own result is ignored; the poll below decides, so a failed activation shows up
    // as false after five seconds.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(receiver.window)});
    return XServerFixture::waitUntil([&] { return activeWindow() == receiver.window; }, 5s);
}

::testing::AssertionResult InputDesktop::waitForText(Receiver const& receiver, QString const& text, XServerFixture::Duration timeout)
{
    QString last = QStringLiteral("(not read: not in front)");
    bool const held = XServerFixture::waitUntil(
        [&] {
            // The keys below go to whichever window has the focus, so nothing is typed while
            // another one is in front.
            if (activeWindow() != receiver.window)
                return false;
            // Home, Shift+End selects the whole line; End leaves the caret where pastes append.
            xdotool({QStringLiteral("key"), QStringLiteral("Home"), QStringLiteral("shift+End")});
            auto selected = x->readWithXclip({}, QStringLiteral("primary"));
            xdotool({QStringLiteral("key"), QStringLiteral("End")});
            // Kept outside the lambda so that the failure message can show the last reading, even
            // if the window lost the front after it.
            last = selected ? QString::fromUtf8(*selected) : QStringLiteral("(nothing selected)");
            return last == text;
        },
        timeout);
    if (held)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the field holds " << last.toStdString();
}

bool InputDesktop::keyTaken(char const* keysym, std::uint16_t modifiers)
{
    // An empty m_probe means either the first call or an earlier failed open, so a failed open is
    // tried again next time. The deleter runs for a null pointer too, hence its check.
    if (!m_probe)
        m_probe = std::shared_ptr<void>(XOpenDisplay(x->display().constData()), [](void* d) {
            if (d)
                XCloseDisplay(static_cast<Display*>(d));
        });
    auto* display = static_cast<Display*>(m_probe.get());
    if (!display)
        return false;
    auto* c = XGetXCBConnection(display);
    auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto keycode = static_cast<xcb_keycode_t>(XKeysymToKeycode(display, XStringToKeysym(keysym)));
    // The checked form keeps the server's error for xcb_request_check instead of sending it to the
    // event queue. The ungrab may follow before the answer is known: requests are handled in
    // order, and it releases only a grab of this connection, so another client's grab stays.
    auto grab = xcb_grab_key_checked(c, 0, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_ungrab_key(c, keycode, root, modifiers);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, grab), std::free);
    // Only an access error means that another client has the combination. Other errors, such as a
    // bad keycode, answer false.
    return error && error->error_code == XCB_ACCESS;
}

// Return goes to the window in front, so the receiver has to be there first. An empty field is a
// valid answer: the output "\n" becomes an empty string, while nothing means that the window did
// not come forward or the process did not end in ten seconds.
std::optional<QString> InputDesktop::finish(Receiver const& receiver)
{
    if (!bringToFront(receiver))
        return std::nullopt;
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
    auto* process = receiver.process;
    if (!XServerFixture::waitUntil([&] { return process->state() == QProcess::NotRunning; }, 10s))
        return std::nullopt;
    auto out = QString::fromUtf8(process->readAllStandardOutput());
    // Removes one newline only, so "a\n\n" becomes "a\n" and a newline belonging to the text
    // survives.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

bool InputDesktop::writeSettings(std::vector<std::pair<QString, QVariant>> const& values)
{
    MainBundle bundle;
    QSettingsUserDefaults defaults(QSettingsUserDefaults::standardFilePath(bundle));
    for (auto const& [key, value] : values)
        defaults.setObject(value, key);
    return defaults.synchronize();
}

QImage InputDesktop::grabRect(QRect const& rect)
{
    auto* c = xcb_connect(x->display().constData(), nullptr);
    // xcb_connect returns an object even when connecting fails, so the error is asked for
    // separately and the object is disconnected on both paths.
    auto image = xcb_connection_has_error(c) ? QImage() : PictureAtRest::grabNow(c, rect);
    xcb_disconnect(c);
    return image;
}

std::optional<QImage> InputDesktop::stillPicture(QRect const& rect, std::function<bool(QImage const&)> const& wanted,
    XServerFixture::Duration timeout)
{
    // One object serves all the polls, so the grabs share it instead of building a new one each
    // time.
    PictureAtRest screen(x->display());
    QImage last;
    bool found = XServerFixture::waitUntil(
        [&] {
            last = screen.grab(rect);
            // The null check comes first so that the predicate never sees a failed grab. Without a
            // predicate the first picture that is not null is accepted.
            return !last.isNull() && (!wanted || wanted(last));
        },
        timeout);
    if (!found)
        return std::nullopt;
    return last;
}

namespace {

// Whether a client owns the selection: a tray host "_NET_SYSTEM_TRAY_S0", a compositing
// manager "_NET_WM_CM_S0" (of the first screen).
bool selectionOwned(QByteArray const& display, char const* name)
{
    auto* c = xcb_connect(display.constData(), nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        // The 0 makes the server create the atom if nobody has used the name yet, so an absent
        // host shows as a selection without owner. Replies are malloc'ed and belong to the caller;
        // free accepts the null ones.
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        if (atom) {
            auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return owned;
}

}

QProcess* InputDesktop::startTray()
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        return nullptr;
    auto* tray = &x->startBackground(QStringLiteral("trayer"),
        {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32", "--SetDockType", "true",
            "--expand", "true", "--transparent", "false"});
    // An empty tray may stay unmapped until an icon docks; its selection says it is there.
    if (!XServerFixture::waitUntil([&] { return selectionOwned(x->display(), "_NET_SYSTEM_TRAY_S0"); }, 10s))
        return nullptr;
    return tray;
}

bool InputDesktop::startCompositor()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        return false;
    x->startBackground(QStringLiteral("xcompmgr"), {});
    return XServerFixture::waitUntil([&] { return selectionOwned(x->display(), "_NET_WM_CM_S0"); }, 10s);
}

bool InputDesktop::clickTrayIcon()
{
    auto tray = visibleWindows(QStringLiteral("--class"), QStringLiteral("trayer"));
    if (tray.isEmpty())
        return false;
    // One xdotool call chains move, click and move away, leaving no process start between them.
    // The first point is relative to the tray window, and 16 is the middle of its 32-pixel height;
    // the second is a screen position.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), tray.front(), QStringLiteral("16"), QStringLiteral("16"),
        QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("400")});
    return true;
}

QStringList InputDesktop::visibleWindows(QString const& option, QString const& pattern)
{
    auto found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), option, pattern});
    return QString::fromUtf8(found.out).split(u'\n', Qt::SkipEmptyParts);
}

std::optional<QString> InputDesktop::untilOneVisibleWindow(QString const& option, QString const& pattern)
{
    std::optional<QString> found;
    XServerFixture::waitUntil([&] {
        auto ids = visibleWindows(option, pattern);
        // No match and several matches both keep the poll going, so a window being replaced by
        // another is waited out.
        if (ids.size() == 1)
            found = ids[0];
        return found.has_value();
    }, std::chrono::seconds(10));
    return found;
}

// The action is repeated after each second without a new window, so it must bear running several
// times. Windows open before the first run are excluded by id. The answer is an empty string if
// none opens within about ten seconds, and the last one listed if several do.
QString InputDesktop::untilNewOrluneWindow(std::function<void()> const& action)
{
    auto orluneWindows = [this] { return visibleWindows(QStringLiteral("--classname"), QStringLiteral("^orlune$")); };
    auto before = orluneWindows();
    QString opened;
    XServerFixture::waitUntil([&] {
        action();
        return XServerFixture::waitUntil([&] {
            for (auto const& window : orluneWindows())
                if (!before.contains(window))
                    opened = window;
            return !opened.isEmpty();
        }, std::chrono::seconds(1));
    }, std::chrono::seconds(10));
    return opened;
}

QRect InputDesktop::windowGeometry(QString const& window)
{
    auto r = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QRect geometry;
    // The output has one NAME=number per line: X=10, Y=20, WIDTH=200, HEIGHT=100 gives a rectangle
    // at (10, 20) of 200 by 100. The move calls keep the size and the set calls keep the corner,
    // so the order of lines does not matter. Other lines are passed over.
    for (auto const& line : QString::fromUtf8(r.out).split(u'\n')) {
        auto value = line.section(u'=', 1).toInt();
        if (line.startsWith(u"X="))
            geometry.moveLeft(value);
        else if (line.startsWith(u"Y="))
            geometry.moveTop(value);
        else if (line.startsWith(u"WIDTH="))
            geometry.setWidth(value);
        else if (line.startsWith(u"HEIGHT="))
            geometry.setHeight(value);
    }
    return geometry;
}

bool InputDesktop::screenshot(QString const& name, QRect area)
{
    auto picture = grabRect(area);
    if (picture.isNull())
        return false;
    auto folder = QStringLiteral(ORLUNE_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return picture.save(folder + u'/' + name + QStringLiteral(".png"));
}

std::unique_ptr<OwnWindow> OwnWindow::create(QByteArray const& display, bool withIdentity)
{
    std::unique_ptr<OwnWindow> own(new OwnWindow);
    own->m_connection = xcb_connect(display.constData(), nullptr);
    // Returning here destroys the half-built object, whose destructor still disconnects the failed
    // connection.
    if (xcb_connection_has_error(own->m_connection))
        return nullptr;
    auto* c = own->m_connection;
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    own->m_window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, own->m_window, screen->root, 10, 10, 200, 100, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // The identity is written before the window is mapped, so it is already there when the window
    // manager first handles the window.
    if (withIdentity) {
        auto atom = [&](char const* name) {
            auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
            auto a = r->atom;
            std::free(r);
            return a;
        };
        std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, own->m_window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        // WM_CLASS holds two strings, instance and class, each ended by a zero byte. sizeof counts
        // the literal's final zero as well: 6 + 1 + 6 + 1 = 14 bytes.
        char const wmClass[] = "orlune\0Orlune";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, own->m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    }
    xcb_map_window(c, own->m_window);
    // xcb buffers requests, so without the flush the window might not appear. Nothing waits for
    // the mapping, so callers have to poll for it.
    xcb_flush(c);
    return own;
}

// Closing the connection is enough to remove the window, since the server destroys a client's
// resources when it disconnects.
OwnWindow::~OwnWindow()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}
