// What a peer on the link's port can send: the input is the byte stream, cut into
// frames as the connection's reader cuts it (header check, then the payload), and
// each payload goes through the message parser to the member, "regler" included,
// which sets the processor's parameters.
#include "Commun.h"
#include "ProcesseurFuzz.h"
#include "reseau/ConnexionTrames.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::processeur();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    using bremoni::reseau::ConnexionTrames;
    const auto* octets = reinterpret_cast<const char*> (donnees);
    size_t position = 0;
    while (taille - position >= 8)
    {
        juce::uint32 longueur = 0;
        if (! ConnexionTrames::lireEntete (octets + position, longueur, bremoni::reseau::Membre::tailleMaxTrameLeader)
            || longueur > taille - position - 8)
            break; // the reader closes the connection, or waits for the rest until it times out
        const juce::MemoryBlock charge (octets + position + 8, longueur);
        position += 8 + longueur;
        if (! bremoni::reseau::profondeurJsonAcceptable (static_cast<const char*> (charge.getData()), longueur))
            break;
        fuzz::processeur().membre().traiterMessage (bremoni::reseau::lireCharge (charge));
    }
    fuzz::verifierParametres (fuzz::processeur());
    return 0;
}
