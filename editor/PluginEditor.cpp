/*
 * Builds the compressor's window and keeps it in step with the processor's parameters. Sliders and
 * toggle buttons are tied to parameters by attachments, while the three mode selectors write
 * through their own click and wheel handlers. A parameter change, which may arrive on another
 * thread, only raises an atomic flag; the timer, on the message thread, clears the flag, reads the
 * parameter again and updates the components. The layout and the painted scales are separate
 * calculations that must agree on the same pixel positions.
 */
#include "editor/PluginEditor.h"

#include "dsp/SuggestionRules.h"
#include "editor/ModeSelector.h"
#include "plugin/ParameterEdits.h"
#include "plugin/PluginProcessor.h"
#include "style/Fonts.h"
#include "style/Palette.h"

#include <BinaryData.h>

namespace
{
// About 30 ticks a second, which is also the longest a raised flag normally waits before the
// window shows the change.
constexpr int editorTimerMs = 33;

// One printed number of a meter scale; position is a fraction of the scale's width, 0 at the left
// end and 1 at the right.
struct ScaleLabel
{
    float position;
    const char* text;
};

// Positions are linear in dB over a 60 dB range, (dB + 60) / 60: -20 gives 40 / 60 = 0.666 and -5
// gives 55 / 60 = 0.916.
constexpr ScaleLabel levelScale[] = { { 0.0f, "-60" },   { 0.5f, "-30" },  { 0.666f, "-20" },
                                      { 0.833f, "-10" }, { 0.916f, "-5" }, { 1.0f, "0" } };
// Runs from 30 at the left end to 0 at the right, so larger reductions are printed further left.
constexpr ScaleLabel reductionScale[] = { { 0.0f, "30" }, { 0.166f, "20" }, { 0.333f, "15" },
                                          { 0.5f, "10" }, { 0.666f, "5" },  { 1.0f, "0" } };

// Uses whatever colour and font the caller has set on g. The parameter is a reference to an array
// of exactly six labels, so a table of another length does not compile.
void paintScale (juce::Graphics& g, int x0, const ScaleLabel (&labels)[6])
{
    for (const auto& label : labels)
        g.drawText (label.text, PluginEditor::scaleLabelArea (x0, label.position), juce::Justification::centred, true);
}
} // namespace

// Returns a 30 x 12 box centred horizontally on the label's point, hence the 15 subtracted. For
// "-20" on a scale starting at 59, 220 * 0.666 = 146.52 becomes 146, so the box starts at 190 and
// its centre is 205.
juce::Rectangle<int> PluginEditor::scaleLabelArea (int scaleX, float position)
{
    // The product is truncated before centring, so "-20" sits at 205, not 205.52.
    return { scaleX - 15 + static_cast<int> (220.0f * position), 254, 30, 12 };
}

