/*
 * Sets one handler with SA_RESTART for SIGTERM, and for SIGINT only when it is not already
 * ignored.
 */
#include "EndSignals.h"

#include <csignal>

void catchEndSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    if (current.sa_handler != SIG_IGN) sigaction(SIGINT, &action, nullptr);
}
