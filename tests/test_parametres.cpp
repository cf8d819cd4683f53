/*
 * Checks the processor's parameters and buses as a host sees them. It covers the text shown for
 * values, and the reading of typed text through lireNombre and getValueForText. It also covers
 * each parameter's identity, range, default and label in declaration order, the step rounding done
 * by lireReglages, and the accepted bus layouts. Finally it checks the latency reported after
 * prepareToPlay at several sample rates. Each test builds its own DruvinaProcessor, so no state
 * carries from one test to the next.
 */
#include "plugin/DruvinaProcessor.h"
#include "parametres/Parametres.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Formats a plain value as the host would: it normalises with convertTo0to1, then renders with
// getText at a 64-character limit. id must name an existing parameter, because the returned
// pointer is used directly.
juce::String texteHote (DruvinaProcessor& p, const char* id, float valeur)
{
    auto* param = p.parametres().getParameter (id);
    return param->getText (param->convertTo0to1 (valeur), 64);
}
}

TEST (Parametres, TextesQueVoitLHote)
{
    DruvinaProcessor p;
    struct Cas
    {
        const char* id;
        float valeur;
        const char* texte;
    };
    // Signed parameters show a plus sign on positive values and no sign on zero. sortie keeps one
    // decimal, matching its 0.1 step, while the others show whole numbers. focus shows a choice
    // name: 0 is Full, 1 is Low, 2 is High.
    const Cas cas[] = {
        { "attaque", 25.0f, "+25" },    { "attaque", 0.0f, "0" },     { "attaque", -40.0f, "-40" }, { "attaque", 100.0f, "+100" },
        { "attaque", -100.0f, "-100" }, { "sustain", 12.0f, "+12" },  { "sortie", 0.0f, "0.0" },    { "sortie", 0.1f, "+0.1" },
        { "sortie", -0.1f, "-0.1" },    { "sortie", 18.0f, "+18.0" }, { "sortie", -3.2f, "-3.2" },  { "vitesse", 100.0f, "100" },
        { "vitesse", 50.0f, "50" },     { "mix", 100.0f, "100" },     { "mix", 0.0f, "0" },         { "focus", 2.0f, "High" },
        { "focus", 1.0f, "Low" },       { "focus", 0.0f, "Full" },
    };
    for (const auto& c : cas)
        EXPECT_EQ (texteHote (p, c.id, c.valeur), c.texte) << c.id << " at " << c.valeur;
}

// A host's text becomes a value only when the whole of it is a number (with the unit,
// if any, after it): anything else gives NaN, which the VST3 wrapper refuses.
TEST (Parametres, TexteDeLHoteLuSeulementSiCEstUnNombre)
{
    struct Cas
    {
        const char* texte;
        const char* unite;
        std::optional<double> attendu;
    };
    // A row with no expected value means lireNombre must refuse the text. This covers non-numbers,
    // NaN and infinities, an exponent that overflows (1e999), trailing junk, hex, a lone sign or
    // exponent, a wrong unit and a repeated unit. A comma is accepted as the decimal point. The
    // unit match ignores case, so "50 db" is read with unit dB.
    const Cas cas[] = {
        { "25", "", 25.0 },
        { " +25 ", "", 25.0 },
        { "-3.5", "", -3.5 },
        { "-3,5", "", -3.5 },
        { "\xe2\x88\x92"
          "15",
          "", -15.0 },
        { "1e2", "", 100.0 },
        { ".5", "", 0.5 },
        { "5.", "", 5.0 },
        { "-6.0 dB", "dB", -6.0 },
        { "-6.0dB", "dB", -6.0 },
        { "50 %", "%", 50.0 },
        { "50 db", "dB", 50.0 },
        { "", "", {} },
        { "   ", "", {} },
        { "abc", "", {} },
        { "nan", "", {} },
        { "NaN", "", {} },
        { "inf", "", {} },
        { "-infinity", "", {} },
        { "1e999", "", {} },
        { "12abc", "", {} },
        { "1 2", "", {} },
        { "1.2.3", "", {} },
        { "0x10", "", {} },
        { "e5", "", {} },
        { "1e", "", {} },
        { "+", "", {} },
        { "-6 dB", "%", {} },
        { "%", "%", {} },
        { "50 % %", "%", {} },
    };
    for (const auto& c : cas)
        EXPECT_EQ (bremoni::parametres::lireNombre (juce::CharPointer_UTF8 (c.texte), c.unite), c.attendu) << c.texte;

    DruvinaProcessor p;
    // For every continuous parameter, refused text must reach the host as NaN, and 10 must survive
    // the trip from value to text and back. 10 lies inside every one of these ranges and on every
    // step, so no rounding can move it.
    for (const auto* id : { "attaque", "sustain", "vitesse", "sortie", "mix" })
    {
        auto* param = p.parametres().getParameter (id);
        for (const char* texte : { "nan", "abc", "", "inf", "12abc" })
            EXPECT_TRUE (std::isnan (param->getValueForText (texte))) << id << " \"" << texte << "\"";
        const auto valeur = param->convertFrom0to1 (param->getValueForText (param->getText (param->convertTo0to1 (10.0f), 64)));
        EXPECT_FLOAT_EQ (valeur, 10.0f) << id;
    }
}

