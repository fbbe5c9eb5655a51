#pragma once

// Whether the language model can be used, with the user-facing reason when not.

#include <QString>

namespace Ostrel {

class ModelAvailability
{
public:
    static ModelAvailability available() { return ModelAvailability(true, {}); }
    static ModelAvailability unavailable(QString reason) { return ModelAvailability(false, std::move(reason)); }

    bool isAvailable() const { return m_available; }
    // The reason; empty when available.
    const QString &reason() const { return m_reason; }
    // "可用", or the reason.
    QString description() const;

    friend bool operator==(const ModelAvailability &, const ModelAvailability &) = default;

private:
    ModelAvailability(bool available, QString reason) : m_available(available), m_reason(std::move(reason)) {}

    bool m_available = false;
    QString m_reason;
};

} // namespace Ostrel
