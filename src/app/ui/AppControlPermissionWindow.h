#pragma once

#include "app/AppControlPermissionController.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

// The permission guidance window: draws its controller's texts and hands every button
// to it.
class AppControlPermissionWindow final : public QWidget {
    Q_OBJECT
public:
    explicit AppControlPermissionWindow(AppControlPermissionController& controller);

    // The view the controller drives; the window goes with it while the application
    // object still exists.
    static std::unique_ptr<AppControlPermissionView> makeView(AppControlPermissionController& controller);
    // Sets up the shared controller for this desktop: its session from the environment,
    // the file manager for the program's folder.
    static void installShared(Accessibility& accessibility, Scheduler& scheduler, Bundle const& bundle);

    void setApprovalStatus(QString const& text);
    void showInFront();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void addStep(QVBoxLayout& layout, AppControlPermissionController::Step const& step);
    void fitHeight(QWidget& root);

    AppControlPermissionController& m_controller;
    QLabel* m_approvalStatus = nullptr;
};
