#include "core/text/TextTokenizer.h"

#include "core/util/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Ostrel::TextTokenizer {

namespace {

QStringList fromLiterals(std::initializer_list<const char16_t *> literals)
{
    QStringList list;
    list.reserve(qsizetype(literals.size()));
    for (const char16_t *literal : literals)
        list.append(QString::fromUtf16(literal));
    return list;
}

icu::UnicodeString aliasOf(const QString &text)
{
    // A read-only alias of the QString's buffer: no copy.
    return icu::UnicodeString(false, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

// Character break iterators are costly to create and not thread-safe, so each
// thread keeps one and points it at the text it walks.
icu::BreakIterator *characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            created.reset();
        return created;
    }();
    return iterator.get();
}

// Calls visit(cluster, firstScalar) for every extended grapheme cluster of the text.
template<class Visit>
void forEachCluster(const QString &text, Visit visit)
{
    if (text.isEmpty())
        return;
    icu::BreakIterator *iterator = characterIterator();
    if (!iterator) {
        // Without ICU's break data fall back to one scalar per character.
        const QList<uint> scalars = text.toUcs4();
        for (uint scalar : scalars) {
            const char32_t c = char32_t(scalar);
            visit(QString::fromUcs4(&c, 1), c);
        }
        return;
    }
    const icu::UnicodeString alias = aliasOf(text);
    iterator->setText(alias);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        const QString cluster = text.mid(start, end - start);
        visit(cluster, char32_t(cluster.at(0).isHighSurrogate() && cluster.size() > 1
                                    ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
                                    : cluster.at(0).unicode()));
    }
}

template<class List>
QSet<QString> distinct(const List &list)
{
    return QSet<QString>(list.begin(), list.end());
}

// How a UTF-16 code unit of "plain" text tokenizes. Most shop texts (Han
// characters, ASCII, CJK and full-width punctuation) are plain: every character
// is a grapheme cluster of its own, and the width transform either leaves it as
// it is or turns a separator into another separator. Such a text tokenizes
// without the break iterator and the transform, with the same tokens.
enum class Plain : unsigned char {
    No,        // surrogate, joins a cluster, or the width transform may change its class
    Han,       // a Han scalar the transform leaves alone
    Word,      // an alphanumeric scalar the transform leaves alone
    Separator, // anything else that stays a separator through the transform
};

Plain plainClassOf(char16_t unit)
{
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return Plain::No;
    // A cluster of one character: no extend, joiner, spacing mark, prepend,
    // regional indicator or Hangul jamo or syllable. Between two such
    // characters a cluster always ends, except CR LF, and that cluster starts
    // with CR, a separator like LF.
    switch (u_getIntPropertyValue(UChar32(unit), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_OTHER:
    case U_GCB_CR:
    case U_GCB_LF:
    case U_GCB_CONTROL:
        break;
    default:
        return Plain::No;
    }
    const char32_t c = unit;
    if (Text::hasWidthVariant(c)) {
        // Punctuation, symbols and spaces turn into narrow punctuation, symbols
        // and spaces; letters and digits (kana, jamo, full-width Latin) may
        // change class, so their texts take the full path.
        constexpr auto separators = U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK;
        if ((c >= 0x3040 && c <= 0x30FF) || (U_GET_GC_MASK(UChar32(c)) & separators) == 0)
            return Plain::No;
        return Plain::Separator;
    }
    if (isHanScalar(c))
        return Plain::Han;
    if (isAlphanumericScalar(c))
        return Plain::Word;
    return Plain::Separator;
}

const std::array<Plain, 0x10000> &plainClasses()
{
    static const std::array<Plain, 0x10000> table = [] {
        std::array<Plain, 0x10000> classes{};
        for (std::size_t unit = 0; unit < classes.size(); ++unit)
            classes[unit] = plainClassOf(char16_t(unit));
        return classes;
    }();
    return table;
}

// Calls visit(position, length, class) for every Han character (length 1),
// every word run (length ≥ 1) and nothing else, in order; false, and no call,
// when the text is not plain.
template<class Visit>
bool forEachPlainToken(const QString &text, Visit visit)
{
    const std::array<Plain, 0x10000> &classes = plainClasses();
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (classes[units[i]] == Plain::No)
            return false;
    }
    qsizetype wordStart = -1;
    for (qsizetype i = 0; i < size; ++i) {
        const Plain plain = classes[units[i]];
        if (plain == Plain::Word) {
            if (wordStart < 0)
                wordStart = i;
            continue;
        }
        if (wordStart >= 0) {
            visit(wordStart, i - wordStart, Plain::Word);
            wordStart = -1;
        }
        visit(i, 1, plain);
    }
    if (wordStart >= 0)
        visit(wordStart, size - wordStart, Plain::Word);
    return true;
}

