#pragma once

#include <QWidget>

// A drawer's title: one line, cut at the tail to whatever width the drawer gives it, in a
// rounded box. The whole title is its tooltip.
class DrawerTitleBox final : public QWidget {
public:
    explicit DrawerTitleBox(QWidget* parent = nullptr);

    void setText(QString const& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_line = nullptr;
};
