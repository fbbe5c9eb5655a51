#include "app/wizard/EnvironmentProbe.h"

#include "app/model/AppModel.h"
#include "core/ai/AIEngine.h"
#include "core/errors/ErrorText.h"
#include "core/util/Text.h"
#include "core/util/ThreadHop.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFile>
#include <QFuture>
#include <QThread>
#include <QtConcurrent>

#include <QCoro/QCoroDBus>
#include <QCoro/QCoroFuture>

namespace OstrelApp::EnvironmentProbe {

namespace {

QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // These files are small; a bound keeps a strange one from costing much.
    return QString::fromUtf8(file.read(1 << 20)).split(u'\n');
}

// "KEY=value", the value possibly quoted.
QString osReleaseValue(const QStringList &content, const QString &key)
{
    for (const QString &line : content) {
        if (!line.startsWith(key + u'='))
            continue;
        QString value = line.mid(key.size() + 1).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace

SystemFacts readSystemFacts(const QString &osRelease, const QString &cpuInfo, const QString &memInfo)
{
    SystemFacts facts;
    const QStringList release = lines(osRelease);
    facts.osName = osReleaseValue(release, QStringLiteral("PRETTY_NAME"));
    if (facts.osName.isEmpty())
        facts.osName = QString(osReleaseValue(release, QStringLiteral("NAME")) + u' '
                               + osReleaseValue(release, QStringLiteral("VERSION")))
                           .trimmed();
    for (const QString &line : lines(cpuInfo)) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed();
        if (key == u"processor")
            ++facts.cores;
        else if (facts.processor.isEmpty() && (key == u"model name" || key == u"Model"))
            facts.processor = line.mid(colon + 1).simplified();
    }
    if (facts.cores == 0)
        facts.cores = QThread::idealThreadCount();
    for (const QString &line : lines(memInfo)) {
        if (!line.startsWith(QStringLiteral("MemTotal:")))
            continue;
        const QStringList parts = line.mid(9).simplified().split(u' ');
        bool ok = false;
        const qint64 kib = parts.value(0).toLongLong(&ok);
        if (ok)
            facts.memoryBytes = kib * 1024;
        break;
    }
    return facts;
}

QCoro::Task<SystemFacts> systemFacts()
{
    QFuture<SystemFacts> reading = QtConcurrent::run([] { return readSystemFacts(); });
    co_return co_await reading;
}

QString describe(const SystemFacts &facts)
{
    QStringList parts;
    parts << (facts.osName.isEmpty() ? QStringLiteral("讀不到 /etc/os-release") : facts.osName);
    QString processor = facts.processor.isEmpty() ? QSysInfo::currentCpuArchitecture() : facts.processor;
    if (facts.cores > 0)
        processor += QStringLiteral(" × %1 核").arg(facts.cores);
    parts << processor;
    if (facts.memoryBytes > 0)
        parts << QStringLiteral("記憶體 ") + QString::number(double(facts.memoryBytes) / (1024.0 * 1024 * 1024), 'f', 1)
                     + QStringLiteral(" GB");
    return parts.join(QStringLiteral("・"));
}

QCoro::Task<KeyringState> keyringState(QDBusConnection bus, QString service)
{
    if (!bus.isConnected())
        co_return KeyringState::Missing;
    QDBusMessage alias = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/secrets"),
                                                        QStringLiteral("org.freedesktop.Secret.Service"),
                                                        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    QDBusPendingCall aliasCall = bus.asyncCall(alias, 10000);
    const QDBusMessage aliasReply = co_await aliasCall;
    if (aliasReply.type() != QDBusMessage::ReplyMessage || aliasReply.arguments().isEmpty())
        co_return KeyringState::Missing;
    const QString collection = aliasReply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (collection.isEmpty() || collection == u"/")
        co_return KeyringState::NoDefault;

    QDBusMessage locked = QDBusMessage::createMethodCall(service, collection,
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    QDBusPendingCall lockedCall = bus.asyncCall(locked, 10000);
    const QDBusMessage lockedReply = co_await lockedCall;
    if (lockedReply.type() != QDBusMessage::ReplyMessage || lockedReply.arguments().isEmpty())
        co_return KeyringState::Missing;
    const bool isLocked = lockedReply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    co_return isLocked ? KeyringState::Locked : KeyringState::Unlocked;
}

QCoro::Task<SmokeOutcome> smokeTest(AppModel &model)
{
    // The engine lives on a thread of its own.
    Ostrel::AIEngine *engine = &model.ai();
    auto call = [engine] { return engine->smokeTest(); };
    auto tested = co_await Ostrel::ThreadHop::call(QThread::currentThread(), engine->thread(), std::move(call));
    SmokeOutcome outcome;
    if (!tested) {
        model.log().warning(QStringLiteral("ai"), QStringLiteral("模型測試失敗：") + tested.error().description());
        outcome.error = Ostrel::ErrorText::model(tested.error());
        co_return outcome;
    }
    outcome.ok = true;
    outcome.text = tested.value().text;
    outcome.seconds = tested.value().seconds;
    outcome.traditionalChinese = Ostrel::Text::isTraditionalChinese(outcome.text);
    co_return outcome;
}

} // namespace OstrelApp::EnvironmentProbe