// The order matters: controls are configured, then attached to their parameters, then given their
// first texts and states, and only then do listening and the timer start, so the first tick finds
// a finished editor.
PluginEditor::PluginEditor (MorayAudioProcessor& owner)
    : AudioProcessorEditor (owner)
    , audioProcessor (owner)
    , levelMeter (std::make_unique<VerticalMeter> (1))
    , gainReductionMeter (std::make_unique<VerticalMeter> (0))
{
    // Setting the size calls resized() at once. That dereferences both meters, which is why they
    // are created in the initialiser list and not in this body.
    setSize (editorWidth, editorHeight);
    // The image comes from JUCE's shared cache. If the data cannot be decoded the image is
    // invalid, and paint() fills with a plain colour instead.
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::bg_png, BinaryData::bg_pngSize);

    addAndMakeVisible (*levelMeter);
    addAndMakeVisible (*gainReductionMeter);

    for (auto* knob : { &thresholdKnob, &attackKnob, &releaseKnob, &ratioKnob, &outputKnob })
        setupKnob (*knob);
    // Must come after the loop, because setupKnob() gives each knob one decimal place and would
    // overwrite these two.
    attackKnob.setNumDecimalPlacesToDisplay (2);
    outputKnob.setNumDecimalPlacesToDisplay (2);

    auto& apvts = audioProcessor.apvts;
    // Creating an attachment also brings the parameter's range and current value to the control.
    // The attachments are declared after the controls in the class, so they are destroyed first
    // and can still detach from a living control.
    thresholdAttachment =
        std::make_unique<SliderAttachment> (apvts, ParameterIds::threshold.getParamID(), thresholdKnob);
    attackAttachment = std::make_unique<SliderAttachment> (apvts, ParameterIds::attack.getParamID(), attackKnob);
    releaseAttachment = std::make_unique<SliderAttachment> (apvts, ParameterIds::release.getParamID(), releaseKnob);
    ratioAttachment = std::make_unique<SliderAttachment> (apvts, ParameterIds::ratio.getParamID(), ratioKnob);
    outputAttachment = std::make_unique<SliderAttachment> (apvts, ParameterIds::output.getParamID(), outputKnob);

    for (auto* button : { &autoReleaseButton, &autoMakeUpButton })
    {
        button->setLookAndFeel (&lookAndFeel);
        addAndMakeVisible (*button);
        button->setButtonText ("AUTO");
        button->setComponentID (VareRirivLookAndFeel::autoButtonId);
    }

    autoReleaseAttachment =
        std::make_unique<ButtonAttachment> (apvts, ParameterIds::autoRelease.getParamID(), autoReleaseButton);
    autoMakeUpAttachment =
        std::make_unique<ButtonAttachment> (apvts, ParameterIds::autoMakeUp.getParamID(), autoMakeUpButton);

    learnButton.setButtonText ("LEARN");
    learnButton.setComponentID (VareRirivLookAndFeel::learnButtonId);
    learnButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff003344));
    learnButton.setColour (juce::TextButton::textColourOffId, accentBlue);
    // A TextButton does not toggle by default. The attachment writes the button's toggle state to
    // the parameter, so without this a click could not switch Learn on; timerCallback() reads the
    // same state for the animation.
    learnButton.setClickingTogglesState (true);
    learnButton.setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (learnButton);
    learnAttachment = std::make_unique<ButtonAttachment> (apvts, ParameterIds::learn.getParamID(), learnButton);

    setupSelector (compModeSelector, "COMP MODE", ParameterIds::compMode.getParamID(), ParameterChoices::compMode);
    setupSelector (playStyleSelector, "PLAY STYLE", ParameterIds::playStyle.getParamID(), ParameterChoices::playStyle);
    setupSelector (attackModeSelector, "ATTACK MODE", ParameterIds::attackMode.getParamID(),
                   ParameterChoices::attackMode);

    // Registering a listener does not report the current value, so the first texts are set
    // directly. Otherwise the selectors would stay blank until their parameters changed.
    updateSelectorText (compModeSelector, ParameterIds::compMode.getParamID(), ParameterChoices::compMode);
    updateSelectorText (playStyleSelector, ParameterIds::playStyle.getParamID(), ParameterChoices::playStyle);
    updateSelectorText (attackModeSelector, ParameterIds::attackMode.getParamID(), ParameterChoices::attackMode);

    refreshControlStates();
    setParameterListening (true);
    startTimer (editorTimerMs);
}

PluginEditor::~PluginEditor()
{
    // Done first, so that the parameter tree holds no pointer to this editor once its members
    // start to go.
    setParameterListening (false);

    // Controls do not own the look-and-feel they are given, so each one drops it here while both
    // still exist. A control that is newly given lookAndFeel belongs in this list too. The list
    // type is spelled out because the pointers have different types and could not be deduced to
    // one.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &thresholdKnob, &ratioKnob, &attackKnob, &releaseKnob, &outputKnob, &autoReleaseButton, &autoMakeUpButton,
             &learnButton, &compModeSelector, &playStyleSelector, &attackModeSelector })
        c->setLookAndFeel (nullptr);
}

// Applies what the five knobs have in common; settings for a single knob have to follow the call.
void PluginEditor::setupKnob (juce::Slider& knob)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The text box is 50 x 18 pixels, and false means it is not read-only, so values can be typed.
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 18);
    knob.setNumDecimalPlacesToDisplay (1);
    knob.setLookAndFeel (&lookAndFeel);
    // Together with the transparent background colour below, this lets the editor's picture show
    // behind the knob. JUCE does not paint a parent underneath an opaque child.
    knob.setOpaque (false);
    knob.setColour (juce::Slider::backgroundColourId, juce::Colour (0x00000000));
    addAndMakeVisible (knob);
}

