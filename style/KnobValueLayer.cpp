/*
 * Keeps a rendered image of coloured path rows and, when the rows change, repaints only the pixels
 * the change can touch. Each paint splits the rows into sub-paths, compares them with those of the
 * previous paint, renders the affected ones into a scratch image and copies the changed areas
 * across. A new size, transform or row count leads to a full render instead.
 */
#include "style/KnobValueLayer.h"

#include <cstring>

KnobValueLayer::Pieces KnobValueLayer::split (const juce::Path& path, const juce::AffineTransform& toPixels)
{
    Pieces pieces;
    juce::Path::Iterator it (path);

    while (it.next())
    {
        using Element = juce::Path::Iterator::PathElementType;

        // Each sub-path becomes its own piece. The empty test covers a path whose first element
        // isn't a start, so back() below always has a piece to refer to.
        if (it.elementType == Element::startNewSubPath || pieces.empty())
            pieces.emplace_back();

        auto& outline = pieces.back().outline;

        switch (it.elementType)
        {
            case Element::startNewSubPath: outline.startNewSubPath (it.x1, it.y1); break;
            case Element::lineTo: outline.lineTo (it.x1, it.y1); break;
            case Element::quadraticTo: outline.quadraticTo (it.x1, it.y1, it.x2, it.y2); break;
            case Element::cubicTo: outline.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3); break;
            case Element::closePath: outline.closeSubPath(); break;
        }
    }

    // A pixel's edges are sampled within it, so a piece reaches no further
    // than the pixels its bounds touch; one more on each side for safety.
    for (auto& piece : pieces)
        piece.reach = piece.outline.getBoundsTransformed (toPixels).getSmallestIntegerContainer().expanded (1);

    return pieces;
}

// Paints the rows in order, later ones on top. With onlyReaching null it fills whole rows;
// otherwise pieces[i] must be the split of rows[i].
void KnobValueLayer::fill (juce::Image& target, const std::vector<Row>& rows, const std::vector<Pieces>& pieces,
                           const juce::AffineTransform& toPixels, const juce::RectangleList<int>* onlyReaching)
{
    juce::Graphics g (target);
    g.addTransform (toPixels);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        g.setColour (rows[i].colour);

        if (onlyReaching == nullptr)
        {
            g.fillPath (rows[i].path);
            continue;
        }

        // The pieces of a row are gathered into one path and filled once, as in a full render.
        // Filled one by one, translucent pieces that overlap or share an edge pixel would blend
        // twice there.
        juce::Path reaching;
        for (const auto& piece : pieces[i])
            if (onlyReaching->intersectsRectangle (piece.reach))
                reaching.addPath (piece.outline);

        if (! reaching.isEmpty())
            g.fillPath (reaching);
    }
}

// Copies raw pixels and replaces what was there, without blending. Both images must have the same
// size and pixel format, since the same coordinates and the target's stride serve for both.
void KnobValueLayer::copy (const juce::Image& from, juce::Image& to, const juce::RectangleList<int>& area)
{
    const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dest (to, juce::Image::BitmapData::writeOnly);

    for (auto r : area)
    {
        // A reach can extend past the image, as it includes a margin, so it is cut to the bounds
        // before any pixel address is taken.
        r = r.getIntersection (to.getBounds());
        for (int y = r.getY(); y < r.getBottom(); ++y)
            std::memcpy (dest.getPixelPointer (r.getX(), y), source.getPixelPointer (r.getX(), y),
                         static_cast<size_t> (r.getWidth() * dest.pixelStride));
    }
}

void KnobValueLayer::paint (const std::vector<Row>& rows, int width, int height, const juce::AffineTransform& toPixels)
{
    std::vector<Pieces> pieces;
    pieces.reserve (rows.size());
    for (const auto& row : rows)
        pieces.push_back (split (row.path, toPixels));

    const bool fresh = image.getWidth() != width || image.getHeight() != height || painted.size() != rows.size()
                       || toPixels != paintedTransform;

    if (fresh)
    {
        image = juce::Image (juce::Image::ARGB, width, height, true);
        scratch = juce::Image (juce::Image::ARGB, width, height, true);
        fill (image, rows, pieces, toPixels, nullptr);
    }
    else
    {
        // Where a piece came, went or moved, in any row.
        juce::RectangleList<int> changed;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& before = painted[i];
            const auto& after = pieces[i];
            for (size_t k = 0; k < std::max (before.size(), after.size()); ++k)
            {
                // Pieces are compared by position in the row. If an arc of 10 blocks grows to 12
                // and the first 9 are unchanged, only indices 9 to 11 count as changed.
                const bool same = k < before.size() && k < after.size() && before[k].outline == after[k].outline;
                if (same)
                    continue;
                // The old reach is needed to erase the piece and the new one to draw it; a moved
                // piece adds both.
                if (k < before.size())
                    changed.add (before[k].reach);
                if (k < after.size())
                    changed.add (after[k].reach);
            }
        }

        if (! changed.isEmpty())
        {
            // Painted afresh, from every piece that reaches the changed pixels,
            // those pixels are what a paint of the whole layer would give.
            scratch.clear (scratch.getBounds());
            // Rendered apart from image, because translucent rows filled straight into it would
            // blend with the old pixels still there.
            fill (scratch, rows, pieces, toPixels, &changed);
            copy (scratch, image, changed);
        }
    }

    // Stored only now, since the comparison above needs the previous pieces. Together with the
    // transform they must describe what image holds, or the next paint would miss changes.
    painted = std::move (pieces);
    paintedTransform = toPixels;
}
