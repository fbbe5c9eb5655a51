#pragma once

// Shop text whose Han characters follow the frequencies of real Traditional
// Chinese: 的 2.7 %, 是 and 一 1.9 %, 在 1.5 %, then 時 不 我 了 有 他 也 到 each
// above 1 %, the 100 most common characters 55 % of the text and the 1,000 most
// common 94 %, over 4,000 characters in all. The common function characters are
// therefore in nearly every passage, as in a shop's real documents, and a
// question's characters reach most of them.
//
// The text is a mix of single characters (30 % of the characters are words:
// 20,000 words of two to four characters drawn from the same frequencies,
// used with a Zipf frequency, the words of common characters the common words),
// so that pairs of characters repeat as words do. The single characters' own
// frequencies are fitted so that the whole text's shares are the ones above;
// shares() measures them on what was made.
//
// The characters are real ones in their order of frequency for the first 300
// or so, then Han characters of the first CJK block: which character stands at
// a rank does not matter to the search, only how often it comes.
//
// Used by the benchmarks and by the test that compares the full-text copies'
// ranking with SQLite's on text like this. Deterministic for a seed.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace OstrelBench {

class CalibratedText
{
public:
    static constexpr int characterCount = 4000;

    // `seed` draws the texts; the language (characters, words, frequencies)
    // is the same for every seed.
    explicit CalibratedText(unsigned seed) : m_random(seed)
    {
        buildCharacters();
        buildFrequencies();
        buildWords();
        fitSingles();
    }

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(double share) { return std::bernoulli_distribution(share)(m_random); }

    // Han text of exactly `length` characters (no punctuation).
    QString run(int length)
    {
        QString text;
        while (text.size() < length) {
            if (std::bernoulli_distribution(wordShare)(m_random))
                text += m_words.at(qsizetype(m_wordPick(m_random)));
            else
                text += m_characters.at(qsizetype(m_singlePick(m_random)));
        }
        return text.left(length);
    }

    // A clause of 4 to 16 characters and its punctuation.
    QString clause()
    {
        static const QStringList marks = {QStringLiteral("，"), QStringLiteral("，"), QStringLiteral("，"),
                                          QStringLiteral("。"), QStringLiteral("、"), QStringLiteral("！"),
                                          QStringLiteral("？")};
        return run(uniform(4, 16)) + marks.at(uniform(0, int(marks.size()) - 1));
    }

    // A passage of `low` to `high` characters (punctuation included).
    QString passage(int low = 240, int high = 650)
    {
        const int length = uniform(low, high);
        QString text;
        while (text.size() < length)
            text += clause();
        return text.left(length);
    }

    // What a customer asks about a passage, in other words: a piece of it of
    // `length` characters with a few characters swapped for others, sometimes
    // an opening or an ending of the usual kind.
    QString reworded(const QString &passage, int length)
    {
        static const QStringList openings = {QStringLiteral("請問"), QStringLiteral("想問"), QStringLiteral("你們")};
        static const QStringList endings = {QStringLiteral("嗎"), QStringLiteral("嗎？"), QStringLiteral("？"),
                                            QStringLiteral("呢")};
        QString piece = passage.mid(uniform(0, int(std::max<qsizetype>(0, passage.size() - length))), length);
        for (int swaps = length / 6; swaps > 0; --swaps)
            piece[uniform(0, int(piece.size()) - 1)] = m_characters.at(qsizetype(m_singlePick(m_random))).at(0);
        if (length >= 6 && chance(0.3))
            piece = openings.at(uniform(0, int(openings.size()) - 1)) + piece;
        if (length >= 4 && chance(0.3))
            piece += endings.at(uniform(0, int(endings.size()) - 1));
        return piece.left(length);
    }

    // Questions of 1 to `longest` characters (uniformly), half of them a
    // rewording of one of `passages` and half new text.
    QStringList questions(const QStringList &passages, int count, int longest = 40)
    {
        QStringList asked;
        for (int i = 0; i < count; ++i) {
            const int length = uniform(1, longest);
            if (!passages.isEmpty() && i % 2 == 0)
                asked.append(reworded(passages.at(uniform(0, int(passages.size()) - 1)), length));
            else
                asked.append(run(length));
        }
        return asked;
    }

    // The shares measured on `texts`: of the most common character, of the 100
    // and of the 1,000 most common, among their Han characters; and the share
    // of the texts holding each of the 12 most common characters (the least).
    struct Shares
    {
        double top1 = 0;
        double top100 = 0;
        double top1000 = 0;
        double leastCommonTopInTexts = 0;
    };
    Shares shares(const QStringList &texts) const
    {
        QHash<QChar, qint64> counts;
        qint64 total = 0;
        std::vector<qint64> holding(12, 0);
        for (const QString &text : texts) {
            for (const QChar c : text) {
                if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5) {
                    ++counts[c];
                    ++total;
                }
            }
            for (int i = 0; i < 12; ++i)
                holding[std::size_t(i)] += text.contains(m_characters.at(i)) ? 1 : 0;
        }
        std::vector<qint64> sorted;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            sorted.push_back(it.value());
        std::sort(sorted.rbegin(), sorted.rend());
        Shares found;
        if (total == 0 || texts.isEmpty())
            return found;
        const auto share = [&](std::size_t n) {
            qint64 sum = 0;
            for (std::size_t i = 0; i < std::min(n, sorted.size()); ++i)
                sum += sorted[i];
            return double(sum) / double(total);
        };
        found.top1 = share(1);
        found.top100 = share(100);
        found.top1000 = share(1000);
        found.leastCommonTopInTexts =
            double(*std::min_element(holding.begin(), holding.end())) / double(texts.size());
        return found;
    }

