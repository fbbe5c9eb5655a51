#pragma once

// FTS5's own unicode61 tokenizer in its default options, as the store's
// full-text tables declare it: in-memory copies of those tables' indexes cut
// texts with it, so that they hold exactly the tokens FTS5 holds.

#include "core/store/SqlConnection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <memory>

struct sqlite3;

namespace Ostrel {

class FtsTokenizer final
{
public:
    FtsTokenizer();
    ~FtsTokenizer();
    FtsTokenizer(const FtsTokenizer &) = delete;
    FtsTokenizer &operator=(const FtsTokenizer &) = delete;

    // The tokens of the UTF-8 text as FTS5 cuts a row's text, or with `query` a
    // MATCH phrase. Throws SqlException when the tokenizer cannot be had.
    QList<QByteArray> tokens(SqlConnection &db, QByteArrayView utf8, bool query);

private:
    struct Instance;
    std::unique_ptr<Instance> m_instance;
    sqlite3 *m_db = nullptr; // the connection m_instance was made on
};

} // namespace Ostrel
