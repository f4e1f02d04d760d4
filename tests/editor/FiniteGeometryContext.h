/*
 * Passes each drawing call on to a software renderer and first runs floating-point geometry
 * through the check() overloads, which keep the two counters. Paths, float rectangles, lines and
 * glyphs that fail are dropped, while transforms, gradients and images are counted and still
 * forwarded. Clip and state calls with integer or no coordinates go straight through. A caller
 * paints a component into this context and reads the counters afterwards.
 */
#pragma once
// A graphics context that paints into an image like the software renderer and counts every piece
// of geometry that reaches it with a coordinate that is not finite: such a path or rectangle is
// undefined for the rasteriser, and its conversion to int is undefined behaviour.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace kaldra::testing
{
class FiniteGeometryContext : public juce::LowLevelGraphicsContext
{
public:
    // juce::Image is a shared handle to its pixels, so what the renderer draws shows up in the
    // caller's image.
    explicit FiniteGeometryContext (const juce::Image& image) : renderer (image) {}

    // Rises by at most one for each drawing call, because the checks stop at the first bad value.
    int nonFinite = 0; /**< calls that carried a coordinate that is not finite */
    // Goes up once per value list tested, so one path adds several: a move, a line and a close
    // under a finite transform give 3, one for the transform and one for each of the two points.
    int calls = 0;     /**< calls that carried geometry at all */

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> p) override { renderer.setOrigin (p); }
    void addTransform (const juce::AffineTransform& t) override
    {
        // Forwarded even when it fails: later drawing and the save and restore calls depend on the
        // renderer's state following the caller's.
        check (t);
        renderer.addTransform (t);
    }
    float getPhysicalPixelScaleFactor() override { return renderer.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle (const juce::Rectangle<int>& r) override { return renderer.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { return renderer.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { renderer.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        // A rejected path leaves the clip as it was, so what follows may paint over a larger area
        // than the caller meant.
        if (check (p, t))
            renderer.clipToPath (p, t);
    }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override
    {
        check (t);
        renderer.clipToImageAlpha (i, t);
    }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return renderer.clipRegionIntersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return renderer.getClipBounds(); }
    bool isClipEmpty() const override { return renderer.isClipEmpty(); }
    void saveState() override { renderer.saveState(); }
    void restoreState() override { renderer.restoreState(); }
    void beginTransparencyLayer (float opacity) override { renderer.beginTransparencyLayer (opacity); }
    void endTransparencyLayer() override { renderer.endTransparencyLayer(); }
    void setFill (const juce::FillType& f) override
    {
        // Only gradients carry end points to test. Solid colours and image fills add nothing to
        // either counter.
        if (f.isGradient())
            check ({ f.gradient->point1.x, f.gradient->point1.y, f.gradient->point2.x, f.gradient->point2.y });
        renderer.setFill (f);
    }
    void setOpacity (float o) override { renderer.setOpacity (o); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { renderer.setInterpolationQuality (q); }
    // Integer coordinates cannot be NaN or infinite, so this overload is not counted.
    void fillRect (const juce::Rectangle<int>& r, bool replace) override { renderer.fillRect (r, replace); }
    void fillRect (const juce::Rectangle<float>& r) override
    {
        if (check ({ r.getX(), r.getY(), r.getWidth(), r.getHeight() }))
            renderer.fillRect (r);
    }
    void fillRectList (const juce::RectangleList<float>& list) override
    {
        // The whole list is tested before any of it is drawn. If the second of three rectangles is
        // bad, calls rises by 2, nonFinite by 1 and nothing is painted.
        for (const auto& r : list)
            if (! check ({ r.getX(), r.getY(), r.getWidth(), r.getHeight() }))
                return;
        renderer.fillRectList (list);
    }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        if (check (p, t))
            renderer.fillPath (p, t);
    }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override
    {
        check (t);
        renderer.drawImage (i, t);
    }
    void drawLine (const juce::Line<float>& l) override
    {
        if (check ({ l.getStartX(), l.getStartY(), l.getEndX(), l.getEndY() }))
            renderer.drawLine (l);
    }
    void setFont (const juce::Font& f) override { renderer.setFont (f); }
    const juce::Font& getFont() override { return renderer.getFont(); }
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        if (check (t))
            renderer.drawGlyph (glyph, t);
    }

private:
    bool check (std::initializer_list<float> values)
    {
        ++calls;
        for (const float v : values)
            if (! std::isfinite (v))
            {
                ++nonFinite;
                return false;
            }
        return true;
    }
    bool check (const juce::AffineTransform& t)
    {
        // The six coefficients go in as one list, so a transform with several bad entries still
        // counts once.
        return check ({ t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 });
    }
    bool check (const juce::Path& p, const juce::AffineTransform& t)
    {
        // A bad transform spoils every point, so the points are not examined and the path is
        // reported once.
        if (! check (t))
            return false;
        using It = juce::Path::Iterator;
        It it (p);
        while (it.next())
        {
            // Each element type fills in only some of the iterator's coordinates, and only those
            // may be read. A close carries none and passes without being counted.
            const bool ok = it.elementType == It::cubicTo     ? check ({ it.x1, it.y1, it.x2, it.y2, it.x3, it.y3 })
                          : it.elementType == It::quadraticTo ? check ({ it.x1, it.y1, it.x2, it.y2 })
                          : it.elementType == It::closePath   ? true
                                                              : check ({ it.x1, it.y1 });
            if (! ok)
                return false;
        }
        return true;
    }

    juce::LowLevelGraphicsSoftwareRenderer renderer;
};
} // namespace kaldra::testing
