/*
 * Checks how DruvinaProcessor saves and restores its parameters as a binary block: a four-byte
 * tag, a little-endian XML length, the XML text and a zero byte. Helpers build such blocks by hand
 * and read every ranged parameter back in its own units. Each processor starts from seven
 * non-default values, so any value a load changes, keeps or resets shows up. The tests cover the
 * save-load round trip, refused blocks that must leave every value untouched, accepted XML
 * spellings with their exact outcomes, and hostile XML shapes whose next save must be the plain
 * format again.
 */
#include "plugin/DruvinaProcessor.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// A state block as the host stores it: "VC2!", the XML length, the XML text, a zero.
juce::MemoryBlock bloc (const juce::String& xml, std::optional<int> longueurAnnoncee = {})
{
    // MemoryOutputStream::writeInt writes little-endian, so this int lands as the four tag bytes
    // named above; the loader checks them first.
    juce::MemoryOutputStream flux;
    flux.writeInt (0x21324356);
    const auto texte = xml.toRawUTF8();
    const auto n = (int) std::strlen (texte);
    // An announced length lets a test write a header that misstates the text: zero, negative, or
    // far past the end of the block.
    flux.writeInt (longueurAnnoncee.value_or (n));
    flux.write (texte, (size_t) n);
    // The zero is not counted in the length, so a block is nine bytes longer than its text.
    flux.writeByte (0);
    return flux.getMemoryBlock();
}

// Wraps children in a root of any tag name, behind the same declaration the plug-in writes, so
// tests can vary the root's case and the children freely.
juce::String xmlAvec (const juce::String& racine, const juce::String& enfants)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + racine + ">" + enfants + "</" + racine + ">";
}

// Reads each ranged parameter back in its own units, keyed by ID. Comparing two such maps compares
// the whole state, and an ID missing from the map shows that no parameter was created for it.
std::map<juce::String, float> valeurs (DruvinaProcessor& p)
{
    std::map<juce::String, float> v;
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            v[r->getParameterID()] = r->convertFrom0to1 (r->getValue());
    return v;
}

// Goes through the normalised range, as a host would, so the stored value is whatever the
// parameter's range makes of it.
void regler (DruvinaProcessor& p, const char* id, float valeur)
{
    auto* param = p.parametres().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (valeur));
}

void charger (DruvinaProcessor& p, const juce::MemoryBlock& b) { p.setStateInformation (b.getData(), (int) b.getSize()); }

// All seven parameters move off their defaults, so a test can tell a value kept by a load from one
// reset by it.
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
    // The length sits in bytes 4 to 7; the text starts at byte 8 and the zero follows it, hence a
    // size of n + 9.
    const auto n = (size_t) juce::ByteOrder::littleEndianInt (octets + 4);
    EXPECT_EQ (b.getSize(), n + 9);
    EXPECT_EQ (octets[8 + n], 0);
    const juce::String texte (juce::CharPointer_UTF8 (octets + 8), n);
    EXPECT_TRUE (texte.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // The text must be on one line, with no carriage return or line feed anywhere.
    EXPECT_FALSE (texte.containsAnyOf ("\r\n"));
    EXPECT_TRUE (texte.contains ("<DRUVINA>"));
    // Values are written with one decimal, so 37 appears as 37.0.
    EXPECT_TRUE (texte.contains ("<PARAM id=\"attaque\" value=\"37.0\"/>"));

    DruvinaProcessor cible;
    charger (cible, b);
    // Loading into a fresh processor must give back every parameter, not only the seven set above.
    EXPECT_EQ (valeurs (cible), valeurs (source));
}

