/*
 * Shows a fixed-width guidance window of numbered steps and passes its button presses to the
 * controller. The constructor takes the texts from the controller once; afterwards
 * setApprovalStatus replaces the status text alone. In the other direction the controller works
 * through a WindowView, made by makeView, which owns the widget and forwards calls to it. Closing
 * the widget is reported back through closeEvent. installShared registers the maker that puts a
 * controller, its platform and makeView together.
 */
#include "app/ui/AppControlPermissionWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// In logical pixels. The widths in the constructor follow from these: 700 less two margins of 24
// leaves 652 for a paragraph, and 652 less the icon's 48 and the spacing of 12 leaves 592 for the
// heading. Change them together.
constexpr int contentWidth = 700;
constexpr int leastHeight = 540;
constexpr int margin = 24;

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    auto font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The fixed width settles where the text wraps, and so the height that fitHeight adds up. The
// vertical policy lets the label grow but not shrink below its hint, so lines are not cut off. It
// has no parent until its layout is placed in the window.
QLabel* wrappingLabel(QString const& text, int width, QFont const& font)
{
    auto label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFixedWidth(width);
    label->setFont(font);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    return label;
}

// Copies the role's colour into the label's own palette, so it is the colour at the time of the
// call.
void useColor(QLabel& label, QPalette::ColorRole role)
{
    auto palette = label.palette();
    palette.setColor(QPalette::WindowText, palette.color(role));
    label.setPalette(palette);
}

// The button has no parent yet; it gets one when the row is added to the window's layout, which
// then owns it.
QPushButton* button(QString const& text, QString const& name, QHBoxLayout& row)
{
    auto button = new QPushButton(text);
    button->setObjectName(name);
    row.addWidget(button);
    return button;
}

QIcon applicationIcon(QStyle const& style)
{
    auto icon = QApplication::windowIcon();
    return icon.isNull() ? style.standardIcon(QStyle::SP_MessageBoxInformation) : icon;
}

// The window is a top-level widget: it can only go while the application object exists.
class WindowView final : public AppControlPermissionView {
public:
    // The window keeps a reference to the controller, so this view must not outlive it.
    explicit WindowView(AppControlPermissionController& controller) : m_window(new AppControlPermissionWindow(controller)) { }
    ~WindowView() override
    {
        if (QCoreApplication::instance())
            delete m_window.data();
    }

    void setApprovalStatus(QString const& text) override
    {
        if (m_window)
            m_window->setApprovalStatus(text);
    }
    void showInFront() override
    {
        if (m_window)
            m_window->showInFront();
    }
    void close() override
    {
        if (m_window)
            m_window->close();
    }

private:
    // Turns null by itself if the widget is destroyed elsewhere, which is why the calls above test
    // it first; deleting null does nothing.
    QPointer<AppControlPermissionWindow> m_window;
};

}

AppControlPermissionWindow::AppControlPermissionWindow(AppControlPermissionController& controller)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_controller(controller)
{
    auto const& content = controller.content();
    setObjectName(QStringLiteral("AppControlPermissionWindow"));
    // Kept for the next presentation, and never the reason the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(content.windowTitle);

    auto outer = new QVBoxLayout(this);
    // No bottom margin: the stretch below takes up the spare height, and fitHeight counts a margin
    // for the bottom too.
    outer->setContentsMargins(margin, margin, margin, 0);
    auto root = new QWidget;
    outer->addWidget(root);
    outer->addStretch(1);
    auto layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto header = new QHBoxLayout;
    header->setSpacing(12);
    auto icon = new QLabel;
    icon->setFixedSize(48, 48);
    icon->setPixmap(applicationIcon(*style()).pixmap(48, 48));
    icon->setScaledContents(true);
    header->addWidget(icon, 0, Qt::AlignVCenter);
    header->addWidget(wrappingLabel(content.heading, 592, systemFont(22, QFont::DemiBold)));
    layout->addLayout(header);

    layout->addWidget(wrappingLabel(content.introduction, 652, systemFont(13, QFont::Normal)));
    for (auto const& step : content.steps)
        addStep(*layout, step);
    auto note = wrappingLabel(content.note, 652, systemFont(12, QFont::Normal));
    useColor(*note, QPalette::PlaceholderText);
    layout->addWidget(note);

    m_approvalStatus = wrappingLabel(controller.approvalStatus(), 652, systemFont(12, QFont::Normal));
    m_approvalStatus->setObjectName(QStringLiteral("approvalStatus"));
    // Keeps room for a status even while the text is empty or short, since a later text does not
    // resize the window.
    m_approvalStatus->setMinimumHeight(32);
    m_approvalStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    useColor(*m_approvalStatus, QPalette::PlaceholderText);
    layout->addWidget(m_approvalStatus);

    auto buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto close = button(content.closeButton, QStringLiteral("closeButton"), *buttons);
    auto checkAgain = button(content.checkAgainButton, QStringLiteral("checkAgainButton"), *buttons);
    auto showApp = button(content.showAppButton, QStringLiteral("showAppButton"), *buttons);
    auto openSettings = button(content.openSettingsButton, QStringLiteral("openSettingsButton"), *buttons);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Close goes to the controller instead of straight to the widget. With `this` as context,
    // these connections end when the window is destroyed.
    connect(close, &QPushButton::clicked, this, [this] { m_controller.closeGuidance(); });
    connect(checkAgain, &QPushButton::clicked, this, [this] { m_controller.checkAgain(); });
    connect(showApp, &QPushButton::clicked, this, [this] { m_controller.showApplication(); });
    connect(openSettings, &QPushButton::clicked, this, [this] { m_controller.openSettings(); });
    openSettings->setVisible(content.canOpenSettings);
    openSettings->setDefault(content.canOpenSettings);

    // Escape clicks the Close button, so it takes the same path through the controller.
    auto escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, close, &QPushButton::click);
    // Qt treats Return and the keypad's Enter as different keys, so each needs a shortcut. Both
    // press the settings button, and do nothing while it is hidden.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, openSettings, [openSettings] {
            if (openSettings->isVisible())
                openSettings->click();
        });
    }

    // Must follow the last addition to the layout, or the missing parts would not count towards
    // the height.
    fitHeight(*root);
}

