// The plug-in and the X server of a machine it meets: a display that accepts and never
// answers (a frozen server, a stale SSH forwarding), one that hangs up at once, and one
// that goes away during a render. Work that never draws (info, a state file, a render)
// through either bundle, in druvina-host and in Debian's lv2apply, ends as it does
// without X: the plug-in opens no X connection until an editor is asked for.
#include "Hote.h"
#include "LancerHote.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace druvina::hote;

namespace
{
struct Dossier
{
    Dossier() { dossier.createDirectory(); }
    ~Dossier() { dossier.deleteRecursively(); }
    juce::String chemin (const juce::String& nom) const { return dossier.getChildFile (nom).getFullPathName(); }
    const juce::File dossier = juce::File::createTempFile ("druvina-affichage");
};

// An X endpoint on 127.0.0.1 (display N listens on TCP port 6000 + N) that speaks no X:
// it either leaves every connection waiting in its backlog, never answered, or accepts
// each one and closes it at once.
class FauxServeurX
{
public:
    enum class Conduite
    {
        muet,
        raccroche
    };

    explicit FauxServeurX (Conduite c)
    {
        for (int numero = 40; numero < 100 && ecoute < 0; ++numero)
        {
            const int s = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in adresse {};
            adresse.sin_family = AF_INET;
            adresse.sin_port = htons ((uint16_t) (6000 + numero));
            adresse.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            if (::bind (s, reinterpret_cast<sockaddr*> (&adresse), sizeof (adresse)) == 0 && ::listen (s, 64) == 0)
            {
                ecoute = s;
                affichage = "127.0.0.1:" + juce::String (numero);
            }
            else
                ::close (s);
        }
        if (c == Conduite::raccroche && ecoute >= 0)
            fil = std::thread ([this] {
                while (! fin)
                {
                    const int client = ::accept (ecoute, nullptr, nullptr);
                    if (client >= 0)
                        ::close (client);
                }
            });
    }

    ~FauxServeurX()
    {
        fin = true;
        ::shutdown (ecoute, SHUT_RDWR);
        if (fil.joinable())
            fil.join();
        ::close (ecoute);
    }

    juce::String affichage;

private:
    int ecoute = -1;
    std::atomic<bool> fin { false };
    std::thread fil;
};

// A program run with DISPLAY set, bounded by `timeout` (exit 124 when it had to end it),
// and how long it ran.
struct Duree
{
    SortieHote sortie;
    double secondes = 0;
};

Duree lancerAvecAffichage (const juce::String& affichage, juce::StringArray arguments, int limiteSecondes)
{
    juce::StringArray commande {
        "env", "DISPLAY=" + affichage,       "LV2_PATH=" + juce::File (DRUVINA_LV2).getParentDirectory().getFullPathName(), "timeout",
        "-k2", juce::String (limiteSecondes)
    };
    commande.addArray (arguments);
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    Duree d;
    d.sortie = lancerProgramme (commande);
    d.secondes = (juce::Time::getMillisecondCounterHiRes() - debut) / 1000.0;
    return d;
}

// What a host does with the plug-in that never draws, through each bundle.
std::vector<juce::StringArray> travauxSansDessin (const Dossier& d)
{
    const juce::String entree = d.chemin ("entree.wav");
    std::vector<juce::StringArray> travaux;
    for (const char* bundle : { DRUVINA_VST3, DRUVINA_LV2 })
    {
        travaux.push_back ({ DRUVINA_HOST, "--bundle", bundle, "info" });
        travaux.push_back ({ DRUVINA_HOST, "--bundle", bundle, "state", "save", d.chemin ("etat.bin"), "--set", "attaque=40" });
        travaux.push_back ({ DRUVINA_HOST, "--bundle", bundle, "render", entree, d.chemin ("sortie.wav"), "--set", "sustain=-30" });
    }
    travaux.push_back ({ "lv2apply", "-i", entree, "-o", d.chemin ("lv2apply.wav"), "-c", "attaque", "50", DRUVINA_LV2URI });
    return travaux;
}
} // namespace