// Installs the click and wheel handlers, but sets no text: that is left to updateSelectorText().
// Neither handler touches the text either; the edit comes back through parameterChanged() and the
// next timer tick shows it, the same path a host's change takes.
void PluginEditor::setupSelector (ScrollableTextButton& selector, const juce::String& name,
                                  const juce::String& parameterID, const juce::StringArray& choices)
{
    selector.setName (name);
    selector.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0f1012));
    selector.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff0f1012));
    selector.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff00aaff));
    selector.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff00aaff));
    selector.setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (selector);

    // The ID and the choices are captured by value because the handler outlives this call's
    // arguments. The selector can be captured by reference, being the component that holds the
    // handler.
    selector.onClick = [this, &selector, parameterID, choices]
    {
        auto* parameter = audioProcessor.apvts.getParameter (parameterID);
        if (parameter == nullptr)
            return;

        auto menu = ModeSelector::makeMenu (choices, currentChoice (parameterID, choices.size()));
        menu.setLookAndFeel (&lookAndFeel);
        // Returns before anything is picked. The callback captures the parameter and the choices
        // but nothing of the editor, so it does not depend on the window still being open. Item
        // IDs start at 1: picking the second item gives result 2 and index 1.
        menu.showMenuAsync (ModeSelector::menuOptions (selector),
                            [parameter, choices] (int result)
                            {
                                // 0 means the menu was dismissed.
                                if (result > 0)
                                    setValueAsOneEdit (*parameter,
                                                       ModeSelector::normalisedValue (result - 1, choices.size()));
                            });
    };

    selector.onMouseWheel = [this, parameterID, choices] (const juce::MouseWheelDetails& wheel)
    {
        auto* parameter = audioProcessor.apvts.getParameter (parameterID);
        if (parameter == nullptr)
            return;

        const int count = choices.size();
        // With no target, as in the dead zone or at either end of the list, no edit is made, so
        // the host sees no empty change.
        if (const auto target = ModeSelector::wheelTarget (currentChoice (parameterID, count), count, wheel.deltaY))
            setValueAsOneEdit (*parameter, ModeSelector::normalisedValue (*target, count));
    };
}

// Returns -1 for an unknown parameter, which callers must not use as an index. getValue() gives
// the normalised 0..1 value, which is what choiceIndex() expects.
int PluginEditor::currentChoice (const juce::String& parameterID, int numChoices) const
{
    const auto* parameter = audioProcessor.apvts.getParameter (parameterID);
    return parameter == nullptr ? -1 : ModeSelector::choiceIndex (parameter->getValue(), numChoices);
}

void PluginEditor::updateSelectorText (ScrollableTextButton& selector, const juce::String& parameterID,
                                       const juce::StringArray& choices)
{
    if (audioProcessor.apvts.getParameter (parameterID) == nullptr)
        return;

    const int index = currentChoice (parameterID, choices.size());

    // The range check matters because a StringArray returns an empty string for an index outside
    // it, which would blank the selector.
    if (index >= 0 && index < choices.size() && selector.getButtonText() != choices[index])
        selector.setButtonText (choices[index]);
}

void PluginEditor::refreshControlStates()
{
    for (auto* knob : { &thresholdKnob, &ratioKnob, &attackKnob, &releaseKnob, &outputKnob })
    {
        knob->setEnabled (true);
        knob->setInterceptsMouseClicks (true, true);
    }

    // The explicit list type gives the three different button classes a common pointer type; a
    // plain braced list would not compile.
    for (juce::Button* button :
         std::initializer_list<juce::Button*> { &compModeSelector, &playStyleSelector, &attackModeSelector,
                                                &learnButton, &autoReleaseButton, &autoMakeUpButton })
        button->setEnabled (true);

    showAutoLook();
}

// Hands the AUTO state to the two knobs as a component property. It changes only their look;
// whether they accept input is set in applyAutoState().
void PluginEditor::showAutoLook()
{
    // The parameters, not the buttons: an editor created on a thread that is
    // not JUCE's message thread (Ardour creates it when it asks whether there
    // is one, before it hands over its run loop) gets its attachments' first
    // values later, asynchronously, and without a parameter change.
    releaseKnob.getProperties().set (VareRirivLookAndFeel::isAutoProperty, isOn (ParameterIds::autoRelease));
    outputKnob.getProperties().set (VareRirivLookAndFeel::isAutoProperty, isOn (ParameterIds::autoMakeUp));
    // Changing a property does not repaint anything by itself. Repainting the editor redraws the
    // child knobs as well.
    repaint();
}

void PluginEditor::parentHierarchyChanged()
{
    // A host may change the AUTO parameters between creating the view and
    // showing it; the look shown first is theirs now, not the next tick's.
    showAutoLook();
}

