#include "EditorTestSupport.h"
#include "editor/displays/Vectorscope.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

#include <cmath>

using namespace kaldra;

namespace
{
struct ScopeFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    Vectorscope scope { processor };
    void SetUp() override { scope.setSize (426, 448); }
    void paint() { juce::ignoreUnused (kaldra::testing::snapshot (scope)); }
};
} // namespace

TEST_F (ScopeFixture, SilencePutsEveryDotOnTheBasePoint)
{
    paint();
    const auto geo = scope.geometry();
    // 426 x 448: scope area 406 x 394, D = 0.95 x 406, base at the bottom middle of the box.
    const float D = 0.95f * 406.0f;
    EXPECT_FLOAT_EQ (geo.radius, D / 2.0f);
    EXPECT_FLOAT_EQ (geo.base.x, 213.0f);
    EXPECT_NEAR (geo.base.y, 10.0f + 197.0f - D / 4.0f + 0.12f * D + D / 2.0f, 1.0e-3f);

    ASSERT_EQ (scope.dots().getNumRectangles(), 1024);
    for (const auto& dot : scope.dots())
        ASSERT_EQ (dot.getPosition(), geo.base);
}

TEST_F (ScopeFixture, MonoAndSideSignalsReachJustInsideTheOutline)
{
    const struct
    {
        float sideSign;
    } cases[] = { { 1.0f }, { -1.0f } }; // L = R, then L = -R
    for (const auto& c : cases)
    {
        for (int i = 0; i < Vectorscope::numFrames; ++i)
        {
            scope.left[(size_t) i] = 0.5f * (float) std::sin (0.01 * i);
            scope.right[(size_t) i] = c.sideSign * scope.left[(size_t) i];
        }
        paint();
        const auto geo = scope.geometry();
        const float peak = [&] { float p = 0; for (float v : scope.left) p = std::max (p, std::abs (v)); return p; }();
        float reach = 0.0f;
        for (const auto& dot : scope.dots())
        {
            const auto offset = dot.getPosition() - geo.base;
            if (c.sideSign > 0.0f)
                ASSERT_NEAR (offset.x, 0.0f, 1.0e-3f); // mono: a vertical line
            else
                ASSERT_NEAR (offset.y, 0.0f, 1.0e-3f); // side only: the base line
            reach = std::max (reach, offset.getDistanceFromOrigin());
        }
        // sqrt(2) x p x 0.7 x r / p, about 0.99 r.
        EXPECT_NEAR (reach, std::sqrt (2.0f) * 0.7f * geo.radius * peak / 0.5f, 0.01f * geo.radius);
        EXPECT_NEAR (reach / geo.radius, 0.99f, 0.01f);
    }
}

TEST_F (ScopeFixture, DotsMoreThanTwoPixelsOutsideTheBoxAreSkipped)
{
    const auto geo = scope.geometry();
    const float scale = scope.dotScale (geo.radius);
    // Frames placed at a distance from the box edges: side runs along x, mid up.
    const auto sideFor = [&] (float dx) { return dx / (scale * 0.70710677f) / 2.0f; };
    const float toLeft = geo.base.x - geo.box.getX(), toTop = geo.base.y - geo.box.getY();
    const struct
    {
        float l, r;
        bool drawn;
        const char* what;
    } cases[] = {
        { sideFor (toLeft + 3.0f), -sideFor (toLeft + 3.0f), false, "3 px left" },
        { -sideFor (toLeft + 3.0f), sideFor (toLeft + 3.0f), false, "3 px right" },
        { sideFor (toTop + 3.0f), sideFor (toTop + 3.0f), false, "3 px above" },
        { sideFor (toLeft + 1.0f), -sideFor (toLeft + 1.0f), true, "1 px left" },
        { sideFor (toTop + 1.0f), sideFor (toTop + 1.0f), true, "1 px above" },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, false, "NaN" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Vectorscope::placeDot (c.l, c.r, scale, geo).has_value(), c.drawn) << c.what;

    // Painted: a frame the scale puts outside leaves no pixel, and a bad sample does not shrink the rest.
    scope.left.fill (0.0f);
    scope.right.fill (0.0f);
    scope.left[0] = std::numeric_limits<float>::infinity();
    scope.left[2] = 0.2f;
    scope.right[2] = 0.2f;
    paint();
    ASSERT_EQ (scope.dots().getNumRectangles(), 1023);
    EXPECT_NEAR (geo.base.y - scope.dots().getRectangle (0).getY(), 0.2f * std::sqrt (2.0f) * geo.radius / 0.25f * 0.7f, 1.0e-3f);
}

TEST_F (ScopeFixture, CorrelationBarFillsFromTheCentre)
{
    // Bar strip at 426 x 448: y 420, 22 high; track from x 82, 296 px long.
    const float T = 296.0f, y = 431.0f;
    const struct
    {
        float c;
        juce::Colour leftHalf, rightHalf;
    } cases[] = {
        { 1.0f, theme::surface, theme::accent },
        { 0.0f, theme::surface, theme::surface },
        { -1.0f, theme::danger, theme::surface },
    };
    for (const auto& c : cases)
    {
        scope.correlation = c.c;
        const auto image = kaldra::testing::snapshot (scope);
        EXPECT_EQ (image.getPixelAt ((int) (82.0f + 0.25f * T), (int) y), c.leftHalf) << c.c;
        EXPECT_EQ (image.getPixelAt ((int) (82.0f + 0.75f * T), (int) y), c.rightHalf) << c.c;
    }
}
