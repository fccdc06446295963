#pragma once

#include <QWidget>

// The ruled, empty rows an empty result list shows: a dimmed paste badge and a divider
// per row, as many as the model counted for the height.
class SearchPlaceholderRows final : public QWidget {
public:
    explicit SearchPlaceholderRows(QWidget* parent = nullptr);
    void setRowCount(int count);
    int rowCount() const { return m_rowCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_rowCount = 0;
    QFont m_badgeFont;
};
