/*
 * Builds the widgets of the preference tabs and ties them to their view-models in both directions.
 * Input goes from a widget's signal into a model or setting; the way back is a closure given to
 * controls.add, which copies the current value into the widget when the tab syncs. A tab syncs
 * when it is shown and again when the window hears that settings changed, so these closures must
 * be cheap to repeat, and they block signals where writing to a widget would count as input. The
 * exclusion list also refills its rows when its model announces a new list.
 */
#include "preferences/ui/PreferencesTabs.h"

#include "platform/StringCatalog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPainter>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// For keys that come as plain char pointers from the binding tables, where localizedString with a
// literal cannot be used.
QString text(char const* key) { return StringCatalog::shared().text(QString::fromLatin1(key)); }

// The new layout belongs to parent from addLayout on, so the caller just fills it. The inset
// applies to left and right; vertical gaps come from the parent's spacing.
QHBoxLayout* row(QBoxLayout* parent, int inset)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(inset, 0, inset, 0);
    parent->addLayout(layout);
    return layout;
}

// Unlike row, this returns a layout without a parent. The caller has to add it to another layout;
// the widgets put in it get their parent widget at that point.
QVBoxLayout* stack(int spacing)
{
    auto* layout = new QVBoxLayout;
    layout->setSpacing(spacing);
    return layout;
}

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Rows whose tick box stands out from the list in any palette: a style fills the box with the
// list's own base colour, which in a dark palette hides it; here it takes the button colour.
class TickRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const override
    {
        // The option is const, so a copy carries the changed colour. It affects the drawing of
        // this one row and leaves the list's own palette alone.
        QStyleOptionViewItem row(option);
        row.palette.setColor(QPalette::Base, option.palette.color(QPalette::Button));
        QStyledItemDelegate::paint(painter, row, index);
    }
};

// A number field that hands its text over on Return or when it loses focus.
QLineEdit* numberField(int width, std::function<void(QString const&)> commit)
{
    auto* field = new QLineEdit;
    field->setFixedWidth(width);
    // The connection keeps its own copy of commit, so the callable passed in may be a temporary.
    // Setting the text from code does not emit editingFinished, so a sync cannot commit by itself.
    QObject::connect(field, &QLineEdit::editingFinished, [field, commit] { commit(field->text()); });
    return field;
}

}

SystemTabView::SystemTabView(PreferencesManager& prefs, SystemTabModel::Environment environment)
    : SettingsTab(prefs)
    , model(prefs, std::move(environment))
{
    column->setSpacing(16);
    auto* switches = stack(6);
    switches->setContentsMargins(20, 10, 20, 0);
    auto* login = new QCheckBox(localizedString(QStringLiteral("prefs.system.launchAtLogin")));
    connect(login, &QCheckBox::toggled, [this, login](bool on) {
        model.setLaunchAtLogin(on);
        // Putting the tick back emits toggled again if the value differs, which would call
        // setLaunchAtLogin a second time with the old value.
        QSignalBlocker block(login);
        login->setChecked(model.prefs().launchAtLogin());
    });
    auto* updates = new QCheckBox(localizedString(QStringLiteral("prefs.system.checkUpdatesWeekly")));
    // Both calls take the same compile-time false, so the box is unticked and disabled. It has no
    // signal handler and no sync closure because nothing can change it while the program runs.
    updates->setChecked(SystemTabModel::canCheckForUpdatesAutomatically);
    updates->setEnabled(SystemTabModel::canCheckForUpdatesAutomatically);
    updates->setToolTip(SystemTabModel::automaticUpdatesReason());
    auto* reason = new QLabel(SystemTabModel::automaticUpdatesReason());
    reason->setObjectName(QStringLiteral("updateSwitchReason"));
    reason->setWordWrap(true);
    auto small = reason->font();
    small.setPixelSize(11);
    reason->setFont(small);
    reason->setForegroundRole(QPalette::PlaceholderText);
    // Under the switch's text, past its box.
    reason->setContentsMargins(updates->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0, 0);
    auto* dock = new QCheckBox(localizedString(QStringLiteral("prefs.system.showDockIcon")));
    connect(dock, &QCheckBox::toggled, [this](bool on) { model.setShowIconInDock(on); });
    // Both boxes are blocked while they are filled: a changed tick would otherwise run the
    // handlers above and write back a setting that was just read, or touch the login item.
    controls.add([this, login, dock] {
        QSignalBlocker a(login), c(dock);
        login->setChecked(model.prefs().launchAtLogin());
        dock->setChecked(model.prefs().showIconInDock());
    });
    switches->addWidget(login);
    switches->addWidget(updates);
    switches->addWidget(reason);
    switches->addWidget(dock);
    column->addLayout(switches);

    auto* permission = new QPushButton(localizedString(QStringLiteral("permissions.setupButton")));
    connect(permission, &QPushButton::clicked, [this] { model.presentPermissionGuidance(); });
    row(column, 20)->addWidget(permission, 0, Qt::AlignLeft);
    column->addSpacing(20);

    auto* actions = stack(10);
    // The outer lambda borrows locals by reference and is called just within this constructor. The
    // click handler lives as long as its button, so it captures this and the member pointer by
    // value.
    auto action = [&](QString const& label, void (SystemTabModel::*run)()) {
        auto* button = new QPushButton(label);
        button->setFixedWidth(220);
        connect(button, &QPushButton::clicked, [this, run] { (model.*run)(); });
        actions->addWidget(button, 0, Qt::AlignHCenter);
    };
    action(localizedString(QStringLiteral("prefs.system.showClipSetsFinder")), &SystemTabModel::showArchiveFolder);
    action(localizedString(QStringLiteral("prefs.system.showPrefsFinder")), &SystemTabModel::showSettingsFile);
    action(localizedString(QStringLiteral("prefs.system.checkUpdatesNow")), &SystemTabModel::checkForUpdatesNow);
    action(localizedString(QStringLiteral("prefs.system.resetDefaults")), &SystemTabModel::resetToDefaults);
    column->addLayout(actions);
    // Comes after the last row, because it appends the stretch and the footer to the end of the
    // column.
    finish();
}

