#pragma once

// The application model as the kit's small interfaces see it: the current
// account's settings under the save bar, and the current account's manual
// checklist ticks. Both say `changed` whenever the model announces a change
// that may alter what they answer.

#include "app/ui/ManualChecklist.h"
#include "app/ui/SettingsEditing.h"

namespace OstrelApp {

class AppModel;

class ModelSettingsEditing final : public SettingsEditing
{
    Q_OBJECT

public:
    explicit ModelSettingsEditing(AppModel &model);
    bool isDirty() const override;
    std::optional<QString> saveFailure() const override;
    void save() override;
    void revert() override;

private:
    AppModel &m_model;
};

class ModelManualChecklist final : public ManualChecklist
{
    Q_OBJECT

public:
    explicit ModelManualChecklist(AppModel &model);
    bool isDone(const QString &key) const override;
    void setDone(const QString &key, bool done) override;

private:
    AppModel &m_model;
};

} // namespace OstrelApp
