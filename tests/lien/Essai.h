#pragma once

#include "Meneur.h"
#include "reseau/Messages.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// JUCE's own single-message dispatch (Linux run loop); the library is built
// without modal loops, so runDispatchLoopUntil is not there.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Shared by the link tests: the message loop runs on the test's thread, so
// every wait pumps it until a condition holds or a deadline passes.
namespace essai
{
// Dispatches every pending message, then rests a millisecond.
inline void pomperUnPeu()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {}
    juce::Thread::sleep (1);
}

// Pumps the message loop until pret() or ms have passed; returns pret().
inline bool attendreQue (const std::function<bool()>& pret, int ms)
{
    const auto fin = juce::Time::getMillisecondCounterHiRes() + ms;
    while (! pret())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= fin)
            return pret();
        pomperUnPeu();
    }
    return true;
}

// Pumps the message loop for ms (to show that something does not happen).
inline void pomper (int ms)
{
    attendreQue ([] { return false; }, ms);
}

// The messages of one type in a leader's journal, from index depuis.
inline std::vector<juce::var> recus (const bremoni::meneur::Meneur& m, const juce::String& type, size_t depuis = 0)
{
    std::vector<juce::var> liste;
    const auto j = m.journal();
    for (size_t i = depuis; i < j.size(); ++i)
        if (bremoni::reseau::typeDe (j[i].message) == type)
            liste.push_back (j[i].message);
    return liste;
}

inline juce::StringArray nomsDesMembres (const juce::var& objet)
{
    juce::StringArray noms;
    if (auto* o = objet.getDynamicObject())
        for (const auto& p : o->getProperties())
            noms.add (p.name.toString());
    return noms;
}
} // namespace essai
