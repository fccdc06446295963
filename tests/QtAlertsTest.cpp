/*
 * Runs real modal alerts through QtAlerts and acts on them from inside their own event loop.
 * runModal() blocks, so each test first queues a zero-delay timer; it fires once the alert's loop
 * runs, finds the box with shownBox(), looks at it and clicks a button or ends it another way.
 * That lets runModal() return the index to compare. Button order is judged by position on screen,
 * because a desktop style may arrange buttons differently from the order in which they were added.
 */
#include "platform/ui/QtAlerts.h"
#include "support/ShownMessageBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QDialogButtonBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Buttons as they stand on screen, left to right.
std::vector<QAbstractButton*> buttonsLeftToRight(QMessageBox& box)
{
    auto buttons = box.buttons();
    // A button's own x() is relative to its parent, so positions are mapped to the message box
    // before they are compared. Only x counts, which takes the buttons to stand in one row.
    std::sort(buttons.begin(), buttons.end(), [&box](auto a, auto b) {
        return a->mapTo(&box, QPoint()).x() < b->mapTo(&box, QPoint()).x();
    });
    return {buttons.begin(), buttons.end()};
}

// Runs the alert; once it shows, looks at it and clicks the button at the index.
int runAndClick(Alerts::Alert const& alert, int index, std::function<void(QMessageBox&)> const& inspect)
{
    // Queued before runModal(), which does not return until the alert ends. The lambda holds
    // copies of the index and the function.
    QTimer::singleShot(0, [index, inspect] {
        auto box = shownBox();
        if (!box) {
            ADD_FAILURE() << "no alert on screen";
            return;
        }
        inspect(*box);
        auto buttons = buttonsLeftToRight(*box);
        // The index must name an existing button. Otherwise nothing is clicked and the alert stays
        // open.
        if (index < int(buttons.size()))
            buttons[index]->click();
    });
    QtAlerts alerts;
    return alerts.runModal(alert);
}

// The desktop's own button order (Windows, macOS, KDE, GNOME) for the time of a test.
class DesktopButtonLayout {
public:
    // The name is kept rather than the style, because setStyle() deletes the application's former
    // style. It is read in the initializer, before the body replaces that style.
    explicit DesktopButtonLayout(QDialogButtonBox::ButtonLayout layout) : m_styleName(QApplication::style()->name())
    {
        QApplication::setStyle(new Style(layout));
    }
    ~DesktopButtonLayout() { QApplication::setStyle(QStyleFactory::create(m_styleName)); }

private:
    // Fusion lies underneath on every platform, so between two layouts nothing changes but the
    // button order.
    struct Style final : QProxyStyle {
        explicit Style(QDialogButtonBox::ButtonLayout layout) : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), layout(layout) { }
        int styleHint(StyleHint hint, QStyleOption const* option, QWidget const* widget, QStyleHintReturn* answer) const override
        {
            // QDialogButtonBox asks for this hint to arrange its buttons. Other hints pass through
            // to Fusion.
            return hint == SH_DialogButtonLayout ? layout : QProxyStyle::styleHint(hint, option, widget, answer);
        }
        QDialogButtonBox::ButtonLayout layout;
    };
    QString m_styleName;
};

}

// Checks both directions: the buttons appear in the order given, and a click answers the index in
// that same order, whatever the desktop prefers.
TEST(QtAlerts, ButtonsStandInTheOrderGivenAndAnswerTheChosenIndex)
{
    struct Case {
        QStringList buttons;
        int click;
    };
    Case const cases[] = {
        {{QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")}, 2},
        {{QStringLiteral("Cancel"), QStringLiteral("OK")}, 0},
        {{QStringLiteral("Quit"), QStringLiteral("Continue"), QStringLiteral("Yes"), QStringLiteral("No")}, 1},
    };
    auto const layouts = {QDialogButtonBox::WinLayout, QDialogButtonBox::MacLayout, QDialogButtonBox::KdeLayout,
        QDialogButtonBox::GnomeLayout};
    for (auto layout : layouts) {
        // Must exist before the alert is built, and gives the former style back at the end of each
        // round.
        DesktopButtonLayout desktop(layout);
        for (auto const& c : cases) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ": " << qPrintable(c.buttons.join(u'|')));
            QStringList seen;
            QString defaultButton;
            Alerts::Alert alert {QStringLiteral("Message"), QStringLiteral("Details"), c.buttons, 0};
            auto answer = runAndClick(alert, c.click, [&](QMessageBox& box) {
                for (auto button : buttonsLeftToRight(box))
                    seen << button->text();
                if (box.defaultButton())
                    defaultButton = box.defaultButton()->text();
            });
            EXPECT_EQ(answer, c.click);
            EXPECT_EQ(seen, c.buttons);
            // The first button given is the default one, even where it is Cancel.
            EXPECT_EQ(defaultButton, c.buttons.front());
        }
    }
}

