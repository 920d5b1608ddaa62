#pragma once
// instr, replace, trim, ltrim and rtrim for one connection, giving the same
// answers as the engine's own but asking every few megabytes of work
// whether their call must stop. Their cost grows with the product of their
// inputs, so one call on values of tens of MB runs for hours inside a single
// step of the engine, which looks at its interrupt and progress handler only
// between steps.
#include <functional>

struct sqlite3;

namespace ostrel::shell {

// `should_stop` must outlive the connection; when it answers true the
// function fails with SQLITE_INTERRUPT. Answers an SQLite result code.
int install_interruptible_functions(sqlite3* db, std::function<bool()>* should_stop);

}  // namespace ostrel::shell
