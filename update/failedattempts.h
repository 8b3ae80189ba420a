#pragma once

#include <QString>

// The memory of versions whose installation failed, across starts, so that a failing
// replacement is not repeated at every start for ever: a failed version is tried again at most
// kRetries times, until the server offers another one or staff clear the memory
// (`vnadmin update-forget NAME`).

inline constexpr int kRetries = 3;

struct FailedAttempts
{
    qint64 version = 0; // 0: none remembered
    int count = 0;
};

FailedAttempts ReadFailedAttempts(const QString &name);
// One more failure of `version`; a failure of another version starts the count again.
void RecordFailedAttempt(const QString &name, qint64 version);
void ForgetFailedAttempts(const QString &name);
// Whether `version` may be fetched and installed (again).
bool MayTryVersion(const QString &name, qint64 version);