GeneralTabView::GeneralTabView(PreferencesManager& prefs, Alerts& alerts)
    : SettingsTab(prefs)
    , model(prefs, alerts)
{
    column->setSpacing(8);
    auto* limitRow = row(column, 20);
    // The sync after the commit rewrites the field from historyLimitText(), so it ends up showing
    // what the model holds and not the raw text that was typed.
    auto* limit = numberField(60, [this](QString const& typed) {
        model.commitHistoryLimit(typed);
        sync();
    });
    auto* up = new QToolButton;
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton;
    down->setArrowType(Qt::DownArrow);
    // The arrows change the model, not the field; the sync brings the new number into view at
    // once.
    connect(up, &QToolButton::clicked, [this] { model.stepHistoryLimit(1); sync(); });
    connect(down, &QToolButton::clicked, [this] { model.stepHistoryLimit(-1); sync(); });
    limitRow->addWidget(limit);
    limitRow->addWidget(down);
    limitRow->addWidget(up);
    limitRow->addWidget(new QLabel(localizedString(QStringLiteral("prefs.general.maxClips"))));
    limitRow->addStretch();
    controls.add([this, limit] {
        QSignalBlocker block(limit);
        limit->setText(model.historyLimitText());
    });

    auto* switches = stack(5);
    switches->setContentsMargins(20, 0, 20, 0);
    // The row being filled. It outlives one turn of the loop so that a later switch can join the
    // row of the one before it.
    QHBoxLayout* last = nullptr;
    for (auto const& binding : GeneralTabModel::checkboxes()) {
        // Wrapped so that == compares the characters; on two plain char pointers it would compare
        // addresses.
        auto key = QByteArray(binding.labelKey);
        // This switch shares the previous row after a 20 pixel gap, so the table must have an
        // entry before it. For the entries A, reduceDataTypes, B: A opens row one, reduceDataTypes
        // joins it, and B closes row one with a stretch and opens row two.
        if (key == "prefs.general.reduceDataTypes") {
            last->addSpacing(20);
            last->addWidget(controls.checkbox(binding));
            continue;
        }
        if (last)
            last->addStretch();
        last = new QHBoxLayout;
        // The saving switch needs its own widget because controls.checkbox would store the new
        // value directly, without going through the model's question.
        last->addWidget(key == "prefs.general.saveOnQuit" ? savingSwitch(binding) : controls.checkbox(binding));
        if (key == "prefs.general.clickClipEnabled") {
            last->addWidget(controls.sliderRow(GeneralTabModel::delaySlider, 0, 100, false));
            // The value text already says "s".
            last->addStretch();
        }
        switches->addLayout(last);
    }
    // The loop closes a row when the next one opens, so the final row is closed here. This relies
    // on the table having at least one entry.
    last->addStretch();
    column->addLayout(switches);

    auto* sizeRow = row(column, 20);
    sizeRow->addWidget(new QLabel(localizedString(QStringLiteral("prefs.general.textSizePreview"))));
    sizeRow->addWidget(controls.sliderRow(GeneralTabModel::textSizeSlider, 0, 120, false));
    sizeRow->addWidget(new QLabel(localizedString(QStringLiteral("common.percent"))));
    sizeRow->addStretch();

    auto* separatorRow = row(column, 20);
    auto* titles = stack(2);
    titles->addWidget(new QLabel(localizedString(QStringLiteral("prefs.general.separatorTitle"))));
    auto* hint = new QLabel(localizedString(QStringLiteral("prefs.general.separatorHint")));
    auto font = hint->font();
    font.setPixelSize(10);
    hint->setFont(font);
    hint->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(hint);
    separatorRow->addLayout(titles);
    auto* separator = new QLineEdit;
    separator->setFixedWidth(120);
    // textEdited reports the user's edits and not setText, so filling the field during a sync
    // never stores a separator.
    connect(separator, &QLineEdit::textEdited, [this](QString const& typed) { model.setSeparator(typed); });
    controls.add([this, separator] {
        QSignalBlocker block(separator);
        // While the user types, each edit can lead to a sync. Setting the text then would throw
        // the cursor to the end of the field, so a focused field is left as it is.
        if (!separator->hasFocus())
            separator->setText(model.separator());
    });
    separatorRow->addWidget(separator);
    separatorRow->addStretch();

    auto* shortenerRow = row(column, 20);
    shortenerRow->addWidget(new QLabel(localizedString(QStringLiteral("prefs.general.urlShortener"))));
    auto* picker = new QComboBox;
    picker->setFixedWidth(140);
    // Items are added in the order of shortenerOptions(), since the model takes and returns an
    // option as its position in that list. Sorting or inserting items here would select the wrong
    // one.
    for (auto const& option : GeneralTabModel::shortenerOptions())
        picker->addItem(option.label, option.hostName);
    // activated fires for a choice made by the user, even of the entry already selected, and not
    // for setCurrentIndex.
    connect(picker, &QComboBox::activated, [this](int index) { model.chooseShortenerOption(index); });
    controls.add([this, picker] {
        QSignalBlocker block(picker);
        picker->setCurrentIndex(model.selectedShortenerOption());
    });
    shortenerRow->addWidget(picker);
    shortenerRow->addStretch();
    finish();
}

