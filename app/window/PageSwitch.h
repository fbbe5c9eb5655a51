#pragma once

// The main window's page switch: one new view for the page named, built each
// time the page is shown, so it starts from its initial values. A page whose
// view is not part of this build yet is its frame with its header and an empty
// state.

#include "app/model/Page.h"

class QWidget;

namespace OstrelApp {

class AppModel;

QWidget *makePageView(Page page, AppModel &model, QWidget *parent = nullptr);

// The frame of a page without a view of its own: header and empty state.
QWidget *makePendingPage(Page page, AppModel &model, QWidget *parent = nullptr);

} // namespace OstrelApp