// Reads the tree's atomic, unnormalised value, so it is current whichever thread changed it. The
// ID must be one the tree holds, since the returned pointer is used without a check.
bool PluginEditor::isOn (const juce::ParameterID& id) const
{
    return audioProcessor.apvts.getRawParameterValue (id.getParamID())->load() > 0.5f;
}

// Adding and removing go through the same list, so each registration is undone. A new ID here also
// needs a branch in parameterChanged(), and a flag that timerCallback() handles.
void PluginEditor::setParameterListening (bool shouldListen)
{
    static const juce::StringArray ids { ParameterIds::autoRelease.getParamID(), ParameterIds::autoMakeUp.getParamID(),
                                         ParameterIds::compMode.getParamID(),    ParameterIds::playStyle.getParamID(),
                                         ParameterIds::attackMode.getParamID(),  ParameterIds::learn.getParamID() };

    for (const auto& id : ids)
    {
        if (shouldListen)
            audioProcessor.apvts.addParameterListener (id, this);
        else
            audioProcessor.apvts.removeParameterListener (id, this);
    }
}

//==============================================================================
void PluginEditor::resized()
{
    using juce::FlexBox;
    using juce::FlexItem;
    // 347 at the fixed width of 694.
    const int halfWidth = getWidth() / 2;

    // A single unwrapped row; the gaps come only from the justification and the items' margins.
    auto rowBox = [] (FlexBox::JustifyContent justify)
    {
        FlexBox box;
        box.flexDirection = FlexBox::Direction::row;
        box.flexWrap = FlexBox::Wrap::noWrap;
        box.alignContent = FlexBox::AlignContent::stretch;
        box.alignItems = FlexBox::AlignItems::stretch;
        box.justifyContent = justify;
        return box;
    };

    auto knobs = rowBox (FlexBox::JustifyContent::spaceBetween);
    for (auto* knob : { &thresholdKnob, &attackKnob, &releaseKnob, &ratioKnob, &outputKnob })
        knobs.items.add (FlexItem (*knob).withWidth (116.0f).withHeight (116.0f));
    // Five knobs of 116 take 580 of the 628 pixels, and the remaining 48 make four gaps of 12.
    // With the row starting at 347 - 314 = 33, the knobs sit at x = 33, 161, 289, 417 and 545.
    knobs.performLayout (juce::Rectangle<float> (static_cast<float> (halfWidth - 314), 91.0f, 628.0f, 116.0f));

    // These three read the knobs' positions, so they must follow the layout above. The offsets
    // centre them under a 116-pixel knob: 20 + 75 leaves 21, and 37 + 41 leaves 38.
    attackModeSelector.setBounds (attackKnob.getX() + 20, 212, 75, 22);
    autoReleaseButton.setBounds (releaseKnob.getX() + 37, 212, 41, 22);
    autoMakeUpButton.setBounds (outputKnob.getX() + 37, 212, 41, 22);

    // The row is 220 + 16 + 104 + 16 + 220 = 576 pixels wide, so centring in 694 puts the meters
    // at x = 59 and x = 415. The 13-pixel top margin keeps them below the printed scale labels,
    // which end at y = 266.
    auto meters = rowBox (FlexBox::JustifyContent::center);
    meters.items.add (
        FlexItem (*levelMeter).withWidth (220.0f).withHeight (25.0f).withMargin ({ 13.0f, 16.0f, 0.0f, 0.0f }));
    meters.items.add (
        FlexItem (learnButton).withWidth (104.0f).withHeight (35.0f).withMargin ({ 0.0f, 16.0f, 0.0f, 0.0f }));
    meters.items.add (
        FlexItem (*gainReductionMeter).withWidth (220.0f).withHeight (25.0f).withMargin ({ 13.0f, 0.0f, 0.0f, 0.0f }));
    meters.performLayout (juce::Rectangle<float> (0.0f, 255.0f, static_cast<float> (getWidth()), 35.0f));

    // Placed 9 pixels below the LEARN button, so the meter row has to be laid out first.
    auto selectors = rowBox (FlexBox::JustifyContent::center);
    selectors.items.add (
        FlexItem (playStyleSelector).withWidth (75.0f).withHeight (22.0f).withMargin ({ 0.0f, 4.0f, 0.0f, 0.0f }));
    selectors.items.add (FlexItem (compModeSelector).withWidth (75.0f).withHeight (22.0f));
    selectors.performLayout (juce::Rectangle<float> (0.0f, static_cast<float> (learnButton.getBottom() + 9),
                                                     static_cast<float> (getWidth()), 22.0f));
}

