#pragma once

// The language model as the engine sees it: its availability, the languages it
// speaks, and one stateless request of instructions plus prompt, answered as free
// text or as a structured result guided by a JSON schema built at run time. No
// conversation state lives between requests. The one implementation talks to a
// local OpenAI-compatible server (ModelServerClient).

#include "core/ai/CancellationToken.h"
#include "core/ai/ModelError.h"
#include "core/ai/ModelState.h"
#include "core/ai/OrderedJson.h"
#include "core/util/Expected.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace Ostrel {

// The sampling mode is always the server's default; only these two are set.
struct GenerationOptions
{
    double temperature = 0;
    qint64 maximumResponseTokens = 0;
};

struct ModelRequest
{
    QString instructions; // the system message
    QString prompt;       // the user message
    GenerationOptions options;
};

// A schema for guided generation. `schema` is a JSON schema whose root is an
// object; its properties are generated in the order listed.
struct GenerationSchema
{
    QString name; // letters, digits, "_" and "-"
    OrderedJson schema;
    // Also shows the schema to the model in the instructions: the grammar alone
    // constrains the shape, but the descriptions are what tell the model what
    // each property means.
    bool includeSchemaInPrompt = true;
    // Whether an answer whose properties are missing or of another type than the
    // schema says is refused. A task that reads every property on its own terms
    // (a missing text as empty) turns this off and gets any JSON object.
    bool shapeChecked = true;
};

class LanguageModel
{
public:
    virtual ~LanguageModel() = default;

    // The cached state, never blocking.
    virtual ModelState state() const = 0;
    // The state once it is known: at once from the cache, or after the first
    // probe when none has answered yet.
    virtual QCoro::Task<ModelState> knownState() = 0;

    // BCP 47 tags of the languages the model speaks ("zh-Hant", "en").
    virtual QStringList supportedLanguages() const = 0;
    bool supportsLocale(const QLocale &locale) const;

    virtual QCoro::Task<Expected<QString, ModelError>> respond(ModelRequest request,
                                                              CancellationToken cancel) = 0;
    // The structured answer, parsed and checked against the schema's structure
    // (types and required properties; value guides such as enumerations, ranges
    // and item counts are left for the caller to correct).
    virtual QCoro::Task<Expected<QJsonObject, ModelError>> respond(ModelRequest request, GenerationSchema schema,
                                                                  CancellationToken cancel) = 0;
};

// Sentence embeddings from the same kind of server, for the retriever.
class EmbeddingModel
{
public:
    virtual ~EmbeddingModel() = default;
    // One vector per text, in the order of `texts`.
    virtual QCoro::Task<Expected<QList<QList<double>>, ModelError>> embed(QStringList texts,
                                                                          CancellationToken cancel) = 0;
};

} // namespace Ostrel
