#pragma once
// How a tool is asked to end: SIGTERM always, SIGINT (Ctrl+C) unless the tool was started
// with it ignored. A shell script starts its background commands so: the terminal's Ctrl+C,
// which reaches the script's whole process group, is then the script's to act on, and the
// script stops the tool once it no longer needs it.

// Calls handler for each request to end; it runs inside the signal handler.
void catchEndSignals(void (*handler)(int));
