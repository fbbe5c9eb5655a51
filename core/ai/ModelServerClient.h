#pragma once

// The language model and sentence embeddings of a local OpenAI-compatible server
// (a llama.cpp server, Ollama and the like):
//   POST {base}/chat/completions  system and user message, temperature, max_tokens,
//                                 and for structured results a "json_schema"
//                                 response_format;
//   POST {base}/embeddings        sentence embeddings;
//   GET  {base}/models            availability (and GET {root}/health where the
//                                 server has it: 503 there means still loading).
// Availability is probed in the background and cached; nobody waits on the
// network to read it. Cancelling a request aborts its HTTP exchange.

#include "core/ai/LanguageModel.h"
#include "core/ai/ModelServerConfig.h"
#include "core/util/LowDelayNetwork.h"
#include "core/util/Waits.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <atomic>

namespace Ostrel {

class ModelServerClient final : public QObject, public LanguageModel, public EmbeddingModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelServerClient)

public:
    // Put before the schema that travels in the instructions (see GenerationSchema).
    static constexpr const char16_t *schemaLead = u"\n\n請只輸出一個符合下列 JSON Schema 的 JSON 物件，不要加任何其他文字：\n";

    // Starts the first probe at once and then probes every probeIntervalMs.
    explicit ModelServerClient(ModelServerConfig config = {}, QObject *parent = nullptr);
    // Ends the client first (end()).
    ~ModelServerClient() override;

    // Ends the client's work for good (at quit, and when it is destroyed): the
    // probes stop, every request under way fails at once as cancelled, its
    // callers resumed before this returns, and later requests fail the same way
    // without reaching the server.
    void end();

    const ModelServerConfig &config() const { return m_config; }
    // New settings: the state becomes unknown and a probe starts at once.
    void setConfig(ModelServerConfig config);

    ModelState state() const override { return m_state; }
    QCoro::Task<ModelState> knownState() override;
    // Probes now (or joins the probe under way) and returns the new state.
    QCoro::Task<ModelState> refreshState();

    QStringList supportedLanguages() const override { return m_config.languages; }

    QCoro::Task<Expected<QString, ModelError>> respond(ModelRequest request, CancellationToken cancel) override;
    QCoro::Task<Expected<QJsonObject, ModelError>> respond(ModelRequest request, GenerationSchema schema,
                                                          CancellationToken cancel) override;
    QCoro::Task<Expected<QList<QList<double>>, ModelError>> embed(QStringList texts, CancellationToken cancel) override;

    // The system message of a structured request.
    static QString instructionsWithSchema(const QString &instructions, const GenerationSchema &schema);
    // The failure an HTTP error status with its body stands for.
    static ModelError errorForStatus(int status, const QByteArray &body);
    // The assistant's text of a chat completion body, or why there is none.
    static Expected<QString, ModelError> messageContent(const QByteArray &body);

Q_SIGNALS:
    void stateChanged(Ostrel::ModelState state);
    void probeFinished();

private:
    struct HttpResult
    {
        int status = 0;
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        bool cancelled = false;
        bool gone = false;  // the reply was deleted by someone else before it finished
        bool ended = false; // the client was ended (or is being destroyed)
    };

    QCoro::Task<HttpResult> send(QByteArray verb, QUrl url, QByteArray body, int timeoutMs, CancellationToken cancel);
    QCoro::Task<Expected<QByteArray, ModelError>> post(QString path, QByteArray body, CancellationToken cancel);
    QCoro::Task<Expected<QString, ModelError>> chat(ModelRequest request, std::optional<GenerationSchema> schema,
                                                   CancellationToken cancel);
    QCoro::Task<> runProbe();
    QCoro::Task<ModelState> probeOnce();
    void setState(ModelState state);
    // A failed request also says something about the server.
    void noteFailure(const ModelError &error);

    std::optional<QUrl> baseUrl() const;
    QUrl endpoint(const QString &path) const;
    QUrl healthUrl() const;
    // The "model" field: the configured name, else the server's first model.
    QString modelName(const QString &configured) const;

    ModelServerConfig m_config;
    // Ended by end(): a probe under way then ends without a word, a request
    // fails as cancelled and a wait for the probe returns an unknown state,
    // none of them touching the client again.
    Waits m_waits;
    // Children of the client, so they move with it to another thread.
    LowDelayNetwork m_network{this};
    QTimer m_probeTimer{this};
    // Written on the client's thread only; read from any (the cached availability).
    std::atomic<ModelState> m_state{ModelState::Unknown};
    bool m_probing = false;
    quint64 m_configGeneration = 0;
    QStringList m_serverModels;
};

} // namespace Ostrel
