// Renders the editor's PNG artwork, and the application icon in the sizes
// desktops use (under icons/):
//   moray_artwork <output-folder> [--preview <folder>]
// The PNGs are committed under assets/; rerun this after changing the look. The preview
// shows the images assembled roughly as the editor draws them, for checking by eye.

#include "Artwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <map>

namespace
{
const juce::File fontFolder ("/usr/share/fonts/opentype/inter");

// Returns null if the file cannot be read; main checks all three faces before it paints anything.
juce::Typeface::Ptr loadFont (const juce::String& fileName)
{
    juce::MemoryBlock data;
    if (! fontFolder.getChildFile (fileName).loadFileAsData (data))
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

// Stops at the first pixel whose alpha is below 255, so a single partly transparent edge pixel is
// enough to reject the image.
bool isOpaque (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.getPixelColour (x, y).getAlpha() != 255)
                return false;
    return true;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so start from nothing.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // The steps run strictly left to right. The flush comes before the status check so that an
    // error in writing out buffered data also counts as a failure.
    return out.openedOk() && png.writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
}

/** Nearest-neighbour enlargement, so single pixels can be judged in the preview. */
juce::Image zoomed (const juce::Image& image, int factor)
{
    juce::Image big (juce::Image::ARGB, image.getWidth() * factor, image.getHeight() * factor, true);
    juce::Graphics g (big);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) factor));
    return big;
}

void drawScaled (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
{
    g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
}

/** Draws an image clipped to a circle (corner < 0) or rounded rectangle, as the editor does. */
void drawClipped (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, float corner = -1.0f)
{
    // Restores the clip region on return; without it, whatever is drawn next would be confined to
    // this shape too.
    juce::Graphics::ScopedSaveState state (g);
    juce::Path shape;
    if (corner < 0.0f)
        shape.addEllipse (area);
    else
        shape.addRoundedRectangle (area, corner);
    g.reduceClipRegion (shape);
    drawScaled (g, image, area);
}

/** Box-filtered reduction: what a renderer that averages (rather than samples) would show. */
juce::Image areaAveraged (const juce::Image& source, int width, int height)
{
    juce::Image result (juce::Image::ARGB, width, height, true);
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);
    // Source pixels per target pixel, usually not a whole number. For the 891 pixel wide face
    // reduced to 69, sx is about 12.91, so target column 0 averages source columns 0 to 11 and
    // column 1 averages 12 to 24. Neighbouring boxes share their boundary, so no source pixel
    // between them is skipped or counted twice. The target must not be larger than the source, or
    // a box could be empty and n would stay zero.
    const auto sx = (double) src.width / width, sy = (double) src.height / height;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            float sum[3] = {}, n = 0.0f;
            for (auto v = (int) (y * sy); v < (int) ((y + 1) * sy); ++v)
                for (auto u = (int) (x * sx); u < (int) ((x + 1) * sx); ++u, ++n)
                {
                    const auto c = src.getPixelColour (u, v);
                    sum[0] += c.getFloatRed();
                    sum[1] += c.getFloatGreen();
                    sum[2] += c.getFloatBlue();
                }
            // Source alpha is ignored and the result is fully opaque, which suits the knob face
            // because main has already checked that it is opaque.
            dst.setPixelColour (x, y, juce::Colour::fromFloatRGBA (sum[0] / n, sum[1] / n, sum[2] / n, 1.0f));
        }
    return result;
}

void drawSpinner (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    juce::Path arc;
    // Angles are in radians clockwise from the top, so the arc covers 4.1 radians, about 235
    // degrees, and leaves a gap that makes it read as a spinner.
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, 0.3f, 4.4f, true);
    g.setColour (juce::Colours::white);
    g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

