/*
 * Builds the controls shared by the preference tabs, each bound to a setting or to a pair of read
 * and write functions. A builder connects the user's input to the write side and registers a
 * closure that loads the current value; syncAll runs those closures. They hold plain pointers to
 * widgets and references into the preferences, so both must still exist when a sync runs.
 */
#include "preferences/ui/SettingControls.h"

#include "model/FormatHelpers.h"
#include "platform/MainBundle.h"
#include "platform/StringCatalog.h"
#include "preferences/SliderScale.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The keys come from tables that mark each with catalogKey.
QString text(char const* key) { return StringCatalog::shared().text(QString::fromLatin1(key)); }

QIcon swatch(QColor const& color)
{
    QPixmap pixmap(36, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0, 0, 0, 90));
    // Rebuilt from red, green and blue alone, so a half-transparent colour shows as solid. The
    // half-pixel offsets below centre the one-pixel outline on whole pixels.
    painter.setBrush(QColor(color.red(), color.green(), color.blue()));
    painter.drawRoundedRect(QRectF(0.5, 0.5, 35, 13), 3, 3);
    return QIcon(pixmap);
}

}

QCheckBox* SettingControls::checkbox(CheckboxBinding const& binding)
{
    auto* box = new QCheckBox(text(binding.labelKey));
    // Resolves the member pointer once. The closures keep this reference into the preferences and
    // not the binding itself.
    auto& setting = m_prefs.*binding.setting;
    QObject::connect(box, &QCheckBox::toggled, [&setting](bool on) { setting = on; });
    add([box, &setting] {
        QSignalBlocker block(box);
        box->setChecked(setting());
    });
    return box;
}

QWidget* SettingControls::sliderRow(SliderBinding const& binding, int labelWidth, int sliderWidth, bool labelled,
    QString const& afterSlider)
{
    auto* row = new QWidget;
    row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (labelled) {
        auto* label = new QLabel(text(binding.labelKey));
        label->setFixedWidth(labelWidth);
        layout->addWidget(label);
    }
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, SliderScale::steps);
    slider->setFixedWidth(sliderWidth);
    layout->addWidget(slider);
    if (!afterSlider.isEmpty())
        layout->addWidget(new QLabel(afterSlider));
    auto* value = new QLabel;
    value->setMinimumWidth(36);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A binding without a value text leaves an empty label in the row, which is hidden so that it
    // takes no space.
    value->setVisible(binding.valueText != nullptr);
    layout->addWidget(value);
    SliderScale scale { binding.minimum, binding.maximum };
    auto& setting = m_prefs.*binding.setting;
    auto valueText = binding.valueText;
    // The text tells what the knob stands for: the setting placed within the range, or the
    // binding's own reading of the settings.
    auto shown = [&prefs = m_prefs, &setting, scale, read = binding.shownValue] {
        return read ? read(prefs) : scale.shown(setting());
    };
    // The knob starts from the raw setting, where the text uses scale.shown; a binding with its
    // own shownValue uses that for both.
    auto knob = [&prefs = m_prefs, &setting, read = binding.shownValue] { return read ? read(prefs) : setting(); };
    QObject::connect(slider, &QSlider::valueChanged, [&setting, scale, value, valueText, shown](int position) {
        // Stored first, because shown() reads the setting back to make the text.
        setting = scale.value(position);
        if (valueText)
            value->setText(valueText(shown()));
    });
    add([slider, value, scale, valueText, shown, knob] {
        // A slider holds whole steps, so without the block a value between two steps would be
        // stored back rounded, just by showing the tab.
        QSignalBlocker block(slider);
        slider->setValue(scale.position(knob()));
        if (valueText)
            value->setText(valueText(shown()));
    });
    return row;
}

QWidget* SettingControls::radioGroup(RadioBinding const& binding)
{
    auto& setting = m_prefs.*binding.setting;
    return radioGroup(binding.optionKeys, binding.optionCount, [&setting] { return int(setting()); },
        [&setting](int option) { setting = option; });
}

QWidget* SettingControls::radioGroup(char const* const* keys, int count, std::function<int()> read,
    std::function<void(int)> write)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* group = new QButtonGroup(box);
    for (int i = 0; i < count; ++i) {
        auto* button = new QRadioButton(text(keys[i]));
        // The id is the option's position in keys, which is also the number that read returns and
        // write receives.
        group->addButton(button, i);
        layout->addWidget(button);
    }
    QObject::connect(group, &QButtonGroup::idClicked, [write](int id) { write(id); });
    add([group, read] {
        QSignalBlocker block(group);
        auto* button = group->button(read());
        if (button) {
            button->setChecked(true);
        } else {
            // An exclusive group does not let its checked button be cleared, so exclusivity is
            // lifted meanwhile. With two options and a stored 7, button(7) is null and neither
            // option stays marked.
            group->setExclusive(false);
            for (auto* b : group->buttons())
                b->setChecked(false);
            group->setExclusive(true);
        }
    });
    return box;
}

QToolButton* SettingControls::colorWell(std::function<QColor()> read, std::function<void(QColor const&)> pick)
{
    auto* well = new QToolButton;
    well->setFixedSize(44, 22);
    well->setIconSize(QSize(36, 14));
    QObject::connect(well, &QToolButton::clicked, [well, read, pick] {
        auto color = QColorDialog::getColor(read(), well->window(), {}, QColorDialog::ShowAlphaChannel);
        // Cancelling the dialog gives an invalid colour and changes nothing. After a pick the
        // swatch is read back, so it shows what was stored.
        if (color.isValid()) {
            pick(color);
            well->setIcon(swatch(read()));
        }
    });
    add([well, read] { well->setIcon(swatch(read())); });
    return well;
}

QLabel* SettingControls::footer()
{
    auto version = MainBundle().shortVersion();
    auto* label = new QLabel(localizedCommonVersionFooter(version.isEmpty() ? QStringLiteral("1.0") : version));
    auto font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(20, 0, 20, 8);
    return label;
}

void SettingControls::syncAll()
{
    // Runs in the order of registration, so a later closure sees what earlier ones did to the
    // widgets.
    for (auto const& sync : m_syncs)
        sync();
}

SettingsTab::SettingsTab(PreferencesManager& prefs)
    : controls(prefs)
    , column(new QVBoxLayout(this))
{
    column->setContentsMargins(0, 8, 0, 0);
}

void SettingsTab::showEvent(QShowEvent* event)
{
    // Loads the values before the page appears. An override must call this handler to keep that.
    sync();
    QWidget::showEvent(event);
}

void SettingsTab::finish()
{
    // The stretch takes the spare height, which holds the rows at the top and the footer at the
    // bottom. Rows added after this call would land below the footer.
    column->addStretch(1);
    column->addWidget(SettingControls::footer());
}
