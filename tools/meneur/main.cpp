// druvina-leader: a companion leader in the terminal. Listens on 127.0.0.1,
// shows the members (track, parameters, levels) as they change, and sends
// "regler" typed on stdin.
#include "Console.h"
#include "Meneur.h"

#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace
{
constexpr double intervalleMesuresMs = 1000.0; // levels are shown at most once a second per member

// Serializes printed lines between the console thread and the readers' callbacks, and also guards
// derniersNiveaux.
std::mutex verrouSortie;

void afficher (const juce::String& ligne)
{
    const std::lock_guard<std::mutex> l (verrouSortie);
    // std::endl flushes each line so it shows at once.
    std::cout << ligne << std::endl;
}

const char* const aide = "commandes :\n"
                         "  liste                                     les membres et leur dernier etat\n"
                         "  regler <id> <parametre> valeur <0..1>     valeur normalisee\n"
                         "  regler <id> <parametre> brut <x>          valeur dans l'unite du parametre (-1e9..1e9)\n"
                         "  quitter\n"
                         "<id> : le debut de l'identifiant du membre (vide si un seul membre : -)";

void lister (const bremoni::meneur::Meneur& meneur)
{
    const auto fiches = meneur.fiches();
    // "aucun membre" when there is no record; otherwise two or three lines per member.
    if (fiches.empty())
        afficher ("aucun membre");
    for (const auto& f : fiches)
        for (const auto& ligne : bremoni::meneur::lignesFiche (f))
            afficher (ligne);
}

// False once the console asks to quit.
bool commande (bremoni::meneur::Meneur& meneur, const std::string& ligne)
{
    using bremoni::meneur::Commande;
    // A blank line is Rien and prints nothing.
    const auto c = bremoni::meneur::lireCommande (ligne);
    switch (c.sorte)
    {
        case Commande::Rien: break;
        case Commande::Liste: lister (meneur); break;
        case Commande::Quitter: return false;
        case Commande::Aide: afficher (aide); break;
        case Commande::Refus: afficher ("refuse : " + c.raison); break;
        // A false from regler covers no match, several matches and a failed send alike.
        case Commande::Regler:
            // What goes on the wire, as the member will read it.
            afficher (meneur.regler (c.prefixe, c.parametre, c.valeur, c.enUnites)
                          ? "envoye : " + bremoni::meneur::echapper (c.parametre) + (c.enUnites ? " brut " : " valeur ")
                              + bremoni::reseau::texteJson (c.valeur)
                          : "aucun membre unique ne correspond a \"" + bremoni::meneur::echapper (c.prefixe) + "\"");
            break;
    }
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    const char* optionPort = nullptr;
    // Only --port or -p followed by a value is taken. Any other argument, or --port as the last
    // one, prints the usage and exits 0 for --help or -h, 2 otherwise.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        if ((a == "--port" || a == "-p") && i + 1 < argc)
            optionPort = argv[++i];
        else
        {
            std::cout << "usage : druvina-leader [--port N]   (defaut : BREMONI_PORT_ESSAI ou 47860)\n" << aide << std::endl;
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    // A bad --port exits 2 before anything listens.
    const auto choix = bremoni::meneur::choisirPort (optionPort, std::getenv ("BREMONI_PORT_ESSAI"));
    if (choix.erreur.isNotEmpty())
    {
        std::cerr << "druvina-leader : " << choix.erreur << std::endl;
        return 2;
    }
    const int port = choix.port;

    bremoni::meneur::Meneur meneur;
    // Time of the last levels line shown for each connection; an absent entry starts at 0.
    std::map<int, double> derniersNiveaux;

    meneur.surRefus = [] (const juce::String& qui) {
        afficher ("refuse : un membre d'un autre utilisateur (" + bremoni::meneur::echapper (qui)
                  + ") ; ses connexions sont fermees sans un mot");
    };
    meneur.surConnexion = [] (int n, bool ouverte) { afficher ("[" + juce::String (n) + "] " + (ouverte ? "connexion" : "deconnexion")); };
    // Only mesures are throttled. For one connection, messages at 5000, 5400 and 6100 ms print the
    // first and third. The guard ends at the if's closing brace, before afficher takes the same
    // mutex.
    meneur.surMessage = [&derniersNiveaux] (const bremoni::meneur::Meneur::Recu& r) {
        if (bremoni::reseau::typeDe (r.message) == "mesures")
        {
            const double t = juce::Time::getMillisecondCounterHiRes();
            const std::lock_guard<std::mutex> l (verrouSortie);
            auto& d = derniersNiveaux[r.connexion];
            if (t - d < intervalleMesuresMs)
                return;
            d = t;
        }
        afficher (bremoni::meneur::texteMessage ("[" + juce::String (r.connexion) + "] ", r.message));
    };

    // A failed listen exits 1, quoting why that port was chosen.
    if (! meneur.ecouter (port))
    {
        std::cerr << "impossible d'ecouter sur 127.0.0.1:" << port << " (" << choix.pourquoi << ")" << std::endl;
        return 1;
    }
    afficher ("ecoute sur 127.0.0.1:" + juce::String (meneur.port()) + " (" + choix.pourquoi + ") (tapez aide)");

    std::string ligne;
    // quitter returns 0, and the Meneur destructor then closes the listener and the connections.
    // End of input falls through to the wait below.
    while (std::getline (std::cin, ligne))
        if (! commande (meneur, ligne))
            return 0;

    // No terminal (stdin closed): keep serving until the process is stopped.
    juce::WaitableEvent().wait (-1);
    return 0;
}
