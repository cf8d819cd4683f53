#include "Chargement.h"
#include "Ecriture.h"

#include <map>

#include <cstdlib>

#if ! JUCE_WINDOWS
#include <unistd.h>
#endif

namespace druvina::hote
{
namespace
{
// JUCE 7.0.5's Windows VST3 hosting opens the module inside the bundle
// (Contents/x86_64-win/Name.vst3), not the bundle folder.
juce::String cheminModule (const juce::File& bundle)
{
#if JUCE_WINDOWS
    const auto module = bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName());
    if (bundle.isDirectory() && module.existsAsFile())
        return module.getFullPathName();
#endif
    return bundle.getFullPathName();
}

bool estLv2 (const juce::File& bundle) { return bundle.hasFileExtension ("lv2"); }

// The plug-in URI that an LV2 bundle's manifest describes: the subject of its
// "a lv2:Plugin" statement.
juce::String uriLv2 (const juce::File& bundle)
{
    const auto manifeste = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    const int plugin = manifeste.indexOf ("a lv2:Plugin");
    if (plugin < 0)
        return {};
    const auto avant = manifeste.substring (0, plugin);
    const int ouvrant = avant.lastIndexOfChar ('<');
    const int fermant = avant.lastIndexOfChar ('>');
    return ouvrant >= 0 && fermant > ouvrant ? avant.substring (ouvrant + 1, fermant) : juce::String();
}

#if JUCE_PLUGINHOST_LV2 && ! JUCE_WINDOWS
// lilv reads every entry of a folder it searches as a bundle, printing errors for
// each that is not one, and reads a bundle's files later through the path it found
// it by: the named bundle is searched from a private folder holding only a link to
// it, "druvina-lv2-PID-XXXXXX" in the temporary folder, kept for the process's life
// (removed at its end, on a signal, or by a later load when a killed process left it).
juce::String dossierDuSeulBundle (const juce::File& bundle)
{
    static std::map<juce::String, juce::String> faits; // bundle → its folder, for this process
    if (const auto f = faits.find (bundle.getFullPathName()); f != faits.end())
        return f->second;

    juce::String dossier;
    for (const auto& base : { juce::File::getSpecialLocation (juce::File::tempDirectory), juce::File ("/tmp") })
    {
        for (const auto& ancien : base.findChildFiles (juce::File::findDirectories, false, "druvina-lv2-*"))
        {
            const auto pid =
                ancien.getFileName().fromFirstOccurrenceOf ("druvina-lv2-", false, false).upToFirstOccurrenceOf ("-", false, false);
            if (pid.containsOnly ("0123456789") && pid.isNotEmpty() && processusDisparu ((unsigned long) pid.getLargeIntValue()))
            {
                for (const auto& lien : ancien.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
                    ::unlink (lien.getFullPathName().toRawUTF8());
                ::rmdir (ancien.getFullPathName().toRawUTF8());
            }
        }
        auto modele = base.getChildFile ("druvina-lv2-" + juce::String (::getpid()) + "-XXXXXX").getFullPathName().toStdString();
        if (base.isDirectory() && ::mkdtemp (modele.data()) != nullptr)
        {
            const auto lien = modele + "/" + bundle.getFileName().toStdString();
            if (::symlink (bundle.getFullPathName().toRawUTF8(), lien.c_str()) == 0)
            {
                retirerEnFin (lien, modele);
                dossier = modele;
                break;
            }
            ::rmdir (modele.c_str());
        }
    }
    faits[bundle.getFullPathName()] = dossier;
    return dossier;
}
#elif JUCE_PLUGINHOST_LV2
juce::String dossierDuSeulBundle (const juce::File& bundle) { return bundle.getParentDirectory().getFullPathName(); }
#endif

// JUCE's LV2 hosting reads ~/.lv2 and the system folders as it starts, and lilv
// keeps the first bundle it meets for a URI: HOME points nowhere for that
// moment, so the bundle asked for is the one loaded even beside an installed
// copy. Then only the bundle's own folder is searched.
std::unique_ptr<juce::AudioPluginFormat> formatPour (const juce::File& bundle)
{
#if JUCE_PLUGINHOST_LV2
    if (! estLv2 (bundle))
        return std::make_unique<juce::VST3PluginFormat>();

    const juce::String home (juce::CharPointer_UTF8 (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : ""));
    const auto ailleurs = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("sans-lv2", "");
    setenv ("HOME", ailleurs.getFullPathName().toRawUTF8(), 1);
    auto format = std::make_unique<juce::LV2PluginFormat>();
    setenv ("HOME", home.toRawUTF8(), 1);

    if (const auto dossier = dossierDuSeulBundle (bundle); dossier.isNotEmpty())
        format->searchPathsForPlugins (juce::FileSearchPath (dossier), false, false);
    return format;
#else
    juce::ignoreUnused (bundle);
    return std::make_unique<juce::VST3PluginFormat>();
#endif
}

bool trouverDescription (const juce::File& bundle, juce::AudioPluginFormat& format, juce::PluginDescription& description,
                         juce::String& erreur)
{
    if (! bundle.exists())
    {
        erreur = "no bundle at " + bundle.getFullPathName();
        return false;
    }

    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, estLv2 (bundle) ? uriLv2 (bundle) : cheminModule (bundle));
    if (descriptions.isEmpty())
    {
        erreur = "no " + format.getName() + " plug-in could be loaded from " + bundle.getFullPathName();
        return false;
    }

    description = *descriptions[0];
    return true;
}
} // namespace

bool estInstanceLv2 (const juce::AudioPluginInstance& instance) { return instance.getPluginDescription().pluginFormatName == "LV2"; }

juce::PluginDescription decrire (const juce::File& bundle, juce::String& erreur)
{
    juce::PluginDescription description;
    trouverDescription (bundle, *formatPour (bundle), description, erreur);
    return description;
}

std::unique_ptr<juce::AudioPluginInstance> chargerBundle (const juce::File& bundle, double frequence, int tailleBloc, juce::String& erreur)
{
    auto format = formatPour (bundle);
    juce::PluginDescription description;
    if (! trouverDescription (bundle, *format, description, erreur))
        return nullptr;

    auto instance = format->createInstanceFromDescription (description, frequence, tailleBloc, erreur);
    if (instance == nullptr && erreur.isEmpty())
        erreur = "the plug-in could not be instantiated";
    return instance;
}
} // namespace druvina::hote
