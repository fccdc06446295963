#pragma once

// What the application delegate asks of the application object it runs in.
class ApplicationHost {
public:
    // Regular: this program's windows show in the taskbar; accessory: they do not.
    enum class ActivationPolicy { regular, accessory };

    virtual ~ApplicationHost() = default;

    virtual void activateIgnoringOtherApps() = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Leaves the running event loop through the normal quit, which saves.
    virtual void terminate() = 0;
    // Pastes into this program's own editable text field when this program is active and
    // such a field has the keyboard focus; false when there is none.
    virtual bool pasteIntoFocusedTextField() = 0;
    // The About window (icon, name, version), in front; a host without windows shows none.
    virtual void orderFrontStandardAboutPanel() { }
};
