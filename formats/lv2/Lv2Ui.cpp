// Moray.lv2's window: lv2ui_descriptor(), Moray's editor in the host's X11 window.

#include "formats/lv2/Lv2Instance.h"
#include "formats/lv2/Lv2Layout.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <optional>

namespace
{
const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; features != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;
    return nullptr;
}

/** The host's ui:scaleFactor among its options, if it gives one as a float. */
std::optional<float> scaleFactorIn (const LV2_Options_Option* options, const LV2_URID_Map* map)
{
    if (options == nullptr || map == nullptr)
        return std::nullopt;

    const auto key = map->map (map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map (map->handle, LV2_ATOM__Float);

    for (auto* option = options; option->key != 0; ++option)
        if (option->key == key && option->type == floatType && option->size == sizeof (float)
            && option->value != nullptr)
            if (const auto scale = juce::readUnaligned<float> (option->value); scale > 0.0f && std::isfinite (scale))
                return scale;

    return std::nullopt;
}

/** Moray's editor as an LV2 host's window holds it.

    The host's controls are the parameters' ports. What Moray changes itself
    (its window, Learn, a mode's re-derivation, a restored state) reaches them
    through the host's write function, which hosts take as a change by the
    user; a value the host's control already holds, as the host told the
    window through port events or as the last run found the port, is not
    written back, so opening or closing the window changes nothing. The
    window's gestures reach hosts that give ui:touch, so that a host in touch
    or latch mode records the edit.
*/
class Lv2Window final : private juce::Component,
                        private juce::ComponentListener,
                        private juce::Timer,
                        private juce::AudioProcessorParameter::Listener
{
public:
    Lv2Window (Lv2Instance& instanceIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, void* parent,
               const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn, const LV2_URID_Map* mapIn,
               std::optional<float> scale)
        : instance (instanceIn)
        , writeFunction (writeIn)
        , controller (controllerIn)
        , resizeFeature (resizeIn)
        , touchFeature (touchIn)
        , map (mapIn)
        , scaleFactor (scale)
        , editor (instance.getProcessor().createEditorIfNeeded())
    {
        // Each parameter's own listeners, which its changes on the audio
        // thread call under the parameter's lock (the processor's list is
        // called without one, so a window could not join or leave it while
        // audio runs).
        for (std::size_t i = 0; i < parameters::count; ++i)
            instance.getControls().parameter (i).addListener (this);

        if (editor != nullptr)
        {
            const auto bounds = areaOfEditor();
            setSize (bounds.getWidth(), bounds.getHeight());
            addAndMakeVisible (*editor);
            editor->addComponentListener (this);
        }

        setOpaque (true);
        setVisible (false);
        addToDesktop (0, parent);
        setVisible (true);

        if (editor != nullptr)
            editor->setScaleFactor (scaleFactor.value_or (1.0f));
        requestResize();

        startTimerHz (30);
    }

    ~Lv2Window() override
    {
        stopTimer();
        for (std::size_t i = 0; i < parameters::count; ++i)
            instance.getControls().parameter (i).removeListener (this);

        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            instance.getProcessor().editorBeingDeleted (editor.get());
        }
    }

    bool hasEditor() const noexcept { return editor != nullptr; }
    LV2UI_Widget widget() { return getWindowHandle(); }

    /** The host tells the window what a control holds: as it opens, and as it changes. */
    void portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void* buffer)
    {
        if (protocol != 0 || size != sizeof (float) || buffer == nullptr)
            return;

        if (port >= lv2_layout::firstParameter && port < lv2_layout::numPorts)
            hostValues[port - lv2_layout::firstParameter] = juce::readUnaligned<float> (buffer);
    }

    int hostResize (int width, int height)
    {
        const juce::ScopedValueSetter<bool> scope (hostRequestedResize, true);
        setSize (width, height);
        return 0;
    }

    std::uint32_t getOptions (LV2_Options_Option* options)
    {
        if (map == nullptr)
            return LV2_OPTIONS_ERR_UNKNOWN;

        const auto key = map->map (map->handle, LV2_UI__scaleFactor);
        for (auto* option = options; option->key != 0; ++option)
        {
            if (option->context != LV2_OPTIONS_INSTANCE || option->subject != 0 || option->key != key
                || ! scaleFactor.has_value())
                continue;

            option->type = map->map (map->handle, LV2_ATOM__Float);
            option->size = sizeof (float);
            option->value = &*scaleFactor;
        }
        return LV2_OPTIONS_SUCCESS;
    }

    std::uint32_t setOptions (const LV2_Options_Option* options)
    {
        if (map == nullptr)
            return LV2_OPTIONS_ERR_UNKNOWN;

        const auto key = map->map (map->handle, LV2_UI__scaleFactor);
        for (auto* option = options; option->key != 0; ++option)
        {
            if (option->context != LV2_OPTIONS_INSTANCE || option->subject != 0 || option->key != key)
                continue;

            const LV2_Options_Option one[] { *option, {} };
            if (const auto scale = scaleFactorIn (one, map))
            {
                scaleFactor = scale;
                if (editor != nullptr)
                    editor->setScaleFactor (*scale);
                requestResize();
            }
        }
        return LV2_OPTIONS_SUCCESS;
    }

