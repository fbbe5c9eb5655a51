#pragma once

// The ten colours that tell accounts apart in lists and avatars, in a fixed
// order: blue, orange, teal, pink, purple, green, indigo, brown, cyan, mint. An
// account's colour index picks one; any integer does, since negative and large
// indices wrap into the list.

#include <QColor>
#include <QList>

namespace OstrelApp::AccountPalette {

// Built once.
const QList<QColor> &colors();
// The list position of a colour index: ((i modulo 10) + 10) modulo 10, where the
// inner modulo keeps the sign of i.
int position(int index);
QColor color(int index);

} // namespace OstrelApp::AccountPalette
