/*
 * Builds a fixed-size notice from the content it is given: an icon at the left, and beside it a
 * heading, a message, a table of hotkeys, a hint and a button that closes it. The constructor lays
 * everything out once, and showInFront() can then be called whenever the window is wanted.
 */
#include "app/ui/NoTrayWindow.h"

#include "app/ui/AboutWindow.h"
#include "platform/StringCatalog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int textWidth = 480;

// The fixed width gives the wrapped text a definite height, which the window's final size depends
// on. Plain text format shows any markup in the texts as it is written.
QLabel* paragraph(QString const& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFixedWidth(textWidth);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}

NoTrayWindow::NoTrayWindow(NoTrayNotice::Content const& content)
{
    setWindowTitle(content.windowTitle);
    setWindowIcon(QIcon(QStringLiteral(":/OrluneIcon.svg")));
    setObjectName(QStringLiteral("NoTrayWindow"));

    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(20, 20, 20, 16);
    columns->setSpacing(16);
    auto* icon = new QLabel(this);
    icon->setPixmap(AboutWindow::iconPixmap(QStringLiteral(":/OrluneIcon.svg"), 56, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    columns->addWidget(icon, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(10);
    columns->addLayout(text);
    auto* heading = paragraph(content.heading, this);
    QFont bold = heading->font();
    bold.setBold(true);
    // pixelSize() is -1 for a font set in points, so such a heading becomes 15 pixels; one already
    // at 18 stays at 18.
    bold.setPixelSize(qMax(bold.pixelSize(), 15));
    heading->setFont(bold);
    text->addWidget(heading);
    text->addWidget(paragraph(content.message, this));

    auto* hotkeys = new QGridLayout;
    hotkeys->setHorizontalSpacing(14);
    hotkeys->setVerticalSpacing(4);
    hotkeys->setContentsMargins(8, 0, 0, 0);
    int row = 0;
    for (auto const& hotkey : content.hotkeys) {
        auto* keys = new QLabel(hotkey.keys, this);
        QFont keyFont = keys->font();
        keyFont.setBold(true);
        keys->setFont(keyFont);
        keys->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* action = new QLabel(hotkey.action, this);
        hotkeys->addWidget(keys, row, 0);
        hotkeys->addWidget(action, row, 1);
        ++row;
    }
    hotkeys->setColumnStretch(1, 1);
    text->addLayout(hotkeys);
    text->addWidget(paragraph(content.trayHint, this));

    auto* close = new QPushButton(localizedString(QStringLiteral("common.ok")), this);
    close->setDefault(true);
    // Closing just hides the window; its owner still has to delete it.
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    text->addWidget(close, 0, Qt::AlignRight);
    // Must stay last, because the size hint counts what the layouts hold at this moment.
    setFixedSize(sizeHint());
}

void NoTrayWindow::showInFront()
{
    show();
    raise();
    activateWindow();
}
