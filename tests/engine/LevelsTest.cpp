// The shared level helpers against the library: the bit tests must agree with std::isfinite on
// every class of float and double, and a held peak only ever rises until a reader resets it.
#include "engine/Levels.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace kaldra;

TEST (Levels, FiniteBitTestAgreesWithTheLibrary)
{
    const double cases[] = { 0.0,
                             -0.0,
                             1.0,
                             -1.0e30,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::lowest(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::signaling_NaN() };
    for (const double d : cases)
    {
        EXPECT_EQ (isFinite (d), std::isfinite (d)) << d;
        if (std::isfinite (d) && std::abs (d) > std::numeric_limits<float>::max())
            continue; // no float holds it
        const float f = (float) d;
        EXPECT_EQ (isFinite (f), std::isfinite (f)) << f;
    }
    EXPECT_TRUE (isFinite (1.0e39)); // beyond any float, still a finite double
    EXPECT_TRUE (isFinite (std::numeric_limits<float>::denorm_min()));
    EXPECT_TRUE (isFinite (std::numeric_limits<float>::max()));
}

TEST (Levels, DecibelsToGainFollowsTheDefinition)
{
    const float cases[] = { -99.9f, -60.0f, -20.0f, -6.0f, -0.1f, 0.0f, 0.1f, 6.0f, 12.0f, 24.0f };
    for (const float db : cases)
    {
        const double exact = std::pow (10.0, (double) db / 20.0);
        EXPECT_NEAR (decibelsToGain (db), exact, exact * 1.0e-6) << db;
        EXPECT_NEAR (decibelsToGainByDivision (db), exact, exact * 1.0e-6) << db;
    }
    for (const float db : { -100.0f, -150.0f, -std::numeric_limits<float>::infinity() })
    {
        EXPECT_EQ (decibelsToGain (db), 0.0f) << db;
        EXPECT_EQ (decibelsToGainByDivision (db), 0.0f) << db;
    }
    EXPECT_EQ (decibelsToGain (0.0f), 1.0f);
    EXPECT_EQ (decibelsToGainByDivision (0.0f), 1.0f);
}

TEST (Levels, PublishedPeakOnlyRises)
{
    struct Step
    {
        float published, held;
    };
    const Step steps[] = { { 0.5f, 0.5f }, { 0.2f, 0.5f }, { 0.9f, 0.9f }, { 0.9f, 0.9f }, { -1.0f, 0.9f } };
    std::atomic<float> held { 0.0f };
    for (const auto& s : steps)
    {
        publishPeak (held, s.published);
        EXPECT_EQ (held.load(), s.held) << s.published;
    }
    held.store (0.0f); // a reader's reset: the next peak starts from nothing
    publishPeak (held, 0.3f);
    EXPECT_EQ (held.load(), 0.3f);
}
