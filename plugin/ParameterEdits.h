#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Sets a parameter as one complete edit: the host sees the gesture begin,
    the new value, and the gesture end. Every write Moray makes itself (Learn's
    results, Learn switching off, a selector's choice) goes this way; hosts
    that record automation or keep an undo history rely on the pair around
    the value, as the VST3 interfaces ask (beginEdit, performEdit, endEdit).

    Unlike juce::ParameterAttachment::setValueAsCompleteGesture, the edit
    reaches the host even when the value stays as it was: a proposal equal to
    the current setting is still Moray's answer, which hosts record and
    moray-cli waits for.
*/
inline void setValueAsOneEdit (juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}
