/*
 * Takes the calls meant for a drawer's window, records them in public fields, and answers
 * questions about the surroundings from a World that the test can change between calls. No
 * animation runs: a slide puts the frame at its end at once. The completion of a slide-out waits
 * until finishSlideOut runs it, or until stopAnimation or setFrame drops it without running it.
 */
#pragma once

#include "browsers/DrawerPanel.h"
#include "model/ClipboardItem.h"

#include <QStringList>

#include <functional>
#include <optional>

// A drawer window that only remembers: where it is, whether it is attached, the content
// it was given, and the completion of a running slide-out (run it to end the slide).
class FakeDrawerPanel final : public DrawerPanel {
public:
    struct World {
        std::optional<QRect> parent = QRect(400, 100, 245, 340);
        QPoint pointer = {500, 200};
        bool menuActive = false;
    };

    explicit FakeDrawerPanel(World& world) : m_world(world) {}

    // A null clip is recorded as "-", so clearing the content shows up in the list too.
    void setContent(std::shared_ptr<ClipboardItem> const& clip) override { contents << (clip ? clip->menuTitle : QStringLiteral("-")); }
    std::optional<QRect> parentFrame() const override { return m_world.parent; }
    QRect frame() const override { return m_frame; }
    bool isAttached() const override { return attached; }
    void attach() override { attached = true; }
    void detach() override
    {
        attached = false;
        ++detachCount;
    }
    void stopAnimation() override { pendingSlideOut = {}; }
    void setFrame(QRect const& frame) override
    {
        pendingSlideOut = {};
        m_frame = frame;
        ++placements;
    }
    void slideIn(QRect const& from, QRect const& to, double seconds) override
    {
        slideInFrom = from;
        m_frame = to;
        lastDuration = seconds;
        ++slideIns;
    }
    void slideOut(QRect const& to, double seconds, std::function<void()> completion) override
    {
        // The frame is already the target while the completion is still pending.
        m_frame = to;
        lastDuration = seconds;
        pendingSlideOut = std::move(completion);
    }
    QPoint pointerLocation() const override { return m_world.pointer; }
    bool isMenuOrPopoverActive() const override { return m_world.menuActive; }

    void finishSlideOut()
    {
        // The field is emptied before the call, so a completion that starts another slide-out
        // keeps the new one pending, and a second call here does nothing.
        if (auto completion = std::exchange(pendingSlideOut, {}))
            completion();
    }

    QStringList contents;
    bool attached = false;
    int detachCount = 0;
    int placements = 0;
    int slideIns = 0;
    QRect slideInFrom;
    double lastDuration = 0;
    std::function<void()> pendingSlideOut;

private:
    // Held by reference: the World must outlive the panel, and a change to it shows in the next
    // query.
    World& m_world;
    QRect m_frame;
};