TEST (Etat, BlocsIllisiblesNeChangentRien)
{
    const auto valide = xmlAvec ("DRUVINA", "<PARAM id=\"attaque\" value=\"5\"/>");
    juce::MemoryBlock mauvaiseMagie = bloc (valide);
    // Only the first tag byte is spoiled and the length and text stay valid, so the refusal comes
    // from the tag alone.
    static_cast<char*> (mauvaiseMagie.getData())[0] = 'X';
    auto court = bloc (valide);
    // Eight bytes keep the tag and the length but drop all of the text.
    court.setSize (8);

    struct Cas
    {
        const char* nom;
        juce::MemoryBlock octets;
    };
    // Each entry fails at a different step: size, tag, announced length, XML parsing, root name,
    // or text cut short while the length points past the end.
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
        // Refused, as the VST3 wrapper asks it: the host hears of an error.
        EXPECT_FALSE (p.chargerEtat (c.octets.getData(), (int) c.octets.getSize())) << c.nom;
        // A refused block resets nothing, so all seven non-default values survive.
        EXPECT_EQ (valeurs (p), avant) << c.nom;
    }

    DruvinaProcessor p;
    const auto b = bloc (valide);
    // The same builder with a valid text is accepted, so the failures above come from their flaws
    // and not from the helper.
    EXPECT_TRUE (p.chargerEtat (b.getData(), (int) b.getSize()));
    EXPECT_EQ (valeurs (p).at ("attaque"), 5.0f);
}

TEST (Etat, RacineSansCasseParametreManquantEtInconnu)
{
    // The root name is matched without regard to case, and all three spellings load alike.
    for (const char* racine : { "druvina", "Druvina", "DRUVINA" })
    {
        DruvinaProcessor p;
        reglagesNonParDefaut (p);
        // No "mix": it takes its default. "inconnu" is ignored. A length past the end reads what is there.
        charger (p,
                 bloc (xmlAvec (racine,
                                "<PARAM id=\"attaque\" value=\"-12\"/><PARAM id=\"inconnu\" value=\"3\"/>"
                                "<PARAM id=\"focus\" value=\"1\"/>"),
                       100000));
        const auto v = valeurs (p);
        EXPECT_EQ (v.at ("attaque"), -12.0f) << racine;
        EXPECT_EQ (v.at ("focus"), 1.0f) << racine;
        // Missing parameters are reset, not kept: sustain, absent too, goes from -64 back to 0.
        EXPECT_EQ (v.at ("mix"), 100.0f) << racine;
        EXPECT_EQ (v.at ("sustain"), 0.0f) << racine;
        // An unknown id creates no parameter.
        EXPECT_EQ (v.count ("inconnu"), 0u);
    }
}

TEST (Etat, ValeurNonFinieGardeLaValeurCourante)
{
    for (const char* valeur : { "nan", "NaN", "inf", "-inf" })
    {
        DruvinaProcessor p;
        reglagesNonParDefaut (p);
        charger (p,
                 bloc (xmlAvec ("DRUVINA",
                                juce::String ("<PARAM id=\"sortie\" value=\"") + valeur + "\"/><PARAM id=\"attaque\" value=\"9\"/>")));
        const auto v = valeurs (p);
        // Unlike a missing parameter, a non-finite value keeps the current -7.3, and the raw
        // atomic value behind it stays finite.
        EXPECT_FLOAT_EQ (v.at ("sortie"), -7.3f) << valeur;
        EXPECT_TRUE (std::isfinite (p.parametres().getRawParameterValue ("sortie")->load())) << valeur;
        // One bad value does not stop the rest: the next PARAM still loads.
        EXPECT_EQ (v.at ("attaque"), 9.0f) << valeur;
    }
}

