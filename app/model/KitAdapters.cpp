#include "app/model/KitAdapters.h"

#include "app/model/AppModel.h"

namespace OstrelApp {

ModelSettingsEditing::ModelSettingsEditing(AppModel &model)
    : SettingsEditing(&model)
    , m_model(model)
{
    // Unsaved edits are the global settings' and every account's (an account
    // switched away from keeps its own); the save's failure is global.
    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (AppModel::Aspect::Global | AppModel::Aspect::Accounts))
            Q_EMIT changed();
    });
    connect(&model, &AppModel::accountChanged, this, [this](const QString &, AccountRuntime::Aspects aspects) {
        if (aspects & AccountRuntime::Aspect::Settings)
            Q_EMIT changed();
    });
}

bool ModelSettingsEditing::isDirty() const
{
    return m_model.isSettingsDirty();
}

std::optional<QString> ModelSettingsEditing::saveFailure() const
{
    return m_model.settingsSaveFailure();
}

void ModelSettingsEditing::save()
{
    // The save bar stays until it is written; a refusal shows on it.
    (void)m_model.saveSettings();
}

void ModelSettingsEditing::revert()
{
    m_model.revertSettings();
}

ModelManualChecklist::ModelManualChecklist(AppModel &model)
    : ManualChecklist(&model)
    , m_model(model)
{
    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            Q_EMIT changed();
    });
    connect(&model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId == m_model.currentId() && (aspects & AccountRuntime::Aspect::Settings))
            Q_EMIT changed();
    });
}

bool ModelManualChecklist::isDone(const QString &key) const
{
    const AccountRuntime *rt = m_model.currentOrNull();
    return rt && rt->settings().manualChecklist.value(key, false);
}

void ModelManualChecklist::setDone(const QString &key, bool done)
{
    m_model.setManualChecklistStep(key, done);
}

} // namespace OstrelApp
