/*
 * Shows the processor's JUCE editor inside an X11 window the host supplies, and lets the host's
 * thread run JUCE's messages where the host can. The constructor tries file descriptors first and
 * a timer second; hostDriven holds a value if either was accepted. The window calls go through
 * onMessageThread, which looks at hostDriven to decide whether to take a lock. Content wraps the
 * editor, and its size is the one reported to the host.
 */
#include "formats/clap/ClapWindow.h"
#include "formats/clap/ClapInstance.h"

namespace
{
constexpr std::uint32_t timerPeriodMs = 16;
}

/** The component in the host's window: Moray's editor, at the host's scale. */
class ClapWindow::Content final : public juce::Component, private juce::ComponentListener
{
public:
    Content (MorayAudioProcessor& processorIn, const clap_host& hostIn)
        : processor (processorIn), host (hostIn), editor (processor.createEditorIfNeeded())
    {
        if (editor != nullptr)
        {
            addAndMakeVisible (*editor);
            editor->addComponentListener (this);
            fitEditor();
        }
        setOpaque (true);
    }

    ~Content() override
    {
        if (editor != nullptr)
        {
            // JUCE wants the processor told before its editor is destroyed, and the unique_ptr
            // destroys it only after this body.
            editor->removeComponentListener (this);
            processor.editorBeingDeleted (editor.get());
        }
    }

    bool hasEditor() const noexcept { return editor != nullptr; }

    void setScale (float scale)
    {
        if (editor != nullptr)
            editor->setScaleFactor (scale);
        fitEditor();
    }

private:
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void fitEditor()
    {
        if (editor == nullptr)
            return;

        // getLocalArea applies the editor's transform, so the size includes the scale: 800 by 500
        // at 1.5 becomes 1200 by 750.
        const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (area.getWidth(), area.getHeight());
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (! wasResized)
            return;

        // Content must take the new size first, because getWidth and getHeight below are its own.
        fitEditor();
        const auto* gui = host.get_extension != nullptr
                              ? static_cast<const clap_host_gui*> (host.get_extension (&host, CLAP_EXT_GUI))
                              : nullptr;
        if (gui != nullptr && gui->request_resize != nullptr)
            gui->request_resize (&host, static_cast<std::uint32_t> (getWidth()),
                                 static_cast<std::uint32_t> (getHeight()));
    }

    MorayAudioProcessor& processor;
    const clap_host& host;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE (Content)
};

// The choice rests on hostDriven, not on a look at the current thread. Without a value another
// thread runs JUCE's messages, and the lock is held until fn has returned.
template <typename Fn>
auto ClapWindow::onMessageThread (Fn&& fn) const
{
    if (hostDriven.has_value())
        return fn();

    const juce::MessageManagerLock lock;
    return fn();
}

std::unique_ptr<ClapWindow> ClapWindow::create (ClapInstance& instance)
{
    // createEditorIfNeeded would hand back the editor that is already open, and a second Content
    // would then own it too.
    if (instance.getProcessor().getActiveEditor() != nullptr)
        return nullptr;

    std::unique_ptr<ClapWindow> window (new ClapWindow (instance));
    if (window->content == nullptr || ! window->content->hasEditor())
        return nullptr;
    return window;
}

ClapWindow::ClapWindow (ClapInstance& instanceIn) : instance (instanceIn)
{
    const auto& host = instance.getHost();
    const auto extension = [&] (const char* id)
    { return host.get_extension != nullptr ? host.get_extension (&host, id) : nullptr; };

    hostFds = static_cast<const clap_host_posix_fd_support*> (extension (CLAP_EXT_POSIX_FD_SUPPORT));
    hostTimers = static_cast<const clap_host_timer_support*> (extension (CLAP_EXT_TIMER_SUPPORT));

    if (hostFds != nullptr && hostFds->register_fd != nullptr && hostFds->unregister_fd != nullptr)
    {
        hostDriven.emplace();
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        // All or nothing: if the host refuses one descriptor, those it took are given back while
        // hostFds is still set, and the timer below gets its turn. hostFds left non-null tells the
        // destructor that there is something to undo.
        if (! registerFds())
        {
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
            unregisterFds();
            hostFds = nullptr;
            hostDriven.reset();
        }
    }
    else
    {
        hostFds = nullptr;
    }

    if (! hostDriven && hostTimers != nullptr && hostTimers->register_timer != nullptr
        && hostTimers->unregister_timer != nullptr)
    {
        clap_id id = CLAP_INVALID_ID;
        if (hostTimers->register_timer (&host, timerPeriodMs, &id))
        {
            timer = id;
            hostDriven.emplace();
        }
    }

    // Made last, once hostDriven is settled, since onMessageThread depends on it.
    onMessageThread ([this] { content = std::make_unique<Content> (instance.getProcessor(), instance.getHost()); });
}

