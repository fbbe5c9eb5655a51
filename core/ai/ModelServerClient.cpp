/*
 * Talks HTTP to an OpenAI-compatible model server and turns its replies into texts, JSON objects,
 * vectors or a ModelError. Both respond() overloads go through chat() to post() and send();
 * embed() enters at post(). Beside them a timer drives a probe that keeps the cached state, and
 * post() starts an extra probe when a result disagrees with that state. Replies and joined probes
 * are awaited through m_waits, so ending the client resumes the waiting coroutines. After such a
 * wait the ended flag must be looked at before members are used.
 */
#include "core/ai/ModelServerClient.h"

#include "core/ai/SchemaCheck.h"
#include "core/util/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>

#include <memory>

namespace Ostrel {

namespace {

// The client keeps no cookies: a model server has no session to remember.
class NoCookies final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// Deletion is deferred because the coroutine may be resumed from within a signal of the reply, and
// deleting an object while it emits would pull it away under its own call.
struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// The error text of an OpenAI-style error body ({"error": {"message", "type",
// "code"}}, or {"error": "text"} as some servers write it), lower-cased parts
// joined for matching, and the message alone for showing.
struct ServerError
{
    QString message;
    QString matchText;
};

// Accepts several body forms, so that an unusual server still yields something to show. The
// matching text is lower-cased on each path, which the case-sensitive searches below rely on.
ServerError serverError(const QByteArray &body)
{
    ServerError result;
    const auto object = Json::parseObject(body);
    if (!object) {
        // Not a JSON object, perhaps an HTML page from a proxy: only the first 300 bytes are kept,
        // to bound the description.
        result.message = QString::fromUtf8(body.left(300)).trimmed();
        result.matchText = result.message.toLower();
        return result;
    }
    const QJsonValue error = object->value(u"error");
    if (error.isString()) {
        result.message = error.toString();
    } else if (error.isObject()) {
        const QJsonObject e = error.toObject();
        result.message = e.value(u"message").toString();
        // Servers send the code as a text or as a number. Type "invalid_request_error", code 400
        // and message "Bad input" give "invalid_request_error 400 bad input"; a missing code reads
        // as 0.
        const QJsonValue code = e.value(u"code");
        result.matchText = e.value(u"type").toString() + u' '
                           + (code.isString() ? code.toString() : QString::number(code.toInt())) + u' ';
    } else {
        result.message = object->value(u"message").toString();
    }
    result.matchText = (result.matchText + result.message).toLower();
    return result;
}

// Expects lower-cased text. "context" alone is too common a word, so a sign of overflow must stand
// beside it: "maximum context length is 4096 tokens" matches, "unknown context id" does not.
bool mentionsContextOverflow(const QString &text)
{
    if (!text.contains(u"context"))
        return false;
    return text.contains(u"exceed") || text.contains(u"too long") || text.contains(u"maximum context")
           || text.contains(u"context length") || text.contains(u"context size") || text.contains(u"context window");
}

bool mentionsOutputFormat(const QString &text)
{
    return text.contains(u"response_format") || text.contains(u"json_schema") || text.contains(u"grammar");
}

// Asked only when no HTTP status arrived. Time-outs are absent because post() sorts them out
// beforehand, and whatever falls to the default is reported as Other.
bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

bool modelListed(const QStringList &ids, const QString &name)
{
    // Ollama lists "name:latest" for a model asked for as "name".
    return ids.contains(name) || ids.contains(name + QStringLiteral(":latest"));
}

} // namespace

ModelServerClient::ModelServerClient(ModelServerConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config))
{
    qRegisterMetaType<Ostrel::ModelState>();
    // The network manager takes ownership of the jar.
    m_network.setCookieJar(new NoCookies(&m_network));
    // A redirect is not followed but comes back with its own 3xx status, which the probe reports
    // as Unavailable and post() as an error.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The floor keeps a zero or negative setting from making the timer fire on each pass of the
    // event loop.
    m_probeTimer.setInterval(std::max(m_config.probeIntervalMs, 100));
    connect(&m_probeTimer, &QTimer::timeout, this, [this] { runProbe(); });
    m_probeTimer.start();
    // Gives a first state without waiting for a whole interval. The task starts at once and runs
    // on although its handle is dropped. With no usable address it does not suspend, so the state
    // can already be NotConfigured when the constructor returns.
    runProbe();
}

