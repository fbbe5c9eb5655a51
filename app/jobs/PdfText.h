#pragma once

// The text layer of a PDF file, page after page. Blocking (a large file takes a
// while): callers run it off the GUI thread.

#include <QString>

#include <functional>
#include <optional>

namespace OstrelApp::PdfText {

// Called after each page with the pages done and the page count.
using Progress = std::function<void(int done, int pages)>;

// The whole text, pages joined by line feeds; none when the file cannot be
// opened as a PDF (or is locked).
std::optional<QString> extract(const QString &path, const Progress &progress = {});

} // namespace OstrelApp::PdfText
