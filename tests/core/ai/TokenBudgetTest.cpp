#include "core/ai/TokenBudget.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Ostrel;

namespace {

QString text(qsizetype graphemes, QChar c = u'字')
{
    return QString(graphemes, c);
}

struct RatioCase
{
    const char *name;
    double ratio;
    double held;
    qint64 history, context, question;
};

class TokenBudgetRatioTest : public ::testing::TestWithParam<RatioCase>
{
};

TEST_P(TokenBudgetRatioTest, DerivesCharacterBudgetsFromTheRatio)
{
    const auto &c = GetParam();
    const TokenBudget budget(c.ratio);
    EXPECT_DOUBLE_EQ(budget.charactersPerToken, c.held);
    EXPECT_EQ(budget.historyCharacters(), c.history);
    EXPECT_EQ(budget.contextCharacters(), c.context);
    EXPECT_EQ(budget.questionCharacters(), c.question);
    EXPECT_EQ(budget.systemTokens, 600);
    EXPECT_EQ(budget.outputTokens, 800);
}

constexpr double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    TokenBudget, TokenBudgetRatioTest,
    ::testing::Values(RatioCase{"default", 1.0, 1.0, 1200, 4500, 200},
                      RatioCase{"minimum", 0.3, 0.3, 360, 1350, 60},
                      RatioCase{"belowMinimumIsRaised", 0.1, 0.3, 360, 1350, 60},
                      RatioCase{"negativeIsRaised", -5, 0.3, 360, 1350, 60},
                      RatioCase{"truncatedTowardZero", 1.55, 1.55, 1860, 6975, 310},
                      // Not a number, or infinite: the setting's default, never a crash.
                      RatioCase{"notANumber", std::nan(""), 1.0, 1200, 4500, 200},
                      RatioCase{"infinite", inf, 1.0, 1200, 4500, 200},
                      RatioCase{"negativeInfinite", -inf, 1.0, 1200, 4500, 200},
                      // Products beyond any integer are clamped before conversion.
                      RatioCase{"huge", 1e300, 1e300, qint64(9.0e18), qint64(9.0e18), qint64(9.0e18)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TokenBudgetFit, QuestionIsCutToItsBudget)
{
    const auto fitted = TokenBudget(1.0).fit({}, {}, text(250));
    EXPECT_EQ(fitted.question, text(200));
    EXPECT_EQ(TokenBudget(1.0).fit({}, {}, QStringLiteral("營業時間？")).question, QStringLiteral("營業時間？"));
}

TEST(TokenBudgetFit, CountsGraphemesNotCodeUnits)
{
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    QString question;
    for (int i = 0; i < 201; ++i)
        question += family;
    const auto fitted = TokenBudget(1.0).fit({}, {}, question);
    EXPECT_EQ(fitted.question.size(), family.size() * 200);
}

TEST(TokenBudgetFit, HistoryDropsWholeTurnsOldestFirst)
{
    const QList<ChatTurn> history{{QStringLiteral("user"), text(500)},
                                  {QStringLiteral("assistant"), text(500, u'答')},
                                  {QStringLiteral("user"), text(300)}};
    const auto fitted = TokenBudget(1.0).fit(history, {}, {});
    EXPECT_EQ(fitted.history, history.mid(1)); // 1300 > 1200: the oldest goes, 800 remain

    // A single turn longer than the budget goes too; no turn is shortened.
    const auto single = TokenBudget(1.0).fit({{QStringLiteral("user"), text(1201)}}, {}, {});
    EXPECT_TRUE(single.history.isEmpty());
    const QList<ChatTurn> exact{{QStringLiteral("user"), text(1200)}};
    EXPECT_EQ(TokenBudget(1.0).fit(exact, {}, {}).history, exact);
}

TEST(TokenBudgetFit, ContextsStopAtTheFirstThatDoesNotFit)
{
    const TokenBudget budget(1.0);
    EXPECT_EQ(budget.fit({}, {text(3000), text(2000), text(100)}, {}).contexts, QStringList{text(3000)});
    EXPECT_EQ(budget.fit({}, {text(4000), text(500), text(1)}, {}).contexts, (QStringList{text(4000), text(500)}));
    EXPECT_EQ(budget.fit({}, {text(6000)}, {}).contexts, QStringList{text(4500)});
    EXPECT_EQ(budget.fit({}, {text(6000), text(10)}, {}).contexts, QStringList{text(4500)});
    EXPECT_TRUE(budget.fit({}, {}, {}).contexts.isEmpty());
}

} // namespace
