#pragma once

class QWidget;

// Lets a finger swipe scroll the viewport of a scroll area, with kinetic scrolling. A finger
// that lifts without moving still taps the control under it. It works on the mouse events the
// platform makes of a touch (a touch that no control takes), so a mouse drag scrolls as well;
// the wheel is unchanged.
void GrabSwipeScrolling(QWidget *viewport);
