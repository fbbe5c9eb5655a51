#pragma once

// One stage of the road a customer message takes, as the hero card draws it: an
// icon disc with a status dot at its lower right, the stage's title and a short
// status text. It keeps its natural size; the connectors between nodes stretch.

#include "app/ui/DynamicColor.h"

#include <QWidget>

namespace OstrelApp {

class TextLabel;

class PipelineNode final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal discSize = 44;
    static constexpr qreal dotSize = 12;

    struct NodeState
    {
        bool ok = false;  // the stage works
        QString text;     // under the title
        DynamicColor color; // of the dot and, when the stage works, of the icon

        friend bool operator==(const NodeState &, const NodeState &) = default;
    };

    PipelineNode(const QString &title, const QString &icon, const NodeState &state, QWidget *parent = nullptr);

    void setState(const NodeState &state);
    const NodeState &state() const { return m_state; }
    const QString &icon() const { return m_icon; }
    TextLabel *titleLabel() const { return m_title; }
    TextLabel *stateLabel() const { return m_text; }
    QWidget *badge() const { return m_badge; }

private:
    QString m_icon;
    NodeState m_state;
    QWidget *m_badge;
    TextLabel *m_title;
    TextLabel *m_text;
};

// The line between two nodes: the brand green at half strength after a stage that
// works, the separator colour otherwise.
class PipelineConnector final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int thickness = 2;
    static constexpr int bottomPadding = 30;

    explicit PipelineConnector(bool ok, QWidget *parent = nullptr);

    void setOk(bool ok);
    bool isOk() const { return m_ok; }
    DynamicColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_ok;
};

} // namespace OstrelApp