ClapWindow::~ClapWindow()
{
    if (hostFds != nullptr)
    {
        // The listener goes first, so that fdCallbacksChanged cannot register descriptors again
        // while they are given back.
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        unregisterFds();
    }

    if (timer.has_value())
        hostTimers->unregister_timer (&instance.getHost(), *timer);

    // Destroyed while hostDriven still has its value, so the editor goes under the same threading
    // rule it was made under.
    onMessageThread ([this] { content.reset(); });

    // Moray's own thread takes JUCE's messages over again.
    hostDriven.reset();
}

bool ClapWindow::registerFds()
{
    bool allTaken = true;
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
    {
        // Skips what is already registered, so no descriptor is given to the host twice. A refusal
        // does not stop the loop, it only turns the result false.
        if (std::find (registeredFds.begin(), registeredFds.end(), fd) != registeredFds.end())
            continue;
        if (hostFds->register_fd (&instance.getHost(), fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
            registeredFds.push_back (fd);
        else
            allTaken = false;
    }
    return allTaken;
}

void ClapWindow::unregisterFds()
{
    for (const auto fd : registeredFds)
        hostFds->unregister_fd (&instance.getHost(), fd);
    registeredFds.clear();
}

void ClapWindow::fdCallbacksChanged()
{
    // JUCE's set of descriptors changed (the X connection opened, a wake
    // came or went): the host watches the new set.
    unregisterFds();
    registerFds();
}

void ClapWindow::onFd (int fd)
{
    // Ignores a descriptor that is no longer registered, such as one dropped by
    // fdCallbacksChanged.
    if (std::find (registeredFds.begin(), registeredFds.end(), fd) == registeredFds.end())
        return;

    // Comes before the callback, so that JUCE code it runs finds itself on the message thread.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void ClapWindow::onTimer (clap_id id)
{
    // An empty timer equals no id. A set one implies hostDriven, as the constructor fills both
    // together.
    if (timer == id)
        (*hostDriven)->dispatchPending();
}

bool ClapWindow::setScale (double scale)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (! (scale > 0.0 && scale <= 16.0))
        return false;

    onMessageThread ([&] { content->setScale (static_cast<float> (scale)); });
    return true;
}

bool ClapWindow::getSize (std::uint32_t& width, std::uint32_t& height) const
{
    return onMessageThread (
        [&]
        {
            width = static_cast<std::uint32_t> (content->getWidth());
            height = static_cast<std::uint32_t> (content->getHeight());
            return true;
        });
}

bool ClapWindow::setParent (const clap_window& parent)
{
    if (parent.api == nullptr || std::strcmp (parent.api, CLAP_WINDOW_API_X11) != 0 || parent.x11 == 0)
        return false;

    return onMessageThread (
        [&]
        {
            // Hidden before it joins the parent, so nothing appears until show(). The style flags
            // of 0 ask for no title bar or border.
            content->setVisible (false);
            content->addToDesktop (0, reinterpret_cast<void*> (parent.x11));
            return true;
        });
}

bool ClapWindow::show()
{
    return onMessageThread (
        [&]
        {
            content->setVisible (true);
            // False if setParent has not yet placed the component in a window.
            return content->isOnDesktop();
        });
}

bool ClapWindow::hide()
{
    return onMessageThread (
        [&]
        {
            content->setVisible (false);
            return true;
        });
}
