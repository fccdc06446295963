#include "browsers/ui/SearchPlaceholderRows.h"

#include "browsers/SearchResultsBrowserModel.h"
#include "browsers/ui/ClipRowView1.h"
#include "platform/StringCatalog.h"

#include <QPainter>

SearchPlaceholderRows::SearchPlaceholderRows(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badgeFont = QFont(QStringLiteral("serif"));
    m_badgeFont.setPixelSize(10);
    m_badgeFont.setWeight(QFont::DemiBold);
    m_badgeFont.setItalic(true);
}

void SearchPlaceholderRows::setRowCount(int count)
{
    if (count == m_rowCount)
        return;
    m_rowCount = count;
    update();
}

void SearchPlaceholderRows::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    auto const& palette = this->palette();
    painter.fillRect(rect(), palette.color(QPalette::Base));
    QColor outline = palette.color(QPalette::Mid);
    outline.setAlphaF(0.8);
    QColor letter(0x0a, 0x84, 0xff);
    letter.setAlphaF(0.35);
    QColor divider = palette.color(QPalette::Mid);
    divider.setAlphaF(0.4);
    auto const label = StringCatalog::shared().text(QStringLiteral("browser.badge.paste"));
    painter.setFont(m_badgeFont);
    int pitch = SearchResultsBrowserModel::rowHeight;
    for (int i = 0; i < m_rowCount; ++i) {
        QRect row(0, i * pitch, width(), pitch - 1);
        QRect badge = ClipRowView1::badgeRect(row);
        painter.fillRect(badge, palette.color(QPalette::Button));
        painter.setPen(outline);
        painter.drawRect(badge.adjusted(0, 0, -1, -1));
        painter.setPen(letter);
        painter.drawText(badge, Qt::AlignCenter, label);
        painter.fillRect(QRect(0, row.bottom() + 1, width(), 1), divider);
    }
}
