#pragma once

// The status card at the top of the overview: a medallion in the colour of the
// overall status with its title and explanation, when the service runs the time
// of the last customer message, the actions that make sense now, and the four
// stages a customer message passes (local server, tunnel, the current account's
// webhook at LINE, the language model). Everything is derived from the model on
// each change; the card keeps nothing of its own.

#include "app/model/OverallStatus.h"
#include "app/pages/Overview/PipelineNode.h"
#include "app/ui/Card.h"

#include <QPointer>

class QHBoxLayout;

namespace OstrelApp {

class AppModel;
class KitButton;
class TextLabel;

class HeroCard final : public Card
{
    Q_OBJECT

public:
    struct HeroInfo
    {
        QString symbol;
        QString title;
        QString detail;
        DynamicColor color;
    };

    // Which buttons the card offers. SetUp: no account has credentials yet
    // ("尚未連接 LINE"), the way back to the wizard beside the settings.
    enum class Actions { SetUp, GoToSettings, RestartAndStop, Start };

    static HeroInfo heroInfo(const AppModel &model);
    static PipelineNode::NodeState serverState(const AppModel &model);
    static PipelineNode::NodeState tunnelNodeState(const AppModel &model);
    static PipelineNode::NodeState lineNodeState(const AppModel &model);
    static PipelineNode::NodeState modelNodeState(const AppModel &model);
    static Actions actions(const AppModel &model);

    explicit HeroCard(AppModel &model, QWidget *parent = nullptr);

    TextLabel *heroTitle() const { return m_title; }
    TextLabel *heroDetail() const { return m_detail; }
    // The last-message line (hidden while the service is stopped).
    QWidget *lastMessageRow() const { return m_lastRow; }
    TextLabel *lastMessageLabel() const { return m_lastText; }
    QWidget *medallion() const { return m_medallion; }
    const HeroInfo &shownInfo() const { return m_info; }
    QList<PipelineNode *> nodes() const { return m_nodes; }
    QList<PipelineConnector *> connectors() const { return m_connectors; }
    Actions shownActions() const { return m_actions; }

private:
    void refresh();
    void rebuildActions(Actions actions);

    AppModel &m_model;
    HeroInfo m_info;
    QWidget *m_medallion;
    TextLabel *m_title;
    TextLabel *m_detail;
    QWidget *m_lastRow;
    TextLabel *m_lastText;
    QHBoxLayout *m_actionRow;
    std::optional<Actions> m_built;
    Actions m_actions = Actions::GoToSettings;
    QList<PipelineNode *> m_nodes;
    QList<PipelineConnector *> m_connectors;
};

} // namespace OstrelApp
