#include "core/foundation/TolerantJson.h"

#include <QJsonArray>

namespace Ostrel::TolerantJson {

QJsonObject deepMerge(const QJsonObject &base, const QJsonObject &overlay)
{
    QJsonObject result = base;
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        const auto baseValue = base.constFind(it.key());
        if (baseValue != base.constEnd() && baseValue->isObject() && it.value().isObject())
            result.insert(it.key(), deepMerge(baseValue->toObject(), it.value().toObject()));
        else
            result.insert(it.key(), it.value());
    }
    return result;
}

namespace {

// The repair keeps the whole document in hand and asks the record's own decoder
// about each candidate, so it needs no knowledge of any record's fields.
class PieceByPiece
{
public:
    PieceByPiece(QJsonObject root, const std::function<bool(const QJsonObject &)> &decodes, QStringList *lost)
        : m_root(std::move(root)), m_decodes(decodes), m_lost(lost)
    {
    }

    QJsonObject result() const { return m_root; }

    // Lays the members of `stored` over the object at `path` of the document.
    void layOver(const QStringList &path, const QJsonObject &stored)
    {
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            const QStringList at = path + QStringList{it.key()};
            const QJsonValue current = valueAt(m_root, at);
            const QJsonValue value = it.value();
            if (current.isObject() && value.isObject()) {
                if (!tryPut(at, deepMerge(current.toObject(), value.toObject())))
                    layOver(at, value.toObject());
                continue;
            }
            if (tryPut(at, value))
                continue;
            if (value.isArray() && (current.isArray() || current.isUndefined()) && tryPut(at, QJsonArray())) {
                keepElementsThatDecode(at, value.toArray());
                continue;
            }
            if (current.isUndefined())
                remove(at);
            loses(place(at));
        }
    }

private:
    // Appends the elements one at a time, each only when the document still decodes.
    void keepElementsThatDecode(const QStringList &at, const QJsonArray &elements)
    {
        QJsonArray kept;
        for (qsizetype i = 0; i < elements.size(); ++i) {
            QJsonArray candidate = kept;
            candidate.append(elements.at(i));
            if (tryPut(at, candidate))
                kept = candidate;
            else
                loses(place(at) + u'[' + QString::number(i) + u']');
        }
        m_root = withValue(m_root, at, kept);
    }

    bool tryPut(const QStringList &at, const QJsonValue &value)
    {
        QJsonObject candidate = withValue(m_root, at, value);
        if (!m_decodes(candidate))
            return false;
        m_root = std::move(candidate);
        return true;
    }

    void remove(const QStringList &at) { m_root = withValue(m_root, at, QJsonValue::Undefined); }

    void loses(const QString &where)
    {
        if (m_lost)
            m_lost->append(where);
    }

    static QString place(const QStringList &at) { return at.join(u'.'); }

    static QJsonValue valueAt(const QJsonObject &object, const QStringList &at)
    {
        QJsonValue value = object.value(at.first());
        for (qsizetype i = 1; i < at.size(); ++i)
            value = value.toObject().value(at.at(i));
        return value;
    }

    // The object with `value` at `at`; an undefined value removes the member.
    static QJsonObject withValue(QJsonObject object, const QStringList &at, const QJsonValue &value)
    {
        if (at.size() == 1) {
            if (value.isUndefined())
                object.remove(at.first());
            else
                object.insert(at.first(), value);
            return object;
        }
        object.insert(at.first(), withValue(object.value(at.first()).toObject(), at.mid(1), value));
        return object;
    }

    QJsonObject m_root;
    const std::function<bool(const QJsonObject &)> &m_decodes;
    QStringList *m_lost;
};

} // namespace

QJsonObject layOverPieceByPiece(const QJsonObject &defaults, const QJsonObject &stored,
                                const std::function<bool(const QJsonObject &)> &decodes, QStringList *lost)
{
    PieceByPiece repair(defaults, decodes, lost);
    repair.layOver({}, stored);
    return repair.result();
}

} // namespace Ostrel::TolerantJson
