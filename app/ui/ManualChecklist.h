#pragma once

// The ticks of console steps the program cannot detect, by key, for whichever
// account the screen shows: what a ManualChecklistItem reads and sets. The kit
// knows them only through this; the application model provides it.

#include <QObject>
#include <QString>

namespace OstrelApp {

class ManualChecklist : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ManualChecklist() override = default;

    virtual bool isDone(const QString &key) const = 0;
    virtual void setDone(const QString &key, bool done) = 0;

Q_SIGNALS:
    // Some tick, or the account shown, may have changed.
    void changed();
};

} // namespace OstrelApp
