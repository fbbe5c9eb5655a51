#pragma once

// The images of the bookings and quotes pages and of the rules page's booking
// and quote cards with their question sheet.

#include "app/snapshot/SnapshotCatalogue.h"

namespace OstrelApp::SnapshotRenderer {

// "-bookings-calendar", "-rules-booking", "-booking-field-editor",
// "-rules-quote", "-quote-field-editor", "-quotes-incomplete", "-quotes-quoted".
QList<SnapshotImage> bookingImages();

} // namespace OstrelApp::SnapshotRenderer