// Before, the plug-in's message thread opened the display as the module loaded: a
// display that never answered held every host for ever (the VST3 module waited for its
// message thread, the LV2 one 10 s and then for ever in its destructor).
TEST (AffichageX, UnAffichageMuetOuQuiRaccrocheNeRetientAucunTravailSansDessin)
{
    Dossier d;
    juce::String erreur;
    ASSERT_TRUE (ecrireWav (d.dossier.getChildFile ("entree.wav"), boucleBatterie (48000.0, 2.0), 48000.0, erreur)) << erreur;

    for (const auto conduite : { FauxServeurX::Conduite::muet, FauxServeurX::Conduite::raccroche })
    {
        FauxServeurX serveur (conduite);
        ASSERT_FALSE (serveur.affichage.isEmpty());
        for (const auto& travail : travauxSansDessin (d))
        {
            const auto r = lancerAvecAffichage (serveur.affichage, travail, 60);
            EXPECT_EQ (r.sortie.code, 0) << travail.joinIntoString (" ") << " on " << serveur.affichage << "\n" << r.sortie.texte;
            // Loading a bundle takes well under a second here; a wait for the display would
            // show as the 60 s bound.
            EXPECT_LT (r.secondes, 20.0) << travail.joinIntoString (" ");
        }
    }
}

// An X server that ends while a render runs (a logout while renders run in tmux) was the
// end of the host: Xlib's default handler exits on a lost connection, and the plug-in
// held one. The render finishes, whole.
TEST (AffichageX, UnServeurQuiDisparaitPendantUnRenduNeLArretePas)
{
    if (! juce::File ("/usr/bin/Xvfb").existsAsFile())
        GTEST_SKIP() << "no Xvfb";

    Dossier d;
    juce::String erreur;
    // Long enough that each host is still at work when the server goes, 0.7 s in (druvina-host
    // renders about 150 times faster than real time here; lv2apply goes through its file frame
    // by frame, about real time).
    const double secondesLong = 480.0, secondesMoyen = 20.0;
    ASSERT_TRUE (ecrireWav (d.dossier.getChildFile ("long.wav"), boucleBatterie (48000.0, secondesLong), 48000.0, erreur)) << erreur;
    ASSERT_TRUE (ecrireWav (d.dossier.getChildFile ("moyen.wav"), boucleBatterie (48000.0, secondesMoyen), 48000.0, erreur)) << erreur;

    struct Cas
    {
        juce::StringArray commande;
        juce::String sortie;
        double secondes;
    };
    const Cas cas[] = {
        { { DRUVINA_HOST, "--bundle", DRUVINA_VST3, "render", d.chemin ("long.wav"), d.chemin ("vst3.wav") },
          d.chemin ("vst3.wav"),
          secondesLong },
        { { DRUVINA_HOST, "--bundle", DRUVINA_LV2, "render", d.chemin ("long.wav"), d.chemin ("lv2.wav") },
          d.chemin ("lv2.wav"),
          secondesLong },
        { { "lv2apply", "-i", d.chemin ("moyen.wav"), "-o", d.chemin ("lv2apply.wav"), DRUVINA_LV2URI },
          d.chemin ("lv2apply.wav"),
          secondesMoyen },
    };

    for (const auto& c : cas)
    {
        // Xvfb picks a free display and writes its number once it listens.
        const auto numeroFichier = d.dossier.getChildFile ("numero");
        juce::ChildProcess xvfb;
        ASSERT_TRUE (
            xvfb.start (juce::StringArray { "bash", "-c",
                                            "exec Xvfb -displayfd 3 -noreset -nolisten tcp 3>'" + numeroFichier.getFullPathName() + "'" },
                        0));
        juce::String numero;
        for (int i = 0; i < 200 && (numero = numeroFichier.loadFileAsString().trim()).isEmpty(); ++i)
            juce::Thread::sleep (50);
        ASSERT_FALSE (numero.isEmpty());

        juce::StringArray commande {
            "env", "LV2_PATH=" + juce::File (DRUVINA_LV2).getParentDirectory().getFullPathName(), "DISPLAY=:" + numero, "timeout", "-k2",
            "120"
        };
        commande.addArray (c.commande);
        juce::ChildProcess rendu;
        ASSERT_TRUE (rendu.start (commande));
        juce::Thread::sleep (700);
        const bool rendaitEncore = rendu.isRunning();
        xvfb.kill();
        const auto texte = rendu.readAllProcessOutput();
        ASSERT_TRUE (rendu.waitForProcessToFinish (130000));
        EXPECT_TRUE (rendaitEncore) << "the render ended before the server did: make the input longer";
        EXPECT_EQ (rendu.getExitCode(), 0u) << c.commande.joinIntoString (" ") << "\n" << texte;

        // The whole file came out (the LV2 hosts leave the latency in; nothing is cut).
        juce::AudioBuffer<float> lu;
        double frequence = 0;
        ASSERT_TRUE (lireWav (juce::File (c.sortie), lu, frequence, erreur)) << erreur;
        EXPECT_GE (lu.getNumSamples(), (int) (c.secondes * 48000.0)) << c.sortie;
    }
}
