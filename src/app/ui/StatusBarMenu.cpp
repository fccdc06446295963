#include "app/ui/StatusBarMenu.h"

#include "app/ui/NoTrayWindow.h"
#include "platform/KeyEvents.h"
#include "platform/StringCatalog.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

namespace {

// The desktop's names for the symbols the menu asks for.
QString themeName(QString const& symbol)
{
    if (symbol == u"doc.on.clipboard")
        return QStringLiteral("edit-paste");
    return symbol;
}

// A clipboard drawn by hand, for a desktop without an icon theme.
QIcon drawnClipboardIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 2));
    painter.setBrush(QColor(240, 240, 240));
    painter.drawRoundedRect(QRectF(6, 5, 20, 25), 3, 3);
    painter.setBrush(QColor(60, 60, 60));
    painter.drawRoundedRect(QRectF(11, 2, 10, 6), 2, 2);
    painter.setPen(QPen(QColor(90, 90, 90), 2));
    for (int y : {14, 19, 24})
        painter.drawLine(10, y, 22, y);
    return QIcon(pixmap);
}

QKeySequence shortcutOf(StatusMenuItem const& item)
{
    if (item.keyEquivalent.size() != 1)
        return {};
    auto c = item.keyEquivalent.front().toUpper();
    int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c.unicode();
    int modifiers = 0;
    if (item.keyEquivalentModifiers & ModifierFlag::command)
        modifiers |= Qt::CTRL;
    if (item.keyEquivalentModifiers & ModifierFlag::option)
        modifiers |= Qt::ALT;
    if (item.keyEquivalentModifiers & ModifierFlag::shift)
        modifiers |= Qt::SHIFT;
    if (item.keyEquivalentModifiers & ModifierFlag::control)
        modifiers |= Qt::META;
    return QKeySequence(modifiers | key);
}

QAction* actionWithShortcut(QMenu const& menu, QKeySequence const& keys)
{
    for (auto* action : menu.actions()) {
        if (auto* submenu = action->menu()) {
            if (auto* found = actionWithShortcut(*submenu, keys))
                return found;
        } else if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == keys) {
            return action;
        }
    }
    return nullptr;
}

// Qt leaves the shortcuts of a context menu's items dead even while it is open; a menu's
// key equivalents work while it is open, from any of its submenus.
class KeyEquivalents final : public QObject {
public:
    explicit KeyEquivalents(QMenu* top) : QObject(top), m_top(top) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        auto* action = actionWithShortcut(*m_top, QKeySequence(key->keyCombination()));
        if (!action)
            return false;
        for (auto* popup = QApplication::activePopupWidget(); popup;) {
            popup->close();
            auto* next = QApplication::activePopupWidget();
            popup = next != popup ? next : nullptr;
        }
        action->trigger();
        return true;
    }

private:
    QMenu* m_top;
};

// A menu taller than the screen scrolls within it instead of opening more columns.
class ScrollingMenuStyle final : public QProxyStyle {
public:
    ScrollingMenuStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) { }

    int styleHint(StyleHint hint, QStyleOption const* option, QWidget const* widget, QStyleHintReturn* data) const override
    {
        if (hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

QStyle* scrollingMenuStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new ScrollingMenuStyle;
        style->setParent(qApp);
    }
    return style;
}

void printLines(QStringList const& lines)
{
    for (auto const& line : lines)
        std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

void addItems(QMenu& menu, std::vector<StatusMenuItem> const& items, std::function<void(StatusMenuItem const&)> const& choose,
    QObject* keyEquivalents)
{
    for (auto const& item : items) {
        if (item.isSeparator) {
            menu.addSeparator();
            continue;
        }
        if (item.hasSubmenu) {
            auto* submenu = menu.addMenu(StatusBarMenu::actionText(item.title));
            submenu->setStyle(scrollingMenuStyle());
            submenu->installEventFilter(keyEquivalents);
            addItems(*submenu, item.submenu, choose, keyEquivalents);
            continue;
        }
        auto* action = menu.addAction(StatusBarMenu::actionText(item.title));
        action->setEnabled(item.enabled);
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (!item.image.isNull())
            action->setIcon(QIcon(QPixmap::fromImage(item.image)));
        if (auto shortcut = shortcutOf(item); !shortcut.isEmpty())
            action->setShortcut(shortcut);
        if (item.action != StatusMenuAction::none)
            QObject::connect(action, &QAction::triggered, action, [choose, item] { choose(item); });
    }
}

}

