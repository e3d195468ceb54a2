#pragma once
// Waits in tests end as soon as their condition holds; their limits only say
// when to give up. A loaded two-core machine runs everything several times
// slower than a quiet one, so every give-up limit is stretched by this factor.
// A limit is never a speed assertion: nothing fails for arriving late within it.

#include <chrono>
#include <thread>

namespace test_support {

inline constexpr double kGiveUpSlack = 6.0;

// The bound of a wait for what another thread or process reports (a test server's event, a
// held name look-up): 10 s, stretched.
inline constexpr std::chrono::milliseconds kEventGuard{
    static_cast<long long>(10'000 * kGiveUpSlack)};

// True as soon as `done()` holds, calling `between()` before each new look; false when it
// still does not once `limit`, stretched by kGiveUpSlack, has passed.
template <class Done, class Between>
bool waitFor(Done done, std::chrono::duration<double> limit, Between between) {
    const auto end =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit * kGiveUpSlack);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        between();
    }
    return done();
}

// The same, looking every 5 ms.
template <class Done>
bool waitFor(Done done, std::chrono::duration<double> limit) {
    return waitFor(done, limit, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
}

}  // namespace test_support
