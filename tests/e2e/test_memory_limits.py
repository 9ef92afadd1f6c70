"""A job whose arrays do not fit in memory ends with the allocation message
of the first array that cannot be obtained, status 1, and a report file
holding the header and the title. Run for real under an address-space
limit (not under AddressSanitizer, whose shadow memory alone exceeds it)."""

import os
import resource

from harness import (Checks, SANITIZED, Skip, WRITTEN_HEADER, read, run_plain, run_tests, session,
                     write)

MIB = 1 << 20


def limited_to(limit):
    def preexec():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return preexec


# p = 30000 and a job file holding only the title and the counts: the arrays
# are allocated before any value is read. In allocation order:
#   theoretical vector  30000 floats             120,000 bytes
#   working copy        row table 30000 pointers 240,000 bytes,
#                       then 30000 rows of       120,000 bytes each (3.6 GB)
# The program itself occupies about 6 MiB of address space before that. Under
# a 64 MiB limit the vector and the row table fit, and the rows of the
# working copy run out after some 500 of them: the first request that cannot
# be met is a row, "allocation failure 2 in matrix()". (Any limit from a few
# MiB above the program's own size up to 3.6 GB ends at a row of the working
# or the pristine copy with the same message; so does p = 32767, whose rows
# are 131,068 bytes.)
CASES_TABLE = [
    ("p = 30000 under a 64 MiB address-space limit", 30000, 64 * MIB,
     b"allocation failure 2 in matrix()"),
    ("p = 32767 under a 256 MiB address-space limit", 32767, 256 * MIB,
     b"allocation failure 2 in matrix()"),
]


def out_of_memory(p, limit, message):
    def case(workdir):
        checks = Checks()
        if SANITIZED:
            raise Skip("the sanitizers' shadow memory does not fit under the limit")
        title = b"too large for memory\n"
        write(os.path.join(workdir, "x.job"), title + b"%d 100 1.0\n" % p)
        result = run_plain(session("x.job", b"F", "x.out"), workdir, preexec_fn=limited_to(limit))
        checks.equal(result.returncode, 1, "exit status")
        checks.equal(result.stderr, b"Numerical run-time error...\n" + message +
                     b"\n...now exiting to system...\n", "error stream")
        checks.equal(read(os.path.join(workdir, "x.out")), WRITTEN_HEADER + b"\n Title:   " + title,
                     "report file")
        checks.done()
    return case


CASES = [(name, out_of_memory(p, limit, message)) for name, p, limit, message in CASES_TABLE]

if __name__ == "__main__":
    run_tests(CASES)
