#pragma once

#include <QString>
#include <chrono>

class TVNAdoQuery;

// The counter rows of FIELDCOUNTERS, read and drawn on the counter connection (`lopnrDatabase`)
// in their own short transactions, so that a drawn number stays committed whatever becomes of
// the declaration transaction.

inline constexpr int kCounterAttempts = 3;
// Collisions with other workstations tried again before one counts as a failed attempt; only
// duplicate counter rows, drawn by reading and writing, can collide.
inline constexpr int kCounterCollisions = 40;
inline constexpr std::chrono::milliseconds kCounterRetryPause{500};
// The pause NextSequenceNumber waits after a failed attempt; tests may shorten it, production
// never does.
void SetCounterRetryPause(std::chrono::milliseconds pause);
std::chrono::milliseconds CounterRetryPause();

// The COUNTER of the row (tableName, fieldName), names compared without regard to case, or -1
// when there is none. Reads on `iniData` (IniData) inside a transaction that it rolls back; a
// failure shows the error dialog and gives -1.
int ReadCounterValue(TVNAdoQuery &iniData, const QString &tableName, const QString &fieldName);

// The next number of the counter (tableName, fieldName), committed on the query's connection
// before it is returned: COUNTER + 1 of the matching row, moved on and read in one statement so
// that workstations drawing at the same moment queue on the row instead of failing; or 1 in a new
// row when there is none, made once however many workstations find it missing together. Of
// several matching rows the largest counter counts, and moves on in its row. -1 after
// kCounterAttempts failed attempts, each followed by a pause of half to all of the retry pause;
// no message. `attemptsUsed`, when given, receives the number of attempts made.
int NextSequenceNumber(TVNAdoQuery &lopnrQuery, const QString &tableName, const QString &fieldName,
                       int *attemptsUsed = nullptr);

// The number of a new PATHALSODEK row: NextSequenceNumber("PATHALSODEK", "LOPNR"), where a
// number that a declaration already carries (another program wrote past the counter) is drawn
// again within the same attempts, since two declarations with one number share their answers.
int NextDeclarationNumber(TVNAdoQuery &lopnrQuery, int *attemptsUsed = nullptr);
