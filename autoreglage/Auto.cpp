#include "autoreglage/Auto.h"

namespace bremoni::autoreglage
{
// Placeholder until the listening session lands: sizes its capture and reports
// that it is not ready.
Auto::Auto() = default;
Auto::~Auto() { stopTimer(); }

void Auto::preparerCapture (double f, int nbCanaux)
{
    const std::lock_guard<std::mutex> verrou (verrouMessage);
    capture.setSize (juce::jlimit (1, 2, nbCanaux), (int) std::ceil (f * 6.0));
    frequence = f;
}

void Auto::capturer (const juce::AudioBuffer<float>&) noexcept {}

void Auto::basculer (juce::AudioProcessorValueTreeState&) {}

juce::String Auto::texteBouton() const { return "AUTO"; }
float Auto::avancement() const noexcept { return 0.0f; }

juce::String Auto::lireMessage() const
{
    const std::lock_guard<std::mutex> verrou (verrouMessage);
    return message;
}

void Auto::timerCallback() { stopTimer(); }
} // namespace bremoni::autoreglage
