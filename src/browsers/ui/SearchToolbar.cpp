#include "browsers/ui/SearchToolbar.h"

#include "browsers/SearchResultsBrowserModel.h"
#include "platform/StringCatalog.h"

#include <QMenu>

namespace {

QString catalogText(char const* key) { return StringCatalog::shared().text(QString::fromLatin1(key)); }

}

SearchToolbar::SearchToolbar(SearchResultsBrowserModel& model, QWidget* parent) : QToolButton(parent)
{
    using Scope = SearchResultsBrowserModel::Scope;
    setText(catalogText("browser.sort"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont mini = font();
    mini.setPointSizeF(mini.pointSizeF() * 0.85);
    setFont(mini);
    auto* menu = new QMenu(this);
    auto* m = &model;
    menu->addAction(catalogText("search.inArchives"), this, [m] { m->chooseScope(Scope::archiveOnly); });
    menu->addAction(catalogText("search.inHistory"), this, [m] { m->chooseScope(Scope::historyOnly); });
    menu->addAction(catalogText("search.inBoth"), this, [m] { m->chooseScope(Scope::historyAndArchive); });
    menu->addSeparator();
    menu->addAction(catalogText("search.sortByName"), this, [m] { m->sortByName(); });
    menu->addAction(catalogText("search.sortByDate"), this, [m] { m->sortByDate(); });
    menu->addAction(catalogText("search.reverseOrder"), this, [m] { m->reverseOrder(); });
    setMenu(menu);
}