void PluginEditor::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    else
        g.fillAll (juce::Colour (0xff1e2328));

    // White at about 90 % opacity (0xe6 is 230 of 255).
    g.setColour (juce::Colour (0xe6ffffff));
    g.setFont (getInterRegularFont (10.0f));
    // The offsets repeat what the meter row in resized() works out to: 347 - 288 = 59 and 347 + 68
    // = 415, the meters' left edges. Changing a width or margin there means changing these too,
    // along with the 220 in scaleLabelArea().
    paintScale (g, getWidth() / 2 - 288, levelScale);
    paintScale (g, getWidth() / 2 + 68, reductionScale);
}

//==============================================================================
void PluginEditor::parameterChanged (const juce::String& parameterID, float)
{
    // May run on any thread: raise a flag and leave the work to the timer.
    if (parameterID == ParameterIds::compMode.getParamID())
        compModeChanged.exchange (true);
    else if (parameterID == ParameterIds::playStyle.getParamID())
        playStyleChanged.exchange (true);
    else if (parameterID == ParameterIds::attackMode.getParamID())
        attackModeChanged.exchange (true);
    else if (parameterID == ParameterIds::autoRelease.getParamID()
             || parameterID == ParameterIds::autoMakeUp.getParamID() || parameterID == ParameterIds::learn.getParamID())
        autoStateChanged.exchange (true);
}

// Runs on the message thread, so unlike parameterChanged() it may touch components.
void PluginEditor::timerCallback()
{
    if (levelMeter != nullptr && gainReductionMeter != nullptr)
    {
        levelMeter->level = audioProcessor.inputLevelDb.load();
        levelMeter->repaint();
        gainReductionMeter->level = audioProcessor.gainReductionDb.load();
        gainReductionMeter->repaint();
    }

    // Repainting turns the busy arc; one more repaint removes it.
    if (learnButton.getToggleState())
    {
        learnButton.repaint();
        learnWasLit = true;
    }
    else if (learnWasLit)
    {
        learnWasLit = false;
        learnButton.repaint();
    }

    // exchange() takes the report and clears it in one step, so one failure gives one box.
    if (audioProcessor.learnFailed.exchange (false))
    {
        // Switches Learn off through the parameter, so that the host is told and the button
        // follows by its attachment.
        if (auto* learn = audioProcessor.apvts.getParameter (ParameterIds::learn.getParamID()))
            setValueAsOneEdit (*learn, 0.0f);

        // The returned object closes its box when destroyed, so it has to be kept; dropping it
        // would close the box at once. Entries stay until the editor goes, even after the user has
        // pressed OK.
        failureBoxes.push_back (
            juce::AlertWindow::showScopedAsync (juce::MessageBoxOptions()
                                                    .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                    .withTitle (learnFailedTitle)
                                                    .withMessage (learnFailedMessage)
                                                    .withButton ("OK"),
                                                nullptr));
    }

    // Each flag is cleared before the parameter is read. A change that arrives during the update
    // raises it again and is picked up on the next tick, and several changes between two ticks
    // cost one update with the latest value.
    if (compModeChanged.exchange (false))
        updateSelectorText (compModeSelector, ParameterIds::compMode.getParamID(), ParameterChoices::compMode);
    if (playStyleChanged.exchange (false))
        updateSelectorText (playStyleSelector, ParameterIds::playStyle.getParamID(), ParameterChoices::playStyle);
    if (attackModeChanged.exchange (false))
        updateSelectorText (attackModeSelector, ParameterIds::attackMode.getParamID(), ParameterChoices::attackMode);

    // A change of the Learn parameter raises this flag too; the AUTO state is then simply applied
    // again.
    if (autoStateChanged.exchange (false))
        applyAutoState();
}

void PluginEditor::applyAutoState()
{
    // The parameters, not the buttons: a change from the host's thread reaches
    // a button through its attachment's asynchronous update, which may come
    // after this tick.
    const bool autoRelease = isOn (ParameterIds::autoRelease);
    const bool autoMakeUp = isOn (ParameterIds::autoMakeUp);

    releaseKnob.setEnabled (! autoRelease);
    outputKnob.setEnabled (! autoMakeUp);
    // The second argument covers the knob's children, so the value box stops taking clicks along
    // with the dial.
    releaseKnob.setInterceptsMouseClicks (! autoRelease, ! autoRelease);
    outputKnob.setInterceptsMouseClicks (! autoMakeUp, ! autoMakeUp);
    showAutoLook();
}
