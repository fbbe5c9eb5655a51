#include "core/server/WarningThrottle.h"

namespace Ostrel {

WarningThrottle::WarningThrottle(EventLog &log, QString category, int burst, std::chrono::milliseconds window,
                                 QObject *parent)
    : QObject(parent), m_log(log), m_category(std::move(category)), m_burst(qMax(1, burst)), m_window(window)
{
}

WarningThrottle::~WarningThrottle()
{
    const auto kinds = m_windows.keys();
    for (const QString &kind : kinds)
        flush(kind);
}

void WarningThrottle::warn(const QString &kind, const QString &label, const QString &message)
{
    Window &window = m_windows[kind];
    if (window.started.isValid() && window.started.elapsed() >= m_window.count())
        flush(kind); // a late timer: close the old window before opening a new one
    if (!window.started.isValid()) {
        window.started.start();
        window.label = label;
        QTimer::singleShot(m_window, this, [this, kind] { flush(kind); });
    }
    if (window.logged < m_burst) {
        ++window.logged;
        m_log.warning(m_category, message);
    } else {
        ++window.suppressed;
    }
}

QString WarningThrottle::summaryText(const QString &label, qint64 suppressed) const
{
    const double seconds = double(m_window.count()) / 1000.0;
    return label + QStringLiteral("：") + QString::number(seconds, 'g', 6) + QStringLiteral(" 秒內另有 ")
        + QString::number(suppressed) + QStringLiteral(" 筆未逐筆記錄");
}

void WarningThrottle::flush(const QString &kind)
{
    auto it = m_windows.find(kind);
    if (it == m_windows.end() || !it->started.isValid())
        return;
    if (it->suppressed > 0)
        m_log.warning(m_category, summaryText(it->label, it->suppressed));
    m_windows.erase(it);
}

QString WarningThrottle::sanitized(const QString &text, qsizetype maxCharacters)
{
    QString out;
    const QList<uint> points = text.toUcs4();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        QString piece;
        const auto category = QChar::category(c);
        if (c == u'\\') {
            piece = QStringLiteral("\\\\");
        } else if (category == QChar::Other_Control || category == QChar::Other_Format
                   || category == QChar::Separator_Line || category == QChar::Separator_Paragraph
                   || category == QChar::Other_Surrogate || category == QChar::Other_NotAssigned
                   || category == QChar::Other_PrivateUse) {
            piece = c > 0xFFFF ? QStringLiteral("\\U%1").arg(uint(c), 8, 16, QChar(u'0'))
                               : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QChar(u'0'));
        } else {
            piece = QString::fromUcs4(&c, 1);
        }
        if (out.size() + piece.size() > maxCharacters) {
            out += QStringLiteral("…");
            break;
        }
        out += piece;
    }
    return out;
}

} // namespace Ostrel
