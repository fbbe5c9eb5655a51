#pragma once

// A loopback stand-in of the tunnel vendor's DNS-over-HTTPS JSON endpoint. Each host
// name has a script of answers, played one per query (the last one repeats); hosts
// without a script get the default answer. Every query is recorded.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace TunnelTest {

class DohStandIn : public QObject
{
    Q_OBJECT

public:
    enum class Answer {
        Resolved,     // 200, Status 0, one type-1 record
        NotYet,       // 200, Status 0, no answer records
        OnlyCname,    // 200, Status 0, one type-5 record
        NxDomain,     // 200, Status 3 with a type-1 record
        ServerError,  // 500 with a positive body
        NotJson,      // 200, body that is no JSON object
        Stalled,      // never answers
    };

    struct Query
    {
        QString path;
        QString query; // the raw query string
        QString name;
        QString type;
        QByteArray accept;
    };

    explicit DohStandIn(QObject *parent = nullptr);

    QUrl endpoint() const;
    void setDefault(Answer answer) { m_default = answer; }
    void script(const QString &host, QList<Answer> answers) { m_scripts.insert(host, std::move(answers)); }
    QList<Query> queries() const { return m_queries; }
    int queriesFor(const QString &host) const;

private:
    void serve(QTcpSocket *socket);
    Answer next(const QString &host);

    QTcpServer m_server;
    Answer m_default = Answer::Resolved;
    QHash<QString, QList<Answer>> m_scripts;
    QHash<QString, int> m_played;
    QList<Query> m_queries;
};

} // namespace TunnelTest
