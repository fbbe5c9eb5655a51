// Speed of the text tools that run on every model answer: the prompt budget, the
// hallucination guard, the passage selection and the schema text of a request.

#include "core/ai/AnswerPrompt.h"
#include "core/ai/HallucinationGuard.h"
#include "core/ai/Intent.h"
#include "core/ai/Retriever.h"
#include "core/ai/TokenBudget.h"

#include <benchmark/benchmark.h>

using namespace Ostrel;

namespace {

QStringList referenceTexts()
{
    QStringList texts;
    for (int i = 0; i < 5; ++i)
        texts.append(QStringLiteral("【價目表】拿鐵 %1 元，美式 %2 元，營業時間 10:00-21:00，電話 02-2345-%3，官網 https://shop.example.com/menu%4。")
                         .arg(100 + i)
                         .arg(80 + i)
                         .arg(6000 + i)
                         .arg(i)
                         .repeated(12));
    return texts;
}

void guardCheck(benchmark::State &state)
{
    const QStringList allowed = referenceTexts();
    const QString answer = QStringLiteral("拿鐵 103 元、美式 84 元，我們 10:00-21:00 營業，電話 02-2345-6004，詳見 https://shop.example.com/menu4。");
    for (auto _ : state)
        benchmark::DoNotOptimize(HallucinationGuard::check(answer, allowed));
}
BENCHMARK(guardCheck);

void budgetFit(benchmark::State &state)
{
    const TokenBudget budget(1.0);
    QList<ChatTurn> history;
    for (int i = 0; i < 20; ++i)
        history.append({i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), QString(120, u'話')});
    const QStringList contexts = referenceTexts();
    const QString question(250, u'問');
    for (auto _ : state)
        benchmark::DoNotOptimize(budget.fit(history, contexts, question));
}
BENCHMARK(budgetFit);

void passageSelection(benchmark::State &state)
{
    QList<ChunkHit> candidates;
    for (int i = 0; i < Retriever::candidateLimit; ++i) {
        ChunkHit hit;
        hit.id = i;
        hit.heading = QStringLiteral("段落");
        hit.content = QString(400, u'字');
        hit.coverage = double((i * 7) % 10) / 10;
        hit.bm25 = i;
        candidates.append(hit);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Retriever::select(candidates, 0.2, 5, 4500));
}
BENCHMARK(passageSelection);

void answerPrompt(benchmark::State &state)
{
    AnswerRequest request;
    request.question = QStringLiteral("拿鐵多少錢？");
    request.contexts = referenceTexts();
    request.shop.name = QStringLiteral("小樹咖啡");
    for (auto _ : state) {
        benchmark::DoNotOptimize(AnswerPrompt::answerInstructions(request));
        benchmark::DoNotOptimize(AnswerPrompt::answerPrompt(request, request.history, request.contexts, request.question));
    }
}
BENCHMARK(answerPrompt);

void intentSchemaText(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(IntentResult::generationSchema().toJson());
}
BENCHMARK(intentSchemaText);

} // namespace

BENCHMARK_MAIN();