/** The panel with every bitmap where the editor puts it, and stand-ins for what it paints itself. */
juce::Image composePreview (const std::map<juce::String, juce::Image>& art)
{
    // A juce::Image is a shared handle to its pixels, so drawing without a copy would also change
    // the background held in the map.
    auto panel = art.at ("bg.png").createCopy();
    juce::Graphics g (panel);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    auto standIn = [&g] (juce::Rectangle<float> r)
    {
        g.setColour (juce::Colour (0xff111316));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (juce::Colour (0xff3a3f45));
        g.drawRoundedRectangle (r.reduced (0.5f), 3.0f, 1.0f);
    };

    // Left edges of the five knob columns, 128 pixels apart. In the first, the knob spans x = 56
    // to 125, and the value box below it is centred at x = 91.
    for (auto x0 : { 33.0f, 161.0f, 289.0f, 417.0f, 545.0f })
    {
        drawClipped (g, art.at ("knob_face_v3.png"), { x0 + 23.0f, 105.0f, 69.0f, 69.0f });
        standIn (juce::Rectangle<float> (50.0f, 18.0f).withCentre ({ x0 + 58.0f, 197.0f }));
    }

    for (auto r : { juce::Rectangle<float> (59, 268, 220, 25),
                    { 415, 268, 220, 25 },
                    { 181, 212, 75, 22 },
                    { 270, 299, 75, 22 },
                    { 349, 299, 75, 22 } })
        standIn (r);

    // The 44 x 24 art is scaled to 41 x 22 here, and a corner of 11, half that height, gives fully
    // round ends. The LEARN button below is drawn at its own size.
    drawClipped (g, art.at ("auto_btn_on.png"), { 326, 212, 41, 22 }, 11.0f);
    drawClipped (g, art.at ("auto_btn_off.png"), { 582, 212, 41, 22 }, 11.0f);
    drawClipped (g, art.at ("btn_learn_off.png"), { 295, 255, 104, 35 }, 5.0f);
    return panel;
}

/** The small images enlarged, with the lit LEARN button as it looks while spinning. */
juce::Image composeSheet (const std::map<juce::String, juce::Image>& art)
{
    juce::Image sheet (juce::Image::ARGB, 1240, 760, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff202020));

    // Positions follow from the enlarged sizes: 44 x 24 times 6 is 264 x 144, so the first button
    // ends at x = 274 and the second starts at 290. A change of factor or image size means moving
    // the neighbours as well.
    g.drawImageAt (zoomed (art.at ("auto_btn_on.png"), 6), 10, 10);
    g.drawImageAt (zoomed (art.at ("auto_btn_off.png"), 6), 290, 10);

    // The lit LEARN image carries no lettering, so the spinner goes in its middle: (52, 17.5) is
    // the centre of 104 x 35. The inner scope ends the drawing context before the image is
    // enlarged.
    juce::Image learnOn = art.at ("btn_learn_on.png").createCopy();
    {
        juce::Graphics lg (learnOn);
        drawSpinner (lg, { 52.0f, 17.5f }, 12.0f);
    }
    g.drawImageAt (zoomed (art.at ("btn_learn_off.png"), 5), 10, 170);
    g.drawImageAt (zoomed (learnOn, 5), 550, 170);

    // The face at its real size, as JUCE's software renderer samples it and as an averaging one would.
    const auto& face = art.at ("knob_face_v3.png");
    auto small = [] (const juce::Image& image)
    {
        juce::Image knob (juce::Image::ARGB, 69, 69, true);
        juce::Graphics kg (knob);
        kg.fillAll (juce::Colour (0xff24282c));
        kg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        drawClipped (kg, image, { 0.0f, 0.0f, 69.0f, 69.0f });
        return knob;
    };
    g.drawImageAt (zoomed (small (face), 5), 10, 370);
    // Already reduced to 69 x 69, the face is drawn one to one here, so the averaging is what
    // shows, not the renderer's own resampling.
    g.drawImageAt (zoomed (small (areaAveraged (face, 69, 69)), 5), 370, 370);
    drawScaled (g, face, { 730.0f, 370.0f, 345.0f, 345.0f });
    g.drawImageAt (small (face), 1100, 370);
    g.drawImageAt (small (areaAveraged (face, 69, 69)), 1100, 450);
    return sheet;
}
} // namespace

