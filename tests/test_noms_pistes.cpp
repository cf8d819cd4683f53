/*
 * Tests the track-name rules. categorieNom maps a name to a name category. rimEnDebutDeMot decides
 * whether "rim" starts a word. classeFinale combines a name category, a sound class and a
 * low-frequency share, and returns the final class and whether the sound decided it. The cases fix
 * trimming, case folding for ASCII letters only ("Chœur" matches, "CHŒUR" does not), and which
 * categories the sound may overrule.
 */
#include "autoreglage/Empreinte.h"
#include "autoreglage/NomsPistes.h"

#include <gtest/gtest.h>

using namespace bremoni::autoreglage;

namespace
{
// Decodes the bytes as UTF-8, so that names such as "Chœur" or "Élan" reach categorieNom as those
// characters.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }
}

TEST (NomsPistes, CategoriesDesNoms)
{
    // Each row pairs a name with the category categorieNom must return. Shout, Abd, Primer and
    // Trim hold out, bd and rim inside another word and give NomAucun, while Out Vox, BD 1 and Rim
    // shot match because the key starts a word.
    const struct
    {
        const char* nom;
        int categorie;
    } cas[] = {
        { "  Kick In  ", NomKick },    { "", NomAucun },
        { "   ", NomAucun },           { "KICK", NomKick },
        { "Grosse Caisse", NomAucun }, { "Drum Bus", NomBus },
        { "Kick/Snare", NomBus },      { "Summer Pad", NomBus },
        { "Output 3", NomBus },        { "Out Vox", NomBus },
        { "Shout", NomAucun },         { "BD 1", NomKick },
        { "Abd", NomAucun },           { "Snap", NomCaisse },
        { "SN Top", NomCaisse },       { "Rim", NomCaisse },
        { "snare-rim", NomCaisse },    { "Rim shot", NomCaisse },
        { "Primer", NomAucun },        { "Trim", NomAucun },
        { "Trap Beat", NomVoix },      { "Backing Vox", NomChoeurs },
        { "Sub Bass", NomSub },        { "Bass DI", NomBasse },
        { "Brass", NomSolo },          { "Chœur", NomChoeurs },
        { "CHŒUR", NomAucun },         { "Drum Loop", NomBatterie },
        { "OH Ride", NomCharley },     { "Riser FX", NomEffet },
        { "Strings", NomNappe },       { "Lead Gtr", NomSolo },
        { "Élan", NomAucun },
    };
    // The name is streamed into the failure message, so a failing row can be told apart from the
    // others in the loop.
    for (const auto& c : cas)
        EXPECT_EQ (categorieNom (utf8 (c.nom)), c.categorie) << "\"" << c.nom << "\"";
}

TEST (NomsPistes, RimApresUnCaractereNonAscii)
{
    // The byte before "rim" belongs to "é": not an ASCII letter, so a word start.
    EXPECT_TRUE (rimEnDebutDeMot (minusculesAscii (utf8 ("érim").toStdString())));
    // A string shorter than the key can hold no occurrence of it.
    EXPECT_FALSE (rimEnDebutDeMot ("ri"));
    EXPECT_TRUE (rimEnDebutDeMot ("prime rim")); // a later occurrence may count
}

TEST (NomsPistes, ClasseFinale)
{
    // A kick, bass or sub name is overruled by a sound with almost nothing below 150 Hz.
    auto r = classeFinale (NomKick, Charley, 0.05);
    EXPECT_EQ (r.classe, Charley);
    EXPECT_TRUE (r.reconnuAuSon);

    // At a low-frequency share of 0.1 the kick name stands, while 0.05 overrules it, so the
    // threshold lies above 0.05 and at or below 0.1.
    r = classeFinale (NomKick, Charley, 0.1);
    EXPECT_EQ (r.classe, Kick);
    EXPECT_FALSE (r.reconnuAuSon);

    r = classeFinale (NomSub, Voix, 0.02);
    EXPECT_EQ (r.classe, Voix);
    EXPECT_TRUE (r.reconnuAuSon);

    // Other names are never compared with the sound.
    r = classeFinale (NomNappe, Kick, 0.9);
    // A pad name yields Voix whatever the sound says, so NomNappe maps to the Voix class.
    EXPECT_EQ (r.classe, Voix);
    EXPECT_FALSE (r.reconnuAuSon);
    r = classeFinale (NomCaisse, Basse, 0.0);
    EXPECT_EQ (r.classe, CaisseClaire);
    EXPECT_FALSE (r.reconnuAuSon);

    // No hint: the sound decides.
    for (int categorie : { NomAucun, NomBus })
    {
        r = classeFinale (categorie, Batterie, 0.3);
        EXPECT_EQ (r.classe, Batterie);
        EXPECT_TRUE (r.reconnuAuSon);
    }
}