std::optional<Tokens> plainTokens(const QString &text)
{
    Tokens tokens;
    qsizetype previousHan = -1; // position of the Han character just before, if any
    const bool plain = forEachPlainToken(text, [&](qsizetype at, qsizetype length, Plain plain) {
        if (plain == Plain::Han) {
            tokens.unigrams.append(QString(text.at(at)));
            if (previousHan == at - 1 && previousHan >= 0)
                tokens.bigrams.append(text.mid(previousHan, 2));
            previousHan = at;
        } else {
            previousHan = -1;
            if (plain == Plain::Word)
                tokens.words.append(lowercased(text.mid(at, length)));
        }
    });
    if (!plain)
        return std::nullopt;
    return tokens;
}

// Whether a term is one of a document's tokens. A plain document's Han
// characters and pairs are kept as numbers rather than as strings, since
// coverage asks about a few terms of a long text.
class DocumentTokens
{
public:
    explicit DocumentTokens(const QString &document)
    {
        char16_t previous = 0; // the Han character just before, if any
        m_plain = forEachPlainToken(document, [&](qsizetype at, qsizetype length, Plain plain) {
            const char16_t unit = document.at(at).unicode();
            if (plain == Plain::Han) {
                m_han.push_back(unit);
                if (previous)
                    m_han.push_back(pairCode(previous, unit));
                previous = unit;
            } else {
                previous = 0;
                if (plain == Plain::Word)
                    m_words.insert(lowercased(document.mid(at, length)));
            }
        });
        if (m_plain) {
            std::sort(m_han.begin(), m_han.end());
            m_han.erase(std::unique(m_han.begin(), m_han.end()), m_han.end());
        } else {
            m_words = distinct(tokenize(document).all());
        }
    }

    bool contains(const QString &term) const
    {
        if (m_plain) {
            const std::array<Plain, 0x10000> &classes = plainClasses();
            const auto han = [&](qsizetype i) { return classes[term.at(i).unicode()] == Plain::Han; };
            // A plain document's Han tokens are single Han units and pairs of
            // them; its words hold no Han unit.
            if (term.size() == 1 && han(0))
                return std::binary_search(m_han.begin(), m_han.end(), char32_t(term.at(0).unicode()));
            if (term.size() == 2 && han(0) && han(1))
                return std::binary_search(m_han.begin(), m_han.end(),
                                          pairCode(term.at(0).unicode(), term.at(1).unicode()));
        }
        return m_words.contains(term);
    }

private:
    // Above every single unit.
    static quint32 pairCode(char16_t first, char16_t second) { return 0x10000u + (quint32(first) << 16 | second); }

    bool m_plain = false;
    std::vector<quint32> m_han; // units and pair codes
    QSet<QString> m_words;      // or every token, when the document is not plain
};

