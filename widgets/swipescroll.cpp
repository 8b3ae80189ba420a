#include "widgets/swipescroll.h"

#include <QScroller>
#include <QScrollerProperties>
#include <QVariant>
#include <QWidget>

void GrabSwipeScrolling(QWidget *viewport)
{
    if (!viewport)
        return;
    QScroller::grabGesture(viewport, QScroller::LeftMouseButtonGesture);
    QScroller *scroller = QScroller::scroller(viewport);
    QScrollerProperties properties = scroller->scrollerProperties();
    // The pages only scroll up and down; a slanted swipe must not pull them sideways.
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    // The control under the finger gets the press at once, so that a tap acts as it always
    // did; once the finger moves far enough to scroll, the press is withdrawn without a click.
    properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.0);
    scroller->setScrollerProperties(properties);
}
