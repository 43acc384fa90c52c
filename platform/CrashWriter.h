#pragma once

// Writes a crash report when the program dies of a fatal signal: a file
// "<app>-<UTC time>.ips" (mode 0600) in the diagnostic-reports folder, with the
// version, the signal, the stack and the loaded libraries, then lets the signal
// end the process as it would have. Install once, early, on the main thread;
// the handler itself only makes async-signal-safe calls.

#include <QString>

namespace Platform::CrashWriter {

// Makes `folder` (private to the user) and installs the handler for SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS and SIGTRAP on an alternate stack, so
// a stack overflow is reported too. False when the folder cannot be made.
bool install(const QString& folder, const QString& app, const QString& version);

// "2026-03-07-100000" for the given seconds since 1970, UTC; the form the
// report's name carries. Exposed for tests.
QString timeStamp(qint64 secondsSinceEpoch);

} // namespace Platform::CrashWriter
