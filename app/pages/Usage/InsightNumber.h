#pragma once

// A large number over its caption, with an optional signed change beside the
// caption: the figures of the account and friends cards.

#include <QWidget>

#include <optional>

namespace OstrelApp {

class TextLabel;

class InsightNumber final : public QWidget
{
    Q_OBJECT

public:
    InsightNumber(const QString &title, std::optional<qint64> value, std::optional<QString> text = std::nullopt,
                  std::optional<qint64> delta = std::nullopt, const QString &deltaLabel = QString(),
                  bool warn = false, QWidget *parent = nullptr);

    // `text`, else the value grouped as the locale groups digits, else "—".
    static QString figure(std::optional<qint64> value, const std::optional<QString> &text);
    // deltaLabel, a space, "+" for 0 and more, the plain digits.
    static QString deltaText(qint64 delta, const QString &deltaLabel);
    // "+1,234" for 0 and more, "-5" below, "—" without a change.
    static QString signedChange(std::optional<qint64> change);

    TextLabel *valueLabel() const { return m_value; }
    TextLabel *titleLabel() const { return m_title; }
    // Absent without a change.
    TextLabel *deltaLabel() const { return m_delta; }
    bool warns() const { return m_warn; }

private:
    TextLabel *m_value;
    TextLabel *m_title;
    TextLabel *m_delta = nullptr;
    bool m_warn;
};

} // namespace OstrelApp
