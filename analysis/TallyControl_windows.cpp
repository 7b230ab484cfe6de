/*
 * Backs the wake-up with one manual-reset event, which stays signalled after Cancel.
 */
#include "TallyControl.h"

#include <windows.h>

TallyControl::TallyControl()
{
    wake_ = signal_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!wake_)
        throw std::system_error(LastSystemError(), "CreateEvent");
}

TallyControl::~TallyControl()
{
    CloseHandle(wake_);
}

void TallyControl::Cancel() noexcept
{
    // Set before the event, so that a woken thread finds it true.
    cancelled_.store(true, std::memory_order_release);
    SetEvent(signal_);
}