private:
    // Of the draws, so that words give 30 % of the characters: they are 2.38
    // characters long on average.
    static constexpr double wordShare = 0.3 / (2.38 - 0.3 * 1.38);
    static constexpr int wordCount = 20000;

    void buildCharacters()
    {
        static const QString common = QStringLiteral(
            "的是一在時不我了有他也到人這中大為上個國以要和說們來就生會子出可對地年得於自學下之那過家用發方後多作成然"
            "能好都心而裡小天所去開看經面她行理同如還十事現當沒最起前實本些定見分點把法者從種將二高其問意日它長已部此什"
            "麼因合加主並外工無手重動三全明機間只力水樣業與道聲政相內老性又情知員體果提電您想新正回給車代門被通入第很四次"
            "位打物兒公文別頭美更平社五期品制今身真常路金走女名安候直少量接管件利應再由口話教百西市先報元比向白色格己處感"
            "程放南世許關難萬氣活原東受解總邊表光影民軍該化結較完近告計強便式信讓傳號太月任吃才各死設收變資算親書決產運料"
            "立記單價試北友服題客店買賣送預約營款付退換貨費包裝優惠折扣週末假早晚午餐飲茶咖啡甜麵飯肉菜湯");
        QHash<QChar, bool> used;
        for (const QChar c : common) {
            if (!used.contains(c)) {
                used.insert(c, true);
                m_characters.append(QString(c));
            }
        }
        std::mt19937 language(20261227);
        QStringList rest;
        for (char16_t c = 0x4E00; c <= 0x9FA5; c += 3) {
            if (!used.contains(QChar(c)))
                rest.append(QString(QChar(c)));
        }
        std::shuffle(rest.begin(), rest.end(), language);
        for (qsizetype i = 0; m_characters.size() < characterCount; ++i)
            m_characters.append(rest.at(i));
    }

    // Ranks 1 to 12 as measured, then three bands falling off geometrically,
    // each holding its share: ranks 13 to 100 up to 55 %, 101 to 1,000 up to
    // 94 %, the rest the remaining 6 %.
    void buildFrequencies()
    {
        m_target = {0.027, 0.019, 0.019, 0.015, 0.014, 0.0135, 0.013, 0.0125, 0.012, 0.0115, 0.011, 0.0105};
        const auto band = [this](double start, int n, double share) {
            double low = 0.5, high = 1.0;
            for (int i = 0; i < 200; ++i) {
                const double q = (low + high) / 2;
                const double sum = start * (1 - std::pow(q, n)) / (1 - q);
                (sum > share ? high : low) = q;
            }
            const double q = (low + high) / 2;
            for (int i = 0; i < n; ++i)
                m_target.push_back(start * std::pow(q, i));
        };
        const auto sum = [this] {
            double s = 0;
            for (double p : m_target)
                s += p;
            return s;
        };
        band(0.0098, 88, 0.55 - sum());
        band(m_target.back() * 0.99, 900, 0.94 - sum());
        band(m_target.back() * 0.99, characterCount - 1000, 1.0 - sum());
    }

    // Words of characters drawn from the frequencies above (none of the twelve
    // function characters), ordered by how common their characters are, with
    // some noise, and used with a Zipf frequency (exponent 0.7) in that order.
    void buildWords()
    {
        std::mt19937 language(20261228);
        std::discrete_distribution<int> wordCharacter(m_target.begin() + 12, m_target.end());
        std::discrete_distribution<int> length({70, 22, 8});
        std::normal_distribution<double> noise(0.0, 1.0);
        std::vector<std::pair<double, std::vector<int>>> made;
        for (int i = 0; i < wordCount; ++i) {
            std::vector<int> ranks(std::size_t(length(language) + 2));
            double commonness = 0;
            for (int &rank : ranks) {
                rank = wordCharacter(language) + 12;
                commonness += std::log(m_target[std::size_t(rank)]);
            }
            made.emplace_back(-commonness / double(ranks.size()) + noise(language), std::move(ranks));
        }
        std::sort(made.begin(), made.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<double> weights;
        m_fromWords.assign(m_target.size(), 0.0);
        double characters = 0;
        for (std::size_t r = 0; r < made.size(); ++r) {
            const double weight = 1.0 / std::pow(double(r + 1), 0.7);
            weights.push_back(weight);
            QString word;
            for (int rank : made[r].second) {
                word += m_characters.at(rank);
                m_fromWords[std::size_t(rank)] += weight;
                characters += weight;
            }
            m_words.append(word);
        }
        for (double &share : m_fromWords)
            share /= characters;
        m_wordPick = std::discrete_distribution<int>(weights.begin(), weights.end());
    }

    // The single characters make up what the words leave of each share.
    void fitSingles()
    {
        const double fromWords = 0.3;
        std::vector<double> singles(m_target.size());
        for (std::size_t i = 0; i < singles.size(); ++i)
            singles[i] = std::max(0.0, (m_target[i] - fromWords * m_fromWords[i]) / (1 - fromWords));
        m_singlePick = std::discrete_distribution<int>(singles.begin(), singles.end());
    }

    std::mt19937 m_random;
    QStringList m_characters; // by rank
    std::vector<double> m_target;
    std::vector<double> m_fromWords;
    QStringList m_words;
    std::discrete_distribution<int> m_wordPick;
    std::discrete_distribution<int> m_singlePick;
};

} // namespace OstrelBench
