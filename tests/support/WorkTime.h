#pragma once
// Bounds on how much work a test's code does, for tests that guard against a slow (quadratic)
// algorithm coming back. They measure the process's processor time over all its threads, not the
// clock on the wall: on a busy machine a test waits longer for a processor but does no more work,
// so the bound holds however loaded the machine is. Sanitizer builds do the same work several
// times slower; their bounds are widened by kSanitizerSlowdown.

#include <time.h>

namespace work_time {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double kSanitizerSlowdown = 5.0;
#else
inline constexpr double kSanitizerSlowdown = 1.0;
#endif

// Processor seconds used by the whole process so far.
inline double ProcessSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Processor seconds since it was made.
class Meter {
public:
    double Seconds() const { return ProcessSeconds() - Start; }
    // The bound for work that takes `plainSeconds` at most in a plain build.
    static double Bound(double plainSeconds) { return plainSeconds * kSanitizerSlowdown; }

private:
    double Start = ProcessSeconds();
};

}  // namespace work_time
