#pragma once

// What the page frame and its save bar need of the settings being edited:
// whether they differ from what is saved, and the two actions. The kit knows
// the settings only through this; the application model provides it.

#include <QObject>
#include <QString>

#include <optional>

namespace OstrelApp {

class SettingsEditing : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SettingsEditing() override = default;

    virtual bool isDirty() const = 0;
    // Why the last save failed; nothing after a save that went through.
    virtual std::optional<QString> saveFailure() const = 0;
    virtual void save() = 0;
    virtual void revert() = 0;

Q_SIGNALS:
    // The settings or what is saved may have changed: ask isDirty again.
    void changed();
};

} // namespace OstrelApp
