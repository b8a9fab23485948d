#include "formats/PluginMessageThread.h"

#include <juce_events/juce_events.h>

namespace juce::detail
{
// JUCE's own dispatch of the next message on Linux (juce_Messaging_linux.cpp):
// with false it waits in poll() until one comes, or until wakeEventLoop().
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
void wakeEventLoop();
} // namespace juce::detail

PluginMessageThread::PluginMessageThread() : juce::Thread ("Moray message thread")
{
    begin();
}

PluginMessageThread::~PluginMessageThread()
{
    end();
}

void PluginMessageThread::begin()
{
    started.reset();
    startThread (juce::Thread::Priority::high);
    started.wait (10000);
}

void PluginMessageThread::end()
{
    signalThreadShouldExit();

    // The loop, woken from its wait, sees that it should end.
    juce::detail::wakeEventLoop();
    stopThread (-1);
}

void PluginMessageThread::run()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    started.signal();

    while (! threadShouldExit())
        juce::detail::dispatchNextMessageOnSystemQueue (false);
}

PluginMessageThread::HostDriven::HostDriven()
{
    thread->end();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

PluginMessageThread::HostDriven::~HostDriven()
{
    thread->begin();
}

void PluginMessageThread::HostDriven::dispatchPending()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
