/*
 * Checks the embedded fonts and images that the editor's look-and-feel uses. The first test
 * compares typeface pointers, so equal fonts that were loaded twice would still fail. The second
 * decodes each listed image straight from memory, then asks whether a look-and-feel holds valid
 * ones.
 */
#include "style/Fonts.h"
#include "support/EditorAccess.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

TEST (Style, InterFontsAtTheAskedHeightCreatedOnce)
{
    const auto regular = getInterRegularFont (14.0f);
    const auto bold = getInterBoldFont (15.5f);
    EXPECT_EQ (regular.getTypefaceName(), "Inter");
    EXPECT_EQ (bold.getTypefaceName(), "Inter");
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (regular.getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (bold.getHeight(), 15.5f);

    // Two look-and-feels (two editors) share the one typeface of each weight.
    VareRirivLookAndFeel first, second;
    juce::Slider a, b;
    // The caller owns the label that createSliderTextBox returns, hence the unique_ptr.
    std::unique_ptr<juce::Label> boxA (first.createSliderTextBox (a)), boxB (second.createSliderTextBox (b));
    EXPECT_EQ (boxA->getFont().getTypefacePtr(), boxB->getFont().getTypefacePtr());
    // Height belongs to the font, not the typeface, so bold at 30.0f must still give the same
    // pointer.
    EXPECT_EQ (boxA->getFont().getTypefacePtr(), getInterBoldFont (30.0f).getTypefacePtr());
    EXPECT_NE (getInterRegularFont (10.0f).getTypefacePtr(), getInterBoldFont (10.0f).getTypefacePtr());
}

TEST (Style, EmbeddedResourcesDecode)
{
    const std::tuple<const char*, int, int> images[] = {
        { "bg_png", 694, 350 },         { "knob_face_v3_png", 891, 893 }, { "auto_btn_on_png", 44, 24 },
        { "auto_btn_off_png", 44, 24 }, { "btn_learn_off_png", 104, 35 }, { "btn_learn_on_png", 104, 35 },
    };

    // The total covers the six images above and two resources not decoded here, so embedding
    // another fails this line until the number is raised.
    ASSERT_EQ (BinaryData::namedResourceListSize, 8);
    for (const auto& [name, w, h] : images)
    {
        SCOPED_TRACE (name);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr);
        const auto image = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), w);
        EXPECT_EQ (image.getHeight(), h);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 255); // opaque, dark corners
        EXPECT_LT (image.getPixelAt (0, 0).getBrightness(), 0.2f);
    }

    VareRirivLookAndFeel lf;
    for (const auto* image : { &lf.knobImage, &lf.autoOnImage, &lf.autoOffImage, &lf.learnOnImage, &lf.learnOffImage })
        EXPECT_TRUE (image->isValid());
}