// The number's 24, the spacing of 16 and the text's 612 add up to 652, so a step is as wide as the
// paragraphs around it.
void AppControlPermissionWindow::addStep(QVBoxLayout& layout, AppControlPermissionController::Step const& step)
{
    auto row = new QHBoxLayout;
    row->setSpacing(16);
    row->setAlignment(Qt::AlignTop);
    auto number = wrappingLabel(step.number, 24, systemFont(18, QFont::DemiBold));
    useColor(*number, QPalette::Highlight);
    row->addWidget(number, 0, Qt::AlignTop);
    auto texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(wrappingLabel(step.title, 612, systemFont(13, QFont::DemiBold)));
    texts->addWidget(wrappingLabel(step.text, 612, systemFont(13, QFont::Normal)));
    row->addLayout(texts);
    layout.addLayout(row);
}

// Never shorter than the minimum; long texts make the window taller, never wider.
void AppControlPermissionWindow::fitHeight(QWidget& root)
{
    auto rootLayout = root.layout();
    rootLayout->activate();
    // Wrapped text has a height only for a given width, here 652. A fitting height of 460 gives
    // 508 with the margins, so the window stays at 540; one of 600 gives 648.
    int fitting = rootLayout->hasHeightForWidth() ? rootLayout->heightForWidth(contentWidth - 2 * margin)
                                                  : root.sizeHint().height();
    setFixedSize(contentWidth, std::max(leastHeight, fitting + 2 * margin));
}

void AppControlPermissionWindow::setApprovalStatus(QString const& text) { m_approvalStatus->setText(text); }

void AppControlPermissionWindow::showInFront()
{
    show();
    // Centres the window anew at each showing, within the area that panels leave free. With 1920
    // by 1040 free from the origin and a window of 700 by 540, the centres are (959, 519) and
    // (349, 269), so it moves to (610, 250). Without a screen it is not moved.
    if (auto screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    raise();
    activateWindow();
}

// Reached from the title bar's button as well as from WindowView::close, so the controller hears
// of both. Accepting the event hides the window and keeps it for the next showing.
void AppControlPermissionWindow::closeEvent(QCloseEvent* event)
{
    m_controller.windowWillClose();
    event->accept();
}

std::unique_ptr<AppControlPermissionView> AppControlPermissionWindow::makeView(AppControlPermissionController& controller)
{
    return std::make_unique<WindowView>(controller);
}

// Only registers the maker; the controller is built when the maker runs, and the environment is
// read then too. The three arguments are captured by reference and must outlive the maker's use.
void AppControlPermissionWindow::installShared(Accessibility& accessibility, Scheduler& scheduler, Bundle const& bundle)
{
    AppControlPermissionController::setSharedMaker([&accessibility, &scheduler, &bundle] {
        AppControlPermissionController::Platform platform {accessibility, scheduler, bundle,
            AppControlPermissionController::sessionOf(QProcessEnvironment::systemEnvironment()),
            [] {
                // Opens the folder that holds the executable, not the executable itself, which the
                // desktop might try to run.
                auto folder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
                QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
            },
            {}};
        return std::make_unique<AppControlPermissionController>(std::move(platform), makeView);
    });
}
