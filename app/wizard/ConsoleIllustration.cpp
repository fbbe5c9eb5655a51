#include "app/wizard/ConsoleIllustration.h"

#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

constexpr qreal titleBarHeight = 28; // 7 + text + 7
constexpr qreal tabBarHeight = 28;   // 6 + text + 6, with the 2 px underline inside
constexpr qreal rowHeight = 29;      // 7 + text + 7

// One console panel, painted.
class PanelView final : public QWidget
{
public:
    explicit PanelView(ConsoleIllustration::Panel panel, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_panel(std::move(panel))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(int(titleBarHeight + tabBarHeight + rowHeight * m_panel.rows.size() + 1));
    }

    QSize sizeHint() const override { return QSize(280, height()); }
    QSize minimumSizeHint() const override { return QSize(160, height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        QPainterPath shape;
        shape.addRoundedRect(bounds, 8, 8);
        painter.fillPath(shape, Theme::card().resolve());
        painter.save();
        painter.setClipPath(shape);

        const QColor secondary = namedColor(NamedColor::SecondaryText).resolve();
        const QColor primary = namedColor(NamedColor::PrimaryText).resolve();

        // Title bar: three window buttons and the window title.
        const QRectF titleBar(0, 0, bounds.width(), titleBarHeight);
        painter.fillRect(titleBar, namedColor(NamedColor::SecondaryText).withOpacity(0.08).resolve());
        qreal x = 10;
        QColor dot = secondary;
        dot.setAlphaF(dot.alphaF() * 0.3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        for (int i = 0; i < 3; ++i) {
            painter.drawEllipse(QRectF(x, titleBar.center().y() - 3.5, 7, 7));
            x += 7 + 6;
        }
        x += 4 - 6 + 6;
        painter.setFont(KitFont::font(10.5, QFont::Medium));
        painter.setPen(secondary);
        painter.drawText(QRectF(x, 0, bounds.width() - x - 10, titleBarHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(m_panel.title, Qt::ElideRight, int(bounds.width() - x - 10)));

        // Tab bar.
        const QRectF tabBar(0, titleBarHeight, bounds.width(), tabBarHeight);
        painter.fillRect(tabBar, Theme::field().resolve());
        x = 0;
        for (int i = 0; i < m_panel.tabs.size(); ++i) {
            const bool active = i == m_panel.activeTab;
            const QFont font = KitFont::font(10.5, active ? QFont::DemiBold : QFont::Normal);
            painter.setFont(font);
            const qreal width = QFontMetricsF(font).horizontalAdvance(m_panel.tabs.at(i)) + 20;
            const QRectF tab(x, tabBar.top(), width, tabBarHeight);
            painter.setPen(active ? primary : secondary);
            painter.drawText(tab, Qt::AlignCenter, m_panel.tabs.at(i));
            if (active)
                painter.fillRect(QRectF(tab.left(), tab.bottom() - 2, tab.width(), 2), Theme::line().resolve());
            x += width;
        }

        // Rows, each followed by a divider but the last.
        qreal y = titleBarHeight + tabBarHeight;
        for (int i = 0; i < m_panel.rows.size(); ++i) {
            const auto &row = m_panel.rows.at(i);
            const QRectF line(0, y, bounds.width(), rowHeight);
            if (row.highlighted) {
                const QRectF frame = line.adjusted(2, 2, -2, -2);
                QPainterPath marked;
                marked.addRoundedRect(frame, 4, 4);
                painter.fillPath(marked, namedColor(NamedColor::Red).withOpacity(0.06).resolve());
                painter.setPen(QPen(namedColor(NamedColor::Red).withOpacity(0.7).resolve(), 1.5));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(marked);
            }
            const QRectF text = line.adjusted(10, 0, -10, 0);
            const QFont labelFont = KitFont::font(11);
            const QFont valueFont = row.highlighted ? KitFont::monospaced(11, QFont::DemiBold) : KitFont::font(11);
            const qreal labelWidth = QFontMetricsF(labelFont).horizontalAdvance(row.label);
            painter.setFont(labelFont);
            painter.setPen(secondary);
            painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, row.label);
            painter.setFont(valueFont);
            painter.setPen(row.highlighted ? primary : secondary);
            const int room = int(std::max<qreal>(0, text.width() - labelWidth - 10));
            painter.drawText(text, Qt::AlignVCenter | Qt::AlignRight,
                             QFontMetrics(valueFont).elidedText(row.value, Qt::ElideMiddle, room));
            y += rowHeight;
            if (i + 1 < m_panel.rows.size())
                painter.fillRect(QRectF(10, y - 0.5, bounds.width() - 10, 1), Theme::separator().resolve());
        }
        painter.restore();

        // The border, inside the edge.
        painter.setPen(QPen(Theme::border().resolve(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    }

private:
    ConsoleIllustration::Panel m_panel;
};

} // namespace

QList<ConsoleIllustration::Panel> ConsoleIllustration::panels(Kind kind)
{
    const QString developers = QStringLiteral("LINE Developers Console");
    const QStringList tabs{QStringLiteral("Basic settings"), QStringLiteral("Messaging API")};
    if (kind == Kind::Credentials) {
        return {
            Panel{developers,
                  tabs,
                  0,
                  {{QStringLiteral("Channel ID"), QStringLiteral("2006481357"), false},
                   {QStringLiteral("Channel secret"), QStringLiteral("7f3a9c2e••••••••"), true},
                   {QStringLiteral("Privacy policy URL"), QString(), false}},
                  QStringLiteral("① Basic settings 分頁 → 複製 Channel secret")},
            Panel{developers,
                  tabs,
                  1,
                  {{QStringLiteral("Webhook URL"), QStringLiteral("Vorsk會自動填"), false},
                   {QStringLiteral("Use webhook"), QStringLiteral("開啟"), false},
                   {QStringLiteral("Channel access token"), QStringLiteral("按 Issue 產生 → 複製"), true}},
                  QStringLiteral("② Messaging API 分頁最下方 → Issue → 複製 token")},
        };
    }
    return {
        Panel{developers,
              tabs,
              1,
              {{QStringLiteral("Webhook URL"), QStringLiteral("https://…trycloudflare.com…"), false},
               {QStringLiteral("Use webhook"), QStringLiteral("● 開啟"), true},
               {QStringLiteral("Webhook redelivery"), QStringLiteral("關閉（建議）"), false}},
              QStringLiteral("① Messaging API → Webhook settings → Use webhook 打開")},
        Panel{QStringLiteral("LINE Official Account Manager"),
              {QStringLiteral("回應設定")},
              0,
              {{QStringLiteral("聊天"), QStringLiteral("開啟"), false},
               {QStringLiteral("Webhook"), QStringLiteral("開啟"), true},
               {QStringLiteral("回應方式"), QStringLiteral("手動聊天"), true},
               {QStringLiteral("自動回應訊息"), QStringLiteral("關閉"), true}},
              QStringLiteral("② 設定 → 回應設定：Webhook 開、手動聊天、關閉自動回應")},
    };
}

ConsoleIllustration::ConsoleIllustration(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    setObjectName(kind == Kind::Credentials ? QStringLiteral("credentialsIllustration")
                                            : QStringLiteral("responseSettingsIllustration"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    for (const Panel &panel : panels(kind)) {
        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(new PanelView(panel));
        auto *caption = new TextLabel(panel.caption, 11, QFont::Normal, namedColor(NamedColor::SecondaryText));
        caption->setWordWrap(true);
        column->addWidget(caption);
        column->addWidget(new TextLabel(QStringLiteral("示意圖，實際畫面以 LINE 為準"), 9.5, QFont::Normal,
                                        namedColor(NamedColor::TertiaryText)));
        column->addStretch(1);
        row->addLayout(column, 1);
    }
}

} // namespace OstrelApp