ModelServerClient::~ModelServerClient()
{
    // While the network manager, the timer and the settings still exist: the
    // resumed coroutines unwind through them.
    end();
}

void ModelServerClient::end()
{
    // Stopped before the waits end, so no tick starts another probe while the coroutines unwind.
    m_probeTimer.stop();
    m_waits.end();
}

void ModelServerClient::setConfig(ModelServerConfig config)
{
    m_config = std::move(config);
    // Marks the answer of a probe already under way as outdated. The runProbe() below returns at
    // once in that case, and the running probe goes round again with the new settings.
    ++m_configGeneration;
    // The names belong to the old server and must not serve as the default model of the new one.
    m_serverModels.clear();
    m_probeTimer.setInterval(std::max(m_config.probeIntervalMs, 100));
    // Must come before runProbe(), which can finish without suspending; in the other order Unknown
    // would overwrite its result.
    setState(ModelState::Unknown);
    runProbe();
}

QCoro::Task<ModelState> ModelServerClient::knownState()
{
    // A known state is returned as it stands, even if it dates from the last tick; refreshState()
    // is the call that waits for a new one.
    if (m_state != ModelState::Unknown)
        co_return m_state;
    co_return co_await refreshState();
}

QCoro::Task<ModelState> ModelServerClient::refreshState()
{
    // Taken before the first suspension, because afterwards it has to be asked before members may
    // be read.
    const Waits::Watch watch = m_waits.watch();
    if (m_probing) {
        // Two probe time-outs plus a margin: the probe makes at most two requests.
        const auto patience = std::chrono::milliseconds(2 * std::max(m_config.probeTimeoutMs, 0) + 1000);
        // Joins the running probe instead of starting a second one. With a probe time-out of 3000
        // ms the patience is 7000 ms. A probe that starts over after a change of settings can
        // outlast it, and the caller then gets the cached state.
        auto joining = m_waits.signal(this, &ModelServerClient::probeFinished, patience);
        co_await joining;
    } else {
        co_await runProbe();
    }
    if (watch.ended())
        co_return ModelState::Unknown; // the client may be going: nothing of it is read
    co_return m_state;
}

// At most one probe runs at a time; a call during another one returns immediately without waiting
// for it. Use refreshState() where the result matters.
QCoro::Task<> ModelServerClient::runProbe()
{
    if (m_probing)
        co_return;
    // Set with no suspension since the test above, so two calls cannot both get past it.
    m_probing = true;
    const Waits::Watch watch = m_waits.watch();
    for (;;) {
        // If this is 4 and setConfig() raises the counter to 5 during the wait, the comparison
        // below fails and the loop probes again.
        const quint64 generation = m_configGeneration;
        const ModelState probed = co_await probeOnce();
        if (watch.ended())
            co_return; // the client is being destroyed
        if (generation == m_configGeneration) {
            setState(probed);
            break;
        }
        // The settings changed while we probed: the answer was about the old server.
    }
    // Cleared before the signal, so a coroutine or slot that it wakes can start a new probe.
    m_probing = false;
    Q_EMIT probeFinished();
}

// Goes from the cheapest test to the most specific and stops at the first that settles the state.
// As a side effect it refreshes m_serverModels. Unknown is returned only when the client has
// ended, and runProbe() then discards it.
QCoro::Task<ModelState> ModelServerClient::probeOnce()
{
    if (!baseUrl())
        co_return ModelState::NotConfigured;

    const HttpResult models =
        co_await send(QByteArrayLiteral("GET"), endpoint(QStringLiteral("/models")), QByteArray(), m_config.probeTimeoutMs, CancellationToken());
    if (models.ended)
        co_return ModelState::Unknown;
    // Status 0 means that no HTTP answer came: refused, not resolved or timed out.
    if (models.status == 0)
        co_return ModelState::NotReachable;
    if (models.status == 503)
        co_return ModelState::ModelNotReady;
    if (models.status != 200)
        co_return ModelState::Unavailable;
    const auto listing = Json::parseObject(models.body);
    if (!listing)
        co_return ModelState::Unavailable;
    QStringList ids;
    for (const auto &entry : listing->value(u"data").toArray()) {
        const QString id = entry.toObject().value(u"id").toString();
        if (!id.isEmpty())
            ids.append(id);
    }
    // Stored before the configured name is checked, since modelName() falls back on this list for
    // an empty setting, the embedding model's included.
    m_serverModels = ids;
    if (ids.isEmpty())
        co_return ModelState::ModelNotReady;
    // An empty chat model accepts whatever the server lists.
    if (!m_config.chatModel.isEmpty() && !modelListed(ids, m_config.chatModel))
        co_return ModelState::ModelNotReady;

    const HttpResult health = co_await send(QByteArrayLiteral("GET"), healthUrl(), QByteArray(), m_config.probeTimeoutMs, CancellationToken());
    if (health.ended)
        co_return ModelState::Unknown;
    // Only a 503 counts against the server here. One without a health page answers 404 and still
    // ends as Available, as the model list has already been read.
    if (health.status == 503)
        co_return ModelState::ModelNotReady;
    co_return ModelState::Available;
}