// Switching saving off asks first; an answer that keeps it puts the tick back.
QCheckBox* GeneralTabView::savingSwitch(CheckboxBinding const& binding)
{
    auto* saving = new QCheckBox(text(binding.labelKey));
    connect(saving, &QCheckBox::toggled, [this, saving](bool on) {
        model.setSaveClipsOnQuit(on);
        // Without the block, restoring the tick would emit toggled and call setSaveClipsOnQuit
        // again from inside its own handler.
        QSignalBlocker block(saving);
        saving->setChecked(model.prefs().saveClipsOnQuit());
    });
    // The handler above covers a click on this box; this closure covers a value changed elsewhere,
    // such as by a reset.
    controls.add([this, saving] {
        QSignalBlocker block(saving);
        saving->setChecked(model.prefs().saveClipsOnQuit());
    });
    return saving;
}

ClipPalettesTabView::ClipPalettesTabView(PreferencesManager& prefs)
    : SettingsTab(prefs)
    , model(prefs)
{
    column->setSpacing(12);
    auto* switches = row(column, 20);
    for (auto list : { ClipPalettesTabModel::leftSwitches(), ClipPalettesTabModel::rightSwitches() }) {
        auto* side = stack(5);
        for (auto const& binding : list)
            side->addWidget(controls.checkbox(binding));
        switches->addLayout(side);
        switches->addSpacing(40);
    }
    switches->addStretch();

    auto* behaviour = new QGroupBox(localizedString(QStringLiteral("prefs.palettes.behaviorGroup")));
    auto* behaviourColumn = new QVBoxLayout(behaviour);
    auto* columns = new QHBoxLayout;
    auto* left = stack(5);
    left->addWidget(new QLabel(localizedString(QStringLiteral("prefs.palettes.archiveDrawerOpens"))));
    // The choice goes through the model's read and write functions because it is not bound to a
    // single setting in a table, as the double-click radio below is. The count of 2 must match the
    // number of keys.
    left->addWidget(controls.radioGroup(ClipPalettesTabModel::drawerOptionKeys, 2, [this] { return model.drawerOption(); },
        [this](int option) { model.chooseDrawerOption(option); }));
    left->addSpacing(10);
    left->addWidget(new QLabel(localizedString(QStringLiteral("prefs.palettes.doubleClickClip"))));
    left->addWidget(controls.radioGroup(ClipPalettesTabModel::doubleClickRadio));
    auto* right = stack(5);
    for (auto const& binding : ClipPalettesTabModel::behaviourSwitches())
        right->addWidget(controls.checkbox(binding));
    columns->addLayout(left);
    columns->addSpacing(30);
    columns->addLayout(right);
    columns->addStretch();
    behaviourColumn->addLayout(columns);
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(new QLabel(localizedString(QStringLiteral("prefs.palettes.fontSize"))));
    // As with the history limit, the sync replaces the typed text with the size the model reports
    // after the commit.
    auto* fontSize = numberField(40, [this](QString const& typed) {
        model.commitFontSize(typed);
        sync();
    });
    controls.add([this, fontSize] {
        QSignalBlocker block(fontSize);
        fontSize->setText(model.fontSizeText());
    });
    fontRow->addWidget(fontSize);
    fontRow->addStretch();
    behaviourColumn->addLayout(fontRow);
    row(column, 20)->addWidget(behaviour);

    auto* appearance = new QGroupBox(localizedString(QStringLiteral("prefs.palettes.floatingAppearance")));
    auto* appearanceColumns = new QHBoxLayout(appearance);
    auto* looks = stack(8);
    looks->addWidget(controls.radioGroup(ClipPalettesTabModel::iconStyleRadio));
    // The rows are built without sliderRow's own label (false, and so a label width of 0) to allow
    // a colon after the text. Both labels are 60 pixels wide so that the sliders line up.
    for (auto const* binding : { &ClipPalettesTabModel::sizeSlider, &ClipPalettesTabModel::opacitySlider }) {
        auto* sliderRow = new QHBoxLayout;
        auto* label = new QLabel(text(binding->labelKey) + QLatin1Char(':'));
        label->setFixedWidth(60);
        sliderRow->addWidget(label);
        sliderRow->addWidget(controls.sliderRow(*binding, 0, 80, false));
        looks->addLayout(sliderRow);
    }
    auto* wells = stack(8);
    using Well = ClipPalettesTabModel::Well;
    // Each line is a widget and not a bare layout because it is returned for hiding as a whole,
    // and a layout has no visibility of its own. The zero margins keep it aligned like a plain
    // layout.
    auto wellRow = [&](QString const& label, Well well) {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(label));
        layout->addStretch();
        // well is captured by value: the two closures outlive this call and are used at each sync
        // and click.
        layout->addWidget(controls.colorWell([this, well] { return model.color(well); },
            [this, well](QColor const& color) { model.pickColor(well, color); }));
        wells->addWidget(line);
        return line;
    };
    wellRow(localizedString(QStringLiteral("prefs.palettes.forecolorArchive")), Well::archiveLetter);
    wellRow(localizedString(QStringLiteral("prefs.palettes.forecolorHistory")), Well::historyLetter);
    auto* background = wellRow(localizedString(QStringLiteral("prefs.palettes.backgroundColor")), Well::background);
    // Which wells apply depends on other settings, so visibility is decided again at each sync and
    // not once at construction.
    controls.add([this, background] { background->setVisible(model.showsBackgroundWell()); });
    wells->addStretch();
    appearanceColumns->addLayout(looks);
    appearanceColumns->addSpacing(30);
    appearanceColumns->addLayout(wells);
    appearanceColumns->addStretch();
    row(column, 20)->addWidget(appearance);
    finish();
}

