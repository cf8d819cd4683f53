/*
 * Tests the message layer and the parameter link. It covers reading a port number from text,
 * building measurement, hello and track messages whose member order is checked, turning "regler"
 * payloads into a parameter id and value, and writing parameter records and clamped settings to a
 * standalone parameter tree. Each test runs a table of inputs through the function under test. A
 * refused parse shows as an empty optional from lireRegler or a void var from lireCharge. The
 * fixture builds a fresh tree for each test, so settings made in one test never reach another.
 */
#include "parametres/ArbreAutonome.h"
#include "plugin/LienParametres.h"
#include "parametres/Parametres.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace bremoni;

namespace
{
// Returns the member names of the var's DynamicObject in their stored order, so the tests check
// both which members exist and their order; a var holding no object gives an empty array.
juce::StringArray nomsDesMembres (const juce::var& objet)
{
    juce::StringArray noms;
    if (auto* o = objet.getDynamicObject())
        for (const auto& p : o->getProperties())
            noms.add (p.name.toString());
    return noms;
}
} // namespace

// Anything unreadable, a leading '-', a value of 1024 or less, a value above 65530 or an
// overflowing digit string falls back to 47860. Leading blanks, a '+' sign and junk after the
// digits are accepted, so "  50000x" gives 50000.
TEST (LienMessages, PortDeLaVariable)
{
    const struct
    {
        const char* texte;
        int port;
    } cas[] = {
        { nullptr, 47860 },
        { "", 47860 },
        { "abc", 47860 },
        { "0", 47860 },
        { "1024", 47860 },
        { "1025", 1025 },
        { "50000", 50000 },
        { "  50000x", 50000 },
        { "+50000", 50000 },
        { "-50000", 47860 },
        { "65530", 65530 },
        { "65531", 47860 },
        { "99999999999999999999999", 47860 },
        { "x50000", 47860 },
    };
    // A null char pointer cannot be streamed into the failure message, so a fixed label is printed
    // for that case.
    for (const auto& c : cas)
        EXPECT_EQ (reseau::Membre::lirePort (c.texte), c.port) << (c.texte != nullptr ? c.texte : "(non definie)");
}

// Each row gives peak in, peak out, a sum of squares s over n samples, and the expected dB values.
// For the sine row, 500 over 1000 samples is an RMS of 0.707, and a peak of 1 over that is 3.01 dB
// of crest. Levels floor at -150 dB, and the crest is 0 when the output is silent or its RMS falls
// below the floor.
TEST (LienMessages, MesuresEnDecibels)
{
    const struct
    {
        float pe, ps;
        double s;
        juce::int64 n;
        double entree, sortie, crest;
    } cas[] = {
        { 1.0f, 1.0f, 1000.0, 1000, 0.0, 0.0, 0.0 },                                // full-scale square
        { 1.0f, 1.0f, 500.0, 1000, 0.0, 0.0, 20.0 * std::log10 (std::sqrt (2.0)) }, // full-scale sine: 3.01 dB
        { 0.5f, 0.0f, 0.0, 1000, 20.0 * std::log10 (0.5), -150.0, 0.0 },            // silent output
        { 1e-9f, 1e-9f, 1e-24, 1, -150.0, -150.0, 0.0 },                            // below the floor, RMS too small
    };
    for (const auto& c : cas)
    {
        const auto m = reseau::messageMesures (c.pe, c.ps, c.s, c.n);
        // The members must come in exactly this order, not just be present.
        EXPECT_EQ (nomsDesMembres (m), juce::StringArray ({ "type", "entree", "sortie", "crest" }));
        EXPECT_EQ (m["type"].toString(), "mesures");
        EXPECT_NEAR ((double) m["entree"], c.entree, 1e-4);
        EXPECT_NEAR ((double) m["sortie"], c.sortie, 1e-4);
        EXPECT_NEAR ((double) m["crest"], c.crest, 1e-4);
    }
}

