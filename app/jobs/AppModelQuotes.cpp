// The staff's changes to a customer's quote request.

#include "app/model/AppModel.h"

namespace OstrelApp {

using namespace Ostrel;

void AppModel::updateQuote(const QuoteRequest &request, QuoteRequest::Status status)
{
    AccountRuntime *rt = currentOrNull();
    if (!rt)
        return;
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    // A request still being filled in has its dialogue open: the staff's
    // decision ends it, so the customer's next message is not taken as an answer.
    if (request.status == QuoteRequest::Status::Incomplete) {
        store->clearQuoteSession(request.userId);
        rt->setActiveQuoteUser(request.userId, false);
    }
    QuoteRequest changed = request;
    changed.status = status;
    (void)store->saveQuote(changed, true);
    rt->reloadQuotes();
}

} // namespace OstrelApp
