#pragma once

#include "plugin/PluginProcessor.h"

/** The test suite's view of the processor's private state. */
struct MorayProcessorTestAccess
{
    explicit MorayProcessorTestAccess (MorayAudioProcessor& p) : processor (p) {}

    std::atomic<bool>& learnComplete() { return processor.learnComplete; }
    std::atomic<bool>& learnActive() { return processor.learnActive; }
    std::atomic<bool>& learnStartRequested() { return processor.learnStartRequested; }
    std::atomic<bool>& suggestRequested() { return processor.suggestRequested; }
    LearnAnalyzer& analyzer() { return processor.analyzer; }

    /** The statistics as other threads see them: the audio thread's published
        set, or a set a restore handed over that no block has taken yet.
    */
    CaptureStatistics statistics() const { return processor.currentStatistics(); }

    /** Leaves statistics as a finished capture would; no audio may run meanwhile. */
    void setStatistics (const CaptureStatistics& s)
    {
        processor.analyzer.setStatistics (s);
        processor.publishStatistics();
    }
    float lastAppliedRelease() const { return processor.lastAppliedRelease; }
    float fastGrEnvelope() const { return processor.fastGrEnvelope; }
    float slowGrEnvelope() const { return processor.slowGrEnvelope; }
    void setFollowers (float fast, float slow)
    {
        processor.fastGrEnvelope = fast;
        processor.slowGrEnvelope = slow;
    }

    MorayAudioProcessor& processor;
};
