#pragma once

#include <QStyledItemDelegate>

class BrowserClipListModel;
class BrowserController;
class ClipboardItem;
class PreferencesManager;

// Paints one browser row: the paste badge ("P", or a trash can while Control is held),
// the clip's title in the palette font size, the selection in the accent colour and a
// faint divider under the row. Archive rows put a copy badge ("C", or a lock while
// Control is held) in front and their slot before the title.
class ClipRowView1 final : public QStyledItemDelegate {
public:
    static constexpr int inset = 5;
    static constexpr int spacing = 6;
    static constexpr QSize badgeSize {18, 14};
    static constexpr int extraHeight = 7;

    ClipRowView1(BrowserController& controller, BrowserClipListModel& model, PreferencesManager& prefs, QObject* parent = nullptr);

    static int rowHeight(std::int64_t paletteFontSize) { return static_cast<int>(paletteFontSize) + extraHeight; }
    static QRect badgeRect(QRect const& row, int position = 0);
    // How many badges the rows of this list have.
    int badgeCount() const;
    // The badge under the point: 0 the first, 1 the second; -1 none.
    int badgeAt(QRect const& row, QPoint const& point) const;
    // The catalog key of the badge's help text.
    QString badgeHelpKey(ClipboardItem const& clip, int badge) const;

    void paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const override;
    QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override;

private:
    void paintBadge(QPainter* painter, QRect const& rect, QPalette const& palette) const;
    void paintArchiveBadges(QPainter* painter, QRect const& row, QPalette const& palette, ClipboardItem const& clip) const;
    void paintLetter(QPainter* painter, QRect const& rect, QPalette const& palette, QString const& key, QColor light, QColor dark) const;
    void paintTrash(QPainter* painter, QRect const& rect, QColor const& colour) const;
    void paintLock(QPainter* painter, QRect const& rect, QColor const& colour, bool open) const;

    BrowserController& m_controller;
    BrowserClipListModel& m_model;
    PreferencesManager& m_prefs;
    // Matching a font is costly: the badge's is made once, the title's once per size.
    QFont m_badgeFont;
    mutable QFont m_titleFont;
    mutable int m_titleFontSize = 0;
};
