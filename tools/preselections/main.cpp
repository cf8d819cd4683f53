// druvina-presets: writes the factory presets of autoreglage/Preselections, at build
// time, as the hosts read them:
//   --vst3 DIR    one NAME.vstpreset per preset (component state as the VST3
//                 module's getState writes it, meta information "Fx|Dynamics")
//   --lv2 BUNDLE  BUNDLE/presets.ttl (each preset's port values and state string)
//                 and their entries in BUNDLE/manifest.ttl (added once)
// The states come from the processor's own state writer over a tree set to the
// preset's values, so that a preset loads as a state the plug-in saved itself.

#include "autoreglage/Preselections.h"
#include "parametres/ArbreAutonome.h"
#include "plugin/FichierVstPreset.h"
#include "plugin/LectureEtat.h"

#include <cstdio>
#include <iostream>

using namespace bremoni;

namespace
{
// The chars of a class ID in a preset file: each of the FUID's 16 bytes as 2 hex digits.
std::string idClasseDuModule()
{
    char texte[33];
    std::snprintf (texte, sizeof (texte), "%08X%08X%08X%08X", 0xABCDEF01u, 0x9182FAEBu, (unsigned) JucePlugin_ManufacturerCode,
                   (unsigned) JucePlugin_PluginCode);
    return texte;
}

// The processor's saved block with the preset's values.
juce::MemoryBlock etatDe (const autoreglage::Preselection& p)
{
    ArbreAutonome arbre;
    const parametres::JeuParametres jeu (arbre.arbre);
    for (const auto cle : parametres::cles)
        jeu.regler (cle, parametres::valeurDe (p.reglages, cle));
    juce::MemoryBlock bloc;
    etat::ecrireEtat (arbre.arbre, bloc);
    return bloc;
}

// The VST3 wrapper's component state: the processor's block, then the wrapper's
// private trailer (a zero, its tree with the bypass state, the tree's size, the
// marker), as juce_VST3_Wrapper.cpp's getStateInformation appends it for a
// plug-in without a bypass parameter of its own, not bypassed.
std::vector<uint8_t> etatComposant (const juce::MemoryBlock& bloc)
{
    juce::MemoryOutputStream suite;
    suite.writeInt64 (0);
    juce::ValueTree prive ("JUCEPrivateData");
    prive.setProperty ("Bypass", juce::var (false), nullptr);
    prive.writeToStream (suite);
    const auto taillePrive = (juce::int64) (suite.getDataSize() - sizeof (juce::int64));
    suite.writeInt64 (taillePrive);
    suite << "JUCEPrivateData";

    std::vector<uint8_t> etat ((const uint8_t*) bloc.getData(), (const uint8_t*) bloc.getData() + bloc.getSize());
    const auto* s = (const uint8_t*) suite.getData();
    etat.insert (etat.end(), s, s + suite.getDataSize());
    return etat;
}

juce::String nombreTurtle (float v) { return v == std::round (v) ? juce::String ((int) v) + ".0" : juce::String (v); }

bool ecrireVst3 (const juce::File& dossier)
{
    if (! dossier.createDirectory())
        return false;
    for (const auto& f : dossier.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        f.deleteFile(); // a renamed preset leaves no stale file behind
    for (const auto& p : autoreglage::preselections())
    {
        const auto fichier = preselection::ecrireFichier (etatComposant (etatDe (p)), preselection::infoXml (p.nom.toStdString()));
        if (! dossier.getChildFile (autoreglage::nomDeFichierVst3 (p.nom)).replaceWithData (fichier.data(), fichier.size()))
            return false;
    }
    return true;
}

juce::String uriDe (const juce::String& uriPlugin, const autoreglage::Preselection& p) { return uriPlugin + ":preset:" + p.identifiant; }

bool ecrireLv2 (const juce::File& bundle, const juce::String& uriPlugin)
{
    juce::String ttl;
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
        // The key under which JUCE's LV2 client stores the plug-in's state.
        << "<" << uriPlugin
        << ":StateString>\n"
           "\ta rdf:Property ;\n"
           "\trdfs:label \"Druvina state\" ;\n"
           "\trdfs:comment \"The plug-in's saved block, base64-encoded as the plug-in writes it.\" .\n\n";
    juce::String manifeste;
    for (const auto& p : autoreglage::preselections())
    {
        ttl << "<" << uriDe (uriPlugin, p) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << uriPlugin << "> ;\n"
            << "\trdfs:label \"" << p.nom << "\" ;\n"
            << "\tlv2:port";
        for (const auto& e : parametres::catalogue)
            ttl << (e.cle == parametres::Cle::attaque ? " [\n" : " , [\n") << "\t\tlv2:symbol \"" << e.id << "\" ;\n"
                << "\t\tpset:value " << nombreTurtle (parametres::valeurDe (p.reglages, e.cle)) << "\n\t]";
        ttl << " ;\n\tstate:state [\n\t\t<" << uriPlugin << ":StateString> \"" << etatDe (p).toBase64Encoding() << "\"\n\t] .\n\n";
        manifeste << "<" << uriDe (uriPlugin, p) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uriPlugin
                  << "> ;\n\trdfs:seeAlso <presets.ttl> .\n\n";
    }
    if (! bundle.getChildFile ("presets.ttl").replaceWithText (ttl, false, false, "\n"))
        return false;

    // JUCE's helper writes manifest.ttl again on each link of the module: add the
    // presets when they are not there yet.
    const auto fichierManifeste = bundle.getChildFile ("manifest.ttl");
    auto texte = fichierManifeste.loadFileAsString();
    if (texte.isEmpty() || ! texte.contains ("@prefix pset:"))
        return false;
    if (texte.contains ("<presets.ttl>"))
        return true;
    texte << "\n" << manifeste;
    return fichierManifeste.replaceWithText (texte, false, false, "\n");
}
} // namespace

int main (int argc, char** argv)
{
    if (idClasseDuModule() != preselection::idClasseVst3)
    {
        std::cerr << "druvina-presets: the module's class ID is " << idClasseDuModule() << ", FichierVstPreset.h says "
                  << preselection::idClasseVst3 << std::endl;
        return 1;
    }
    juce::String vst3, lv2, uri;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]);
        if (option == "--vst3")
            vst3 = argv[i + 1];
        else if (option == "--lv2")
            lv2 = argv[i + 1];
        else if (option == "--uri")
            uri = argv[i + 1];
    }
    if (vst3.isNotEmpty() && ! ecrireVst3 (juce::File (vst3)))
    {
        std::cerr << "druvina-presets: cannot write the VST3 presets in " << vst3 << std::endl;
        return 1;
    }
    if (lv2.isNotEmpty() && (uri.isEmpty() || ! ecrireLv2 (juce::File (lv2), uri)))
    {
        std::cerr << "druvina-presets: cannot write the LV2 presets in " << lv2 << std::endl;
        return 1;
    }
    return 0;
}
