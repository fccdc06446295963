#include "browsers/ui/DrawerTitleBox.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

class TitleLine final : public QWidget {
public:
    using QWidget::QWidget;
    void setText(QString text)
    {
        // Line breaks in a title read as spaces.
        for (QChar& c : text)
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = QLatin1Char(' ');
        m_text = std::move(text);
        update();
    }
    QString const& text() const { return m_text; }
    QSize sizeHint() const override { return {0, fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

}

DrawerTitleBox::DrawerTitleBox(QWidget* parent)
    : QWidget(parent)
{
    // One line tall in a drawer of any height: the card below takes the room.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    m_line = new TitleLine(this);
    m_line->setObjectName(QStringLiteral("drawerTitle"));
    m_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QFont font = m_line->font();
    font.setPixelSize(12);
    m_line->setFont(font);
    row->addWidget(m_line, 1);
}

void DrawerTitleBox::setText(QString const& text)
{
    static_cast<TitleLine*>(m_line)->setText(text);
    m_line->setToolTip(text);
}

QString DrawerTitleBox::text() const { return static_cast<TitleLine*>(m_line)->text(); }

void DrawerTitleBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(box, palette().color(QPalette::Base));
    QColor outline = palette().color(QPalette::Text);
    outline.setAlphaF(0.12);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(box);
}
