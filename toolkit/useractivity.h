#pragma once

#include <functional>

// Input that reaches the program other than as window events (a signature pad's pen reports)
// tells the kiosk's idle watch through here.
void NoteUserActivity();

// Registration point for whoever watches for activity; returns the handler it replaces.
std::function<void()> SetUserActivityHandler(std::function<void()> handler);
