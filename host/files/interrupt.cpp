// SPDX-License-Identifier: MIT
// Ctrl-C and requests to terminate, seen by every worker and every read.

#include "host/files/interrupt.h"

#include <atomic>

#include "core/row_driver.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>

#include <cstring>
#include <initializer_list>
#endif

namespace {

std::atomic<bool> interrupted{false};

#if defined(_WIN32)
BOOL WINAPI OnControl(DWORD) {
    // Handled the first time only; the second takes the default way out.
    return !interrupted.exchange(true);
}
#else
void OnSignal(int) { interrupted.store(true); }
#endif

}  // namespace

void CatchInterrupts() {
    SetRowsInterrupted(Interrupted);
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnControl, TRUE);
#else
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESETHAND;  // the second signal ends the process
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
#endif
}

bool Interrupted() { return interrupted.load(std::memory_order_relaxed); }
