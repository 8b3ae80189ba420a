#pragma once

#include <QtGlobal>
#include <memory>

namespace vn::platform {

// Progress on the program's taskbar button (Windows) or on the desktop's launcher entry (where a
// session bus exists). Every call may come from a worker thread.
class TaskbarProgress
{
public:
    // Nothing when the platform offers no such indication. `masterWindow` is the native handle of
    // the window whose button shows the progress.
    static std::unique_ptr<TaskbarProgress> Create(quintptr masterWindow);
    virtual ~TaskbarProgress() = default;

    // Busy: an indication that is being filled.
    virtual void SetNormal() = 0;
    virtual void SetValue(int done, int total) = 0;
    // No indication any more.
    virtual void Clear() = 0;
};

} // namespace vn::platform
