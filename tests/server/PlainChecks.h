// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>

// The checks of the service's plain C++ tests, which link no test framework: each failed check
// is printed, and the test's exit code says whether any failed.
class PlainChecks
{
public:
    static void check(bool ok, const std::string &what)
    {
        if (!ok) {
            ++count();
            std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        }
    }

    // The exit code; `name` says on success what passed.
    static int result(const char *name)
    {
        if (count() == 0)
            std::printf("%s: all checks passed\n", name);
        return count() == 0 ? 0 : 1;
    }

private:
    static int &count()
    {
        static int failures = 0;
        return failures;
    }
};
