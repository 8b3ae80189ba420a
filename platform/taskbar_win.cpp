/*
 * Shows progress on the taskbar button through the shell's ITaskbarList3 COM interface. Create
 * initialises a single-threaded COM apartment on the calling thread, then creates and initialises
 * the list. The object receives both the interface and the duty to undo a successful
 * initialisation, and its destructor does both.
 */
#include "platform/taskbar.h"

// windows.h first: the shell headers build on it.
#include <windows.h>

#include <shobjidl.h>

namespace vn::platform {

namespace {

// The shell's taskbar list on the thread that creates it (the progress worker), which owns the
// COM apartment it initialised.
class TaskbarListProgress final : public TaskbarProgress
{
public:
    TaskbarListProgress(ITaskbarList3 *list, HWND window, bool uninitialize)
        : m_list(list), m_window(window), m_uninitialize(uninitialize)
    {}
    ~TaskbarListProgress() override
    {
        // Release comes before CoUninitialize so the interface does not outlive the apartment.
        m_list->Release();
        if (m_uninitialize)
            CoUninitialize();
    }
    void SetNormal() override { m_list->SetProgressState(m_window, TBPF_NORMAL); }
    void SetValue(int done, int total) override
    {
        // The shell fills done/total of the button, so 3 and 12 fill a quarter.
        m_list->SetProgressValue(m_window, static_cast<ULONGLONG>(done),
                                 static_cast<ULONGLONG>(total));
    }
    void Clear() override { m_list->SetProgressState(m_window, TBPF_NOPROGRESS); }

private:
    ITaskbarList3 *m_list;
    HWND m_window;
    bool m_uninitialize;
};

} // namespace

std::unique_ptr<TaskbarProgress> TaskbarProgress::Create(quintptr masterWindow)
{
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_OK and S_FALSE both need a matching CoUninitialize. A failure, such as a thread already in
    // another apartment, must not be undone, and the flag records which case applies.
    const bool uninitialize = SUCCEEDED(init);
    ITaskbarList3 *list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void **>(&list))) ||
        !list) {
        // Each failure path undoes only what succeeded before returning nothing.
        if (uninitialize)
            CoUninitialize();
        return nullptr;
    }
    // HrInit must succeed before any other method of the list is used.
    if (FAILED(list->HrInit())) {
        list->Release();
        if (uninitialize)
            CoUninitialize();
        return nullptr;
    }
    return std::make_unique<TaskbarListProgress>(list, reinterpret_cast<HWND>(masterWindow),
                                                 uninitialize);
}

} // namespace vn::platform
