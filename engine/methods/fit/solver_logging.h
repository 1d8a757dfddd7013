// The solver's own logging, which the engine must keep off stderr: the fit validates whatever
// the solver would check, so the solver has nothing to say, and a message it logs before its
// logging is set up would go to stderr with a line about that.
#pragma once

namespace kest {

// Sets the solver's logging up once, quietly: nothing below a fatal error is logged, and
// nothing reaches stderr or a log file. Safe to call from several threads.
void quietSolverLogging();

}  // namespace kest
