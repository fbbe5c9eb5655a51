/*
 * Checks the text tokenizer in two ways. Parameterised tables first pair literal inputs with fixed
 * results: token lists, derived texts and scores. Later tests run the same functions over many
 * generated texts and compare them with slow, step-by-step definitions written here on top of ICU.
 * Those definitions borrow the scalar classes, phrase lists and synonym table from the program, so
 * a change there moves both sides together and only the fixed expectations can notice it. The
 * random tests use fixed seeds, so a failing text comes back on the next run.
 */
#include "core/text/TextTokenizer.h"
#include "core/util/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <unicode/translit.h>
#include <unicode/unistr.h>

using namespace Ostrel;
namespace TT = Ostrel::TextTokenizer;

namespace {

// Each item is read up to its terminating zero, so a literal holding U+0000 in its middle would be
// cut short there.
QStringList list(std::initializer_list<const char16_t *> items)
{
    QStringList result;
    for (const char16_t *item : items)
        result.append(QString::fromUtf16(item));
    return result;
}

QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// ---- tokenize ---------------------------------------------------------------

struct TokenizeCase
{
    // Becomes the test's name suffix through the lambda at the end of the table, so it must be
    // unique in its table and hold only what gtest accepts in a name, such as letters and digits.
    const char *name;
    QString text;
    QStringList unigrams;
    QStringList bigrams;
    QStringList words;
};

class TokenizeTest : public ::testing::TestWithParam<TokenizeCase>
{
};

TEST_P(TokenizeTest, SplitsHanRunsAndWords)
{
    // Lists are compared whole, so order and repeats count: 中文，英文 must give 文 twice among the
    // unigrams, once for each place it stands.
    const auto &c = GetParam();
    const TT::Tokens tokens = TT::tokenize(c.text);
    EXPECT_EQ(tokens.unigrams, c.unigrams);
    EXPECT_EQ(tokens.bigrams, c.bigrams);
    EXPECT_EQ(tokens.words, c.words);
}

// The cases fix where runs and words end. A comma stops pairing, so 文 and 英 form no bigram, while
// a change from a letter to a Han character ends the word without any separator: a中b gives the
// words a and b and the unigram 中.
INSTANTIATE_TEST_SUITE_P(
    TextTokenizer, TokenizeTest,
    ::testing::Values(
        TokenizeCase{"empty", QString(), {}, {}, {}},
        TokenizeCase{"fullWidthWord", s(u"ＡＢＣ１２３"), {}, {}, list({u"abc123"})},
        TokenizeCase{"latinWords", s(u"iPhone 15 Pro"), {}, {}, list({u"iphone", u"15", u"pro"})},
        TokenizeCase{"lettersAndDigitsJoin", s(u"iphone15"), {}, {}, list({u"iphone15"})},
        TokenizeCase{"hanBetweenLetters", s(u"a中b"), list({u"中"}), {}, list({u"a", u"b"})},
        TokenizeCase{"twoHan", s(u"營業"), list({u"營", u"業"}), list({u"營業"}), {}},
        TokenizeCase{"noPairAcrossComma", s(u"中文，英文"), list({u"中", u"文", u"英", u"文"}),
                     list({u"中文", u"英文"}), {}},
        TokenizeCase{"hiraganaAndHangulAreHan", s(u"かな한"), list({u"か", u"な", u"한"}), list({u"かな", u"な한"}), {}},
        // The width transform turns katakana into its half-width forms, which are letters.
        TokenizeCase{"katakanaBecomesHalfWidthWord", s(u"カナ"), {}, {}, list({u"\uFF76\uFF85"})},
        TokenizeCase{"emojiSeparates", s(u"ok👍🏽go"), {}, {}, list({u"ok", u"go"})},
        TokenizeCase{"combiningMarkStaysInWord", s(u"Cafe\u0301 au"), {}, {}, list({u"cafe\u0301", u"au"})},
        TokenizeCase{"fullUnicodeLowercase", s(u"İstanbul"), {}, {}, list({u"i\u0307stanbul"})}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the Part's examples, one table over the text-valued operations ---------

struct TextCase
{
    const char *name;
    // Held as a function so that the operation runs inside the test body, and not while gtest is
    // still building its list of parameters.
    std::function<std::optional<QString>()> actual;
    // An absent value and an empty text are different results here: ftsQuery must give nullopt
    // when it has no terms, while ftsDocument must give an empty string.
    std::optional<QString> expected;
};

class TextOperationTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(TextOperationTest, GivesTheExpectedText)
{
    EXPECT_EQ(GetParam().actual(), GetParam().expected);
}

// Consecutive code points from U+4E00, all distinct, so no bigram repeats: a count of 65 yields 64
// different pairs.
QString hanSequence(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text.append(QChar(char16_t(0x4E00 + i)));
    return text;
}

// In the blanking cases the exact number of spaces matters, since each phrase leaves one behind.
// "Hello 停車場呢" becomes two spaces, 停車場 and one space: one for hello, the space that was already
// there, and one for 呢.
INSTANTIATE_TEST_SUITE_P(
    TextTokenizer, TextOperationTest,
    ::testing::Values(
        TextCase{"ftsDocumentEmpty", [] { return TT::ftsDocument(QString()); }, QString()},
        TextCase{"ftsDocumentSeparatorsOnly", [] { return TT::ftsDocument(s(u"，！ 🙂")); }, QString()},
        TextCase{"ftsDocumentOrder", [] { return TT::ftsDocument(s(u"營業 abc")); },
                 s(u"營 業 營業 abc")},
        TextCase{"ftsQueryEmpty", [] { return TT::ftsQuery(QString(), 60); }, std::nullopt},
        TextCase{"ftsQueryPunctuationAndEmoji", [] { return TT::ftsQuery(s(u"？！🙂"), 60); }, std::nullopt},
        TextCase{"ftsQueryBusinessHours", [] { return TT::ftsQuery(s(u"營業時間"), 60); },
                 s(u"\"營業\" OR \"業時\" OR \"時間\" OR \"營\" OR \"業\" OR \"時\" OR \"間\"")},
        TextCase{"ftsQueryBigramsWordsUnigramsDistinct", [] { return TT::ftsQuery(s(u"停車 ok 停車 OK"), 60); },
                 s(u"\"停車\" OR \"ok\" OR \"停\" OR \"車\"")},
        TextCase{"ftsQueryZeroTerms", [] { return TT::ftsQuery(s(u"營業"), 0); }, std::nullopt},
        TextCase{"ftsQueryLimitKeepsBigramsFirst",
                 [] {
                     // 65 Han characters and a word offer 64 bigrams, one word and 65 unigrams, so
                     // a limit of 60 is used up by bigrams alone. The last one kept pairs
                     // characters 59 and 60, counted from zero. The lambda folds three checks into
                     // one string: 59 separators plus one give 60, then whether the query ends
                     // with that pair, then whether the word slipped in.
                     const auto query = TT::ftsQuery(hanSequence(65) + s(u" word"), 60);
                     const QString last = QString(QChar(char16_t(0x4E00 + 59))) + QChar(char16_t(0x4E00 + 60));
                     return std::optional<QString>(
                         QString::number(query->count(QStringLiteral(" OR ")) + 1)
                         + (query->endsWith(QLatin1Char('"') + last + QLatin1Char('"')) ? u"last-bigram" : u"?")
                         + (query->contains(QStringLiteral("word")) ? u"+word" : u""));
                 },
                 s(u"60last-bigram")},
        TextCase{"normalizedDropsSpacesAndPunctuation", [] { return TT::normalized(s(u"Hello, 世界！")); },
                 s(u"hello世界")},
        TextCase{"normalizedHalfWidthThenLower", [] { return TT::normalized(s(u"ＬＩＮＥ　１２３？")); },
                 s(u"line123")},
        TextCase{"contentWordsStopPhraseOrder", [] { return TT::contentWords(s(u"想請問營業時間")); },
                 s(u"想 營業時間")},
        TextCase{"contentWordsLowercasesFirst", [] { return TT::contentWords(s(u"Hello 停車場呢")); },
                 s(u"  停車場 ")},
        TextCase{"retrievalContentLeavesTopic", [] { return TT::retrievalContent(s(u"請問營業時間是幾點")); },
                 s(u" 營業時間  ")},
        TextCase{"expandedQueryAddsSynonyms", [] { return TT::expandedQuery(s(u"可以停車嗎")); },
                 s(u"可以停車嗎 停車場 停車格 車位")},
        TextCase{"expandedQueryUnchangedWithoutKeys", [] { return TT::expandedQuery(s(u"你好")); }, s(u"你好")}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- scores -----------------------------------------------------------------

struct ScoreCase
{
    const char *name;
    std::function<double()> actual;
    double expected;
};

class ScoreTest : public ::testing::TestWithParam<ScoreCase>
{
};

TEST_P(ScoreTest, GivesTheExpectedScore)
{
    // The expected values are themselves computed in floating point, such as 0.7 * 0.5 + 0.3 *
    // (2.0 / 3.0), about 0.55, so a tiny tolerance absorbs the rounding.
    EXPECT_NEAR(GetParam().actual(), GetParam().expected, 1e-9);
}

// Dice is twice the shared count over the sum of both sizes: {a, b} and {b, c} share one of 2 + 2,
// so 2 / 4 = 0.5. In the synonym bonus case no token is shared, so the base is 0 and just the flat
// 0.15 remains.
INSTANTIATE_TEST_SUITE_P(
    TextTokenizer, ScoreTest,
    ::testing::Values(
        ScoreCase{"diceWithEmptySet", [] { return TT::dice({}, {QStringLiteral("a")}); }, 0.0},
        ScoreCase{"diceHalfOverlap",
                  [] {
                      return TT::dice({QStringLiteral("a"), QStringLiteral("b")},
                                      {QStringLiteral("b"), QStringLiteral("c")});
                  },
                  0.5},
        ScoreCase{"similarityWithEmptyText", [] { return TT::similarity(QString(), s(u"營業時間")); }, 0.0},
        ScoreCase{"similarityWithItself", [] { return TT::similarity(s(u"營業時間 ok"), s(u"營業時間 ok")); }, 1.0},
        ScoreCase{"similarityIgnoresStopPhrases", [] { return TT::similarity(s(u"請問停車場呢"), s(u"停車場")); },
                  1.0},
        // s1 = dice({營業, 業時, 時間}, {營業}) = 0.5; s2 = dice({營, 業, 時, 間}, {營, 業}) = 2/3.
        ScoreCase{"similarityWeighsTermsAndCharacters", [] { return TT::similarity(s(u"營業時間"), s(u"營業")); },
                  0.7 * 0.5 + 0.3 * (2.0 / 3.0)},
        ScoreCase{"coverageSynonymBonusOnly", [] { return TT::coverage(s(u"多少錢"), s(u"價格表")); }, 0.15},
        // Only stop phrases and generic words: the whole question is used;
        // A = {請問, 問有, 有嗎} covers 1/3, B = {請, 問, 有, 嗎} covers 0.8 × 2/4.
        ScoreCase{"coverageFallsBackToWholeQuestion", [] { return TT::coverage(s(u"請問有嗎"), s(u"有嗎")); }, 0.4},
        ScoreCase{"coverageFullTopic",
                  [] { return TT::coverage(s(u"請問營業時間是幾點"), s(u"本店營業時間為十點到八點")); }, 1.0},
        // 停車 is a synonym key, covered through 車位 in the document.
        ScoreCase{"coverageThroughSynonymTerm", [] { return TT::coverage(s(u"停車"), s(u"附近有車位")); }, 1.0},
        ScoreCase{"coverageNothingInCommon", [] { return TT::coverage(s(u"營業時間"), s(u"寵物友善")); }, 0.0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextTokenizerTables, HoldEveryEntryInOrder)
{
    // Sizes and end entries are pinned because order changes results: phrases are blanked one
    // after another, so 請問一下 has to come before 請問 or its tail 一下 would be left in the text.
    // Adding or removing an entry means updating these numbers.
    EXPECT_EQ(TT::stopPhrases().size(), 57);
    EXPECT_EQ(TT::stopPhrases().first(), s(u"請問一下"));
    EXPECT_EQ(TT::stopPhrases().last(), s(u"hello"));
    EXPECT_EQ(TT::genericQueryWords().size(), 42);
    EXPECT_EQ(TT::genericQueryWords().last(), s(u"推薦"));
    EXPECT_EQ(TT::synonyms().size(), 32);
    EXPECT_EQ(TT::synonyms().last().first, s(u"寵物"));
    EXPECT_EQ(TT::synonyms().last().second, list({u"狗", u"貓", u"毛小孩"}));
}

TEST(TextTokenizerFeatures, FeatureSetIsTheDistinctSearchTerms)
{
    EXPECT_TRUE(TT::featureSet(QString()).isEmpty());
    // Bigrams replace the unigrams when there are any.
    EXPECT_EQ(TT::featureSet(s(u"營業營業 ok ok")), (QSet<QString>{s(u"營業"), s(u"業營"), s(u"ok")}));
    // A lone Han character has no neighbour to pair with, so its unigram stays in the set beside
    // the words.
    EXPECT_EQ(TT::featureSet(s(u"a中b")), (QSet<QString>{s(u"中"), s(u"a"), s(u"b")}));
}

} // namespace

namespace {

// ICU's full-width-to-half-width transform itself, which Text::halfWidth skips
// for texts without width variants.
QString transformed(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    // Built once and kept, because the test below calls this for every character of a large range.
    // The status variable matters only to the call that runs this initialiser.
    static const std::unique_ptr<icu::Transliterator> transform(
        icu::Transliterator::createInstance("Fullwidth-Halfwidth", UTRANS_FORWARD, status));
    // Without the transform the text comes back unchanged, so the caller counts no changed
    // characters and its minimum of 200 fails instead of the test passing on nothing.
    if (!transform)
        return text;
    // Both libraries store UTF-16, so the units are passed over directly. This constructor copies
    // them, and the in-place transform leaves the caller's text alone.
    icu::UnicodeString converted(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    transform->transliterate(converted);
    // The length is passed because ICU's buffer need not end in a zero. QString copies the units
    // before the local string goes away.
    return QString(reinterpret_cast<const QChar *>(converted.getBuffer()), converted.length());
}

// Texts without width variants skip the transform, so the variant test must
// cover every character the transform changes.
TEST(TextTokenizerWidth, EveryCharacterTheTransformChangesIsAWidthVariant)
{
    QStringList missed;
    int changed = 0;
    for (char32_t c = 0x20; c <= 0xFFFD; ++c) {
        // Surrogates are not characters on their own, so they are left out.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString single = QString::fromUcs4(&c, 1);
        if (transformed(single) == single)
            continue;
        // Counts the characters the transform really alters, so that an empty list of misses means
        // something.
        ++changed;
        if (!Text::hasWidthVariant(c))
            missed.append(QString::number(uint(c), 16));
    }
    EXPECT_GT(changed, 200); // the transform is really there
    EXPECT_TRUE(missed.isEmpty()) << missed.join(QLatin1Char(' ')).toStdString();
}

} // namespace

// ---- the tokens of plain texts against the definition -------------------------

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>

namespace {

// The definition, step by step: the whole text made half-width, cut into
// extended grapheme clusters by ICU, each cluster classed by its first scalar.
TT::Tokens definedTokens(const QString &text)
{
    TT::Tokens tokens;
    // An empty text skips the width step and then yields no clusters, so all three token lists
    // stay empty.
    const QString half = text.isEmpty() ? text : Text::halfWidth(text);
    QStringList run;
    QString word;
    // Turns a finished run into tokens: 營業時 gives the unigrams 營, 業, 時 and the bigrams 營業, 業時. A
    // run of one gives its unigram and no bigram.
    const auto flushRun = [&] {
        for (qsizetype i = 0; i < run.size(); ++i) {
            tokens.unigrams.append(run.at(i));
            if (i + 1 < run.size())
                tokens.bigrams.append(run.at(i) + run.at(i + 1));
        }
        run.clear();
    };
    // Lowercases the word as a whole and not cluster by cluster, since the lowercase of a capital
    // sigma depends on the letters around it.
    const auto flushWord = [&] {
        if (!word.isEmpty())
            tokens.words.append(TT::lowercased(word));
        word.clear();
    };
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The iterator refers to this string while it walks, so the string must outlive the loop and
    // stay unchanged.
    const icu::UnicodeString icuText(reinterpret_cast<const UChar *>(half.utf16()), int32_t(half.size()));
    clusters->setText(icuText);
    int32_t start = clusters->first();
    // ICU's boundaries are UTF-16 offsets, the same unit QString counts in, so they can cut the
    // text directly. Each step makes the old end the new start before asking for the next
    // boundary.
    for (int32_t end = clusters->next(); end != icu::BreakIterator::DONE; start = end, end = clusters->next()) {
        const QString cluster = half.mid(start, end - start);
        // The first scalar decides for the whole cluster: e followed by U+0301 is classed as a
        // letter and keeps its mark.
        const char32_t first = cluster.toUcs4().value(0);
        if (TT::isHanScalar(first)) {
            // Each branch closes what the other kind had open, so a run and a word are never both
            // pending.
            flushWord();
            run.append(cluster);
        } else if (TT::isAlphanumericScalar(first)) {
            flushRun();
            word.append(cluster);
        } else {
            // A separator closes both, which is why no bigram or word reaches across punctuation,
            // spaces or emoji.
            flushRun();
            flushWord();
        }
    }
    // No separator follows the last cluster, so whatever is still open has to be closed here.
    flushRun();
    flushWord();
    return tokens;
}

// The defined coverage over definedTokens.
double definedCoverage(const QString &query, const QString &document)
{
    // When blanking leaves only spaces there is no topic to look for, so the whole question is
    // used instead.
    QString q = TT::retrievalContent(query);
    if (Text::trimmedSpaces(q).isEmpty())
        q = query;
    const TT::Tokens tq = definedTokens(q);
    const QStringList all = definedTokens(document).all();
    const QSet<QString> documentTokens(all.begin(), all.end());
    // A term counts as covered if it is a token of the document, or if it is a synonym key and one
    // of its values occurs anywhere in the raw document text, token boundaries aside.
    const auto covered = [&](const QString &term) {
        if (documentTokens.contains(term))
            return true;
        for (const auto &[key, values] : TT::synonyms()) {
            if (key != term)
                continue;
            for (const QString &value : values) {
                if (document.contains(value))
                    return true;
            }
        }
        return false;
    };
    const auto share = [&](const QSet<QString> &terms) {
        // Avoids dividing zero by zero: a question with no terms covers nothing.
        if (terms.isEmpty())
            return 0.0;
        qsizetype count = 0;
        for (const QString &term : terms)
            count += covered(term) ? 1 : 0;
        return double(count) / double(terms.size());
    };
    QSet<QString> a(tq.bigrams.begin(), tq.bigrams.end());
    QSet<QString> b(tq.unigrams.begin(), tq.unigrams.end());
    // Words join both sets. A question of one covered word therefore scores 1 on the first set and
    // 0.8 on the second, and the larger one counts.
    for (const QString &w : tq.words) {
        a.insert(w);
        b.insert(w);
    }
    // Single characters match more easily than pairs, so their share is scaled down. With 1/3 of
    // the pairs and 2/4 of the characters covered, the result is max(0.333, 0.4) = 0.4.
    const double base = std::max(share(a), 0.8 * share(b));
    // The bonus searches the question as given, not the blanked form, so a key that was blanked
    // still earns it. The first hit returns, so it is added at most once, and the sum is capped at
    // 1.
    for (const auto &[key, values] : TT::synonyms()) {
        if (!query.contains(key))
            continue;
        for (const QString &value : values) {
            if (document.contains(value))
                return std::min(base + 0.15, 1.0);
        }
    }
    return std::min(base, 1.0);
}

// The code points of every UTF-16 unit but the surrogates (hex) for which
// `agrees` is false on some text made of it: alone, between Han characters and
// letters, and (when `bySigma`) beside capital sigmas, whose lowercase depends
// on their neighbours.
QStringList charactersThatDiffer(const std::function<bool(const QString &)> &agrees, bool bySigma = false)
{
    QStringList differ;
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString single = QString::fromUcs4(&c, 1);
        // For a comma the second text is 中，文a，，b1, which puts the character between two Han
        // characters, after a letter, next to itself and before a letter.
        QStringList texts = {single, s(u"中") + single + s(u"文a") + single + single + s(u"b1")};
        // Puts the character after, between and before sigmas, as in ΑΣ-Σ-ΣΑ for a hyphen, so that
        // it takes part in deciding which lowercase sigma is right.
        if (bySigma)
            texts.append(s(u"ΑΣ") + single + s(u"Σ") + single + s(u"ΣΑ"));
        if (!std::all_of(texts.cbegin(), texts.cend(), agrees))
            differ.append(QString::number(uint(c), 16));
    }
    return differ;
}

// Every UTF-16 unit alone and between Han characters and letters: whichever
// way tokenize takes for it, the tokens are the defined ones.
TEST(TextTokenizerPlain, EveryCharacterTokenizesAsDefined)
{
    const QStringList differ =
        charactersThatDiffer([](const QString &text) { return TT::tokenize(text) == definedTokens(text); });
    EXPECT_TRUE(differ.isEmpty()) << differ.join(QLatin1Char(' ')).toStdString();
}

// Texts drawn from Han characters, ASCII, CJK and full-width punctuation, and
// now and then kana, Hangul, full-width letters, emoji, combining marks, CR LF:
// tokens and coverage equal the definition's.
TEST(TextTokenizerPlain, MixedTextsTokenizeAndCoverAsDefined)
{
    // The Han characters here can spell synonym keys and topic words such as 停車 and 營業時間, so
    // random questions and documents have a chance to overlap and coverage is not always zero.
    const QStringList common = {s(u"營"), s(u"業"), s(u"時"), s(u"間"), s(u"停"), s(u"車"), s(u"場"), s(u"嗎"),
                                s(u"請"), s(u"問"), s(u"價"), s(u"格"), s(u"元"), s(u"a"), s(u"B"), s(u"7"),
                                s(u" "), s(u"。"), s(u"，"), s(u"！"), s(u"？"), s(u"、"), s(u"「"), s(u"」"),
                                s(u"\n"), s(u"-"), s(u"（"), s(u"）"), s(u"："), s(u"　"), s(u"#"), s(u"\u3400")};
    const QStringList rare = {s(u"カ"), s(u"か"), s(u"한"), s(u"Ａ"), s(u"１"), s(u"👍🏽"), s(u"\u0301"),
                              s(u"\r\n"), s(u"İ"), s(u"ー"), s(u"\U00020000"), s(u"\uFE0F"), s(u"\u200D"),
                              s(u"ｶ"), s(u"\uFF9E"), s(u"￥"), s(u"〡")};
    // A fixed seed makes the drawn texts the same on each run with the same standard library.
    std::mt19937 random(21);
    // The length counts drawn pieces, not UTF-16 units: one emoji piece alone adds four units.
    const auto text = [&](int length, double rareShare) {
        QString made;
        std::bernoulli_distribution pickRare(rareShare);
        for (int i = 0; i < length; ++i) {
            const QStringList &from = pickRare(random) ? rare : common;
            made += from.at(std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random));
        }
        return made;
    };
    for (int round = 0; round < 600; ++round) {
        // Every third round mixes in about one rare piece in twenty; the other rounds stay plain,
        // so texts without rare characters are tested in quantity too.
        const double rareShare = round % 3 == 0 ? 0.05 : 0.0;
        // A length of zero is allowed for both texts, so empty documents and empty questions come
        // up as well.
        const QString document = text(std::uniform_int_distribution<int>(0, 80)(random), rareShare);
        const QString query = text(std::uniform_int_distribution<int>(0, 12)(random), rareShare);
        ASSERT_EQ(TT::tokenize(document), definedTokens(document)) << document.toStdString();
        // The two scores are compared exactly, with no tolerance, so the definition must do its
        // arithmetic in the same order as the program; an equal formula written differently could
        // differ in the last bit. The assertion ends the test at the first mismatch, so later
        // rounds do not bury it.
        ASSERT_EQ(TT::coverage(query, document), definedCoverage(query, document))
            << query.toStdString() << " / " << document.toStdString();
    }
}

} // namespace

// ---- the texts of long messages against the definition --------------------------

namespace {

// The full Unicode lowercase mapping, by ICU itself.
QString definedLowercased(const QString &text)
{
    icu::UnicodeString converted(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    converted.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar *>(converted.getBuffer()), converted.length());
}

// The definitions, step by step: the whole text made half-width and lowercased,
// then only its Han and alphanumeric scalars kept.
QString definedNormalized(const QString &text)
{
    const QString lower = definedLowercased(text.isEmpty() ? text : Text::halfWidth(text));
    QString kept;
    // Walking by scalar keeps a surrogate pair together as one character. Filtering comes after
    // lowercasing, so it judges what lowercasing produced: İ has become i and U+0307 by now, and
    // each is tested separately.
    for (const uint scalar : lower.toUcs4()) {
        const char32_t c = char32_t(scalar);
        if (TT::isHanScalar(c) || TT::isAlphanumericScalar(c))
            kept += QString::fromUcs4(&c, 1);
    }
    return kept;
}

// Every phrase searched for and replaced by a space, in list order.
QString definedReplacing(QString text, const QStringList &phrases)
{
    // Each phrase works on what the earlier ones left, so list order is part of the result. For
    // 請問一下, taking the longer phrase first leaves one space, while taking 請問 first would leave a
    // space and 一下.
    for (const QString &phrase : phrases)
        text.replace(phrase, QStringLiteral(" "));
    return text;
}

QString definedContentWords(const QString &text)
{
    // Lowercasing comes first so that Hello and HELLO are both found by the lowercase phrase
    // hello.
    return definedReplacing(definedLowercased(text), TT::stopPhrases());
}

QString definedRetrievalContent(const QString &text)
{
    QStringList longestFirst = TT::genericQueryWords();
    // Longer words go first so that a short one cannot break up a longer one containing it, as 多少
    // would break 多少錢. The sort is stable, so words of equal length keep their list order. Length
    // is counted in graphemes, not UTF-16 units.
    std::stable_sort(longestFirst.begin(), longestFirst.end(), [](const QString &a, const QString &b) {
        return Text::graphemeCount(a) > Text::graphemeCount(b);
    });
    // Stop phrases are blanked before generic words, so a generic word is looked for only in what
    // they left.
    return definedReplacing(definedContentWords(text), longestFirst);
}

void expectAsDefined(const QString &text)
{
    // Non-fatal checks let all four comparisons report for one text. The other three definitions
    // build on the lowercase one, so when several fail together, look at this one first.
    EXPECT_EQ(TT::lowercased(text), definedLowercased(text)) << text.toStdString();
    EXPECT_EQ(TT::normalized(text), definedNormalized(text)) << text.toStdString();
    EXPECT_EQ(TT::contentWords(text), definedContentWords(text)) << text.toStdString();
    EXPECT_EQ(TT::retrievalContent(text), definedRetrievalContent(text)) << text.toStdString();
}

// Every UTF-16 unit alone, beside Han characters and letters, and beside a
// capital sigma (whose lowercase depends on its neighbours).
TEST(TextTokenizerLongTexts, EveryCharacterNormalizesAsDefined)
{
    const QStringList differ = charactersThatDiffer(
        [](const QString &text) {
            return TT::normalized(text) == definedNormalized(text) && TT::lowercased(text) == definedLowercased(text);
        },
        true);
    EXPECT_TRUE(differ.isEmpty()) << differ.join(QLatin1Char(' ')).toStdString();
}

struct LongTextCase
{
    const char *name;
    const char16_t *text;
};

class LongTextTest : public ::testing::TestWithParam<LongTextCase>
{
};

// Repeated to a long message: phrases that meet, overlap and are made by the
// replacements before them, full-width forms, kana, sigma, surrogates.
TEST_P(LongTextTest, NormalizesAndBlanksAsDefined)
{
    const QString unit = s(GetParam().text);
    QString text;
    // Repeating also creates new neighbours at each seam, where the end of one copy meets the
    // start of the next. A case's text must not be empty, or this loop would never end.
    while (text.size() < 10 * 1024)
        text += unit;
    // The single unit is checked as well, since a mismatch there prints a text short enough to
    // read.
    expectAsDefined(unit);
    expectAsDefined(text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LongTextTest,
    ::testing::Values(
        LongTextCase{"Latin", u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        LongTextCase{"MixedPlain", u"請問一下你們的營業時間是幾點？Hello, 我想要訂位 2 位，謝謝！"},
        LongTextCase{"PhrasesMeeting", u"請問請問一下想請問想問一下哈囉hihello嗎呢的了"},
        LongTextCase{"PhrasesMadeByReplacing", u"可不可以以可能不能能夠是否有沒有有"},
        LongTextCase{"GenericWords", u"多少錢多少大概在哪裡哪邊怎麼樣如何一台一個推薦知道"},
        LongTextCase{"FullWidth", u"ＨＥＬＬＯ　ｈｉ！請問１２３，ｶﾞｷﾞ「營業」"},
        LongTextCase{"Kana", u"カタカナひらがな請問ー한국어　ｶﾞ"},
        LongTextCase{"Sigma", u"ΟΔΟΣ. ΟΔΟΣ，ΟΔΟΣ！Σ Σ。ΣΑ"},
        LongTextCase{"SurrogatesAndMarks", u"\U00020000\U0002A6DF👍🏽e\u0301\uFE0F\u200D\r\n"},
        LongTextCase{"CaseChanges", u"İSTANBUL Straße ǅ ΑΣ HELLO HI Hi hI"}),
    [](const ::testing::TestParamInfo<LongTextCase> &info) { return std::string(info.param.name); });

// Long random texts of Han characters, ASCII, the phrases themselves and
// punctuation, now and then the rarer characters.
TEST(TextTokenizerLongTexts, RandomTextsNormalizeAndBlankAsDefined)
{
    QStringList common = {s(u"營"), s(u"業"), s(u"時"), s(u"間"), s(u"a"), s(u"B"), s(u"7"), s(u" "), s(u"。"),
                          s(u"，"), s(u"！"), s(u"？"), s(u"　"), s(u"h"), s(u"i"), s(u"e"), s(u"l"), s(u"o")};
    // With 57 stop phrases and 42 generic words added to 18 single characters, 99 of 117 entries
    // are phrases, so they often stand side by side. The loose letters h, e, l, o and i can also
    // spell hello or hi across separate draws.
    common += TT::stopPhrases();
    common += TT::genericQueryWords();
    const QStringList rare = {s(u"カ"), s(u"Ａ"), s(u"１"), s(u"👍🏽"), s(u"\u0301"), s(u"İ"), s(u"Σ"),
                              s(u"ｶ"), s(u"\uFF9E"), s(u"￥"), s(u"\U00020000"), s(u"Ｈ")};
    std::mt19937 random(38);
    for (int round = 0; round < 60; ++round) {
        QString text;
        const int length = std::uniform_int_distribution<int>(1, 3000)(random);
        // Even rounds draw about three rare pieces in a hundred; odd rounds draw none.
        std::bernoulli_distribution pickRare(round % 2 == 0 ? 0.03 : 0.0);
        for (int i = 0; i < length; ++i) {
            const QStringList &from = pickRare(random) ? rare : common;
            text += from.at(std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random));
        }
        expectAsDefined(text);
    }
}

} // namespace
