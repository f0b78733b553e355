#pragma once

#include <memory>
#include <string>

struct sqlite3;

namespace lumbo {

// How long, in total, one connection may wait for the client's locks before
// its lookups give up (they then count as unreadable, never as "not found").
// Chosen by measurement: it covers ordinary commits and WAL-index rebuilds.
#ifndef LUMBO_BUSY_WAIT_MS
#define LUMBO_BUSY_WAIT_MS 100
#endif
inline constexpr int kBusyWaitMilliseconds = LUMBO_BUSY_WAIT_MS;

// How long one call may spend in SQLite from the moment it opens the
// database, its lock waits included: a statement still running then is cut
// and fails like any other read. Far inside the seconds after which Windows
// takes a window for hung, well above the slowest lookup of a sound database
// (docs/decisions.md says why this figure).
#ifndef LUMBO_CALL_BOUND_MS
#define LUMBO_CALL_BOUND_MS 1000
#endif
inline constexpr int kCallBoundMilliseconds = LUMBO_CALL_BOUND_MS;

// The longest text or blob a statement of ours may hold or make. One step of
// SQLite on one value is not cut by the time bound: on a value of 900 MB it
// took 5 s; on 16 MiB it is tens of milliseconds, and no path or setting of
// the client comes near it. A longer value fails the read (SQLITE_TOOBIG).
inline constexpr int kLongestValueBytes = 16 * 1024 * 1024;

// One read-only connection to the client's database, for the length of one
// call. It creates and writes no file: a missing database is not created (no
// connection), and a WAL-mode database the client has not open is read from
// its main file alone, without the -shm and -wal files SQLite would make.
class StatusStore {
public:
    StatusStore();
    ~StatusStore();
    StatusStore(StatusStore&& other) noexcept;
    StatusStore& operator=(StatusStore&& other) noexcept;
    StatusStore(const StatusStore&) = delete;
    StatusStore& operator=(const StatusStore&) = delete;

    sqlite3* get() const;
    explicit operator bool() const { return get() != nullptr; }

    // False when what the lookups read may be torn: the client opened the
    // database and changed its main file while it was read without SQLite's
    // locks. The call's answers must then be dropped.
    bool ReadsWereStable() const;

    // Whether a statement ran into the call's time bound and was cut: the
    // call's answers are then those of a failed read.
    bool WasCut() const;

    // Starts the time bound again, for a caller that plays several calls
    // on one connection (the doctor).
    void RestartCallBound();

    struct State;

private:
    explicit StatusStore(std::unique_ptr<State> state);
    friend StatusStore OpenStatusStore(const std::string& utf8Path, int busyWaitMilliseconds,
                                       int callBoundMilliseconds);

    std::unique_ptr<State> m_state;
};

// Opens the database read-only; an empty path opens nothing. A lookup
// meeting the client's lock waits for it, at most `busyWaitMilliseconds` over
// the whole connection; no statement runs past `callBoundMilliseconds` from
// the open.
StatusStore OpenStatusStore(const std::string& utf8Path, int busyWaitMilliseconds = kBusyWaitMilliseconds,
                            int callBoundMilliseconds = kCallBoundMilliseconds);

}  // namespace lumbo
