#pragma once

#include "preferences/ui/PreferencesWindow.h"

#include <QObject>

#include <functional>
#include <memory>

// Makes the preferences window on first use and keeps it; Ctrl+, in any of the
// application's windows asks for it.
class PreferencesPresenter final : public QObject {
public:
    PreferencesPresenter(std::function<PreferencesWindow::Services()> services, std::function<void()> shortcut);
    ~PreferencesPresenter() override;

    void present();
    PreferencesWindow* window() const { return m_window.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<PreferencesWindow::Services()> m_services;
    std::function<void()> m_shortcut;
    std::unique_ptr<PreferencesWindow> m_window;
};
