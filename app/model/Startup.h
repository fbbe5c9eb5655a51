#pragma once

// The foundation's start-up steps, in the order the application takes them before
// anything else opens its files.

namespace OstrelApp {

// Moves an older installation's support folder into place and logs the start.
void runFoundationStartup();

} // namespace OstrelApp