void ModelServerClient::setState(ModelState state)
{
    // Listeners hear of changes only, so the regular probes of a steady server cause no signals.
    // The member is updated before the signal, and a slot that calls state() sees the new value.
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void ModelServerClient::noteFailure(const ModelError &error)
{
    // This kind also covers HTTP 404 and 503, so a model that has been unloaded triggers a probe
    // just as a refused connection does. Other kinds say nothing about whether the server is
    // there.
    if (error.kind == ModelError::Kind::AssetsUnavailable && !m_probing) {
        // Probe at once rather than at the next tick, so the status shows the
        // outage (or the recovery) promptly.
        runProbe();
    }
}

// Returns nothing unless the setting is a valid http or https URL with a host. Callers take that
// as not configured and send no request.
std::optional<QUrl> ModelServerClient::baseUrl() const
{
    const QString text = m_config.baseUrl.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")))
        return std::nullopt;
    QString path = url.path();
    // Removes trailing slashes because endpoint() appends a path that begins with one: "/v1//"
    // becomes "/v1" and then "/v1/models", while "/" becomes empty and gives "/models".
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path);
    return url;
}

QUrl ModelServerClient::endpoint(const QString &path) const
{
    // Without a base URL the result would have no host, so probeOnce() and post() test baseUrl()
    // before they call this.
    QUrl url = baseUrl().value_or(QUrl());
    url.setPath(url.path() + path);
    return url;
}

QUrl ModelServerClient::healthUrl() const
{
    // llama.cpp serves /health beside /v1, at the server's root.
    QUrl url = baseUrl().value_or(QUrl());
    QString path = url.path();
    // "/v1" leads to "/health" and "/proxy/v1" to "/proxy/health"; a path without that ending
    // keeps all its parts.
    if (path.endsWith(QStringLiteral("/v1")))
        path.chop(3);
    url.setPath(path + QStringLiteral("/health"));
    return url;
}

// The configured name wins, then the first one the last listing gave. An empty result tells the
// callers to leave the "model" field out of the body.
QString ModelServerClient::modelName(const QString &configured) const
{
    if (!configured.isEmpty())
        return configured;
    return m_serverModels.isEmpty() ? QString() : m_serverModels.first();
}