StatusBarMenu::StatusBarMenu(std::optional<NoTrayNotice::Content> noticeWithoutTray, WatchTray watchTray)
    : m_trayIcon(std::make_unique<QSystemTrayIcon>())
    , m_noticeContent(std::move(noticeWithoutTray))
    , m_watchTray(std::move(watchTray))
{
    // A status item opens its menu on the first button too, below the item.
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger || !m_menu)
            return;
        auto item = m_trayIcon->geometry();
        m_menu->popup(item.isValid() ? item.bottomLeft() + QPoint(0, 1) : QCursor::pos());
    });
}

StatusBarMenu::~StatusBarMenu()
{
    if (m_watchingTray)
        m_watchTray(nullptr);
    m_trayCheck.reset();
    m_noTrayWindow.reset();
    m_trayIcon->setContextMenu(nullptr);
    delete m_menu.data();
}

void StatusBarMenu::setImage(QString const& name, QString const& fallbackSymbol, QString const&)
{
    QIcon icon;
    for (auto const& extension : {".png", ".icns", ".tiff"}) {
        auto path = QStringLiteral(":/") + name + QLatin1String(extension);
        if (QFile::exists(path)) {
            icon = QIcon(path);
            break;
        }
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(themeName(fallbackSymbol));
    if (icon.isNull())
        icon = drawnClipboardIcon();
    m_trayIcon->setIcon(icon);
    // Shown without a tray too: Qt puts the icon into a tray that appears later.
    m_trayIcon->show();
    checkTray();
}

void StatusBarMenu::checkTray()
{
    if (!m_noticeContent)
        return;
    bool available = QSystemTrayIcon::isSystemTrayAvailable();
    switch (m_notice.trayAvailability(available)) {
    case NoTrayNotice::Step::show:
        printLines(NoTrayNotice::consoleLines(*m_noticeContent));
        m_noTrayWindow = std::make_unique<NoTrayWindow>(*m_noticeContent);
        m_noTrayWindow->showInFront();
        break;
    case NoTrayNotice::Step::close:
        printLines({QStringLiteral("ℹ️ ") + localizedString(QStringLiteral("noTray.trayAppeared"))});
        if (m_noTrayWindow)
            m_noTrayWindow->close();
        break;
    case NoTrayNotice::Step::none:
        break;
    }
    // Looked at again only while there is no tray: when one starts, where the desktop tells.
    if (available) {
        m_trayCheck.reset();
        if (m_watchingTray)
            m_watchTray(nullptr);
        m_watchingTray = false;
    } else if (!m_watchingTray && !m_trayCheck) {
        lookForTray();
    }
}

void StatusBarMenu::lookForTray()
{
    auto check = [self = QPointer<StatusBarMenu>(this)] {
        if (self)
            self->checkTray();
    };
    if (m_watchTray && m_watchTray(check)) {
        m_watchingTray = true;
        // A tray that started just before the watch is not missed.
        checkTray();
        return;
    }
    m_trayCheck = std::make_unique<QTimer>();
    connect(m_trayCheck.get(), &QTimer::timeout, this, [this] { checkTray(); });
    m_trayCheck->start(trayCheckInterval);
}

void StatusBarMenu::setToolTip(QString const& text) { m_trayIcon->setToolTip(text); }

QString StatusBarMenu::actionText(QString const& title)
{
    auto text = title;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

QMenu* StatusBarMenu::makeMenu(StatusMenu const& outline, std::function<void(StatusMenuItem const&)> const& choose)
{
    auto* menu = new QMenu;
    menu->setStyle(scrollingMenuStyle());
    auto* keyEquivalents = new KeyEquivalents(menu);
    menu->installEventFilter(keyEquivalents);
    addItems(*menu, outline.items, choose, keyEquivalents);
    return menu;
}

void StatusBarMenu::setMenu(StatusMenu const& menu)
{
    if (m_menu && m_menu->isVisible()) {
        m_pending = menu;
        return;
    }
    m_pending.reset();
    install(menu);
}

// Neither the chosen action nor a waiting outline runs inside the menu's own signals: both
// are queued and start from the event loop, each with its own copy of what it needs. So an
// action that spins the loop, or replaces the menu, never pulls a menu from under its caller.
void StatusBarMenu::install(StatusMenu const& outline)
{
    auto* menu = makeMenu(outline, [this](StatusMenuItem const& item) {
        QTimer::singleShot(0, this, [this, item] {
            // The closed menu's grab ends first: a keystroke the action sends must reach
            // the application in front.
            QGuiApplication::sync();
            if (onChoose)
                onChoose(item);
        });
    });
    connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, [this] { installPending(); }); });
    m_trayIcon->setContextMenu(menu);
    if (m_menu)
        m_menu->deleteLater();
    m_menu = menu;
}

void StatusBarMenu::installPending()
{
    if (!m_pending || (m_menu && m_menu->isVisible()))
        return;
    // Taken out before the menu is built from it.
    auto outline = std::move(*m_pending);
    m_pending.reset();
    install(outline);
}
