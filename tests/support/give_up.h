#pragma once
// Waits in tests end as soon as their condition holds; their limits only say
// when to give up. A loaded two-core machine runs everything several times
// slower than a quiet one, so every give-up limit is stretched by this factor.
// A limit is never a speed assertion: nothing fails for arriving late within it.

namespace test_support {

inline constexpr double kGiveUpSlack = 6.0;

}  // namespace test_support
