/*
 * Builds a fixed-size column of icon, texts and a Close button from the content it is given,
 * drawing the icon from an SVG resource at the screen's pixel density. The constructor does all
 * the building; showInFront then only shows and raises the result, and can be called repeatedly
 * because closing hides the widget without deleting it.
 */
#include "app/ui/AboutWindow.h"

#include "platform/StringCatalog.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

// Plain text format keeps a character such as < from being read as markup.
QLabel* centredLabel(QString const& text, QWidget* parent, bool wraps = false)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}

AboutWindow::AboutWindow(AboutContent content)
{
    setWindowTitle(localizedString(QStringLiteral("menu.about")));
    setWindowFlag(Qt::Dialog);
    setWindowIcon(QIcon(content.iconResource));
    setObjectName(QStringLiteral("AboutWindow"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 18);
    layout->setSpacing(6);

    auto* icon = new QLabel(this);
    icon->setAlignment(Qt::AlignHCenter);
    icon->setPixmap(iconPixmap(content.iconResource, iconSide, devicePixelRatioF()));
    layout->addWidget(icon);
    layout->addSpacing(8);

    auto* name = centredLabel(content.name, this);
    QFont big = name->font();
    big.setPixelSize(22);
    big.setBold(true);
    name->setFont(big);
    layout->addWidget(name);
    layout->addWidget(centredLabel(content.version, this));
    auto* summary = centredLabel(content.summary, this, true);
    summary->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(summary);
    layout->addSpacing(12);

    auto* close = new QPushButton(localizedString(QStringLiteral("common.close")), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignHCenter);

    setMinimumWidth(300);
    // Done last, as the size hint depends on the widgets already in the layout.
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
}

void AboutWindow::showInFront()
{
    show();
    raise();
    activateWindow();
}

QPixmap AboutWindow::iconPixmap(QString const& resource, int side, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resource);
    // Side 96 at a ratio of 1.5 gives 144 real pixels; the ratio set at the end makes them count
    // as 96 logical ones again.
    int pixels = qRound(side * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    // A new pixmap has undefined contents. Cleared first, it stays fully transparent when the
    // resource is no valid SVG.
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}
