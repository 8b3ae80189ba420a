/*
 * Keeps one process-wide handler in a function-local static; NoteUserActivity calls it only when
 * one is set, and SetUserActivityHandler swaps it and returns the previous one.
 */
#include "toolkit/useractivity.h"

#include <utility>

namespace {

std::function<void()> &activityHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

void NoteUserActivity()
{
    if (activityHandler())
        activityHandler()();
}

std::function<void()> SetUserActivityHandler(std::function<void()> handler)
{
    return std::exchange(activityHandler(), std::move(handler));
}
