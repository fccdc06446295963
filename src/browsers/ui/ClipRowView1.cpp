/*
 * Draws the rows of a clip list and answers, for the same rows, which badge lies under a point and
 * which help text belongs to it. Drawing and hit testing share badgeRect() and badgeCount(), so a
 * badge is found where it was drawn. The controller is asked for its rules and the Control key on
 * each call, and only the two fonts are kept between calls. In paint() the selection goes down
 * first, then the badges, the title and the divider.
 */
#include "browsers/ui/ClipRowView1.h"

#include "browsers/ui/BrowserSymbols.h"

#include "browsers/ArchClipRowLook.h"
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

// Badges sit side by side from the left: position 0 starts 5 pixels in, position 1 at 5 + 18 + 6 =
// 29. In a row 20 high the top gap is (20 - 14) / 2 = 3.
QRect ClipRowView1::badgeRect(QRect const& row, int position)
{
    int left = row.left() + inset + position * (badgeSize.width() + spacing);
    return {left, row.top() + (row.height() - badgeSize.height()) / 2, badgeSize.width(), badgeSize.height()};
}

// Every rule other than pasteOrDelete gives two badges, and paint() takes two to mean an archive
// row.
int ClipRowView1::badgeCount() const
{
    return m_controller.rules().rowBadges == BrowserModeRules::RowBadges::pasteOrDelete ? 1 : 2;
}

// A lone badge answers 1, not 0, the number the paste or trash badge has in archive rows. The 6
// pixels between two badges belong to neither and give -1.
int ClipRowView1::badgeAt(QRect const& row, QPoint const& point) const
{
    for (int i = 0; i < badgeCount(); ++i)
        if (badgeRect(row, i).contains(point))
            return badgeCount() == 1 ? 1 : i;
    return -1;
}

// With a single badge the number is ignored; with two, anything but 0 gets the second badge's key.
QString ClipRowView1::badgeHelpKey(ClipboardItem const& clip, int badge) const
{
    if (badgeCount() == 1)
        return QString::fromLatin1(m_controller.isControlPressed ? catalogKey("browser.help.deleteThisClip") : catalogKey("browser.help.pasteThisClip"));
    auto look = ArchClipRowLook::of(clip, m_controller.isControlPressed);
    return badge == 0 ? look.firstHelpKey : look.secondHelpKey;
}

QSize ClipRowView1::sizeHint(QStyleOptionViewItem const&, QModelIndex const&) const
{
    // The width is left at 0; a font size of 13 gives a height of 20.
    return {0, rowHeight(m_prefs.paletteFontSize())};
}

void ClipRowView1::paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const
{
    auto clip = m_model.clipAt(index.row());
    // Returning before save() keeps the painter's state stack balanced.
    if (!clip)
        return;
    auto const& palette = option.palette;
    QRect row = option.rect;
    bool selected = m_controller.isSelected(index.row(), *clip);
    painter->save();
    // The Active group keeps the accent colour even while the window is inactive.
    QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    if (selected)
        painter->fillRect(row, accent);
    bool archive = badgeCount() == 2;
    if (archive)
        paintArchiveBadges(painter, row, palette, *clip);
    else
        paintBadge(painter, badgeRect(row), palette);

    int size = static_cast<int>(m_prefs.paletteFontSize());
    // Rebuilt only when the size or the family differs from the last row painted; the cache is
    // mutable because paint() is const.
    if (size != m_titleFontSize || m_titleFont.family() != option.font.family()) {
        m_titleFont = option.font;
        m_titleFont.setPixelSize(size);
        m_titleFontSize = size;
    }
    // Has to follow the badges, since paintLetter() leaves its own font and pen behind, and
    // precede the eliding below, which measures with the painter's font.
    painter->setFont(m_titleFont);
    // A bright accent, with luminance above 0.58, takes black text and a darker one white.
    QColor text = selected ? (perceivedLuminance(accent) > 0.58 ? Qt::black : Qt::white) : palette.color(QPalette::Text);
    painter->setPen(text);
    // The title starts 29 pixels in after one badge and 53 after two.
    QRect titleRect = row.adjusted(inset + badgeCount() * (badgeSize.width() + spacing), 0, -inset, 0);
    QString shown = archive ? ArchClipRowLook::titleOf(*clip) : index.data(Qt::DisplayRole).toString();
    QString title = painter->fontMetrics().elidedText(shown, Qt::ElideRight, titleRect.width());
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
        paintTrash(painter, rect, palette.color(QPalette::Text));
        return;
    }
    paintLetter(painter, rect, palette, QString::fromLatin1(catalogKey("browser.badge.paste")), QColor(0x1e, 0x6f, 0xe8), QColor(0x6c, 0xa8, 0xff));
}

void ClipRowView1::paintArchiveBadges(QPainter* painter, QRect const& row, QPalette const& palette, ClipboardItem const& clip) const
{
    using Look = ArchClipRowLook;
    // The same look supplies the help keys in badgeHelpKey(), so picture and help agree.
    auto look = Look::of(clip, m_controller.isControlPressed);
    QRect first = badgeRect(row, 0), second = badgeRect(row, 1);
    QColor primary = palette.color(QPalette::Text);
    if (look.first == Look::FirstBadge::copy)
        paintLetter(painter, first, palette, QString::fromLatin1(catalogKey("browser.badge.copy")), QColor(0xd0, 0x21, 0x1c), QColor(0xff, 0x6b, 0x61));
    else
        paintLock(painter, first, primary, look.first == Look::FirstBadge::unlocked);
    if (look.second == Look::SecondBadge::paste) {
        paintLetter(painter, second, palette, QString::fromLatin1(catalogKey("browser.badge.paste")), QColor(0x1e, 0x6f, 0xe8), QColor(0x6c, 0xa8, 0xff));
        return;
    }
    QColor colour = primary;
    if (look.second == Look::SecondBadge::trashDisabled)
        colour.setAlphaF(0.35);
    paintTrash(painter, second, colour);
}

void ClipRowView1::paintLetter(QPainter* painter, QRect const& rect, QPalette const& palette, QString const& key, QColor light, QColor dark) const
{
    painter->fillRect(rect, palette.color(QPalette::Button));
    painter->setPen(palette.color(QPalette::Mid));
    // A one-pixel outline reaches one pixel past its rectangle, so it is shrunk to stay within the
    // badge.
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->setFont(m_badgeFont);
    // Lighter on a dark badge so that the letter still reads.
    bool darkBadge = perceivedLuminance(palette.color(QPalette::Button)) < 0.5;
    painter->setPen(darkBadge ? dark : light);
    painter->drawText(rect, Qt::AlignCenter, StringCatalog::shared().text(key));
}

void ClipRowView1::paintTrash(QPainter* painter, QRect const& rect, QColor const& colour) const
{
    // The symbol gets a square: 18 by 14 becomes 16 by 16, one pixel beyond the badge at top and
    // bottom.
    BrowserSymbols::paint(*painter, BrowserSymbols::Symbol::trash, QRectF(rect).adjusted(1, -1, -1, 1), colour);
}

void ClipRowView1::paintLock(QPainter* painter, QRect const& rect, QColor const& colour, bool open) const
{
    BrowserSymbols::paint(*painter, open ? BrowserSymbols::Symbol::lockOpen : BrowserSymbols::Symbol::lock, QRectF(rect).adjusted(1, -1, -1, 1), colour);
}
