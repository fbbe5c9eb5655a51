#pragma once

// The state the tunnel supervisor publishes: one of five kinds, two of them with
// data (the public address of `running`, the reason or message of `restarting` and
// `failed`). A plain value; equal when the kind and the data are equal.

#include "core/util/EnumStrings.h"

#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

namespace Ostrel {

class TunnelState
{
public:
    enum class Kind { Stopped, Starting, Running, Restarting, Failed };

    TunnelState() = default; // stopped

    static TunnelState stopped() { return {}; }
    static TunnelState starting() { return TunnelState(Kind::Starting, {}, {}); }
    static TunnelState running(QUrl url) { return TunnelState(Kind::Running, std::move(url), {}); }
    static TunnelState restarting(QString reason) { return TunnelState(Kind::Restarting, {}, std::move(reason)); }
    static TunnelState failed(QString message) { return TunnelState(Kind::Failed, {}, std::move(message)); }

    Kind kind() const { return m_kind; }
    // The reason of `restarting` or the message of `failed`; empty otherwise.
    const QString &text() const { return m_text; }

    // What the pages show, e.g. "運作中" or "失敗：" followed by the message.
    QString label() const;

    // The address of `running`; absent in every other state.
    std::optional<QUrl> publicURL() const;
    bool isRunning() const { return m_kind == Kind::Running; }

    friend bool operator==(const TunnelState &a, const TunnelState &b)
    {
        return a.m_kind == b.m_kind && a.m_url == b.m_url && a.m_text == b.m_text;
    }

private:
    TunnelState(Kind kind, QUrl url, QString text) : m_kind(kind), m_url(std::move(url)), m_text(std::move(text)) {}

    Kind m_kind = Kind::Stopped;
    QUrl m_url;
    QString m_text;
};

template<>
struct EnumStrings<TunnelState::Kind>
{
    static constexpr std::array table{
        EnumString{TunnelState::Kind::Stopped, u"stopped"},
        EnumString{TunnelState::Kind::Starting, u"starting"},
        EnumString{TunnelState::Kind::Running, u"running"},
        EnumString{TunnelState::Kind::Restarting, u"restarting"},
        EnumString{TunnelState::Kind::Failed, u"failed"},
    };
};

} // namespace Ostrel

Q_DECLARE_METATYPE(Ostrel::TunnelState)