// The phrases of a list that occur in a text, found in one pass over it
// instead of one search per phrase (a long message meets every phrase of the
// table, most of them absent).
class PhraseFinder
{
public:
    explicit PhraseFinder(const QStringList &phrases) : m_phrases(phrases)
    {
        for (qsizetype i = 0; i < phrases.size(); ++i) {
            const QString &phrase = phrases.at(i);
            // A phrase with a space could arise from the spaces that the
            // replacements put in, and the empty one is everywhere: those are
            // always searched for at their turn.
            if (phrase.isEmpty() || phrase.contains(QLatin1Char(' ')))
                continue;
            const char16_t first = phrase.at(0).unicode();
            m_firsts.set(first);
            m_byFirst.emplace_back(first, i);
        }
        std::sort(m_byFirst.begin(), m_byFirst.end());
    }

    const QStringList &phrases() const { return m_phrases; }

    // Per phrase, in list order: whether it may occur in the text (false only
    // when it certainly does not).
    std::vector<char> mayOccur(const QString &text) const
    {
        std::vector<char> found(std::size_t(m_phrases.size()), 1);
        for (const auto &[first, index] : m_byFirst)
            found[std::size_t(index)] = 0;
        qsizetype left = qsizetype(m_byFirst.size());
        const QStringView view(text);
        for (qsizetype at = 0; at < view.size() && left > 0; ++at) {
            const char16_t unit = view.at(at).unicode();
            if (!m_firsts.test(unit))
                continue;
            auto it = std::lower_bound(m_byFirst.begin(), m_byFirst.end(), std::pair<char16_t, qsizetype>(unit, 0));
            for (; it != m_byFirst.end() && it->first == unit; ++it) {
                char &seen = found[std::size_t(it->second)];
                if (!seen && view.sliced(at).startsWith(m_phrases.at(it->second))) {
                    seen = 1;
                    --left;
                }
            }
        }
        return found;
    }

private:
    QStringList m_phrases;
    std::bitset<0x10000> m_firsts;
    std::vector<std::pair<char16_t, qsizetype>> m_byFirst; // first unit, index; sorted
};

QString replacingEach(QString text, const PhraseFinder &finder)
{
    // Each phrase is replaced by a space, in list order. A phrase absent from
    // the text as given stays absent through the replacements before it: they
    // only put spaces in, and every stretch between them was there before. So
    // only the phrases found in one pass are searched for again; the search is
    // much cheaper than a replace.
    const std::vector<char> mayOccur = finder.mayOccur(text);
    const QStringList &phrases = finder.phrases();
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        const QString &phrase = phrases.at(i);
        if (mayOccur[std::size_t(i)] && text.contains(phrase))
            text.replace(phrase, QStringLiteral(" "));
    }
    return text;
}

const PhraseFinder &stopPhraseFinder()
{
    static const PhraseFinder finder(stopPhrases());
    return finder;
}

QSet<QString> unigramsAndWords(const Tokens &tokens)
{
    QSet<QString> set = distinct(tokens.unigrams);
    for (const QString &word : tokens.words)
        set.insert(word);
    return set;
}

const PhraseFinder &genericWordsLongestFirst()
{
    static const PhraseFinder sorted = [] {
        QStringList words = genericQueryWords();
        std::stable_sort(words.begin(), words.end(), [](const QString &a, const QString &b) {
            return Text::graphemeCount(a) > Text::graphemeCount(b);
        });
        return PhraseFinder(words);
    }();
    return sorted;
}

const QStringList *synonymsOf(const QString &key)
{
    for (const auto &entry : synonyms()) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

} // namespace

QStringList Tokens::all() const
{
    return unigrams + bigrams + words;
}

QStringList Tokens::searchTerms() const
{
    return (bigrams.isEmpty() ? unigrams : bigrams) + words;
}

const QStringList &stopPhrases()
{
    static const QStringList phrases = fromLiterals({
        u"請問一下", u"請問", u"想請問", u"想問一下", u"想問", u"我想知道", u"我想要", u"我想", u"我要", u"想要",
        u"你們", u"妳們", u"您們", u"你家", u"貴店", u"這裡", u"這邊", u"那邊", u"可不可以", u"能不能",
        u"可以", u"能夠", u"是否", u"有沒有", u"會不會", u"要不要", u"需不需要", u"一下", u"的話", u"然後",
        u"所以", u"還是", u"或是", u"或者", u"嗎", u"呢", u"啊", u"喔", u"哦", u"耶",
        u"欸", u"吧", u"呀", u"囉", u"喲", u"了", u"的", u"嘛", u"謝謝", u"感謝",
        u"麻煩", u"不好意思", u"您好", u"你好", u"哈囉", u"hi", u"hello",
    });
    return phrases;
}

