/*
 * Runs text tools on the clipboard of a real X server and checks which types it offers afterwards.
 * A test puts another client's data on the clipboard, waits until the fixture's pasteboard sees
 * it, applies a tool and reads the result back through xclip, so that the pasteboard does not
 * vouch for itself.
 */
#include "ScriptedSelectionOwner.h"

#include "platform/x11/X11Pasteboard.h"
#include "support/NoiseImage.h"
#include "support/XServerFixture.h"
#include "tools/TextTools.h"

#include <gtest/gtest.h>

namespace {

class TextToolsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        x = XServerFixture::start({}, &error);
        ASSERT_TRUE(x) << error.toStdString();
        general = X11Pasteboard::create(X11Pasteboard::generalSelection, x->display());
        ASSERT_TRUE(general);
    }

    QList<QByteArray> targets() { return x->readWithXclip("TARGETS").value_or(QByteArray()).split('\n'); }

    bool changedSince(std::int64_t before)
    {
        return XServerFixture::waitUntil([&] { return general->changeCount() != before; });
    }

    // Whether the tool wrote the clipboard, once the clipboard's owner was read.
    bool applied(TextTools::Tool tool, QDateTime const& now = QDateTime::currentDateTime())
    {
        // The tool answers through a callback, so the result is waited for; an answer that never
        // comes counts as not applied.
        std::optional<bool> written;
        auto reading = TextTools::apply(tool, *general, [&](bool w) { written = w; }, now);
        return XServerFixture::waitUntil([&] { return written.has_value(); }) && *written;
    }

    // Members are destroyed in reverse order, so the pasteboard goes before the server it is
    // connected to.
    std::unique_ptr<XServerFixture> x;
    std::unique_ptr<X11Pasteboard> general;
};

}

TEST_F(TextToolsDesktopTest, RemovingStylesLeavesOnlyTheTextTypes)
{
    // Taken before the new owner appears, or its change could already be counted and the wait
    // below would miss it.
    auto const before = general->changeCount();
    ScriptedSelectionOwner owner(x->display(), "CLIPBOARD", {{"UTF8_STRING", "styled words"}, {"text/html", "<b>styled</b> words"}});
    ASSERT_TRUE(owner.owning());
    ASSERT_TRUE(changedSince(before));
    ASSERT_TRUE(general->types().value_or(QStringList()).contains(PasteboardType::html));

    ASSERT_TRUE(applied(TextTools::Tool::removeStyles));
    EXPECT_EQ(x->readWithXclip("UTF8_STRING"), "styled words");
    auto const offered = targets();
    EXPECT_TRUE(offered.contains("UTF8_STRING"));
    EXPECT_FALSE(offered.contains("text/html"));
}

TEST_F(TextToolsDesktopTest, AnInsertToolReplacesAnImage)
{
    ASSERT_TRUE(x->offerWithXclip(noisePng(64), "image/png"));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return general->types().value_or(QStringList()).contains(PasteboardType::png); }));

    // A fixed moment with a one-digit month and day shows the zero padding: 7 March becomes 03-07.
    QDateTime const moment(QDate(2026, 3, 7), QTime(9, 5, 3));
    ASSERT_TRUE(applied(TextTools::Tool::insertSortableDate, moment));
    EXPECT_EQ(x->readWithXclip(), "2026-03-07");
    EXPECT_FALSE(targets().contains("image/png"));
}