ClipBrowserTabView::ClipBrowserTabView(PreferencesManager& prefs)
    : SettingsTab(prefs)
    , model(prefs)
{
    column->setSpacing(16);
    auto* switches = stack(5);
    switches->setContentsMargins(30, 0, 30, 0);
    for (auto const& binding : ClipBrowserTabModel::checkboxes())
        switches->addWidget(controls.checkbox(binding));
    column->addLayout(switches);

    auto* modeRow = row(column, 30);
    modeRow->setSpacing(20);
    modeRow->addWidget(new QLabel(localizedString(QStringLiteral("prefs.clipBrowser.openOnTitle"))), 0, Qt::AlignTop);
    modeRow->addWidget(controls.radioGroup(ClipBrowserTabModel::openModeRadio));
    modeRow->addStretch();
    row(column, 20)->addWidget(divider());

    auto* timing = row(column, 30);
    auto* sliders = stack(10);
    // Here sliderRow draws the label itself; the shared label width of 120 keeps the 100 pixel
    // sliders in one column.
    for (auto const& binding : ClipBrowserTabModel::timingSliders())
        sliders->addWidget(controls.sliderRow(binding, 120, 100));
    auto* wells = stack(10);
    using Well = ClipBrowserTabModel::Well;
    // Pairs each label key with its well, so that one loop body builds both lines and a key cannot
    // drift apart from the colour it names.
    for (auto [key, well] : { std::pair { "prefs.clipBrowser.backgroundColor", Well::background },
             std::pair { "prefs.clipBrowser.focusColor", Well::focus } }) {
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(text(key)));
        line->addStretch();
        line->addWidget(controls.colorWell([this, well] { return model.color(well); },
            [this, well](QColor const& color) { model.pickColor(well, color); }));
        wells->addLayout(line);
    }
    timing->addLayout(sliders);
    timing->addSpacing(40);
    timing->addLayout(wells);
    timing->addStretch();
    row(column, 20)->addWidget(divider());

    auto* sizes = stack(10);
    sizes->setContentsMargins(30, 0, 30, 0);
    for (auto const& binding : ClipBrowserTabModel::sizeSliders()) {
        auto* line = new QHBoxLayout;
        auto* label = new QLabel(text(binding.labelKey));
        label->setFixedWidth(150);
        line->addWidget(label);
        line->addWidget(new QLabel(localizedString(QStringLiteral("common.min"))));
        // The closing word is passed into sliderRow because it has to stand between the slider and
        // the value text. The line reads: label, min, slider, max, value.
        line->addWidget(controls.sliderRow(binding, 0, 200, false, localizedString(QStringLiteral("common.max"))));
        line->addStretch();
        sizes->addLayout(line);
    }
    column->addLayout(sizes);
    finish();
}

