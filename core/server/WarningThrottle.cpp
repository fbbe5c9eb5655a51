#include "core/server/WarningThrottle.h"

namespace Ostrel {

WarningThrottle::WarningThrottle(EventLog &log, QString category, int burst, std::chrono::milliseconds window,
                                 QObject *parent)
    : WarningThrottle(log, std::move(category), burst, window, LogLevel::Warning, parent)
{
}

WarningThrottle::WarningThrottle(EventLog &log, QString category, int burst, std::chrono::milliseconds window,
                                 LogLevel level, QObject *parent)
    : QObject(parent), m_log(log), m_category(std::move(category)), m_level(level), m_burst(qMax(1, burst)),
      m_window(window)
{
}

WarningThrottle::~WarningThrottle()
{
    const auto kinds = m_windows.keys();
    for (const QString &kind : kinds)
        flush(kind, 0);
}

void WarningThrottle::warn(const QString &kind, const QString &label, const QString &message)
{
    std::optional<QString> summary;
    bool logNow = false;
    quint64 arm = 0;
    {
        QMutexLocker locker(&m_lock);
        auto it = m_windows.find(kind);
        if (it != m_windows.end() && it->started.elapsed() >= m_window.count())
            summary = close(kind, 0); // a late timer: end the old window before opening a new one
        Window &window = m_windows[kind];
        if (!window.started.isValid()) {
            window.started.start();
            window.label = label;
            window.serial = ++m_serial;
            arm = window.serial;
        }
        if (window.logged < m_burst) {
            ++window.logged;
            logNow = true;
        } else {
            ++window.suppressed;
        }
    }
    if (summary)
        m_log.log(m_level, m_category, *summary);
    if (logNow)
        m_log.log(m_level, m_category, message);
    if (arm != 0) {
        QMetaObject::invokeMethod(this, [this, kind, arm] {
            QTimer::singleShot(m_window, this, [this, kind, arm] { flush(kind, arm); });
        });
    }
}

QString WarningThrottle::summaryText(const QString &label, qint64 suppressed) const
{
    const double seconds = double(m_window.count()) / 1000.0;
    return label + QStringLiteral("：") + QString::number(seconds, 'g', 6) + QStringLiteral(" 秒內另有 ")
        + QString::number(suppressed) + QStringLiteral(" 筆未逐筆記錄");
}

std::optional<QString> WarningThrottle::close(const QString &kind, quint64 serial)
{
    auto it = m_windows.find(kind);
    if (it == m_windows.end() || (serial != 0 && it->serial != serial))
        return std::nullopt;
    std::optional<QString> summary;
    if (it->suppressed > 0)
        summary = summaryText(it->label, it->suppressed);
    m_windows.erase(it);
    return summary;
}

void WarningThrottle::flush(const QString &kind, quint64 serial)
{
    std::optional<QString> summary;
    {
        QMutexLocker locker(&m_lock);
        summary = close(kind, serial);
    }
    if (summary)
        m_log.log(m_level, m_category, *summary);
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