const QStringList &genericQueryWords()
{
    static const QStringList words = fromLiterals({
        u"多少錢", u"多少", u"大概", u"大約", u"什麼", u"甚麼", u"哪裡", u"哪邊", u"在哪", u"怎麼",
        u"如何", u"怎樣", u"幾點", u"幾", u"有", u"是", u"要", u"想", u"買", u"一台",
        u"一個", u"一份", u"一下", u"費用", u"價錢", u"價格", u"價位", u"可以", u"能", u"會",
        u"嗎", u"呢", u"的", u"了", u"我", u"你", u"您", u"們", u"請問", u"問",
        u"知道", u"推薦",
    });
    return words;
}

const QList<std::pair<QString, QStringList>> &synonyms()
{
    // Built once; function-local statics are initialised thread-safely.
    static const QList<std::pair<QString, QStringList>> table = [] {
        const auto entry = [](const char16_t *key, std::initializer_list<const char16_t *> values) {
            return std::pair<QString, QStringList>(QString::fromUtf16(key), fromLiterals(values));
        };
        return QList<std::pair<QString, QStringList>>{
            entry(u"多少錢", {u"價格", u"元", u"費用", u"收費"}),
            entry(u"價錢", {u"價格", u"元", u"費用"}),
            entry(u"價位", {u"價格", u"元"}),
            entry(u"費用", {u"價格", u"元", u"收費"}),
            entry(u"幾點", {u"營業時間", u"時間", u"開門", u"關門"}),
            entry(u"開門", {u"營業時間"}),
            entry(u"關門", {u"營業時間", u"打烊"}),
            entry(u"營業", {u"營業時間"}),
            entry(u"哪裡", {u"地址", u"位置", u"地點"}),
            entry(u"在哪", {u"地址", u"位置", u"地點"}),
            entry(u"怎麼去", {u"地址", u"交通", u"捷運", u"公車"}),
            entry(u"怎麼走", {u"地址", u"交通"}),
            entry(u"電話", {u"聯絡", u"來電"}),
            entry(u"聯絡", {u"電話"}),
            entry(u"訂位", {u"預約"}),
            entry(u"預約", {u"訂位", u"預訂"}),
            entry(u"預訂", {u"預約", u"訂位"}),
            entry(u"停車", {u"停車場", u"停車格", u"車位"}),
            entry(u"刷卡", {u"信用卡", u"付款"}),
            entry(u"付款", {u"刷卡", u"信用卡", u"現金", u"支付"}),
            entry(u"支付", {u"付款", u"刷卡"}),
            entry(u"外送", {u"宅配", u"配送", u"外帶"}),
            entry(u"宅配", {u"外送", u"配送", u"寄送"}),
            entry(u"退貨", {u"退款", u"退換"}),
            entry(u"退款", {u"退貨", u"退費"}),
            entry(u"頭髮", {u"剪髮", u"染髮", u"燙髮", u"髮"}),
            entry(u"染頭髮", {u"染髮"}),
            entry(u"燙頭髮", {u"燙髮"}),
            entry(u"剪頭髮", {u"剪髮"}),
            entry(u"小孩", {u"兒童", u"孩童"}),
            entry(u"兒童", {u"小孩", u"孩童"}),
            entry(u"寵物", {u"狗", u"貓", u"毛小孩"}),
        };
    }();
    return table;
}

bool isHanScalar(char32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF);
}

