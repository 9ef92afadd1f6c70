// The signals that can be sent to end a process that runs a child per job
// (the batch, halvorne-job check): those whose default action ends a
// program, but for the faults that only the program itself raises. Each is
// passed on to the running child, unless it was ignored at the start.
#pragma once

#include <csignal>

namespace halvorne {

inline constexpr int TERMINATING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                                              SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};

}  // namespace halvorne
