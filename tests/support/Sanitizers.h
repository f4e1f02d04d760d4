#pragma once
// Programs that replace the C allocator cannot run under a sanitizer, which owns it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_UNDER_SANITIZER 1
#else
#define ORVANE_UNDER_SANITIZER 0
#endif

#if ORVANE_UNDER_SANITIZER
#include <gtest/gtest.h>
namespace orvane_sanitizer_skip
{
struct SkipEverything : ::testing::Environment
{
    void SetUp() override { GTEST_SKIP() << "allocation counting needs the real allocator"; }
};
inline ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment (new SkipEverything);
} // namespace orvane_sanitizer_skip
#endif
