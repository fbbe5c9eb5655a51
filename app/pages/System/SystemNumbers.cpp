#include "app/pages/System/SystemNumbers.h"

#include <QCoreApplication>
#include <QUrl>

#include <cmath>

namespace OstrelApp::SystemNumbers {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SystemNumbers", text);
}

bool isPort(Field field)
{
    return field == Field::Port || field == Field::MetricsPort;
}

} // namespace

Checked check(Field field, const QString &text, const Ostrel::GlobalSettings &settings, const QLocale &locale)
{
    const QString trimmed = text.trimmed();
    if (isPort(field)) {
        const QString rule = tr("請輸入 1024 到 65535 之間的整數");
        bool ok = false;
        const int port = locale.toInt(trimmed, &ok);
        if (!ok || port < minimumPort || port > maximumPort)
            return {std::nullopt, rule};
        const int other = field == Field::Port ? settings.metricsPort : settings.port;
        if (port == other)
            return {std::nullopt, tr("本機 HTTP port 與 Metrics port 不能相同")};
        return {double(port), QString()};
    }

    double minimum = 0;
    double maximum = 0;
    QString rule;
    switch (field) {
    case Field::ReplyDeadline:
        minimum = minimumReplyDeadline;
        maximum = maximumReplyDeadline;
        rule = tr("請輸入 1 到 55 秒");
        break;
    case Field::InferenceTimeout:
        minimum = minimumTimeout;
        maximum = maximumTimeout;
        rule = tr("請輸入 1 到 120 秒");
        break;
    case Field::HealthInterval:
        minimum = minimumCheckInterval;
        maximum = maximumCheckInterval;
        rule = tr("請輸入 15 到 3600 秒");
        break;
    case Field::Port:
    case Field::MetricsPort:
        break;
    }
    bool ok = false;
    const double seconds = locale.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(seconds) || seconds < minimum || seconds > maximum)
        return {std::nullopt, rule};
    return {seconds, QString()};
}

double valueOf(Field field, const Ostrel::GlobalSettings &settings)
{
    switch (field) {
    case Field::Port:
        return settings.port;
    case Field::MetricsPort:
        return settings.metricsPort;
    case Field::ReplyDeadline:
        return settings.replyDeadlineSeconds;
    case Field::InferenceTimeout:
        return settings.inferenceTimeoutSeconds;
    case Field::HealthInterval:
        return settings.healthCheckIntervalSeconds;
    }
    return 0;
}

void assign(Field field, double value, Ostrel::GlobalSettings &settings)
{
    switch (field) {
    case Field::Port:
        settings.port = int(std::lround(value));
        break;
    case Field::MetricsPort:
        settings.metricsPort = int(std::lround(value));
        break;
    case Field::ReplyDeadline:
        settings.replyDeadlineSeconds = value;
        break;
    case Field::InferenceTimeout:
        settings.inferenceTimeoutSeconds = value;
        break;
    case Field::HealthInterval:
        settings.healthCheckIntervalSeconds = value;
        break;
    }
}

QString format(Field field, double value, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    if (isPort(field))
        return plain.toString(qlonglong(std::llround(value)));
    return plain.toString(value, 'f', QLocale::FloatingPointShortest);
}

std::optional<QString> modelServerRule(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return tr("請輸入 http:// 或 https:// 開頭的位址，例如 http://127.0.0.1:8080/v1");
    return std::nullopt;
}

} // namespace OstrelApp::SystemNumbers