// "brut" takes precedence over "valeur" and marks the value as in units. With neither member the
// value is 0, normalised. The text "0.5" and true convert to numbers, while "nan", "inf" and 1e300
// are refused. The type must equal "regler" exactly, with no change of case and no trailing blank.
TEST (LienMessages, LectureDeRegler)
{
    const struct
    {
        const char* json;
        bool lu;
        const char* parametre;
        float valeur;
        bool enUnites;
    } cas[] = {
        { R"({"type":"regler","parametre":"attaque","brut":25})", true, "attaque", 25.0f, true },
        { R"({"type":"regler","parametre":"attaque","valeur":0.25})", true, "attaque", 0.25f, false },
        { R"({"type":"regler","parametre":"attaque","valeur":0.25,"brut":-40})", true, "attaque", -40.0f, true },
        { R"({"type":"regler","parametre":"mix"})", true, "mix", 0.0f, false },
        { R"({"type":"regler","parametre":"mix","valeur":"0.5"})", true, "mix", 0.5f, false },
        { R"({"type":"regler","parametre":"clip","valeur":true})", true, "clip", 1.0f, false },
        { R"({"type":"regler","parametre":"mix","valeur":"nan"})", false, "", 0.0f, false },
        { R"({"type":"regler","parametre":"mix","brut":"inf"})", false, "", 0.0f, false },
        { R"({"type":"regler","parametre":"mix","brut":1e300})", false, "", 0.0f, false },
        { R"({"type":"Regler","parametre":"mix","valeur":1})", false, "", 0.0f, false },
        { R"({"type":"regler ","parametre":"mix","valeur":1})", false, "", 0.0f, false },
        { R"(["regler"])", false, "", 0.0f, false },
        { "pas du json", false, "", 0.0f, false },
    };
    for (const auto& c : cas)
    {
        const juce::String texte (c.json);
        // The payload is handed over as raw UTF-8 bytes, the same form it has on the wire, so
        // lireCharge is exercised as well as lireRegler.
        const auto lu = reseau::lireRegler (reseau::lireCharge (juce::MemoryBlock (texte.toRawUTF8(), texte.getNumBytesAsUTF8())));
        // ASSERT ends the test on a mismatch, so lu is never dereferenced when empty.
        ASSERT_EQ (lu.has_value(), c.lu) << c.json;
        if (! c.lu)
            continue;
        EXPECT_EQ (lu->parametre, c.parametre) << c.json;
        EXPECT_FLOAT_EQ (lu->valeur, c.valeur) << c.json;
        EXPECT_EQ (lu->enUnites, c.enUnites) << c.json;
    }
}

TEST (LienMessages, TexteJsonSurUneLigneEtOrdreDeBonjour)
{
    juce::Array<juce::var> parametres;
    // The value 1/3 shows how many digits the writer keeps.
    parametres.add (juce::var (1.0 / 3.0));
    const auto m =
        reseau::messageBonjour ("abc", "Druvina", "plugin", "1.0.0", juce::CharPointer_UTF8 ("Grosse caisse \xc3\xa9"), "Hote", parametres);
    EXPECT_EQ (nomsDesMembres (m), juce::StringArray ({ "type", "id", "plugin", "role", "version", "piste", "logiciel", "parametres" }));

    const auto texte = reseau::texteJson (m);
    // Each message must fit on one line of text.
    EXPECT_FALSE (texte.containsChar ('\n'));
    // Fifteen significant digits of 1/3 must appear but not sixteen, so the number is written with
    // 15 significant digits.
    EXPECT_TRUE (texte.contains ("0.333333333333333")) << texte;
    EXPECT_FALSE (texte.contains ("0.3333333333333333")) << texte;

    // UTF-8 on the wire, and back.
    const auto charge = reseau::chargeDe (m);
    // chargeDe encodes the text as UTF-8, and the non-ASCII track name must survive the round
    // trip.
    EXPECT_EQ (reseau::lireCharge (charge)["piste"].toString(), m["piste"].toString());
}