// What saved projects rely on: every shape a host stored, or a hand-edited state
// takes, loads to these values. Captured from the reader the plug-in shipped with
// before it read the state itself; each case starts from 37, -64, 12, 2, -7.3, 41, 1.
TEST (Etat, VariantesAccepteesChargentCommeAvant)
{
    struct Cas
    {
        const char* nom;
        juce::String racine, enfants;
        std::array<float, 7> attendu; // attaque, sustain, vitesse, focus, sortie, mix, clip
    };
    const auto param = [] (const char* id, const char* valeur) {
        return juce::String ("<PARAM id=\"") + id + "\" value=\"" + valeur + "\"/>";
    };
    // attendu is indexed in the order of bremoni::parametres::ordre, so the table holds only while
    // that order is attaque, sustain, vitesse, focus, sortie, mix, clip.
    const Cas cas[] = {
        { "as a host stores it",
          "DRUVINA",
          param ("attaque", "10.0") + param ("sustain", "-20.0") + param ("vitesse", "30.0") + param ("focus", "1.0")
              + param ("sortie", "2.5") + param ("mix", "60.0") + param ("clip", "0.0"),
          { 10, -20, 30, 1, 2.5f, 60, 0 } },
        { "lower-case root, other order, blanks and a comment between children",
          "druvina",
          "\n  " + param ("clip", "0") + "<!-- edited -->\n  " + param ("attaque", "-5") + "\n\t" + param ("mix", "70")
              + param ("vitesse", "80") + param ("focus", "0") + param ("sortie", "1") + param ("sustain", "9") + "\n",
          { -5, 9, 80, 0, 1, 70, 0 } },
        { "missing parameters take their defaults", "Druvina", param ("attaque", "20"), { 20, 0, 50, 0, 0, 100, 0 } },
        { "unknown ids and an id in another case are ignored",
          "DRUVINA",
          param ("inconnu", "3") + param ("ATTAQUE", "50") + param ("sustain", "5"),
          { 0, 5, 50, 0, 0, 100, 0 } },
        { "number spellings; a text that is no number as a whole keeps the current value",
          "DRUVINA",
          param ("attaque", "+25") + param ("sustain", "-3.0e1") + param ("vitesse", " 70") + param ("focus", "0abc")
              + param ("sortie", "&#45;4.5") + param ("mix", "") + param ("clip", "oui"),
          { 25, -30, 70, 2, -4.5f, 41, 1 } },
        { "words, blanks and numbers with something after them keep the current values",
          "DRUVINA",
          param ("attaque", "abc") + param ("sustain", "   ") + param ("vitesse", "1 2") + param ("focus", "1.0.0")
              + param ("sortie", "4,5dB") + param ("mix", "0x10") + param ("clip", "e5"),
          { 37, -64, 12, 2, -7.3f, 41, 1 } },
        { "out of range and between steps",
          "DRUVINA",
          param ("attaque", "500") + param ("sustain", "-1e39") + param ("vitesse", "37.6") + param ("focus", "1.6")
              + param ("sortie", "-7.34") + param ("mix", "-5") + param ("clip", "0.7"),
          { 100, -100, 38, 2, -7.3f, 0, 1 } },
        { "values that are not finite keep the current ones",
          "DRUVINA",
          param ("attaque", "nan") + param ("sustain", "inf") + param ("vitesse", "-inf") + param ("mix", "20"),
          { 37, -64, 12, 0, 0, 20, 0 } },
        { "repeated id: the last one holds; no value: the default",
          "DRUVINA",
          param ("attaque", "5") + param ("attaque", "6") + "<PARAM id=\"sustain\"/>" + param ("mix", "30"),
          { 6, 0, 50, 0, 0, 30, 0 } },
        { "other attributes, tag case",
          "DRUVINA",
          "<param id=\"attaque\" value=\"15\" autre=\"x\"/><PARAM value=\"16\" id=\"sustain\" note=\"\"/>",
          { 15, 16, 50, 0, 0, 100, 0 } },
    };

    // Worked examples from the table: "+25" and " 70" parse, "0abc" keeps focus at 2, and
    // "&#45;4.5" gives -4.5. Out of range, 500 becomes 100; vitesse 37.6 becomes 38, sortie -7.34
    // becomes -7.3 and clip 0.7 becomes 1.
    for (const auto& c : cas)
    {
        DruvinaProcessor p;
        reglagesNonParDefaut (p);
        charger (p, bloc (xmlAvec (c.racine, c.enfants)));
        const auto v = valeurs (p);
        size_t k = 0;
        for (const auto* id : bremoni::parametres::ordre)
        {
            EXPECT_FLOAT_EQ (v.at (id), c.attendu[k]) << c.nom << ": " << id;
            // The raw value behind each parameter must stay finite whatever text was read.
            EXPECT_TRUE (std::isfinite (p.parametres().getRawParameterValue (id)->load())) << c.nom << ": " << id;
            ++k;
        }
    }

    // A state saved, loaded and saved again is the same bytes.
    DruvinaProcessor source;
    reglagesNonParDefaut (source);
    juce::MemoryBlock premier, second;
    // The second save comes from a processor that has only seen the first block, so any value
    // changed by rounding on load would show as a byte difference.
    source.getStateInformation (premier);
    DruvinaProcessor cible;
    charger (cible, premier);
    cible.getStateInformation (second);
    const auto texte = [] (const juce::MemoryBlock& b) {
        // Reads from byte 8 up to the stored zero, giving a readable text comparison before the
        // byte comparison.
        return juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (b.getData()) + 8));
    };
    EXPECT_EQ (texte (premier), texte (second));
    EXPECT_EQ (premier, second);
}

