#pragma once

// The one option of the benchmarks that time whole rounds themselves:
// --rounds=N, how many times each case runs (the table shows the median).

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zentrik::bench {

// N from --rounds=N, or `fallback`; any other argument ends the program
// with status 2 and a line naming `program`.
inline int RoundsFromArguments(int argc, char** argv, const char* program, int fallback = 3)
{
    int rounds = fallback;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0 && std::atoi(argv[i] + 9) > 0) {
            rounds = std::atoi(argv[i] + 9);
        } else {
            std::fprintf(stderr, "%s: unknown argument '%s'; the only one is --rounds=N (N >= 1)\n",
                         program, argv[i]);
            std::exit(2);
        }
    }
    return rounds;
}

}  // namespace zentrik::bench