private:
    void timerCallback() override
    {
        for (std::size_t i = 0; i < parameters::count; ++i)
            writeIfTheHostLags (i);
    }

    /** Writes the parameter's value to the host's control unless the control
        holds it; each value once, until the port holds it.
    */
    void writeIfTheHostLags (std::size_t index)
    {
        auto& controls = instance.getControls();

        if (! Lv2Controls::isInput (index))
            return;

        auto& written = pendingWrites[index];
        const auto& told = hostValues[index];

        if (controls.hostShows (index) || (told.has_value() && controls.shows (index, *told)))
        {
            written.reset();
            return;
        }

        const auto value = controls.plainValue (index);
        if (written.has_value() && juce::exactlyEqual (*written, value))
            return;

        written = value;
        hostValues[index] = value;
        writeFunction (controller, lv2_layout::portOf (index), sizeof (float), 0, &value);
    }

    std::optional<std::size_t> tableIndex (int processorIndex) const
    {
        for (std::size_t i = 0; i < parameters::count; ++i)
            if (instance.getControls().parameter (i).getParameterIndex() == processorIndex)
                return i;
        return std::nullopt;
    }

    void parameterGestureChanged (int processorIndex, bool starting) override
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;

        if (const auto index = tableIndex (processorIndex))
        {
            if (! starting)
                writeIfTheHostLags (*index);
            touch (*index, starting);
        }
    }

    void parameterValueChanged (int, float) override {}

    void touch (std::size_t index, bool grabbed)
    {
        if (touchFeature != nullptr && touchFeature->touch != nullptr && Lv2Controls::isInput (index))
            touchFeature->touch (touchFeature->handle, lv2_layout::portOf (index), grabbed);
    }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> scope (hostRequestedResize, true);

        if (editor != nullptr)
        {
            const auto area = editor->getLocalArea (this, getLocalBounds());
            editor->setBoundsConstrained ({ area.getWidth(), area.getHeight() });
        }
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (! hostRequestedResize && wasResized)
            requestResize();
    }

    juce::Rectangle<int> areaOfEditor() const
    {
        return editor != nullptr ? getLocalArea (editor.get(), editor->getLocalBounds()) : juce::Rectangle<int>();
    }

    void requestResize()
    {
        if (editor == nullptr || resizeFeature == nullptr)
            return;

        const auto bounds = areaOfEditor();
        if (resizeFeature->ui_resize != nullptr)
            resizeFeature->ui_resize (resizeFeature->handle, bounds.getWidth(), bounds.getHeight());

        setSize (bounds.getWidth(), bounds.getHeight());
        repaint();
    }

    Lv2Instance& instance;
    LV2UI_Write_Function writeFunction;
    LV2UI_Controller controller;
    const LV2UI_Resize* resizeFeature;
    const LV2UI_Touch* touchFeature;
    const LV2_URID_Map* map;
    std::optional<float> scaleFactor;
    std::array<std::optional<float>, parameters::count> pendingWrites {}, hostValues {};
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool hostRequestedResize = false;

    JUCE_DECLARE_NON_COPYABLE (Lv2Window)
};

/** A window and, while any is open, the host's thread as JUCE's message thread. */
struct Lv2Ui
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<PluginMessageThread::HostDriven> events;
    std::optional<Lv2Window> window;
};
} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (std::uint32_t index)
{
    static const LV2UI_Descriptor descriptor {
        lv2_layout::uiUri,
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
            LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        {
            // The window needs the instance and the host's window to live in;
            // hosts that give neither get no window (the ui.ttl requires both).
            auto* instance =
                static_cast<Lv2Instance*> (const_cast<void*> (featureData (features, LV2_INSTANCE_ACCESS_URI)));
            auto* parent = const_cast<void*> (featureData (features, LV2_UI__parent));
            if (instance == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
                return nullptr;

            // One window per instance: the editor is the processor's one.
            if (instance->getProcessor().getActiveEditor() != nullptr)
                return nullptr;

            const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
            auto ui = std::make_unique<Lv2Ui>();
            ui->window.emplace (
                *instance, write, controller, parent,
                static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize)),
                static_cast<const LV2UI_Touch*> (featureData (features, LV2_UI__touch)), map,
                scaleFactorIn (static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options)),
                               map));
            if (! ui->window->hasEditor())
                return nullptr;

            *widget = ui->window->widget();
            return ui.release();
        },
        [] (LV2UI_Handle handle) { delete static_cast<Lv2Ui*> (handle); },
        [] (LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void* buffer)
        { static_cast<Lv2Ui*> (handle)->window->portEvent (port, size, protocol, buffer); },
        [] (const char* uri) -> const void*
        {
            static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle handle)
                                                     {
                                                         static_cast<Lv2Ui*> (handle)->events->dispatchPending();
                                                         return 0;
                                                     } };
            static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle handle, int width, int height) {
                                                  return static_cast<Lv2Ui*> (handle)->window->hostResize (width,
                                                                                                           height);
                                              } };
            static const LV2_Options_Interface options {
                [] (LV2_Handle handle, LV2_Options_Option* list)
                { return static_cast<Lv2Ui*> (handle)->window->getOptions (list); },
                [] (LV2_Handle handle, const LV2_Options_Option* list)
                { return static_cast<Lv2Ui*> (handle)->window->setOptions (list); },
            };

            if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
                return &idle;
            if (std::strcmp (uri, LV2_UI__resize) == 0)
                return &resize;
            if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
                return &options;
            return nullptr;
        },
    };

    return index == 0 ? &descriptor : nullptr;
}
