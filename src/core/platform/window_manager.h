#pragma once

#include <qcoro/qcorotask.h>

namespace marlevo {

// The main window, as start-up sets it up: made ready, then maximised,
// shown and focused.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    virtual QCoro::Task<> ensureInitialized() = 0;
    // Completes once the window can be shown.
    virtual QCoro::Task<> waitUntilReadyToShow() = 0;
    virtual void maximize() = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
};

} // namespace marlevo
