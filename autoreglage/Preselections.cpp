#include "autoreglage/Preselections.h"

#include "autoreglage/Proposition.h"
#include "parametres/Parametres.h"

namespace bremoni::autoreglage
{
namespace
{
using parametres::Cle;

ReglagesMoteur parDefaut()
{
    ReglagesMoteur r;
    for (const auto& e : parametres::catalogue)
        parametres::reglerValeur (r, e.cle, e.defaut);
    return r;
}

// Values by key in layout order: attaque, sustain, vitesse, focus, sortie, mix, clip.
ReglagesMoteur valeurs (std::array<float, parametres::nbParametres> v)
{
    ReglagesMoteur r;
    for (const auto cle : parametres::cles)
        parametres::reglerValeur (r, cle, v[(size_t) cle]);
    return r;
}

const char* identifiantDeClasse (ClasseSon classe)
{
    switch (classe)
    {
        case ClasseSon::kick: return "kick";
        case ClasseSon::caisseClaire: return "caisse-claire";
        case ClasseSon::batterie: return "batterie";
        case ClasseSon::charley: return "charley-percu";
        case ClasseSon::basse: return "basse-808";
        case ClasseSon::voix: break;
    }
    return "voix-instrument";
}

std::vector<Preselection> construire()
{
    std::vector<Preselection> liste;
    liste.push_back ({ "Neutre", "neutre", parDefaut() });
    for (const auto classe : classesSon)
        liste.push_back ({ nomDeClasse (classe), identifiantDeClasse (classe), proposer (classe) });

    const auto utf8 = [] (const char* texte) { return juce::String (juce::CharPointer_UTF8 (texte)); };
    //                                                              attaque sustain vitesse focus sortie mix clip
    liste.push_back ({ "Attaque forte, queue courte", "attaque-forte", valeurs ({ 70.0f, -50.0f, 80.0f, 0.0f, -3.0f, 100.0f, 1.0f }) });
    liste.push_back ({ utf8 ("Pi\xc3\xa8"
                             "ce adoucie"),
                       "piece-adoucie", valeurs ({ -40.0f, 25.0f, 35.0f, 0.0f, 0.0f, 100.0f, 0.0f }) });
    liste.push_back ({ utf8 ("Parall\xc3\xa8le 50 %"), "parallele", valeurs ({ 60.0f, 0.0f, 60.0f, 2.0f, 0.0f, 50.0f, 0.0f }) });
    return liste;
}
} // namespace

const std::vector<Preselection>& preselections()
{
    static const std::vector<Preselection> liste = construire();
    return liste;
}

const Preselection* trouverPreselection (const juce::String& texte)
{
    for (const auto& p : preselections())
        if (p.nom.equalsIgnoreCase (texte) || p.identifiant.equalsIgnoreCase (texte))
            return &p;
    return nullptr;
}
} // namespace bremoni::autoreglage