// What goes on the wire is JSON as any reader takes it: every control character a
// track name can hold is escaped the standard way (JUCE alone writes U+0007 as "\a"),
// a literal backslash before an 'a' stays one, and the member reads it all back.
TEST (LienMessages, TexteJsonStrictPourTousLesCaracteresDeControle)
{
    // Backslashes before an 'a', a doubled backslash and a quote are tested alongside the control
    // characters.
    juce::String piste ("a\\a\\\\a\"q");
    // Appends every code from 1 to 0x1F, each followed by an 'x' so that escapes stand apart; code
    // 0 is not included.
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        piste << juce::String::charToString (c) << "x";
    const auto texte = reseau::texteJson (reseau::messagePiste (piste));

    // Each backslash consumes the character after it, so an escaped backslash is never taken as
    // the start of another escape.
    for (auto c = texte.getCharPointer(); ! c.isEmpty();)
    {
        const auto car = c.getAndAdvance();
        ASSERT_GE ((int) car, 0x20) << "raw control character in " << texte;
        if (car != '\\')
            continue;
        const auto echappe = c.getAndAdvance();
        ASSERT_TRUE (juce::String ("\"\\/bfnrtu").containsChar (echappe))
            << "escape \\" << juce::String::charToString (echappe) << " in " << texte;
        for (int i = 0; echappe == 'u' && i < 4; ++i)
            ASSERT_GE (juce::CharacterFunctions::getHexDigitValue (c.getAndAdvance()), 0) << texte;
    }
    EXPECT_TRUE (texte.contains ("\\u0007")) << texte;
    // Reading the payload back must give the exact original name, backslashes included.
    EXPECT_EQ (reseau::lireCharge (reseau::chargeDe (reseau::messagePiste (piste)))["piste"].toString(), piste);
}

// A "regler" as a leader writes it with its JSON writer: a small value takes 19
// digits after the point or more, a fraction any length; the integer part stays bounded.
TEST (LienMessages, ReglerAvecLongueFraction)
{
    const struct
    {
        const char* valeur;
        double attendue; // NaN: the payload is refused
    } cas[] = {
        { "0.0005245259962975979", 0.0005245259962975979 },
        // JUCE's reader keeps 18 digits from the point on: smaller reads as 0.
        { "0.000000000000000000000000000000000001", 0.0 },
        { "0.12345678901234567890123456789", 0.12345678901234567890123456789 },
        { "-0.0000523456789012345678", -0.0000523456789012345678 },
        { "123456789012345678.25", 123456789012345678.25 },
        { "1234567890123456789.5", std::nan ("") },
        { "0.5e-123456", std::nan ("") },
    };
    for (const auto& c : cas)
    {
        const juce::String texte = juce::String (R"({"type":"regler","parametre":"mix","valeur":)") + c.valeur + "}";
        // Payloads whose number cannot be read, such as 19 integer digits or a huge negative
        // exponent, are refused by lireCharge itself.
        const auto message = reseau::lireCharge ({ texte.toRawUTF8(), texte.getNumBytesAsUTF8() });
        if (std::isnan (c.attendue))
        {
            EXPECT_TRUE (message.isVoid()) << c.valeur;
            continue;
        }
        const auto r = reseau::lireRegler (message);
        ASSERT_TRUE (r.has_value()) << c.valeur;
        EXPECT_FLOAT_EQ (r->valeur, (float) c.attendue) << c.valeur;
    }

    // What such a writer gives for small values goes through.
    const auto ecrit = juce::JSON::toString (reseau::messageRegler ("mix", 0.0005245259962975979, false), true);
    EXPECT_TRUE (reseau::lireRegler (reseau::lireCharge ({ ecrit.toRawUTF8(), ecrit.getNumBytesAsUTF8() })).has_value()) << ecrit;
}

