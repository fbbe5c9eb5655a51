#pragma once

// Every widget of the interface kit on two sheets, with telling content (long
// Chinese texts among them): the kit's picture in the documentation, and the
// place to look at it in the light and the dark appearance.

#include "app/ui/PageHeader.h"

#include <QWidget>

#include <memory>

namespace OstrelApp {

class AppModel;

class KitShowcase final : public QWidget
{
    Q_OBJECT

public:
    // The kit's surfaces (badges, pills, cards, rows, tiles, notices) or its
    // controls (buttons, switch, segments, stepper, fields, tags, avatar, copy).
    enum class Sheet { Surfaces, Controls };

    explicit KitShowcase(Sheet sheet, QWidget *parent = nullptr);

    // The kit's page frame with the save bar showing: the frame edits settings,
    // and the caller has left an unsaved change in the model. Inside it the
    // support banner, the application icon, the outcome labels and the relative
    // times.
    static std::unique_ptr<QWidget> frameSheet(AppModel &model, const PageHeader::Info &header);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace OstrelApp