bool isAlphanumericScalar(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

QString lowercased(const QString &text)
{
    if (text.isEmpty())
        return text;
    // ASCII alone lowercases letter by letter (the full mapping's context
    // rules concern none of it).
    if (std::all_of(text.cbegin(), text.cend(), [](QChar unit) { return unit.unicode() < 0x80; })) {
        QString lower = text;
        for (QChar &unit : lower) {
            if (unit.unicode() >= u'A' && unit.unicode() <= u'Z')
                unit = QChar(char16_t(unit.unicode() + (u'a' - u'A')));
        }
        return lower;
    }
    icu::UnicodeString converted(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    converted.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar *>(converted.getBuffer()), converted.length());
}

Tokens tokenize(const QString &text)
{
    if (std::optional<Tokens> plain = plainTokens(text))
        return std::move(*plain);
    Tokens tokens;
    QStringList hanRun;
    QString word;

    const auto flushHan = [&] {
        for (qsizetype i = 0; i < hanRun.size(); ++i) {
            tokens.unigrams.append(hanRun.at(i));
            if (i + 1 < hanRun.size())
                tokens.bigrams.append(hanRun.at(i) + hanRun.at(i + 1));
        }
        hanRun.clear();
    };
    const auto flushWord = [&] {
        if (!word.isEmpty()) {
            tokens.words.append(lowercased(word));
            word.clear();
        }
    };

    forEachCluster(Text::halfWidth(text), [&](const QString &cluster, char32_t first) {
        if (isHanScalar(first)) {
            flushWord();
            hanRun.append(cluster);
        } else if (isAlphanumericScalar(first)) {
            flushHan();
            word.append(cluster);
        } else {
            flushHan();
            flushWord();
        }
    });
    flushHan();
    flushWord();
    return tokens;
}

QSet<QString> featureSet(const QString &text)
{
    return distinct(tokenize(text).searchTerms());
}

double dice(const QSet<QString> &a, const QSet<QString> &b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const QSet<QString> &smaller = a.size() <= b.size() ? a : b;
    const QSet<QString> &larger = a.size() <= b.size() ? b : a;
    qsizetype common = 0;
    for (const QString &item : smaller) {
        if (larger.contains(item))
            ++common;
    }
    return 2.0 * double(common) / double(a.size() + b.size());
}

SimilarityFeatures similarityFeatures(const QString &text)
{
    return similarityFeatures(text, tokenize(text));
}

SimilarityFeatures similarityFeatures(const QString &text, const Tokens &tokens)
{
    SimilarityFeatures features;
    features.searchTerms = distinct(tokens.searchTerms());
    features.unigramsAndWords = unigramsAndWords(tokens);
    features.contentWords = contentWords(text);
    // A text with no capital and no stop phrase is its own content words, and
    // their terms are its own (most questions: tokenizing it again would only
    // find them again).
    features.contentTerms = features.contentWords == text ? features.searchTerms : featureSet(features.contentWords);
    return features;
}

double similarity(const SimilarityFeatures &a, const SimilarityFeatures &b)
{
    const double s1 = dice(a.searchTerms, b.searchTerms);
    const double s2 = dice(a.unigramsAndWords, b.unigramsAndWords);
    const double s3 = dice(a.contentTerms, b.contentTerms);
    return std::max(0.7 * s1 + 0.3 * s2, s3);
}

double similarity(const QString &a, const QString &b)
{
    return similarity(similarityFeatures(a), similarityFeatures(b));
}

QString contentWords(const QString &text)
{
    return replacingEach(lowercased(text), stopPhraseFinder());
}

QString normalized(const QString &text)
{
    // A plain text (see Plain) keeps its Han characters and words through the
    // width transform, which only turns separators into separators, and those
    // are dropped here: so it skips the transform. Except with a capital sigma,
    // whose lowercase depends on its neighbours, separators included.
    const std::array<Plain, 0x10000> &classes = plainClasses();
    const bool widthIrrelevant = std::all_of(text.cbegin(), text.cend(), [&](QChar unit) {
        return classes[unit.unicode()] != Plain::No && unit.unicode() != 0x03A3;
    });
    const QString lower = lowercased(widthIrrelevant ? text : Text::halfWidth(text));
    QString kept;
    kept.reserve(lower.size());
    const QChar *units = lower.constData();
    const qsizetype size = lower.size();
    for (qsizetype i = 0; i < size;) {
        // Scalar by scalar; a lone surrogate reads as U+FFFD, which is dropped.
        char32_t c = units[i].unicode();
        qsizetype length = 1;
        if (units[i].isHighSurrogate() && i + 1 < size && units[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(units[i], units[i + 1]);
            length = 2;
        } else if (units[i].isSurrogate()) {
            c = QChar::ReplacementCharacter;
        }
        const bool keep = c < 0x80 ? (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
                                   : isHanScalar(c) || isAlphanumericScalar(c);
        if (keep)
            kept.append(units + i, length);
        i += length;
    }
    return kept;
}

QString retrievalContent(const QString &text)
{
    return replacingEach(contentWords(text), genericWordsLongestFirst());
}

QString ftsDocument(const QString &text)
{
    return tokenize(text).all().join(QLatin1Char(' '));
}

std::optional<QString> ftsQuery(const QString &text, int maxTerms)
{
    return ftsExpression(ftsTerms(text, maxTerms));
}

QStringList ftsTerms(const QString &text, int maxTerms)
{
    return ftsTerms(tokenize(text), maxTerms);
}

QStringList ftsTerms(const Tokens &tokens, int maxTerms)
{
    QStringList terms;
    QSet<QString> seen;
    const int limit = std::max(0, maxTerms);
    for (const QStringList *list : {&tokens.bigrams, &tokens.words, &tokens.unigrams}) {
        for (const QString &term : *list) {
            if (terms.size() >= limit)
                break;
            if (term.isEmpty() || seen.contains(term))
                continue;
            seen.insert(term);
            terms.append(term);
        }
    }
    return terms;
}

std::optional<QString> ftsExpression(const QStringList &terms)
{
    if (terms.isEmpty())
        return std::nullopt;
    QStringList quoted;
    quoted.reserve(terms.size());
    for (QString term : terms) {
        // Tokens never hold a double quote; doubling one keeps the expression an
        // FTS5 string whatever the text.
        term.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        quoted.append(QLatin1Char('"') + term + QLatin1Char('"'));
    }
    return quoted.join(QStringLiteral(" OR "));
}

QString expandedQuery(const QString &query)
{
    QStringList collected;
    for (const auto &[key, values] : synonyms()) {
        if (query.contains(key))
            collected += values;
    }
    if (collected.isEmpty())
        return query;
    return query + QLatin1Char(' ') + collected.join(QLatin1Char(' '));
}

double coverage(const QString &query, const QString &document)
{
    QString q = retrievalContent(query);
    if (Text::trimmedSpaces(q).isEmpty())
        q = query;

    const Tokens tq = tokenize(q);
    const DocumentTokens documentTokens(document);

    const auto covered = [&](const QString &term) {
        if (documentTokens.contains(term))
            return true;
        if (const QStringList *values = synonymsOf(term)) {
            for (const QString &value : *values) {
                if (document.contains(value))
                    return true;
            }
        }
        return false;
    };
    const auto coveredShare = [&](const QSet<QString> &terms) {
        if (terms.isEmpty())
            return 0.0;
        qsizetype count = 0;
        for (const QString &term : terms) {
            if (covered(term))
                ++count;
        }
        return double(count) / double(terms.size());
    };

    QSet<QString> a = distinct(tq.bigrams);
    QSet<QString> b = distinct(tq.unigrams);
    for (const QString &word : tq.words) {
        a.insert(word);
        b.insert(word);
    }
    const double base = std::max(coveredShare(a), 0.8 * coveredShare(b));

    for (const auto &[key, values] : synonyms()) {
        if (!query.contains(key))
            continue;
        for (const QString &value : values) {
            if (document.contains(value))
                return std::min(base + 0.15, 1.0);
        }
    }
    return std::min(base, 1.0);
}

} // namespace Ostrel::TextTokenizer
