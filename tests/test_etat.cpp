#include "plugin/DruvinaProcessor.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// A state block as the host stores it: "VC2!", the XML length, the XML text, a zero.
juce::MemoryBlock bloc (const juce::String& xml, std::optional<int> longueurAnnoncee = {})
{
    juce::MemoryOutputStream flux;
    flux.writeInt (0x21324356);
    const auto texte = xml.toRawUTF8();
    const auto n = (int) std::strlen (texte);
    flux.writeInt (longueurAnnoncee.value_or (n));
    flux.write (texte, (size_t) n);
    flux.writeByte (0);
    return flux.getMemoryBlock();
}

juce::String xmlAvec (const juce::String& racine, const juce::String& enfants)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + racine + ">" + enfants + "</" + racine + ">";
}

std::map<juce::String, float> valeurs (DruvinaProcessor& p)
{
    std::map<juce::String, float> v;
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            v[r->getParameterID()] = r->convertFrom0to1 (r->getValue());
    return v;
}

void regler (DruvinaProcessor& p, const char* id, float valeur)
{
    auto* param = p.parametres.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (valeur));
}

void charger (DruvinaProcessor& p, const juce::MemoryBlock& b)
{
    p.setStateInformation (b.getData(), (int) b.getSize());
}

void reglagesNonParDefaut (DruvinaProcessor& p)
{
    regler (p, "attaque", 37.0f);
    regler (p, "sustain", -64.0f);
    regler (p, "vitesse", 12.0f);
    regler (p, "focus", 2.0f);
    regler (p, "sortie", -7.3f);
    regler (p, "mix", 41.0f);
    regler (p, "clip", 1.0f);
}
} // namespace

TEST (Etat, AllerRetourExactEtFormat)
{
    DruvinaProcessor source;
    reglagesNonParDefaut (source);
    juce::MemoryBlock b;
    source.getStateInformation (b);

    // "VC2!", the length of the one-line XML text, the text, a terminating zero.
    ASSERT_GT (b.getSize(), 9u);
    const auto* octets = static_cast<const char*> (b.getData());
    EXPECT_EQ (std::memcmp (octets, "VC2!", 4), 0);
    const auto n = (size_t) juce::ByteOrder::littleEndianInt (octets + 4);
    EXPECT_EQ (b.getSize(), n + 9);
    EXPECT_EQ (octets[8 + n], 0);
    const juce::String texte (juce::CharPointer_UTF8 (octets + 8), n);
    EXPECT_TRUE (texte.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (texte.containsAnyOf ("\r\n"));
    EXPECT_TRUE (texte.contains ("<DRUVINA>"));
    EXPECT_TRUE (texte.contains ("<PARAM id=\"attaque\" value=\"37.0\"/>"));

    DruvinaProcessor cible;
    charger (cible, b);
    EXPECT_EQ (valeurs (cible), valeurs (source));
}

TEST (Etat, BlocsIllisiblesNeChangentRien)
{
    const auto valide = xmlAvec ("DRUVINA", "<PARAM id=\"attaque\" value=\"5\"/>");
    juce::MemoryBlock mauvaiseMagie = bloc (valide);
    static_cast<char*> (mauvaiseMagie.getData())[0] = 'X';
    auto court = bloc (valide);
    court.setSize (8);

    struct Cas { const char* nom; juce::MemoryBlock octets; };
    const Cas cas[] = {
        { "empty", {} },
        { "eight bytes", court },
        { "wrong magic", mauvaiseMagie },
        { "length 0", bloc (valide, 0) },
        { "negative length", bloc (valide, -5) },
        { "not XML", bloc ("ceci n'est pas du XML <<<") },
        { "other root", bloc (xmlAvec ("AUTRE", "<PARAM id=\"attaque\" value=\"5\"/>")) },
        { "length past the end, cut XML", bloc (valide.upToFirstOccurrenceOf ("value", false, false), 100000) },
        { "garbage", juce::MemoryBlock ("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b", 11) },
    };

    for (const auto& c : cas)
    {
        DruvinaProcessor p;
        reglagesNonParDefaut (p);
        const auto avant = valeurs (p);
        charger (p, c.octets);
        EXPECT_EQ (valeurs (p), avant) << c.nom;
    }
}

TEST (Etat, RacineSansCasseParametreManquantEtInconnu)
{
    for (const char* racine : { "druvina", "Druvina", "DRUVINA" })
    {
        DruvinaProcessor p;
        reglagesNonParDefaut (p);
        // No "mix": it takes its default. "inconnu" is ignored. A length past the end reads what is there.
        charger (p, bloc (xmlAvec (racine, "<PARAM id=\"attaque\" value=\"-12\"/><PARAM id=\"inconnu\" value=\"3\"/>"
                                           "<PARAM id=\"focus\" value=\"1\"/>"),
                          100000));
        const auto v = valeurs (p);
        EXPECT_EQ (v.at ("attaque"), -12.0f) << racine;
        EXPECT_EQ (v.at ("focus"), 1.0f) << racine;
        EXPECT_EQ (v.at ("mix"), 100.0f) << racine;
        EXPECT_EQ (v.at ("sustain"), 0.0f) << racine;
        EXPECT_EQ (v.count ("inconnu"), 0u);
    }
}

TEST (Etat, ValeurNonFinieGardeLaValeurCourante)
{
    for (const char* valeur : { "nan", "NaN", "inf", "-inf" })
    {
        DruvinaProcessor p;
        reglagesNonParDefaut (p);
        charger (p, bloc (xmlAvec ("DRUVINA", juce::String ("<PARAM id=\"sortie\" value=\"") + valeur
                                                  + "\"/><PARAM id=\"attaque\" value=\"9\"/>")));
        const auto v = valeurs (p);
        EXPECT_FLOAT_EQ (v.at ("sortie"), -7.3f) << valeur;
        EXPECT_TRUE (std::isfinite (p.parametres.getRawParameterValue ("sortie")->load())) << valeur;
        EXPECT_EQ (v.at ("attaque"), 9.0f) << valeur;
    }
}
