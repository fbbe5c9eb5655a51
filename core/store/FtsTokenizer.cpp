/*
 * Cuts text into tokens by calling FTS5's tokenizer directly, without going through a table. The
 * first call on a connection fetches the FTS5 API through SQL and creates a tokenizer; later calls
 * on the same handle reuse it and only gather tokens through a callback.
 */
#include "core/store/FtsTokenizer.h"

#include <sqlite3.h>

namespace Ostrel {

struct FtsTokenizer::Instance
{
    fts5_tokenizer methods{};
    Fts5Tokenizer *tokenizer = nullptr;

    ~Instance()
    {
        // The pointer is still null when creation failed, and then there is nothing to delete.
        if (tokenizer)
            methods.xDelete(tokenizer);
    }
};

namespace {

fts5_api *fts5Api(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    // FTS5 writes its API pointer into the bound variable while the statement steps; the type name
    // must match exactly, or the variable stays null.
    sqlite3_bind_pointer(statement, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

int collectToken(void *context, int flags, const char *token, int size, int, int)
{
    // unicode61 emits no colocated tokens; a colocated one would not count as a
    // token of its own in FTS5's lengths either.
    if (!(flags & FTS5_TOKEN_COLOCATED))
        static_cast<QList<QByteArray> *>(context)->append(QByteArray(token, size));
    return SQLITE_OK;
}

} // namespace

FtsTokenizer::FtsTokenizer() = default;
FtsTokenizer::~FtsTokenizer() = default;

QList<QByteArray> FtsTokenizer::tokens(SqlConnection &db, QByteArrayView utf8, bool query)
{
    if (!m_instance || m_db != db.handle()) {
        m_instance.reset();
        fts5_api *api = fts5Api(db.handle());
        if (!api)
            db.fail(SQLITE_ERROR);
        auto made = std::make_unique<Instance>();
        void *userData = nullptr;
        if (api->xFindTokenizer(api, "unicode61", &userData, &made->methods) != SQLITE_OK
            || made->methods.xCreate(userData, nullptr, 0, &made->tokenizer) != SQLITE_OK)
            db.fail(SQLITE_ERROR);
        // Kept only once fully created, so a failure above leaves no instance and the next call
        // tries again.
        m_instance = std::move(made);
        m_db = db.handle();
    }
    QList<QByteArray> found;
    const int code = m_instance->methods.xTokenize(m_instance->tokenizer, &found,
                                                   query ? FTS5_TOKENIZE_QUERY : FTS5_TOKENIZE_DOCUMENT,
                                                   utf8.data(), int(utf8.size()), collectToken);
    if (code != SQLITE_OK)
        db.fail(code);
    return found;
}

} // namespace Ostrel