// Shapes of our XML that JUCE's generic reader would have carried into the tree:
// only the seven values get through, and the next save is our format alone.
TEST (Etat, FormesHostilesLuesCommeNotreFormat)
{
    std::string attributs; // juce::String grows by copying: 40,000 appends would take a minute
    // Forty thousand attributes of the form aN="x" go on the root, to time the save that follows
    // the load.
    for (int k = 0; k < 40000; ++k)
        attributs += " a" + std::to_string (k) + "=\"x\"";
    struct Cas
    {
        const char* nom;
        juce::String racine, enfants;
        std::array<float, 7> attendu;
    };
    // Every root is closed with </DRUVINA> below, so racine may carry attributes after the tag
    // name.
    const Cas cas[] = {
        { "base64: attribute of size -1", "DRUVINA base64:a=\"-1.\"", "<PARAM id=\"attaque\" value=\"5\"/>", { 5, 0, 50, 0, 0, 100, 0 } },
        { "base64: attribute announcing 1 GB",
          "DRUVINA",
          "<PARAM id=\"attaque\" value=\"5\" base64:b=\"1000000000.\"/>",
          { 5, 0, 50, 0, 0, 100, 0 } },
        { "NaN under other tags",
          "DRUVINA",
          "<P id=\"attaque\" value=\"nan\"/><Q id=\"sortie\" value=\"-inf\"/><PARAM id=\"mix\" value=\"20\"/>",
          { 0, 0, 50, 0, 0, 20, 0 } },
        { "40,000 extra attributes", "DRUVINA" + attributs, "<PARAM id=\"mix\" value=\"20\"/>", { 0, 0, 50, 0, 0, 20, 0 } },
        { "nested children",
          "DRUVINA",
          "<PARAM id=\"attaque\" value=\"5\"><PARAM id=\"mix\" value=\"1\"/></PARAM><G><PARAM id=\"clip\" value=\"1\"/></G>",
          { 5, 0, 50, 0, 0, 100, 0 } },
    };
    for (const auto& c : cas)
    {
        DruvinaProcessor p;
        reglagesNonParDefaut (p);
        // Only direct PARAM children of the root are read. Values under other tags or nested
        // inside an element leave their parameters at the defaults: in the nested case mix stays
        // 100 though an inner PARAM says 1.
        charger (p, bloc ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + c.racine + ">" + c.enfants + "</DRUVINA>"));
        const auto v = valeurs (p);
        size_t k = 0;
        for (const auto* id : bremoni::parametres::ordre)
            EXPECT_FLOAT_EQ (v.at (id), c.attendu[k++]) << c.nom << ": " << id;

        // The save must take under a second, even after a load with 40,000 extra root attributes.
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        juce::MemoryBlock sauve;
        p.getStateInformation (sauve);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 1000.0) << c.nom; // 10 s once, at 40,000 attributes
        // The saved block is parsed with JUCE's own reader, so the new save must be ordinary XML.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (sauve.getData(), (int) sauve.getSize());
        ASSERT_NE (xml, nullptr) << c.nom;
        EXPECT_EQ (xml->getTagName(), "DRUVINA");
        // No attribute of the loaded root is carried into the save.
        EXPECT_EQ (xml->getNumAttributes(), 0) << c.nom;
        juce::StringArray ids;
        for (const auto* enfant : xml->getChildIterator())
        {
            EXPECT_EQ (enfant->getTagName(), "PARAM") << c.nom;
            // Each PARAM carries only id and value, without the base64 or other attributes of the
            // input.
            EXPECT_EQ (enfant->getNumAttributes(), 2) << c.nom;
            EXPECT_EQ (enfant->getNumChildElements(), 0) << c.nom;
            ids.add (enfant->getStringAttribute ("id"));
        }
        // All seven ids come back once each, in alphabetical order, whatever subset the input
        // held.
        EXPECT_EQ (ids, juce::StringArray ({ "attaque", "clip", "focus", "mix", "sortie", "sustain", "vitesse" })) << c.nom;
    }
}