// Performs one exchange and reports the outcome in HttpResult instead of judging it. The arguments
// are taken by value because the coroutine outlives the call expression, and references could
// dangle across the wait. Callers must test ended and gone first, since the other fields are not
// filled in then.
QCoro::Task<ModelServerClient::HttpResult> ModelServerClient::send(QByteArray verb, QUrl url, QByteArray body,
                                                                   int timeoutMs, CancellationToken cancel)
{
    HttpResult result;
    if (m_waits.ended()) {
        result.ended = true; // nothing more reaches the server
        co_return result;
    }
    // Cancelled before it began: nothing is sent.
    if (cancel.isCancelled()) {
        result.cancelled = true;
        co_return result;
    }
    QNetworkRequest request(url);
    // A negative setting becomes 0, which Qt takes as no time-out.
    request.setTransferTimeout(std::max(timeoutMs, 0));
    // A cached answer would hide an outage from the probe, so the cache is neither read nor
    // written.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Vorsk"));
    if (!body.isEmpty() || verb == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    std::unique_ptr<QNetworkReply, DeleteLater> reply(verb == "POST" ? m_network.post(request, body)
                                                                     : m_network.get(request));
    QNetworkReply *const raw = reply.get();
    // Turns null when the reply is deleted elsewhere, for example together with the network
    // manager. Both the callback and the code after the wait test it before they use the reply.
    const QPointer<QNetworkReply> watched(raw);
    // The callback writes to a local of this coroutine, so the registration is declared after
    // result and goes away before it. The flag is set ahead of abort(), because aborting emits the
    // finished signal at once and may resume the coroutine inside that call.
    const auto registration = cancel.onCancelled([watched, &result] {
        result.cancelled = true;
        if (watched && watched->isRunning())
            watched->abort();
    });
    // Yields true when the reply has finished or is gone, and false when the client has ended.
    auto waiting = m_waits.reply(raw);
    const bool awaited = co_await waiting;
    // Tested before anything goes through the raw pointer. Releasing the owner keeps its deleter
    // from touching an object that no longer exists.
    if (!watched) {
        // Deleted by someone else: not ours to delete.
        (void)reply.release();
        result.ended = !awaited;
        result.gone = awaited;
        co_return result;
    }
    if (!awaited) {
        // The client ended: the exchange stops here, and the server sees it
        // cancelled (the reply itself goes later, or with the network manager).
        if (raw->isRunning())
            raw->abort();
        result.ended = true;
        co_return result;
    }

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 stands for no HTTP status, and callers then look at the network error.
    result.status = status.isValid() ? status.toInt() : 0;
    // An aborted reply is already closed and has nothing left to read.
    if (raw->isOpen())
        result.body = raw->readAll();
    result.error = raw->error();
    result.errorString = raw->errorString();
    co_return result;
}

// Turns the outcome of an exchange into a body or a ModelError. The order of the tests matters:
// first the cases in which members must be left alone, then the caller's cancellation, then the
// HTTP status, and last the network error.
QCoro::Task<Expected<QByteArray, ModelError>> ModelServerClient::post(QString path, QByteArray body,
                                                                      CancellationToken cancel)
{
    if (!baseUrl())
        co_return unexpected(ModelError{ModelError::Kind::AssetsUnavailable, QStringLiteral("尚未設定模型伺服器位址")});

    const HttpResult http = co_await send(QByteArrayLiteral("POST"), endpoint(path), body, m_config.requestTimeoutMs, cancel);
    if (http.ended) {
        // Nothing of the client is touched any more: it may be being destroyed.
        co_return unexpected(ModelError{ModelError::Kind::Cancelled, QStringLiteral("模型伺服器的連線已結束")});
    }
    if (http.gone)
        co_return unexpected(ModelError{ModelError::Kind::Cancelled, QStringLiteral("請求已取消")});
    std::optional<ModelError> failure;
    // Stands before the status because an abort after the headers arrived can leave a 200 with
    // only part of the body.
    if (http.cancelled) {
        failure = ModelError{ModelError::Kind::Cancelled, QStringLiteral("請求已取消")};
    } else if (http.status >= 200 && http.status < 300) {
        if (m_state != ModelState::Available && m_state != ModelState::Unknown && !m_probing)
            runProbe(); // it answers again: let the status catch up
        co_return http.body;
    } else if (http.status != 0) {
        failure = errorForStatus(http.status, http.body);
    } else if (http.error == QNetworkReply::TimeoutError || http.error == QNetworkReply::OperationCanceledError) {
        // Without a cancellation of ours, an aborted reply is the transfer time-out.
        failure = ModelError{ModelError::Kind::Timeout, QStringLiteral("模型伺服器回應逾時")};
    } else if (isConnectionFailure(http.error)) {
        failure = ModelError{ModelError::Kind::AssetsUnavailable, QStringLiteral("無法連線到模型伺服器：") + http.errorString};
    } else {
        failure = ModelError{ModelError::Kind::Other, QStringLiteral("模型伺服器連線錯誤：") + http.errorString};
    }
    noteFailure(*failure);
    co_return unexpected(*failure);
}

// The status decides where it is clear enough, and the server's own words decide the rest. A code
// such as "context_length_exceeded" is recognised under any remaining status, but complaints about
// the output format only under 400.
ModelError ModelServerClient::errorForStatus(int status, const QByteArray &body)
{
    const ServerError error = serverError(body);
    const QString description = error.message.isEmpty()
                                    ? QStringLiteral("模型伺服器回應 HTTP %1").arg(status)
                                    : QStringLiteral("模型伺服器回應 HTTP %1：%2").arg(status).arg(error.message);
    switch (status) {
    case 429:
        return {ModelError::Kind::RateLimited, description};
    case 503:
    case 404: // the server lacks the model asked for
        return {ModelError::Kind::AssetsUnavailable, description};
    default:
        break;
    }
    // Tried before the output format, so a message that mentions both counts as an overflow.
    if (mentionsContextOverflow(error.matchText))
        return {ModelError::Kind::ContextSizeExceeded, description};
    if (status == 400 && mentionsOutputFormat(error.matchText))
        return {ModelError::Kind::UnsupportedGuide, description};
    return {ModelError::Kind::Other, description};
}

// Reads the first choice only. An empty text is a valid answer here; content that is missing or
// null is not.
Expected<QString, ModelError> ModelServerClient::messageContent(const QByteArray &body)
{
    const ModelError undecodable{ModelError::Kind::DecodingFailure, QStringLiteral("模型伺服器的回應無法解析")};
    const auto object = Json::parseObject(body);
    if (!object)
        return unexpected(undecodable);
    const QJsonArray choices = object->value(u"choices").toArray();
    if (choices.isEmpty() || !choices.first().isObject())
        return unexpected(undecodable);
    const QJsonObject choice = choices.first().toObject();
    const QJsonObject message = choice.value(u"message").toObject();
    // Refusal and content filter are looked at before the content, which may well be null in those
    // cases and would then be reported as undecodable.
    const QJsonValue refusal = message.value(u"refusal");
    if (refusal.isString() && !refusal.toString().trimmed().isEmpty())
        return unexpected(ModelError{ModelError::Kind::Refusal, QStringLiteral("模型拒絕回答：") + refusal.toString()});
    if (choice.value(u"finish_reason").toString() == QStringLiteral("content_filter"))
        return unexpected(ModelError{ModelError::Kind::GuardrailViolation, QStringLiteral("模型伺服器的內容過濾擋下了回覆")});
    const QJsonValue content = message.value(u"content");
    if (!content.isString())
        return unexpected(undecodable);
    return content.toString();
}

QString ModelServerClient::instructionsWithSchema(const QString &instructions, const GenerationSchema &schema)
{
    if (!schema.includeSchemaInPrompt)
        return instructions;
    return instructions + QString::fromUtf16(schemaLead) + QString::fromUtf8(schema.schema.toJson());
}

// Without a schema the request asks for free text; with one, the schema goes into response_format
// and, if it says so, into the system message as well.
QCoro::Task<Expected<QString, ModelError>> ModelServerClient::chat(ModelRequest request,
                                                                   std::optional<GenerationSchema> schema,
                                                                   CancellationToken cancel)
{
    const QString system = schema ? instructionsWithSchema(request.instructions, *schema) : request.instructions;
    OrderedJson body = OrderedJson::object();
    const QString model = modelName(m_config.chatModel);
    if (!model.isEmpty())
        body.insert(QStringLiteral("model"), model);
    body.insert(QStringLiteral("messages"),
                OrderedJson::array({
                    OrderedJson::object({{QStringLiteral("role"), u"system"}, {QStringLiteral("content"), system}}),
                    OrderedJson::object({{QStringLiteral("role"), u"user"}, {QStringLiteral("content"), request.prompt}}),
                }));
    body.insert(QStringLiteral("temperature"), request.options.temperature);
    body.insert(QStringLiteral("max_tokens"), request.options.maximumResponseTokens);
    // The answer arrives as one body at the end, so the request time-out has to leave room for the
    // whole generation.
    body.insert(QStringLiteral("stream"), false);
    if (schema) {
        body.insert(QStringLiteral("response_format"),
                    OrderedJson::object({
                        {QStringLiteral("type"), u"json_schema"},
                        {QStringLiteral("json_schema"), OrderedJson::object({
                                                            {QStringLiteral("name"), schema->name},
                                                            {QStringLiteral("strict"), true},
                                                            {QStringLiteral("schema"), schema->schema},
                                                        })},
                    }));
    }
    // Past this wait no member is read, as post() may have returned from a client that is being
    // destroyed.
    const auto answer = co_await post(QStringLiteral("/chat/completions"), body.toJson(), cancel);
    if (!answer)
        co_return unexpected(answer.error());
    co_return messageContent(answer.value());
}

QCoro::Task<Expected<QString, ModelError>> ModelServerClient::respond(ModelRequest request, CancellationToken cancel)
{
    co_return co_await chat(std::move(request), std::nullopt, std::move(cancel));
}

QCoro::Task<Expected<QJsonObject, ModelError>> ModelServerClient::respond(ModelRequest request,
                                                                          GenerationSchema schema,
                                                                          CancellationToken cancel)
{
    // For the check only: QJsonObject does not keep the order of insertion, so the request is
    // built from the ordered schema.
    const QJsonObject schemaObject = schema.schema.toJsonValue().toObject();
    const auto text = co_await chat(std::move(request), schema, std::move(cancel));
    if (!text)
        co_return unexpected(text.error());
    QJsonParseError parseError{};
    // The whole text must be one JSON object; words or code fences around it make the parse fail.
    const QJsonDocument document = QJsonDocument::fromJson(text.value().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        co_return unexpected(ModelError{ModelError::Kind::DecodingFailure, QStringLiteral("模型輸出不是 JSON 物件")});
    const QJsonObject content = document.object();
    // With shapeChecked off, any JSON object passes and the caller deals with missing or mistyped
    // properties.
    if (const auto problem = schema.shapeChecked ? SchemaCheck::violation(content, schemaObject) : std::nullopt)
        co_return unexpected(ModelError{ModelError::Kind::DecodingFailure, QStringLiteral("模型輸出不符合格式：") + *problem});
    co_return content;
}

QCoro::Task<Expected<QList<QList<double>>, ModelError>> ModelServerClient::embed(QStringList texts,
                                                                                 CancellationToken cancel)
{
    // No texts need no vectors, so the server is not asked.
    if (texts.isEmpty())
        co_return QList<QList<double>>{};
    OrderedJson body = OrderedJson::object();
    const QString model = modelName(m_config.embeddingModel);
    if (!model.isEmpty())
        body.insert(QStringLiteral("model"), model);
    body.insert(QStringLiteral("input"), OrderedJson::stringArray(texts));
    const auto answer = co_await post(QStringLiteral("/embeddings"), body.toJson(), std::move(cancel));
    if (!answer)
        co_return unexpected(answer.error());

    const ModelError undecodable{ModelError::Kind::DecodingFailure, QStringLiteral("嵌入向量的回應無法解析")};
    const auto object = Json::parseObject(answer.value());
    if (!object)
        co_return unexpected(undecodable);
    // One slot per text, filled by index rather than by arrival: entries with index 1 and then 0
    // still end up in the order of the texts.
    QList<QList<double>> vectors(texts.size());
    QList<bool> filled(texts.size(), false);
    const QJsonArray data = object->value(u"data").toArray();
    for (qsizetype i = 0; i < data.size(); ++i) {
        const QJsonObject entry = data.at(i).toObject();
        // Without an index the position in the array counts. An index that is not a whole number
        // reads as -1 and is refused below.
        const qsizetype index = entry.contains(u"index") ? qsizetype(entry.value(u"index").toInteger(-1)) : i;
        const QJsonValue embedding = entry.value(u"embedding");
        // Checked before the slot is used: an index out of range would reach outside the lists,
        // and a repeated one would overwrite a vector.
        if (index < 0 || index >= texts.size() || filled[index] || !embedding.isArray())
            co_return unexpected(undecodable);
        QList<double> vector;
        for (const auto &component : embedding.toArray()) {
            // One bad component rejects the whole answer; skipping it would shift the later
            // components and shorten the vector.
            if (!component.isDouble())
                co_return unexpected(undecodable);
            vector.append(component.toDouble());
        }
        vectors[index] = std::move(vector);
        filled[index] = true;
    }
    // Two texts and a single entry leave one slot unfilled, and an empty vector must not pass for
    // an embedding.
    if (filled.contains(false))
        co_return unexpected(undecodable);
    co_return vectors;
}

} // namespace Ostrel
