#pragma once

// The label under which the interface shows a reply source code (the short
// text stored with each reply that says where it came from).

#include <QString>

namespace OstrelApp {

QString sourceLabel(const QString &source);

// The label of a message intent's text form ("inquiry" reads "詢問資訊"), in the
// words of the intent classifier's own descriptions; any other text unchanged.
QString intentLabel(const QString &intent);

// How an answer went out, by the delivery route's text form ("reply", "push",
// "failed", "other", "none"); any other text unchanged.
QString deliveryLabel(const QString &route);

// A log message as the overview shows it: the processor's summary line ("faq
// reply 0.1s 來源=faq:1 …") with the outcome, route, time and source in their
// labels; every other message unchanged.
QString displayedLogMessage(const QString &category, const QString &message);

} // namespace OstrelApp