// The records from a real parameter tree, and the setters' clamping.
struct LienParametresEssai : ::testing::Test
{
    // One standalone parameter tree per test; arbre is the tree that the setters and readers work
    // on.
    ArbreAutonome processeur;

    // Reads the value in the parameter's own units, converting it from the normalised 0..1 value.
    float brut (const char* id)
    {
        return processeur.arbre.getParameter (id)->convertFrom0to1 (processeur.arbre.getParameter (id)->getValue());
    }
};

// Sets "sortie" first, so that the records show a value other than the default.
TEST_F (LienParametresEssai, EnregistrementsDansLOrdreDesParametres)
{
    lien::reglerBrut (processeur.arbre, "sortie", -3.2f);
    const auto liste = lien::lireParametres (processeur);
    // ASSERT guards the loop below, which indexes 7 entries.
    ASSERT_EQ (liste.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (liste[i]["id"].toString(), parametres::ordre[(size_t) i]);
        EXPECT_EQ (nomsDesMembres (liste[i]), juce::StringArray ({ "id", "nom", "valeur", "brut", "texte", "pas" }));
    }
    // Index 4 is the output record: its text shows the unit once and its step count is an integer.
    EXPECT_EQ (liste[4]["nom"].toString(), "Output");
    EXPECT_NEAR ((double) liste[4]["brut"], -3.2, 1e-5);
    EXPECT_EQ (liste[4]["texte"].toString(), "-3.2 dB");
    EXPECT_TRUE (liste[4]["pas"].isInt());
    EXPECT_EQ (liste[3]["texte"].toString(), "Full");
    EXPECT_EQ ((int) liste[6]["pas"], 2);
}

// The label "dB" and a text function that already ends in " dB" must still give "5.0 dB", with no
// second unit.
TEST_F (LienParametresEssai, UniteNonRepetee)
{
    juce::AudioParameterFloat p (juce::ParameterID { "essai", 1 }, "Essai", juce::NormalisableRange<float> (0.0f, 10.0f), 5.0f,
                                 juce::AudioParameterFloatAttributes().withLabel ("dB").withStringFromValueFunction (
                                     [] (float v, int) { return juce::String (v, 1) + " dB"; }));
    EXPECT_EQ (lien::enregistrement (p)["texte"].toString(), "5.0 dB");
}

TEST_F (LienParametresEssai, ReglagesBornesEtIgnores)
{
    // A raw value is clamped to the range, so -1000 gives -100.
    lien::reglerBrut (processeur.arbre, "attaque", 25.0f);
    EXPECT_FLOAT_EQ (brut ("attaque"), 25.0f);
    lien::reglerBrut (processeur.arbre, "attaque", -1000.0f);
    EXPECT_FLOAT_EQ (brut ("attaque"), -100.0f);
    // The output parameter snaps to steps of 0.1, so 2.26 reads back as 2.3.
    lien::reglerBrut (processeur.arbre, "sortie", 2.26f);
    EXPECT_NEAR (brut ("sortie"), 2.3f, 1e-5);
    // A normalised value is clamped to 0..1 before conversion, so 1.5 gives the full 100.
    lien::reglerNormalise (processeur.arbre, "mix", 1.5f);
    EXPECT_FLOAT_EQ (brut ("mix"), 100.0f);
    lien::reglerNormalise (processeur.arbre, "mix", 0.25f);
    EXPECT_FLOAT_EQ (brut ("mix"), 25.0f);

    // NaN, infinity, a wrong-case id and an unknown id are each ignored: mix keeps the 25 set
    // above.
    lien::reglerNormalise (processeur.arbre, "mix", std::nanf (""));
    lien::reglerBrut (processeur.arbre, "mix", INFINITY);
    lien::reglerBrut (processeur.arbre, "Mix", 80.0f);
    lien::reglerBrut (processeur.arbre, "inconnu", 80.0f);
    EXPECT_FLOAT_EQ (brut ("mix"), 25.0f);
}
