#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** A knob's value ring (its glow rows and lit segments) painted into a layer
    of its own, repainted only where the value's change can reach.

    Each row is a path made of separate closed pieces (the segments). A
    pixel's coverage depends only on the pieces whose bounds hold it, so when
    the value moves, the pixels no changed piece reaches keep exactly what a
    fresh paint would give them; only the rest is painted again, from the
    pieces that reach it. A turning knob changes a piece or two at the tip.
*/
class KnobValueLayer
{
public:
    struct Row
    {
        juce::Path path;
        juce::Colour colour;
    };

    /** Paints the rows, first to last, into a transparent layer of the given
        size in pixels, each path drawn through toPixels.
    */
    void paint (const std::vector<Row>& rows, int width, int height, const juce::AffineTransform& toPixels);

    const juce::Image& getImage() const noexcept { return image; }

private:
    struct Piece
    {
        juce::Path outline;
        juce::Rectangle<int> reach; ///< the pixels its fill can touch
    };

    using Pieces = std::vector<Piece>;

    static Pieces split (const juce::Path&, const juce::AffineTransform& toPixels);
    static void fill (juce::Image&, const std::vector<Row>&, const std::vector<Pieces>&, const juce::AffineTransform&,
                      const juce::RectangleList<int>* onlyReaching);
    static void copy (const juce::Image& from, juce::Image& to, const juce::RectangleList<int>& area);

    juce::Image image, scratch;
    std::vector<Pieces> painted; ///< the pieces now in the image, per row
    juce::AffineTransform paintedTransform;
};
