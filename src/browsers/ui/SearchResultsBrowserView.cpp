#include "browsers/ui/SearchResultsBrowserView.h"

#include "browsers/BrowserController.h"
#include "browsers/ui/BrowserView.h"
#include "browsers/ui/HistoryClipList.h"
#include "browsers/ui/SearchPlaceholderRows.h"
#include "browsers/ui/SearchToolbar.h"
#include "platform/StringCatalog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

SearchResultsBrowserView::SearchResultsBrowserView(BrowserView& view)
    : QWidget(&view)
    , m_watchedView(&view)
    , m_viewport(view.list().viewport())
    , m_model(view.controller())
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(StringCatalog::shared().text(QStringLiteral("search.placeholder")));
    m_field->setMinimumWidth(0);
    m_field->setClearButtonEnabled(false);
    connect(m_field, &QLineEdit::textChanged, this, [this](QString const& text) { m_model.searchQuery = text; });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        m_model.searchQuery = m_field->text();
        m_model.runSearch();
    });
    row->addWidget(m_field, 1);
    m_toolbar = new SearchToolbar(m_model, this);
    row->addWidget(m_toolbar);

    m_placeholders = new SearchPlaceholderRows(m_viewport);
    m_placeholders->setRowCount(m_model.placeholderRowCount());
    m_viewport->installEventFilter(this);
    view.installEventFilter(this);
    auto& controller = view.controller();
    m_results = controller.store().searchResults.sinkOnMain(controller.scheduler(), [this](auto const&) { showResultsOrPlaceholders(); });
    view.setToolbar(this);
    showResultsOrPlaceholders();
}

// Qt drops the event filters with this object, which the view deletes before the list.
SearchResultsBrowserView::~SearchResultsBrowserView() = default;

void SearchResultsBrowserView::showResultsOrPlaceholders()
{
    m_placeholders->setVisible(m_model.showsPlaceholders());
    m_placeholders->raise();
}

bool SearchResultsBrowserView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_viewport && event->type() == QEvent::Resize) {
        m_placeholders->setGeometry(m_viewport->rect());
        if (m_model.resultsHeightChanged(m_viewport->height()))
            m_placeholders->setRowCount(m_model.placeholderRowCount());
    } else if (watched == m_watchedView && event->type() == QEvent::Show) {
        // The focus goes to the field once the window can take it.
        QPointer<QLineEdit> field(m_field);
        QTimer::singleShot(0, m_field, [field] {
            if (field)
                field->setFocus(Qt::OtherFocusReason);
        });
    }
    return QWidget::eventFilter(watched, event);
}
