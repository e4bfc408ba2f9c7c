// The Python package's host callback: it folds runs of one kind of message into one call
// of the package's own callback, so that the interpreter is entered once per run instead
// of once per message. The runs folded are reports that end in a decimal number after a
// fixed prefix (the conversions report every skipped tick that way, which on ticks
// recorded two a second is every other tick): their numbers are collected and handed over
// together, as event kRelayFoldedEvent, before the next event of the same thread passes
// through, or when the package flushes after an operation.
//
// Threads: collection is per calling thread; a run never spans threads. The target and
// the prefix are set before the callback is installed (Init) and read without a lock.
// Failure: a report that cannot be collected (no memory) is passed through unfolded.
#ifndef TORVA_PYTHON_RELAY_MESSAGE_RELAY_H_
#define TORVA_PYTHON_RELAY_MESSAGE_RELAY_H_

#include <stdint.h>

#include "torva_ctp/host_callback.h"

// Folded reports: n the count, a the prefix (zero-terminated), b the int64 numbers in
// order; both pointers are valid only during the call.
#define TORVA_RELAY_FOLDED_EVENT 74499

#if defined(__cplusplus)
extern "C" {
#endif

// The address of the host callback to pass to Init.
HostCallback TorvaRelayCallback(void);
// Where every event goes (null: nowhere).
void TorvaRelaySetTarget(HostCallback target);
// The prefix of the reports to fold (copied; null or empty: fold nothing).
void TorvaRelaySetFoldedPrefix(const char* prefix);
// Hands over the reports this thread has collected, if any; returns their number.
uint32_t TorvaRelayFlush(void);

#if defined(__cplusplus)
}
#endif

#endif  // TORVA_PYTHON_RELAY_MESSAGE_RELAY_H_
