#include "plugin/DruvinaProcessor.h"
#include "plugin/GardeEtat.h"
#include "tests/EtatsForges.h"

#include <gtest/gtest.h>

using namespace bremoni::etat;

namespace
{
juce::String imbrique (int n, const juce::String& ouvrante = "<a>", const juce::String& fermante = "</a>")
{
    return juce::String::repeatedString (ouvrante, n) + juce::String::repeatedString (fermante, n);
}

bool xml (const juce::String& texte) { return xmlAcceptable (texte.toRawUTF8(), texte.getNumBytesAsUTF8()); }

juce::MemoryBlock octetsDe (const juce::ValueTree& arbre)
{
    juce::MemoryOutputStream flux;
    arbre.writeToStream (flux);
    return flux.getMemoryBlock();
}

} // namespace

TEST (GardeEtat, XmlProfondeurEtFormes)
{
    struct Cas
    {
        const char* nom;
        juce::String texte;
        bool accepte;
    };
    const Cas cas[] = {
        { "our own state",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DRUVINA><PARAM id=\"attaque\" value=\"37.0\"/>"
          "<PARAM id=\"focus\" value='2'/></DRUVINA>",
          true },
        { "comments, CDATA, text with >", "<r><!-- <a><a><a> --><![CDATA[<a><a>]]>x > y<b c = \"<a>\" /></r>", true },
        { "at the depth bound", imbrique (profondeurMaxXml), true },
        { "one level too deep", imbrique (profondeurMaxXml + 1), false },
        { "40,000 nested elements", imbrique (40000), false },
        { "too many elements", "<r>" + juce::String::repeatedString ("<p/>", elementsMaxXml) + "</r>", false },
        // A quote where no attribute value is expected ends the element for the parser,
        // which then reads what follows as content: hidden inside "quotes" here.
        { "stray quote hiding tags", "<r><a \"x> " + imbrique (40000) + "\"></a></r>", false },
        { "non-ASCII name hiding tags", "<r><a \xc2\xa0=\"" + imbrique (40000) + "\"></a></r>", false },
        { "attribute without quotes", "<r a=1><b/></r>", false },
        { "processing instruction inside an element", "<r><?p?>texte</r>", false },
        // "<?>" and "<!-->" open an instruction and a comment that end further on, here
        // inside what looks like a CDATA section, so that the element after them holds
        // an instruction.
        { "instruction opened by <?>", "<?\?><?><![CDATA[?><A><?\?>]]>", false },
        { "comment opened by <!-->", "<!--><![CDATA[--><r><?\?>x]]>", false },
        { "DOCTYPE", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", false },
        { "references", "<r a=\"&amp;&LT;&#10;&#x41;\">&quot;&apos;&gt;&#233;</r>", true },
        // The parser takes all up to the next ';' as an entity's name and expands it,
        // as markup when it starts with '<': here a processing instruction inside an
        // element, on which it loops for ever.
        { "entity hiding markup", "<r><V>&</t/;x<?\">?>VState></V></r>", false },
        { "reference running past its quote", "<r a=\"&amp\" b=\";\"/>", false },
        { "unknown entity", "<r>&e;</r>", false },
        { "unterminated comment", "<r><!-- " + imbrique (100), false },
        { "unterminated quote", "<r a=\"" + imbrique (100), false },
        { "closing more than opened", "</a></a><r/>", false },
        { "UTF-8 text", juce::String::fromUTF8 ("<r a=\"\xc3\xa9t\xc3\xa9\">\xe2\x88\x92 3</r>"), true },
        // JUCE's number reader gathers an exponent in an int: ten digits overflow it.
        { "numbers with exponents", "<r a=\"-1.5e-07\" b=' 2E+0300' c=\"e1234567890\" d=\"x1e1234567890\"/>", true },
        { "an exponent of 10 digits", "<r a=\"1e5888888988\"/>", false },
        { "the same behind a sign and blanks", "<r a=\" &#10;-.5E-0000000009\"/>", false },
        { "the same in character references", "<r a=\"1e&#53;&#x38;8888888\"/>", false },
    };
    for (const auto& c : cas)
        EXPECT_EQ (xml (c.texte), c.accepte) << c.nom;

    // Malformed UTF-8 would walk JUCE's text iterators past the end of the text.
    for (const char* malforme : { "<?xml\xff\xff\xff?><r/>", "<r>\xc3</r>", "<r>\xe0\x80\x80</r>", "<r>\xed\xa0\x80</r>" })
        EXPECT_FALSE (xmlAcceptable (malforme, std::strlen (malforme))) << malforme;

    // The parser stops at a zero byte, and so does the check.
    const char avecZero[] = "<r>\0<a><a><a>";
    EXPECT_TRUE (xmlAcceptable (avecZero, sizeof (avecZero) - 1));
}

TEST (GardeEtat, ArbreBinaireComptesEtTailles)
{
    juce::ValueTree prive ("JUCEPrivateData");
    prive.setProperty ("Bypass", true, nullptr);
    EXPECT_TRUE (arbreBinaireAcceptable (octetsDe (prive).getData(), octetsDe (prive).getSize()));

    juce::ValueTree riche ("racine");
    riche.setProperty ("liste", juce::Array<juce::var> { 1, 2.5, "trois", juce::Array<juce::var> { true } }, nullptr);
    riche.setProperty ("bloc", juce::MemoryBlock (100, true), nullptr);
    riche.appendChild (juce::ValueTree ("enfant").setProperty ("x", (juce::int64) 1 << 40, nullptr), nullptr);
    EXPECT_TRUE (arbreBinaireAcceptable (octetsDe (riche).getData(), octetsDe (riche).getSize()));

    struct Cas
    {
        const char* nom;
        juce::MemoryBlock octets;
    };
    const Cas cas[] = {
        // size 6, array marker, then a count of 100,000,000 with nothing behind it
        { "array of 100,000,000", arbrePriveForge ({ 1, 6, 7, 4, 0x00, 0xe1, 0xf5, 0x05 }) },
        { "array of 0x7fffffff", arbrePriveForge ({ 1, 6, 7, 4, 0xff, 0xff, 0xff, 0x7f }) },
        { "property count 0x7fffffff", arbrePriveForge ({ 1, 1, 2 }, 0x7fffffff) },
        { "binary block of 2 GB", arbrePriveForge ({ 4, 0xff, 0xff, 0xff, 0x7f, 8 }) },
        { "negative size", arbrePriveForge ({ 0x81, 5, 2 }) },
        { "cut short",
          [&] {
              auto b = octetsDe (riche);
              b.setSize (b.getSize() / 2);
              return b;
          }() },
        { "nested arrays",
          [] {
              juce::var v = juce::Array<juce::var>();
              for (int i = 0; i < profondeurMaxArbre + 2; ++i)
                  v = juce::Array<juce::var> { v };
              return octetsDe (juce::ValueTree ("r").setProperty ("p", v, nullptr));
          }() },
    };
    for (const auto& c : cas)
        EXPECT_FALSE (arbreBinaireAcceptable (c.octets.getData(), c.octets.getSize())) << c.nom;
}

TEST (GardeEtat, RemorqueDuWrapper)
{
    const juce::MemoryBlock notreBloc ("VC2!\x05\0\0\0<r/>\0", 13);
    juce::ValueTree prive ("JUCEPrivateData");
    prive.setProperty ("Bypass", false, nullptr);
    const auto arbre = octetsDe (prive);

    // Our block, a zero, the tree, its (possibly false) size, the identifier.
    const auto etat = [&] (juce::uint64 tailleAnnoncee, const juce::MemoryBlock& contenu) {
        juce::MemoryOutputStream flux;
        flux << notreBloc;
        flux.writeInt64 (0);
        flux << contenu;
        flux.writeInt64 ((juce::int64) tailleAnnoncee);
        flux << "JUCEPrivateData";
        return flux.getMemoryBlock();
    };
    const auto accepte = [] (const juce::MemoryBlock& b) { return etatHoteAcceptable (b.getData(), b.getSize()); };

    EXPECT_TRUE (accepte (notreBloc));
    EXPECT_TRUE (accepte (etat (arbre.getSize(), arbre)));
    EXPECT_TRUE (accepte (etat (0, {})));
    EXPECT_FALSE (accepte (etat (0x7fffffff, arbre)));
    EXPECT_FALSE (accepte (etat (arbre.getSize() + notreBloc.getSize() + 1, arbre))); // reaches into the leading zero
    EXPECT_FALSE (accepte (etat (~(juce::uint64) 0, arbre)));
    const auto forge = arbrePriveForge ({ 1, 6, 7, 4, 0x00, 0xe1, 0xf5, 0x05 });
    EXPECT_FALSE (accepte (etat (forge.getSize(), forge)));
}

TEST (GardeEtat, Base64Annonce)
{
    struct Cas
    {
        const char* texte;
        bool accepte;
    };
    const Cas cas[] = {
        { "3.QBA", true }, // three bytes in four characters
        { "0.", true },
        { "4.QBA", false },   // more than the characters can carry
        { "-1.AAAA", false }, // allocated as (size_t) -1
        { "2000000000.AAAA", false },
        { " 3.QBA", false },
        { "3QBA", false },
        { "3.QB\xc3\xa9", false },
        { "", false },
    };
    for (const auto& c : cas)
        EXPECT_EQ (base64Acceptable (c.texte, std::strlen (c.texte), tailleMaxEtat), c.accepte) << c.texte;
    EXPECT_FALSE (base64Acceptable ("9.AAAAAAAAAAAA", 14, 8));
}

// The processor itself: a hostile block changes nothing and costs nothing.
TEST (GardeEtat, EtatHostileNeChangeRien)
{
    const auto bloc = [] (const juce::String& xml) {
        juce::MemoryOutputStream flux;
        flux.writeInt (0x21324356);
        flux.writeInt ((int) xml.getNumBytesAsUTF8());
        flux << xml;
        return flux.getMemoryBlock();
    };
    const juce::String parametres = "<PARAM id=\"attaque\" value=\"5\"/>";
    const juce::MemoryBlock cas[] = {
        bloc ("<DRUVINA>" + parametres + imbrique (40000) + "</DRUVINA>"),
        bloc ("<DRUVINA>" + parametres + "<a \"x> " + imbrique (40000) + "\"></a></DRUVINA>"),
        bloc ("<DRUVINA>" + parametres + juce::String::repeatedString (" ", (int) tailleMaxEtat) + "</DRUVINA>"),
    };

    DruvinaProcessor p;
    auto* attaque = p.parametres().getParameter ("attaque");
    attaque->setValueNotifyingHost (attaque->convertTo0to1 (-20.0f));
    for (const auto& b : cas)
    {
        p.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_EQ (attaque->convertFrom0to1 (attaque->getValue()), -20.0f);
    }

    const auto bon = bloc ("<DRUVINA>" + parametres + imbrique (8) + "</DRUVINA>");
    p.setStateInformation (bon.getData(), (int) bon.getSize());
    EXPECT_EQ (attaque->convertFrom0to1 (attaque->getValue()), 5.0f);
}
