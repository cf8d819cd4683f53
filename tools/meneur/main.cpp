// druvina-leader: a companion leader in the terminal. Listens on 127.0.0.1,
// shows the members (track, parameters, levels) as they change, and sends
// "regler" typed on stdin.
#include "Meneur.h"

#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <iostream>
#include <mutex>
#include <sstream>

namespace
{
constexpr double intervalleMesuresMs = 1000.0; // levels are shown at most once a second per member

std::mutex verrouSortie;

void afficher (const juce::String& ligne)
{
    const std::lock_guard<std::mutex> l (verrouSortie);
    std::cout << ligne << std::endl;
}

juce::String court (const juce::String& id) { return id.substring (0, 8); }

juce::String texteParametres (const juce::var& parametres)
{
    juce::StringArray morceaux;
    if (const auto* liste = parametres.getArray())
        for (const auto& p : *liste)
            morceaux.add (p["id"].toString() + "=" + p["texte"].toString());
    return morceaux.joinIntoString (", ");
}

const char* const aide =
    "commandes :\n"
    "  liste                                     les membres et leur dernier etat\n"
    "  regler <id> <parametre> valeur <0..1>     valeur normalisee\n"
    "  regler <id> <parametre> brut <x>          valeur dans l'unite du parametre\n"
    "  quitter\n"
    "<id> : le debut de l'identifiant du membre (vide si un seul membre : -)";

void lister (const bremoni::meneur::Meneur& meneur)
{
    const auto fiches = meneur.fiches();
    if (fiches.empty())
        afficher ("aucun membre");
    for (const auto& f : fiches)
    {
        afficher ("[" + juce::String (f.connexion) + "] " + f.id + " " + f.plugin + " " + f.version + " (" + f.role
                  + ") piste \"" + f.piste + "\" logiciel \"" + f.logiciel + "\"");
        afficher ("    " + texteParametres (f.parametres));
        const auto m = f.autres.find ("mesures");
        if (m != f.autres.end())
            afficher ("    mesures " + bremoni::reseau::texteJson (m->second));
    }
}

void commande (bremoni::meneur::Meneur& meneur, const std::string& ligne)
{
    std::istringstream flux (ligne);
    std::string mot, prefixe, parametre, mode;
    double valeur = 0.0;
    flux >> mot;

    if (mot.empty())
        return;
    if (mot == "liste")
        return lister (meneur);
    if (mot == "regler" && (flux >> prefixe >> parametre >> mode >> valeur) && (mode == "valeur" || mode == "brut"))
    {
        const auto p = prefixe == "-" ? juce::String() : juce::String (prefixe);
        afficher (meneur.regler (p, parametre, valeur, mode == "brut") ? "envoye" : "aucun membre unique ne correspond a " + p);
        return;
    }
    afficher (aide);
}
} // namespace

int main (int argc, char* argv[])
{
    int port = bremoni::reseau::Membre::portDeBase();
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        if ((a == "--port" || a == "-p") && i + 1 < argc)
            port = juce::String (argv[++i]).getIntValue();
        else
        {
            std::cout << "usage : druvina-leader [--port N]   (defaut : BREMONI_PORT_ESSAI ou 47860)\n" << aide << std::endl;
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }

    bremoni::meneur::Meneur meneur;
    std::map<int, double> derniersNiveaux;

    meneur.surConnexion = [] (int n, bool ouverte) {
        afficher ("[" + juce::String (n) + "] " + (ouverte ? "connexion" : "deconnexion"));
    };
    meneur.surMessage = [&derniersNiveaux] (const bremoni::meneur::Meneur::Recu& r) {
        const auto type = bremoni::reseau::typeDe (r.message);
        const auto tete = "[" + juce::String (r.connexion) + "] ";
        if (type == "bonjour")
            afficher (tete + "bonjour " + court (r.message["id"].toString()) + " " + r.message["plugin"].toString() + " "
                      + r.message["version"].toString() + " piste \"" + r.message["piste"].toString() + "\" logiciel \""
                      + r.message["logiciel"].toString() + "\"\n    " + texteParametres (r.message["parametres"]));
        else if (type == "parametres")
            afficher (tete + "parametres " + texteParametres (r.message["parametres"]));
        else if (type == "piste")
            afficher (tete + "piste \"" + r.message["piste"].toString() + "\"");
        else if (type == "mesures")
        {
            const double t = juce::Time::getMillisecondCounterHiRes();
            {
                const std::lock_guard<std::mutex> l (verrouSortie);
                auto& d = derniersNiveaux[r.connexion];
                if (t - d < intervalleMesuresMs)
                    return;
                d = t;
            }
            afficher (tete + "entree " + juce::String ((double) r.message["entree"], 1) + " dB, sortie "
                      + juce::String ((double) r.message["sortie"], 1) + " dB, crest "
                      + juce::String ((double) r.message["crest"], 2) + " dB");
        }
        else
            afficher (tete + bremoni::reseau::texteJson (r.message));
    };

    if (! meneur.ecouter (port))
    {
        std::cerr << "impossible d'ecouter sur 127.0.0.1:" << port << std::endl;
        return 1;
    }
    afficher ("ecoute sur 127.0.0.1:" + juce::String (meneur.port()) + " (tapez aide)");

    std::string ligne;
    while (std::getline (std::cin, ligne))
    {
        if (ligne == "quitter")
            return 0;
        commande (meneur, ligne);
    }

    // No terminal (stdin closed): keep serving until the process is stopped.
    juce::WaitableEvent().wait (-1);
    return 0;
}
