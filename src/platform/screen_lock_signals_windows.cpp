// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen_lock_signals.h"

#include <windows.h>
#include <wtsapi32.h>

namespace zelvo::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"ZelvoSessionWatch";

LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WTSSESSION_CHANGE && wParam == WTS_SESSION_LOCK) {
        if (auto* const owner = reinterpret_cast<QObject*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
            QMetaObject::invokeMethod(owner, "sessionLocked", Qt::QueuedConnection);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

ScreenLockSignals::ScreenLockSignals(QObject* parent) : QObject(parent) {
    // A message-only window of our own: the notifications go to a window, and Qt's may come and go.
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = sessionWindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass); // fails harmlessly when an earlier object registered it
    const HWND window =
        ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
    if (!window)
        return;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<QObject*>(this)));
    if (!::WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION)) {
        ::DestroyWindow(window);
        return;
    }
    m_window = reinterpret_cast<quintptr>(window);
}

ScreenLockSignals::~ScreenLockSignals() {
    if (const HWND window = reinterpret_cast<HWND>(m_window)) {
        ::WTSUnRegisterSessionNotification(window);
        ::DestroyWindow(window);
    }
}

} // namespace zelvo::platform
