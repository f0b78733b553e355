#pragma once

namespace lumbo {

// The time one call may spend in SQLite's statements, counted from when it
// opened the database. SQLite asks the progress handler every few thousand
// steps of a statement; past the deadline the statement is cut and fails with
// SQLITE_INTERRUPT, as any other failed read. What the client's schema makes
// a statement do (a view over a recursive query, a cross join) can then
// no longer hold the caller.
class CallBound {
public:
    explicit CallBound(int milliseconds);

    // The deadline starts again from now: for a caller that plays several
    // calls on one connection.
    void Restart();

    // Whether a statement was cut since the connection opened.
    bool WasCut() const { return m_cut; }

    int Milliseconds() const { return m_milliseconds; }

    // For sqlite3_progress_handler: the bound; non-zero cuts the statement.
    static int ProgressHandler(void* bound);

    // How many virtual machine steps SQLite runs between two questions: a
    // few microseconds of work, so the deadline is met within far less than
    // a millisecond, and the clock read costs next to nothing.
    static constexpr int kStepsBetweenChecks = 1000;

private:
    int m_milliseconds;
    double m_deadlineSeconds = 0;
    bool m_cut = false;
};

}  // namespace lumbo