TEST(QtAlerts, NoButtonsGiveOneOkButton)
{
    int count = 0;
    QString text;
    auto answer = runAndClick({QStringLiteral("Message"), {}, {}, 0}, 0, [&](QMessageBox& box) {
        count = int(box.buttons().size());
        // A standard button's text may carry an ampersand for its shortcut, so it is removed
        // before comparing. value(0) gives null for an empty list instead of reading past its end.
        text = box.buttons().value(0) ? box.buttons().value(0)->text().remove(u'&') : QString();
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(text, QStringLiteral("OK"));
}

TEST(QtAlerts, StylesShowTheirIconsAndTextsStayPlain)
{
    struct Case {
        Alerts::Style style;
        QMessageBox::Icon icon;
    };
    Case const cases[] = {
        {Alerts::Style::warning, QMessageBox::Warning},
        {Alerts::Style::informational, QMessageBox::Information},
        {Alerts::Style::critical, QMessageBox::Critical},
    };
    // Names and paths from outside must not be read as markup.
    auto const message = QStringLiteral("<b>archive</b>");
    auto const details = QStringLiteral("<a href=\"file:///etc\">link</a>");
    for (auto const& c : cases) {
        // Starts as an icon that no case expects, so an inspection that never ran fails the test.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        std::vector<Qt::TextFormat> formats;
        QStringList texts;
        runAndClick({message, details, {QStringLiteral("OK")}, 0, c.style}, 0, [&](QMessageBox& box) {
            icon = box.icon();
            for (auto label : box.findChildren<QLabel*>()) {
                // Labels are picked by their text, since the box may hold others, such as the one
                // for the icon. The match also shows that the tags are still there as written.
                if (label->text() == message || label->text() == details) {
                    formats.push_back(label->textFormat());
                    texts << label->text();
                }
            }
        });
        EXPECT_EQ(icon, c.icon);
        // Without this count the loop below would pass when no label was found.
        EXPECT_EQ(texts.size(), 2);
        for (auto format : formats)
            EXPECT_EQ(format, Qt::PlainText);
    }
}

// An alert that ends with no button clicked answers its cancel button, wherever that stands,
// never its first: Escape, the window's close button, or its loop ended from outside.
TEST(QtAlerts, AnAlertEndedWithoutAClickAnswersItsCancelButton)
{
    struct Ending {
        char const* name;
        std::function<void(QMessageBox&)> end;
    };
    // Three ways out that click no button: a key press sent to the box, a close, and a plain hide.
    Ending const endings[] = {
        {"Escape",
            [](QMessageBox& box) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&box, &escape);
            }},
        {"closed", [](QMessageBox& box) { box.close(); }},
        {"hidden", [](QMessageBox& box) { box.hide(); }},
    };
    struct Case {
        QStringList buttons;
        int cancel;
    };
    // The cancel index stands last, first and third in turn. With no buttons given, the single OK
    // button answers 0.
    Case const cases[] = {
        {{QStringLiteral("Reset"), QStringLiteral("Cancel")}, 1},
        {{QStringLiteral("Cancel"), QStringLiteral("Turn Off")}, 0},
        {{QStringLiteral("Move"), QStringLiteral("Why?"), QStringLiteral("Continue")}, 2},
        {{}, 0},
    };
    for (auto const& ending : endings) {
        for (auto const& c : cases) {
            SCOPED_TRACE(testing::Message() << ending.name << ": " << qPrintable(c.buttons.join(u'|')));
            // Capturing by reference is sound here because runModal() returns before this round's
            // variables go away.
            QTimer::singleShot(0, [&] {
                if (auto box = shownBox())
                    ending.end(*box);
                else
                    ADD_FAILURE() << "no alert on screen";
            });
            EXPECT_EQ(QtAlerts().runModal({QStringLiteral("Message"), {}, c.buttons, c.cancel}), c.cancel);
        }
    }
}
