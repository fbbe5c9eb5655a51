#pragma once

// What the setup wizard remembers while it is open: the step shown, the typed
// credentials and the result of their last check, the first FAQ entry, and the
// answers of the pre-check and of the double-reply question. It lives exactly as
// long as the wizard; nothing here is read from stored credentials or settings.

#include <QString>

#include <optional>
#include <utility>

namespace OstrelApp {

struct WizardState
{
    int step = 0;
    QString secret;
    QString token;
    // The last verify-and-save's line: its text and whether it succeeded.
    std::optional<std::pair<QString, bool>> credentialMessage;
    bool busy = false;
    QString firstFAQQuestion;
    QString firstFAQAnswer;
    // The first FAQ entry as it was last handed to the model to store (on the
    // way to the live test or at the finish), so that it is stored once and an
    // edit replaces it; a save that failed gives the one before back.
    std::optional<std::pair<QString, QString>> appliedFAQ;
    // Why the last first-FAQ save asked for stored nothing (the typed text stays).
    std::optional<QString> faqFailure;
    // Pre-check answers: true "是", false "不確定", none not answered.
    std::optional<bool> q1;
    std::optional<bool> q2;
    std::optional<bool> q3;
    // true: the phone got one reply; false: two.
    std::optional<bool> doubleReplyAnswer;
};

} // namespace OstrelApp