TEST (Parametres, IdentiteValeursParDefautEtLabels)
{
    DruvinaProcessor p;
    struct Attendu
    {
        const char* id;
        const char* nom;
        float defaut;
        float min;
        float max;
        const char* label;
    };
    // Listed in the order getParameters must return them, because the loop below compares by
    // index.
    const Attendu attendus[] = {
        { "attaque", "Attack", 0.0f, -100.0f, 100.0f, "%" },
        { "sustain", "Sustain", 0.0f, -100.0f, 100.0f, "%" },
        { "vitesse", "Speed", 50.0f, 0.0f, 100.0f, "%" },
        { "focus", "Focus", 0.0f, 0.0f, 2.0f, "" },
        { "sortie", "Output", 0.0f, -18.0f, 18.0f, "dB" },
        { "mix", "Mix", 100.0f, 0.0f, 100.0f, "%" },
        { "clip", "Clip", 0.0f, 0.0f, 1.0f, "" },
    };

    const auto& liste = p.getParameters();
    // The index loop below relies on there being exactly seven parameters.
    ASSERT_EQ (liste.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        const auto& a = attendus[i];
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (liste[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), a.id);
        EXPECT_EQ (param->getName (40), a.nom);
        EXPECT_EQ (param->getLabel(), a.label);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (param->getDefaultValue()), a.defaut) << a.id;
        EXPECT_FLOAT_EQ (param->getNormalisableRange().start, a.min) << a.id;
        EXPECT_FLOAT_EQ (param->getNormalisableRange().end, a.max) << a.id;
        // The raw atomic value must also start at the default, so the tree and the host begin from
        // the same numbers.
        EXPECT_FLOAT_EQ (p.parametres().getRawParameterValue (a.id)->load(), a.defaut) << a.id;
    }
    // sortie moves in 0.1 steps and attaque in whole steps; these are the steps that lireReglages
    // is expected to round to.
    EXPECT_FLOAT_EQ (p.parametres().getParameterRange ("sortie").interval, 0.1f);
    EXPECT_FLOAT_EQ (p.parametres().getParameterRange ("attaque").interval, 1.0f);
}

TEST (Parametres, ReglagesDuBlocArrondisAuPas)
{
    DruvinaProcessor p;
    // The tree snaps to the step; the raw values written directly show the block's own rounding.
    p.parametres().getRawParameterValue ("attaque")->store (12.3f);
    p.parametres().getRawParameterValue ("sustain")->store (-12.5f);
    p.parametres().getRawParameterValue ("sortie")->store (-0.06f);
    p.parametres().getRawParameterValue ("focus")->store (2.0f);
    p.parametres().getRawParameterValue ("clip")->store (0.6f);
    const auto r = p.lireReglages();
    EXPECT_EQ (r.attaque, 12.0f);
    // -12.5 gives -13, so halves are rounded away from zero.
    EXPECT_EQ (r.sustain, -13.0f);
    // -0.06 snaps to the 0.1 step and reads as -0.1.
    EXPECT_FLOAT_EQ (r.sortieDb, -0.1f);
    EXPECT_EQ (r.focus, 2);
    // 0.6 on the 0 to 1 clip parameter reads as on.
    EXPECT_TRUE (r.clip);
}

TEST (Processeur, DispositionsDeBus)
{
    DruvinaProcessor p;
    using CS = juce::AudioChannelSet;
    struct Cas
    {
        CS entree, sortie;
        bool accepte;
    };
    // Only mono to mono and stereo to stereo are accepted; mixed widths, 5.1 and disabled buses
    // are refused.
    const Cas cas[] = {
        { CS::mono(), CS::mono(), true },
        { CS::stereo(), CS::stereo(), true },
        { CS::mono(), CS::stereo(), false },
        { CS::stereo(), CS::mono(), false },
        { CS::create5point1(), CS::create5point1(), false },
        { CS::disabled(), CS::disabled(), false },
    };
    for (const auto& c : cas)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (c.entree);
        l.outputBuses.add (c.sortie);
        EXPECT_EQ (p.checkBusesLayoutSupported (l), c.accepte) << c.entree.getDescription() << " -> " << c.sortie.getDescription();
    }
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Entree");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Sortie");
    EXPECT_EQ (p.getName(), "Druvina");
    // A single program with an empty name.
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "");
}

TEST (Processeur, LatenceSelonLaFrequence)
{
    DruvinaProcessor p;
    struct Cas
    {
        double frequence;
        int latence;
    };
    // The latency is about 1.5 ms in whole samples: 66 at 44.1 kHz (1.5 × 44.1 = 66.15), 72 at 48
    // kHz and 144 at 96 kHz. A rate of zero, a negative rate or NaN falls back to the 48 kHz
    // figure.
    for (const auto& c : { Cas { 44100.0, 66 }, Cas { 48000.0, 72 }, Cas { 96000.0, 144 }, Cas { 0.0, 72 }, Cas { -1.0, 72 },
                           Cas { std::numeric_limits<double>::quiet_NaN(), 72 } })
    {
        // The same processor is prepared again at each rate, so every call must recompute the
        // latency rather than keep the previous one.
        p.prepareToPlay (c.frequence, 512);
        EXPECT_EQ (p.getLatencySamples(), c.latence) << c.frequence;
    }
}
