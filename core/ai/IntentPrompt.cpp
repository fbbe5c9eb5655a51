/*
 * Composes the two texts of a classification request: the rules that go in as instructions, and
 * the prompt that carries the message to classify. The rules vary with quoteEnabled and end with
 * the owner's exclusions, once exclusionLines() has cleaned and limited them. Nothing is kept
 * between calls, so equal arguments give equal texts.
 */
#include "core/ai/IntentPrompt.h"

#include "core/util/Text.h"

namespace Ostrel::IntentPrompt {

QStringList exclusionLines(const QString &complaintExclusions)
{
    // A carriage return followed by a line feed is one break; either way the empty
    // pieces between breaks are dropped below, so splitting at each character
    // gives the same lines.
    QStringList pieces;
    QString current;
    for (const QChar c : complaintExclusions) {
        if (Text::isLineBreak(c.unicode())) {
            pieces.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // The last piece has no break after it; without this append "a\nb" would lose its "b".
    pieces.append(current);

    QStringList lines;
    for (const auto &piece : pieces) {
        const QString line = Text::trimmedSpaces(piece);
        // Skipped before the count is taken, so blank lines do not use up the eight places.
        if (line.isEmpty())
            continue;
        // Cut by graphemes rather than code units, so a character made of several units is not
        // split.
        lines.append(Text::prefixGraphemes(line, maxExclusionCharacters));
        if (lines.size() == maxExclusionLines)
            break;
    }
    return lines;
}

QString instructions(const QString &complaintExclusions, bool quoteEnabled)
{
    QString text = QStringLiteral(
        "你是店家 LINE 客服的訊息分類器。判斷顧客最新一則訊息的意圖，只輸出結構化結果。\n分類規則：\n- greeting：打招呼、道謝、閒聊、貼圖式回應（例如「你好」「謝謝」「哈哈」）\n- faq：常見問題，例如營業時間、地址、電話、付款方式\n");
    // Bargaining and discounts belong to quote when it is enabled and to inquiry when it is not.
    // The same flag has to pick the label names in the two later passages, or the rules would
    // contradict each other.
    if (quoteEnabled) {
        text += QStringLiteral(
            "- inquiry：詢問商品或服務的內容、庫存、活動等資訊，或問價目表上會有的單價（例如「拿鐵多少錢」「剪髮多少」「會議室一小時多少錢」「一份多少」）\n- quote：請店家依需求報價或估價，例如包場、團體、大量訂購、客製、活動、工程，價格要看人數、數量或內容才能算；也包含議價、問折扣或優惠、預算有限想調整內容、請對方重新報價");
    } else {
        text += QStringLiteral(
            "- inquiry：詢問價格、商品或服務內容、庫存、活動等資訊；也包含議價、問折扣或優惠、預算有限想調整內容、請對方重新報價。不要使用 quote 這個類別");
    }
    text += QStringLiteral(
        "\n- booking：想預約、訂位、訂購、報名\n- complaint：對已經發生的服務、商品或人員表達不滿，要求退款、賠償、道歉，或要求找負責人\n- other：與店家無關、無法理解、或只有網址與符號\n分辨 inquiry 與 complaint：\n- 訊息在指責已經發生的問題（遲到、漏送、壞掉、做錯、態度差、沒人處理），就是 complaint，即使用問句結尾，例如「你們要怎麼處理」。\n- 訊息只是在談價格、預算、折扣或方案內容，沒有指責已經發生的問題，就是 ");
    text += quoteEnabled ? QStringLiteral("inquiry 或 quote") : QStringLiteral("inquiry");
    text += QStringLiteral("，即使提到太貴或預算被刪。");

    const QStringList lines = exclusionLines(complaintExclusions);
    // Tested on the cleaned lines, so a setting made only of blanks adds no heading without items.
    if (!lines.isEmpty()) {
        text += QStringLiteral("\n店家補充，以下情況不算 complaint，請歸到 ");
        text += quoteEnabled ? QStringLiteral("quote 或 inquiry") : QStringLiteral("inquiry");
        text += QStringLiteral("：\n");
        QStringList items;
        for (const auto &line : lines)
            items.append(QStringLiteral("- ") + line);
        text += items.join(u'\n');
    }
    return text;
}

QString prompt(const QString &message, const QList<ChatTurn> &history)
{
    QString historyBlock;
    // Takes the newest turns: with six the window starts at index 2 and holds four. With three the
    // difference is -1, which max raises to 0, so all three are kept.
    const QList<ChatTurn> window = history.mid(std::max<qsizetype>(0, history.size() - historyTurns));
    if (!window.isEmpty()) {
        QStringList turns;
        for (const auto &turn : window)
            turns.append(turn.speakerLabel() + QStringLiteral("：") + turn.text);
        historyBlock = QStringLiteral("先前對話：\n") + turns.join(u'\n') + QStringLiteral("\n\n");
    }
    return historyBlock + QStringLiteral("顧客最新訊息：") + message;
}

} // namespace Ostrel::IntentPrompt
