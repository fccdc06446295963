#include "browsers/ui/ClipRowView1.h"

#include "browsers/BrowserClipListModel.h"
#include "browsers/BrowserController.h"
#include "model/ColorLuminance.h"
#include "model/PreferencesManager.h"
#include "platform/StringCatalog.h"

#include <QPainter>
#include <QPainterPath>

ClipRowView1::ClipRowView1(BrowserController& controller, BrowserClipListModel& model, PreferencesManager& prefs, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_controller(controller)
    , m_model(model)
    , m_prefs(prefs)
    , m_badgeFont(QStringLiteral("serif"))
{
    m_badgeFont.setStyleHint(QFont::Serif);
    m_badgeFont.setPixelSize(10);
    m_badgeFont.setWeight(QFont::DemiBold);
    m_badgeFont.setItalic(true);
}

QRect ClipRowView1::badgeRect(QRect const& row)
{
    return {row.left() + inset, row.top() + (row.height() - badgeSize.height()) / 2, badgeSize.width(), badgeSize.height()};
}

QSize ClipRowView1::sizeHint(QStyleOptionViewItem const&, QModelIndex const&) const
{
    return {0, rowHeight(m_prefs.paletteFontSize())};
}

void ClipRowView1::paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const
{
    auto clip = m_model.clipAt(index.row());
    if (!clip)
        return;
    auto const& palette = option.palette;
    QRect row = option.rect;
    bool selected = m_controller.isSelected(index.row(), *clip);
    painter->save();
    QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    if (selected)
        painter->fillRect(row, accent);
    paintBadge(painter, badgeRect(row), palette);

    int size = static_cast<int>(m_prefs.paletteFontSize());
    if (size != m_titleFontSize || m_titleFont.family() != option.font.family()) {
        m_titleFont = option.font;
        m_titleFont.setPixelSize(size);
        m_titleFontSize = size;
    }
    painter->setFont(m_titleFont);
    QColor text = selected ? (perceivedLuminance(accent) > 0.58 ? Qt::black : Qt::white) : palette.color(QPalette::Text);
    painter->setPen(text);
    QRect titleRect = row.adjusted(inset + badgeSize.width() + spacing, 0, -inset, 0);
    QString title = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);

    QColor divider = palette.color(QPalette::Mid);
    divider.setAlphaF(0.4);
    // A one-pixel fill: a translucent line would go through the stroker on every row.
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), divider);
    painter->restore();
}

void ClipRowView1::paintBadge(QPainter* painter, QRect const& rect, QPalette const& palette) const
{
    if (m_controller.isControlPressed) {
        // A small trash can in the text colour.
        painter->setRenderHint(QPainter::Antialiasing, true);
        QPen pen(palette.color(QPalette::Text), 1.1);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        QPointF c = QRectF(rect).center();
        QRectF body(c.x() - 3.5, c.y() - 3.0, 7.0, 8.0);
        painter->drawRoundedRect(body, 1.0, 1.0);
        painter->drawLine(QPointF(c.x() - 5.0, c.y() - 4.5), QPointF(c.x() + 5.0, c.y() - 4.5));
        painter->drawLine(QPointF(c.x() - 1.5, c.y() - 6.0), QPointF(c.x() + 1.5, c.y() - 6.0));
        painter->drawLine(QPointF(c.x() - 1.2, c.y() - 1.5), QPointF(c.x() - 1.2, c.y() + 3.5));
        painter->drawLine(QPointF(c.x() + 1.2, c.y() - 1.5), QPointF(c.x() + 1.2, c.y() + 3.5));
        painter->setRenderHint(QPainter::Antialiasing, false);
        return;
    }
    painter->fillRect(rect, palette.color(QPalette::Button));
    painter->setPen(palette.color(QPalette::Mid));
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->setFont(m_badgeFont);
    // Blue, lighter on a dark badge so that it still reads.
    bool darkBadge = perceivedLuminance(palette.color(QPalette::Button)) < 0.5;
    painter->setPen(darkBadge ? QColor(0x6c, 0xa8, 0xff) : QColor(0x1e, 0x6f, 0xe8));
    painter->drawText(rect, Qt::AlignCenter, localizedString(QStringLiteral("browser.badge.paste")));
}
