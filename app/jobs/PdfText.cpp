/*
 * Reads a PDF's text with Poppler, one page at a time, on the calling thread.
 */
#include "app/jobs/PdfText.h"

#include <poppler-qt6.h>

#include <QStringList>

#include <memory>

namespace OstrelApp::PdfText {

std::optional<QString> extract(const QString &path, const Progress &progress)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document || document->isLocked())
        return std::nullopt;
    const int pages = document->numPages();
    QStringList texts;
    for (int i = 0; i < pages; ++i) {
        // A page that does not load adds no text, not even an empty line, yet still counts as
        // done.
        if (const std::unique_ptr<Poppler::Page> page = document->page(i))
            texts << page->text(QRectF());
        if (progress)
            progress(i + 1, pages);
    }
    return texts.join(u'\n');
}

} // namespace OstrelApp::PdfText