// Exits with 2 for wrong arguments, and with 1 if a font is missing or an artwork or icon file
// fails. All the artwork is painted before the output folder is created.
int main (int argc, char* argv[])
{
    // Declared first so that it is destroyed last, after the fonts and images that depend on JUCE
    // being initialised.
    juce::ScopedJuceInitialiser_GUI gui;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const auto previewAt = args.indexOf ("--preview");
    juce::File previewFolder;
    // Indexing a StringArray past its end gives an empty string, so a trailing --preview without a
    // folder is left in the list and then fails the argument check below.
    if (previewAt >= 0 && args[previewAt + 1].isNotEmpty())
    {
        previewFolder = juce::File::getCurrentWorkingDirectory().getChildFile (args[previewAt + 1]);
        // Taking out the option with its value leaves only the output folder, so the option may
        // come before or after it.
        args.removeRange (previewAt, 2);
    }

    if (args.size() != 1 || args[0].isEmpty() || args[0].startsWith ("--"))
    {
        std::cerr << "usage: moray_artwork <output-folder> [--preview <folder>]\n";
        return 2;
    }

    const artwork::Fonts fonts { loadFont ("Inter-Regular.otf"), loadFont ("Inter-SemiBold.otf"),
                                 loadFont ("Inter-Bold.otf") };
    if (fonts.regular == nullptr || fonts.semiBold == nullptr || fonts.bold == nullptr)
    {
        std::cerr << "Inter not found in " << fontFolder.getFullPathName() << " (Debian package fonts-inter)\n";
        return 1;
    }

    // The keys serve both as output file names and as the names the preview functions look up with
    // at(), which throws if one is missing; rename them in both places.
    const std::map<juce::String, juce::Image> art {
        { "bg.png", artwork::paintBackground (fonts) },
        { "knob_face_v3.png", artwork::paintKnobFace() },
        { "auto_btn_on.png", artwork::paintAutoButton (fonts, true) },
        { "auto_btn_off.png", artwork::paintAutoButton (fonts, false) },
        { "btn_learn_off.png", artwork::paintLearnButton (fonts, false) },
        { "btn_learn_on.png", artwork::paintLearnButton (fonts, true) },
    };

    const auto outFolder = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    outFolder.createDirectory();

    // Stops at the first failure, leaving the files already written in place. The opacity test
    // comes first, so a rejected image does not replace an existing file.
    for (const auto& [name, image] : art)
    {
        // The editor draws these as opaque tiles; a stray transparent pixel would show the host through.
        if (! isOpaque (image) || ! writePng (image, outFolder.getChildFile (name)))
        {
            std::cerr << "failed to write " << name << "\n";
            return 1;
        }
        std::cout << outFolder.getChildFile (name).getFullPathName() << "  " << image.getWidth() << " x "
                  << image.getHeight() << "\n";
    }

    const auto iconFolder = outFolder.getChildFile ("icons");
    iconFolder.createDirectory();
    // Each size is painted separately from the full-size knob face rather than scaled from another
    // icon. Icons skip the opacity test that the editor's tiles must pass.
    for (const int size : { 16, 24, 32, 48, 64, 128, 256 })
    {
        const auto file = iconFolder.getChildFile ("moray-" + juce::String (size) + ".png");
        if (! writePng (artwork::paintAppIcon (art.at ("knob_face_v3.png"), size), file))
        {
            std::cerr << "failed to write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "  " << size << " x " << size << "\n";
    }

    // A default-constructed File means that no --preview folder was given.
    if (previewFolder != juce::File())
    {
        previewFolder.createDirectory();
        // Composed once and written twice, at 694 x 350 and enlarged to 1388 x 700.
        const auto preview = composePreview (art);
        writePng (preview, previewFolder.getChildFile ("preview.png"));
        writePng (zoomed (preview, 2), previewFolder.getChildFile ("preview_2x.png"));
        writePng (composeSheet (art), previewFolder.getChildFile ("sheet.png"));
    }
    return 0;
}
