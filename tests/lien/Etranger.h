#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// Another local account on the link: this test program run again as the user
// nobody (setpriv, which needs root), in one of two roles that speak the link's
// framing over raw sockets and print what they met, one fact a line:
//   --ecouteur-etranger PORT   a leader: listens, greets every connection with
//                              "bienvenue" and a "regler", counts what it receives
//   --membre-etranger PORT N   a member: N connections, each sends "bonjour" and
//                              counts what comes back before the leader closes
namespace essai::etranger
{
// The role's exit status when argv names one, else -1 (the tests run).
int lancerRole (int argc, char** argv);

// True when this process may run a program as another user.
bool possible();

// The test program as nobody in a role, its output in a file, killed when this goes.
struct Programme
{
    pid_t pid = -1;
    juce::TemporaryFile sortie;
    juce::File dossier; // a copy of the program that nobody may run

    bool lancer (const juce::StringArray& arguments);
    juce::String texte() const { return sortie.getFile().loadFileAsString(); }
    int lignesQuiCommencentPar (const juce::String& debut) const;
    bool attendreTexte (const juce::String& attendu, int ms);
    bool attendreFin (int ms); // false when it is still running after ms
    ~Programme();
};
} // namespace essai::etranger
