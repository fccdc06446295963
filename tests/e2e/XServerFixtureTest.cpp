/*
 * Checks that XServerFixture points the environment at its own X server and directories while it
 * lives, and on destruction restores DISPLAY and HOME, stops the server and removes its files. The
 * helpers talk to the server over short xcb connections of their own, apart from the fixture. One
 * writes a unique mark on the root window and the other reads it back, during the fixture's life
 * and after it.
 */
#include "platform/x11/X11Pasteboard.h"
#include "support/XServerFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// A mark on the root window tells this test's server from one that another test, running
// beside it, started on the same display number once this one was gone.
xcb_atom_t markAtom(xcb_connection_t* c)
{
    char const name[] = "ORLUNE_FIXTURE_TEST_MARK";
    // Atom numbers belong to one server, so the name is looked up on each connection. The 0 lets
    // the server create the atom if it is new.
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    // xcb replies are allocated with malloc and belong to the caller. A failed request gives null,
    // which free accepts.
    std::free(reply);
    return atom;
}

void setRootMark(QByteArray const& display, QByteArray const& mark)
{
    auto* c = xcb_connect(display.constData(), nullptr);
    if (!xcb_connection_has_error(c)) {
        auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, markAtom(c), XCB_ATOM_STRING, 8, mark.size(), mark.constData());
        // Requests are only buffered until flushed. Waiting for this reply sends them and proves
        // the property was set, since the server handles a client's requests in order.
        // Disconnecting at once could lose the mark.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    // Needed after a failed connect too, as xcb_connect returns an object to release even then.
    xcb_disconnect(c);
}

// Nothing when no server answers on the display.
std::optional<QByteArray> rootMark(QByteArray const& display)
{
    auto* c = xcb_connect(display.constData(), nullptr);
    std::optional<QByteArray> mark;
    if (!xcb_connection_has_error(c)) {
        auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // The length 64 counts four-byte units, so up to 256 bytes are read, ample for a
        // 38-character UUID.
        auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, markAtom(c), XCB_ATOM_STRING, 0, 64), nullptr);
        // A server without the mark gives an empty array, distinct from the empty optional of no
        // server.
        mark = reply ? QByteArray(static_cast<char const*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply)) : QByteArray();
        std::free(reply);
    }
    xcb_disconnect(c);
    return mark;
}

}

TEST(XServerFixture, GivesAPrivateDesktopAndLeavesNothingBehind)
{
    QByteArray const outerDisplay = qgetenv("DISPLAY");
    QByteArray const outerHome = qgetenv("HOME");
    QByteArray display;
    QByteArray const mark = QUuid::createUuid().toByteArray();
    QString root;
    {
        QString error;
        auto x = XServerFixture::start({ .windowManager = true }, &error);
        ASSERT_TRUE(x) << error.toStdString();
        display = x->display();
        // The parent of the home directory, kept so that the last check covers the whole tree.
        root = QFileInfo(x->home()).path();
        EXPECT_EQ(qgetenv("DISPLAY"), display);
        EXPECT_EQ(qgetenv("HOME"), QFile::encodeName(x->home()));
        EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(x->runtimeDir()));
        EXPECT_NE(QFile::encodeName(x->home()), outerHome);
        EXPECT_TRUE(X11Pasteboard::displayReachable(display));
        setRootMark(display, mark);
        EXPECT_EQ(rootMark(display), mark);

        auto wm = x->run("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" });
        EXPECT_TRUE(wm.out.contains("window id")) << "openbox manages the screen";
        EXPECT_TRUE(x->offerWithXclip("kept", "UTF8_STRING"));
        EXPECT_EQ(x->readWithXclip(), QByteArray("kept"));
    }
    EXPECT_EQ(qgetenv("DISPLAY"), outerDisplay);
    EXPECT_EQ(qgetenv("HOME"), outerHome);
    EXPECT_NE(rootMark(display), mark) << "the server is gone";
    EXPECT_FALSE(QDir(root).exists());
}

TEST(XServerFixture, TemporaryFilesOfAChildKilledBeforeItCleansUpGoWithTheFixture)
{
    QString left;
    {
        auto x = XServerFixture::start({});
        ASSERT_TRUE(x);
        // exec puts sleep in the shell's place, so the kill below hits the running process itself
        // and leaves no orphan.
        auto& child = x->startBackground("sh", { "-c", "mktemp -d; exec sleep 60" });
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return child.canReadLine(); }));
        left = QString::fromLocal8Bit(child.readLine().trimmed());
        // The slash keeps a sibling whose name merely begins the same from passing.
        EXPECT_TRUE(left.startsWith(x->tempDir() + '/')) << left.toStdString();
        // Without this, the final check would also pass for a directory that was never made.
        ASSERT_TRUE(QDir(left).exists());
        child.kill();
    }
    EXPECT_FALSE(QDir(left).exists());
}
