#pragma once

// The one look of every text input: single-line and secure fields get the field
// style, multi-line editors the editor style. Both draw no frame of their own
// and sit on an 8 px rounded `Theme.field` surface with a 1 px `Theme.border`
// outline inside its edge, in the 13 px type (12.5 px monospaced on request).

#include <QtGlobal>

class QLineEdit;
class QAbstractScrollArea;

namespace OstrelApp {

namespace FieldStyle {

inline constexpr qreal radius = 8;
inline constexpr int horizontalInset = 10;
inline constexpr int verticalInset = 7;
inline constexpr qreal fontSize = 13;
inline constexpr qreal monospacedFontSize = 12.5;

void apply(QLineEdit *field, bool monospaced = false);
// How tall a single-line field in this style is: controls that sit beside
// fields (steppers) take the same height.
int height(bool monospaced = false);

} // namespace FieldStyle

namespace EditorStyle {

inline constexpr int inset = 8;

// For QPlainTextEdit and QTextEdit: at least `minHeight` pixels tall, the inset
// included; no maximum.
void apply(QAbstractScrollArea *editor, int minHeight, bool monospaced = false);

} // namespace EditorStyle

} // namespace OstrelApp