void ClipBrowserTabView::showEvent(QShowEvent* event)
{
    // Goes before the base handler, whose sync then shows the settings as the model left them. It
    // runs each time the tab is shown, not just the first time.
    model.tabShown();
    SettingsTab::showEvent(event);
}

ExclusionListTabView::ExclusionListTabView(PreferencesManager& prefs, Scheduler& scheduler,
    ExclusionListTabModel::Scan scan, ExclusionListTabModel::Background background)
    : SettingsTab(prefs)
    , model(prefs, scheduler, std::move(scan), std::move(background))
    , m_list(new QListWidget)
{
    column->setSpacing(8);
    auto* title = new QLabel(localizedString(QStringLiteral("prefs.exclusion.title")));
    title->setContentsMargins(20, 4, 20, 0);
    column->addWidget(title);
    auto* box = stack(0);
    box->setContentsMargins(20, 0, 20, 0);
    auto* search = new QLineEdit;
    search->setPlaceholderText(localizedString(QStringLiteral("common.search")));
    search->setClearButtonEnabled(true);
    // textChanged also covers the clear button, so emptying the field that way updates the search
    // like typing does.
    connect(search, &QLineEdit::textChanged, [this](QString const& typed) { model.setSearchText(typed); });
    box->addWidget(search);
    box->addSpacing(6);
    m_list->setIconSize(QSize(20, 20));
    // setItemDelegate does not take ownership, so the list is given as parent and deletes the
    // delegate with itself.
    m_list->setItemDelegate(new TickRowDelegate(m_list));
    // Lets the view measure one row for the whole list; it holds because fill gives each row the
    // same height.
    m_list->setUniformItemSizes(true);
    // itemChanged reports any change to an item's data, not just a click on the tick. Code that
    // alters items must therefore block the list's signals, as fill and the sync closure do. The
    // item's UserRole data holds the application id.
    connect(m_list, &QListWidget::itemChanged, [this](QListWidgetItem* item) {
        model.setExcluded(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });
    box->addWidget(m_list, 1);
    column->addLayout(box, 1);
    // finish() is not used here: the list already takes the spare height with its stretch of 1,
    // and a second stretch would take part of it away.
    column->addWidget(SettingControls::footer());
    m_listChanged = model.listChanged.sink([this] { fill(); });
    // Ticks follow the settings without rebuilding the list, which would lose its scroll.
    controls.add([this] {
        QSignalBlocker block(m_list);
        for (int i = 0; i < m_list->count(); ++i) {
            auto* item = m_list->item(i);
            item->setCheckState(model.isExcluded(item->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
        }
    });
}

void ExclusionListTabView::showEvent(QShowEvent* event)
{
    // Asks for the applications each time the tab is shown. Rows appear when the model announces
    // listChanged, while the base handler's sync just refreshes the ticks of rows already present.
    model.loadInstalledApps();
    SettingsTab::showEvent(event);
}

void ExclusionListTabView::fill()
{
    // Building a row changes its data step by step, and each step would emit itemChanged.
    // setSizeHint, for one, comes before the id is stored, so the handler would call setExcluded
    // with an empty id and false.
    QSignalBlocker block(m_list);
    m_list->clear();
    for (auto const& app : model.filteredApps()) {
        auto* item = new QListWidgetItem(app.name, m_list);
        item->setSizeHint(QSize(0, 26));
        item->setData(Qt::UserRole, app.id);
        // Without the selectable flag a row does not highlight; it can just be ticked.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // A row gets a tick box because a check state is set, so this is needed for unticked
        // applications too.
        item->setCheckState(model.isExcluded(app.id) ? Qt::Checked : Qt::Unchecked);
        item->setIcon(iconFor(app.icon));
    }
}

QIcon ExclusionListTabView::iconFor(QString const& name)
{
    // Fallback icons are stored as well, so a name that failed once is not looked up again on each
    // refill while the user searches.
    if (auto known = m_icons.constFind(name); known != m_icons.cend())
        return *known;
    QIcon icon;
    // A leading slash marks a file path; other non-empty names are looked up in the icon theme,
    // and an empty name goes straight to the fallbacks.
    if (name.startsWith(QLatin1Char('/'))) {
        // Only a plain picture file: a pipe or a device named here would hold the window.
        QFileInfo file(name);
        // The order matters: canRead opens the file, so it runs after isFile and the size limit
        // have passed. A rejected file leaves icon null and takes the fallback below.
        if (file.isFile() && file.size() <= largestIconFile && QImageReader(name).canRead())
            icon = QIcon(name);
    } else if (!name.isEmpty()) {
        icon = QIcon::fromTheme(name);
    }
    // Null here means an empty name, a rejected file or a name the theme does not know. The
    // generic theme icon is tried first, then the drawn tile.
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (icon.isNull())
        icon = placeholderIcon();
    m_icons.insert(name, icon);
    return icon;
}

// A plain rounded tile, for a desktop whose icon theme has no generic application icon.
QIcon ExclusionListTabView::placeholderIcon() const
{
    QPixmap tile(QSize(40, 40));
    // 40 pixels at a ratio of 2 make a tile of 20 by 20 units, the list's icon size, sharp on
    // dense screens. Set before the painter starts, so the rectangle below is in units: from 2 to
    // 18, with a margin of 2 on each side.
    tile.setDevicePixelRatio(2);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::PlaceholderText));
    painter.drawRoundedRect(QRectF(2, 2, 16, 16), 4, 4);
    return QIcon(tile);
}
