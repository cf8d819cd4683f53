/*
 * A loopback TCP server that plays a hostile leader toward a member, on its own thread. It accepts
 * one connection at a time and trades frames made of an 8-byte little-endian header (magic, then
 * payload size) followed by a JSON payload. At random intervals it reserves and then sets a
 * parameter, sends a message the member should ignore, or sends invalid traffic that should end
 * the link. Each setting, track name or invalid send adds an Attente with a deadline; a matching
 * "bonjour", "parametres" or "piste" from the member removes it, and verifierDelais turns overdue
 * ones into faults. The counters, faults, pending list, reserved parameter and link state are
 * shared with other threads under verrou. demarrer starts the thread, whose loop runs accepter or
 * lire, then verifierDelais, then agir.
 */
#include "MeneurHostile.h"

#include "reseau/Membre.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace druvina::endurance
{
namespace
{
// Every frame header begins with this word, little-endian; a member frame with any other word is a
// fault and ends the link.
constexpr juce::uint32 magie = 0x4252454D;
// Rejects oversized member frames and sizes both the largest ignored frame and the oversized
// invalid one.
constexpr juce::uint32 tailleMaxTrame = bremoni::reseau::Membre::tailleMaxTrameLeader; // what the member accepts
// Time between reserving a parameter in agir and sending its "regler".
constexpr double attenteAvantReglageMs = 200.0;                                        // a host automation in flight lands meanwhile
// Mean of the exponential wait between actions (see agir).
constexpr double actionMoyenneMs = 250.0;
// Cap on distinct raw values kept per parameter id in brutsVus.
constexpr int brutsGardes = 16;

// All deadlines below are in these milliseconds.
double maintenant() { return juce::Time::getMillisecondCounterHiRes(); }

// Every frame both ways but "mesures", on stderr.
const bool trace = std::getenv ("DRUVINA_ENDURANCE_TRACE") != nullptr;

// Writes the JSON on one line, which is how every message goes out.
juce::String texte (const juce::var& v) { return juce::JSON::toString (v, true); }

// The DynamicObject is reference-counted and owned by the returned var.
juce::var objet (std::initializer_list<std::pair<const char*, juce::var>> membres)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [nom, valeur] : membres)
        o->setProperty (nom, valeur);
    return juce::var (o);
}

// A text as UTF-16 units: JUCE's JSON reader gives a character beyond the BMP, which
// the member writes as a pair of \u escapes, as its two halves.
std::u16string unites (const juce::String& t)
{
    std::u16string u;
    for (auto c = t.getCharPointer(); ! c.isEmpty(); ++c)
    {
        const auto v = (juce::uint32) *c;
        if (v >= 0x10000)
        {
            // Splits a code point into a surrogate pair; for example U+10000 gives 0xD800 then
            // 0xDC00. Comparing unit sequences matches a name whether the member's reply carries
            // such a character whole or as two halves.
            u += (char16_t) (0xd800 + ((v - 0x10000) >> 10));
            u += (char16_t) (0xdc00 + ((v - 0x10000) & 0x3ff));
        }
        else
            u += (char16_t) v;
    }
    return u;
}

// The record of one parameter in a "parametres" or "bonjour" message.
juce::var fiche (const juce::var& parametres, const juce::String& id)
{
    // Gives an undefined var when the list is not an array or no record has the id; callers check
    // isObject.
    if (const auto* liste = parametres.getArray())
        for (const auto& p : *liste)
            if (p["id"].toString() == id)
                return p;
    return {};
}
} // namespace

// The random draws (actions, parameters, values, invalid kinds) all come from the seed.
MeneurHostile::MeneurHostile (juce::int64 graine) : juce::Thread ("Meneur hostile"), hasard (graine) {}

MeneurHostile::~MeneurHostile()
{
    // Waits up to 4 s for run to stop before the sockets it uses are closed.
    stopThread (4000);
    if (connexion >= 0)
        ::close (connexion);
    if (ecoute >= 0)
        ::close (ecoute);
}

bool MeneurHostile::demarrer (int port)
{
    // SO_REUSEADDR lets a later run bind the same port while earlier connections linger in
    // TIME_WAIT.
    ecoute = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int oui = 1;
    ::setsockopt (ecoute, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof (oui));
    sockaddr_in adresse {};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons ((uint16_t) port);
    adresse.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Any failure of socket, bind or listen returns false without starting the thread; an open
    // socket is left for the destructor.
    if (ecoute < 0 || ::bind (ecoute, (sockaddr*) &adresse, sizeof (adresse)) != 0 || ::listen (ecoute, 4) != 0)
        return false;
    // The first action comes no sooner than a second after start.
    prochaineAction = maintenant() + 1000.0;
    startThread();
    return true;
}

void MeneurHostile::faute (const juce::String& t)
{
    const std::lock_guard<std::mutex> l (verrou);
    ++compte.fautes;
    fautes.add (t);
}

MeneurHostile::Bilan MeneurHostile::bilan() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return compte;
}

juce::StringArray MeneurHostile::fautesRecentes()
{
    const std::lock_guard<std::mutex> l (verrou);
    juce::StringArray f;
    // Swapping empties the list, so each fault is handed out once.
    f.swapWith (fautes);
    return f;
}

juce::String MeneurHostile::parametreReserve() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return reserve;
}

void MeneurHostile::pisteDonnee (const juce::String& nom)
{
    const std::lock_guard<std::mutex> l (verrou);
    // A name given while the link is down goes out in the next "bonjour", which
    // carries only the latest: one given before it, on a link that has gone down
    // since, will never be seen and is no longer expected.
    for (auto a = attentes.begin(); a != attentes.end();)
        if (a->genre == Attente::piste && (a->generation != generation || condamnee || ! bonjourRecu))
        {
            a = attentes.erase (a);
            // A dropped name counts neither as sent nor as unanswered.
            --compte.envoyes;
        }
        else
            ++a;

    const bool lienPret = bonjourRecu && ! condamnee;
    // A deadline of 0 means the link was not ready; traiter starts the clock when the next
    // "bonjour" arrives.
    attentes.push_back ({ Attente::piste, nom, false, 0.0, 0.0, generation, lienPret ? maintenant() + delaiReponseMs : 0.0,
                          "piste \"" + nom.substring (0, 40) + "\" (" + juce::String (nom.length()) + " car.)" });
    ++compte.envoyes;
}

bool MeneurHostile::envoyerTrame (const void* donnees, size_t taille)
{
    const auto* octets = static_cast<const char*> (donnees);
    // Loops over partial sends. With the 2 s SO_SNDTIMEO set in accepter, a member that stops
    // reading makes send fail and this return false.
    while (taille > 0 && connexion >= 0)
    {
        const auto n = ::send (connexion, octets, taille, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        octets += n;
        taille -= (size_t) n;
    }
    return taille == 0;
}

bool MeneurHostile::envoyerEntete (juce::uint32 m, juce::uint32 taille)
{
    char entete[8];
    for (int i = 0; i < 4; ++i)
    {
        // Least significant byte first: a size of 300 (0x12C) is written 2C 01 00 00.
        entete[i] = (char) ((m >> (8 * i)) & 0xff);
        entete[4 + i] = (char) ((taille >> (8 * i)) & 0xff);
    }
    return envoyerTrame (entete, sizeof (entete));
}

bool MeneurHostile::envoyerMessage (const juce::String& json)
{
    const auto utf8 = json.toRawUTF8();
    // The header carries the UTF-8 byte count, not the character count.
    const auto taille = (juce::uint32) json.getNumBytesAsUTF8();
    if (trace)
        std::fprintf (stderr, "%.0f -> %s\n", maintenant(), json.substring (0, 200).toRawUTF8());
    return envoyerEntete (magie, taille) && envoyerTrame (utf8, taille);
}

void MeneurHostile::run()
{
    // poll in accepter and lire waits at most 20 ms, so deadlines, actions and the exit request
    // are checked often.
    while (! threadShouldExit())
    {
        if (connexion < 0)
            accepter();
        else
            lire();
        verifierDelais();
        if (connexion >= 0 && ! threadShouldExit())
            agir();
    }
}

void MeneurHostile::accepter()
{
    pollfd p { ecoute, POLLIN, 0 };
    if (::poll (&p, 1, 20) <= 0)
        return;
    connexion = ::accept4 (ecoute, nullptr, nullptr, SOCK_CLOEXEC);
    if (connexion < 0)
        return;
    // Sends on this link give up after 2 s.
    const timeval limite { 2, 0 };
    ::setsockopt (connexion, SOL_SOCKET, SO_SNDTIMEO, &limite, sizeof (limite));
    // Bytes left from an earlier link would corrupt the frame parsing.
    tampon.reset();
    {
        const std::lock_guard<std::mutex> l (verrou);
        ++compte.connexions;
        // A new link is not ready for actions until the member's "bonjour".
        bonjourRecu = false;
        condamnee = false;
    }
    // Opens the exchange; the member is expected to answer with "bonjour".
    envoyerMessage (texte (objet ({ { "type", "bienvenue" } })));
}

void MeneurHostile::perdreConnexion (bool demande)
{
    ::close (connexion);
    connexion = -1;
    tampon.reset();
    // idReserve is touched only by this thread, while reserve is read by others through
    // parametreReserve, hence the lock for it alone.
    if (idReserve.isNotEmpty())
    {
        // Chosen and not sent: given back to the host.
        idReserve.clear();
        const std::lock_guard<std::mutex> l (verrou);
        reserve.clear();
    }
    bool inattendue = false;
    {
        const std::lock_guard<std::mutex> l (verrou);
        inattendue = ! demande && ! condamnee;
        // Bumping the generation marks what was awaited on the old link, which pisteDonnee and
        // verifierDelais then treat as belonging to a past link.
        ++generation;
        bonjourRecu = false;
        condamnee = false;
    }
    if (inattendue)
        faute ("the member closed the connection unasked");
}

void MeneurHostile::lire()
{
    pollfd p { connexion, POLLIN, 0 };
    if (::poll (&p, 1, 20) <= 0)
        return;
    // A frame may span several reads or share one with others, so bytes gather in tampon.
    char octets[65536];
    const auto n = ::recv (connexion, octets, sizeof (octets), 0);
    if (n <= 0)
    {
        perdreConnexion (false);
        return;
    }
    tampon.append (octets, (size_t) n);

    while (tampon.getSize() >= 8)
    {
        const auto* d = static_cast<const unsigned char*> (tampon.getData());
        const auto m = juce::ByteOrder::littleEndianInt (d);
        const auto taille = juce::ByteOrder::littleEndianInt (d + 4);
        // Checked on the header alone, so a bogus size is never waited for.
        if (m != magie || taille > tailleMaxTrame)
        {
            faute ("a frame from the member with magic " + juce::String::toHexString ((int) m) + ", " + juce::String (taille) + " bytes");
            perdreConnexion (true);
            return;
        }
        // Incomplete frame: wait for more bytes.
        if (tampon.getSize() < 8 + (size_t) taille)
            break;
        const auto json = juce::String::fromUTF8 (static_cast<const char*> (tampon.getData()) + 8, (int) taille);
        tampon.removeSection (0, 8 + (size_t) taille);
        const auto message = juce::JSON::parse (json);
        {
            const std::lock_guard<std::mutex> l (verrou);
            ++compte.recus;
        }
        // A payload that fails to parse, or is not an object with a non-empty "type", is a fault
        // but leaves the link open.
        if (! message.isObject() || message["type"].toString().isEmpty())
            faute ("a frame from the member that is not a message: " + json.substring (0, 80));
        else
            traiter (message);
    }
}

bool MeneurHostile::satisfait (const Attente& a, const juce::String& type, const juce::var& message)
{
    switch (a.genre)
    {
        case Attente::reconnexion: return type == "bonjour";
        // A "bonjour" also counts, since a name given while the link was down is carried by the
        // next one.
        case Attente::piste: return (type == "piste" || type == "bonjour") && unites (message["piste"].toString()) == unites (a.id);
        case Attente::reglage:
        {
            if (type != "parametres" && type != "bonjour")
                return false;
            const auto f = fiche (message["parametres"], a.id);
            if (! f.isObject())
                return false;
            // A setting sent in units is checked against "brut", otherwise against the normalised
            // "valeur".
            const double v = f[a.enUnites ? "brut" : "valeur"];
            return std::abs (v - a.valeur) <= a.tolerance;
        }
    }
    return false;
}

void MeneurHostile::traiter (const juce::var& message)
{
    const auto type = message["type"].toString();
    if (trace && type != "mesures")
        std::fprintf (stderr, "%.0f <- %s\n", maintenant(), juce::JSON::toString (message, true).toRawUTF8());
    if (type == "bonjour" || type == "parametres")
    {
        // Kept so agir and reglerAuHasard can pick ids and read current values.
        derniersParametres = message["parametres"];
        if (const auto* liste = derniersParametres.getArray())
            for (const auto& p : *liste)
            {
                const auto id = p["id"].toString();
                const double brut = p["brut"];
                int n = 0;
                bool connu = false;
                // Counts the raw values already kept for this id and checks for an exact repeat; a
                // parameter seen at 0 and then at 60 keeps both, up to 16.
                for (const auto& [i, b] : brutsVus)
                {
                    n += i == id ? 1 : 0;
                    connu = connu || (i == id && b == brut);
                }
                if (! connu && n < brutsGardes)
                    brutsVus.push_back ({ id, brut });
            }
    }

    // Held to the end of the function, for the pending list and link state.
    const std::lock_guard<std::mutex> l (verrou);
    if (type == "bonjour")
    {
        bonjourRecu = true;
        for (auto& a : attentes)
            if (a.limite == 0.0)
                a.limite = maintenant() + delaiReponseMs; // given while the link was down
    }
    for (auto a = attentes.begin(); a != attentes.end();)
        if (satisfait (*a, type, message))
        {
            // Releasing the reservation lets agir reserve another parameter.
            if (a->genre == Attente::reglage)
                reserve.clear();
            ++compte.repondus;
            a = attentes.erase (a);
        }
        else
            ++a;
}

void MeneurHostile::verifierDelais()
{
    const auto t = maintenant();
    juce::StringArray perdues;
    bool fermer = false;
    {
        // Overdue entries are collected under one lock and added to the faults under a second.
        const std::lock_guard<std::mutex> l (verrou);
        for (auto a = attentes.begin(); a != attentes.end();)
            if (a->limite > 0.0 && t > a->limite)
            {
                if (a->genre == Attente::reglage)
                    reserve.clear();
                // The member kept a link it should have ended: closed here, to go on.
                fermer = fermer || (a->genre == Attente::reconnexion && a->generation == generation);
                ++compte.sansReponse;
                perdues.add ("no answer to " + a->description);
                a = attentes.erase (a);
            }
            else
                ++a;
    }
    {
        const std::lock_guard<std::mutex> l (verrou);
        fautes.addArray (perdues);
    }
    // Outside the lock: perdreConnexion takes verrou itself, and std::mutex cannot be taken twice
    // by one thread.
    if (fermer && connexion >= 0)
        perdreConnexion (true);
}

// Stops new actions; agir then only releases any reservation.
void MeneurHostile::arreter() { arret.store (true); }

void MeneurHostile::agir()
{
    const auto t = maintenant();
    if (arret.load())
    {
        if (idReserve.isNotEmpty())
        {
            idReserve.clear();
            const std::lock_guard<std::mutex> l (verrou);
            reserve.clear();
        }
        return;
    }

    // While a parameter is reserved, nothing else is done until its "regler" goes out.
    if (idReserve.isNotEmpty())
    {
        if (t >= envoiReserve)
            reglerAuHasard (reglageEnUnites);
        return;
    }
    if (t < prochaineAction)
        return;
    // An exponential wait: with u below 0.999, -log(1 - u) × 250 ms averages just under 250 ms and
    // never exceeds about 1727 ms.
    prochaineAction = t + actionMoyenneMs * -std::log (1.0 - hasard.nextDouble() * 0.999);

    // 0–44 reserves a setting, 45–84 sends an ignored message, and 85–99 sends invalid traffic
    // only if nothing is awaited or reserved; otherwise nothing is sent.
    const int tirage = hasard.nextInt (100);
    bool invalide = false;
    {
        const std::lock_guard<std::mutex> l (verrou);
        // Nothing is sent before "bonjour" or on a condemned link; the next wait has already been
        // drawn.
        if (! bonjourRecu || condamnee)
            return;
        // Invalid traffic only with nothing awaited: most of it ends the link.
        invalide = tirage >= 85 && attentes.empty() && reserve.isEmpty();
        // Set under the same lock as the check, so pisteDonnee treats the link as condemned from
        // now on.
        condamnee = invalide;
    }

    if (tirage < 45)
    {
        // A "regler" next: the parameter is reserved now and set once the host's
        // automation of it has settled.
        const auto* liste = derniersParametres.getArray();
        // parametreReserve takes verrou, so it is called outside any lock.
        if (liste == nullptr || liste->isEmpty() || parametreReserve().isNotEmpty())
            return;
        idReserve = (*liste)[hasard.nextInt (liste->size())]["id"].toString();
        // One setting in three is sent in units.
        reglageEnUnites = hasard.nextInt (3) == 0;
        envoiReserve = t + attenteAvantReglageMs;
        const std::lock_guard<std::mutex> l (verrou);
        reserve = idReserve;
    }
    else if (tirage < 85)
        envoyerIgnore();
    else if (invalide)
        envoyerInvalide();
}

void MeneurHostile::reglerAuHasard (bool enUnites)
{
    const auto id = idReserve;
    idReserve.clear();
    const auto f = fiche (derniersParametres, id);
    const auto annuler = [this] {
        const std::lock_guard<std::mutex> l (verrou);
        reserve.clear();
    };
    // The parameter is no longer in the last list: the reservation is released and nothing is
    // sent.
    if (! f.isObject())
        return annuler();

    const double actuelle = f["valeur"];
    const int pas = f["pas"];
    // Awaits a normalised value within 1e-5 unless a branch below says otherwise.
    Attente a { Attente::reglage, id, false, 0.0, 1e-5, 0, maintenant() + delaiReponseMs, {} };
    juce::var message;
    // cas 0–1 sends a value beyond the range; 2–9 sends a raw value already seen when in units,
    // otherwise a step or a free value.
    const int cas = hasard.nextInt (10);

    if (enUnites && cas >= 2)
    {
        // A value in units already seen (so legal) and not the current one.
        std::vector<double> candidats;
        for (const auto& [i, b] : brutsVus)
            if (i == id && b != (double) f["brut"])
                candidats.push_back (b);
        if (candidats.empty())
            return annuler();
        a.enUnites = true;
        a.valeur = candidats[(size_t) hasard.nextInt ((int) candidats.size())];
        // Relative tolerance with a floor: 60 gives 0.006 and 0.3 gives 1e-4.
        a.tolerance = 1e-4 * juce::jmax (1.0, std::abs (a.valeur));
        message = objet ({ { "type", "regler" }, { "parametre", id }, { "brut", a.valeur } });
    }
    else if (cas < 2)
    {
        // Beyond the range, in units or normalised: clamped to its end.
        const bool haut = actuelle < 0.5;
        a.valeur = haut ? 1.0 : 0.0;
        message = enUnites ? objet ({ { "type", "regler" }, { "parametre", id }, { "brut", haut ? 1.0e6 : -1.0e6 } })
                           : objet ({ { "type", "regler" }, { "parametre", id }, { "valeur", haut ? 1.5 : -0.5 } });
    }
    else if (pas >= 2 && pas <= 16)
    {
        // A choice or a switch: a step that is not the current one.
        const int actuel = juce::roundToInt (actuelle * (pas - 1));
        int k = hasard.nextInt (pas - 1);
        k += k >= actuel ? 1 : 0;
        a.valeur = (double) k / (pas - 1);
        message = objet ({ { "type", "regler" }, { "parametre", id }, { "valeur", a.valeur } });
    }
    else
    {
        // Anywhere in the range: the member snaps it to the parameter's step, which
        // the records do not tell, so it is awaited near (the steps here are finer).
        double v = 0.0;
        // Redrawn until at least 0.05 away, so the change is distinguishable from the current
        // value.
        do
            v = hasard.nextDouble();
        while (std::abs (v - actuelle) < 0.05);
        a.valeur = v;
        a.tolerance = 0.01;
        message = objet ({ { "type", "regler" }, { "parametre", id }, { "valeur", v } });
    }

    a.description = texte (message);
    {
        const std::lock_guard<std::mutex> l (verrou);
        a.generation = generation;
        attentes.push_back (a);
        ++compte.envoyes;
    }
    // A failed send is handled as if the member had dropped the link.
    if (! envoyerMessage (a.description))
        perdreConnexion (false);
}

void MeneurHostile::envoyerIgnore()
{
    // %p: a parameter the leader awaits nothing of (an array where a number goes
    // reads as 0 and does set it).
    static const char* const messages[] = {
        R"({"type":"bienvenue"})",
        R"({"type":"bonsoir","parametre":"%p","valeur":1})",
        R"({"type":"Regler","parametre":"%p","valeur":1})",
        R"({"type":"regler ","parametre":"%p","valeur":1})",
        R"({"type":"regler","parametre":"inconnu","valeur":0.5})",
        R"({"type":"regler","parametre":"ATTAQUE","valeur":0.5})",
        R"({"type":"regler","parametre":"%p","valeur":"nan"})",
        R"({"type":"regler","parametre":"%p","brut":1e999})",
        R"({"type":"regler","parametre":"%p","valeur":[0.5]})",
        R"({"type":["regler"],"parametre":"%p","valeur":0.5})",
        R"({"type":"regler","parametre":"","valeur":0.5})",
        R"({"parametre":"%p","valeur":0.5})",
        R"({})",
        R"([])",
        R"("regler")",
        R"(42)",
        R"(null)",
        R"({"type":"regler","parametre":"%p","valeur":0.5)",
        R"({"type":"regler",,})",
        R"(not json at all)",
        "",
        R"({"type":"piste","piste":"\u00e9t\u00e9 \ud83e\udd41"})",
    };
    constexpr int nb = (int) (sizeof (messages) / sizeof (messages[0]));

    // Now and then the largest frame the member takes: a valid message it ignores.
    if (hasard.nextInt (20) == 0)
    {
        // Written in pieces, so that this side allocates nothing for it: what the
        // process's memory shows of it is the member's.
        static const std::string remplissage (65536, 'x');
        const std::string debut (R"({"type":"bonsoir","remplissage":")"), fin (R"("})");
        // What remains after the fixed start and end, so the payload is exactly tailleMaxTrame
        // bytes, as the header says.
        size_t reste = tailleMaxTrame - debut.size() - fin.size();
        bool ok = envoyerEntete (magie, tailleMaxTrame) && envoyerTrame (debut.data(), debut.size());
        // Sent in slices of at most 64 KiB from the one shared buffer.
        for (; ok && reste > 0; reste -= juce::jmin (reste, remplissage.size()))
            ok = envoyerTrame (remplissage.data(), juce::jmin (reste, remplissage.size()));
        if (! ok || ! envoyerTrame (fin.data(), fin.size()))
            return perdreConnexion (false);
    }
    else
    {
        // The target is never the reserved parameter: "mix" unless "mix" is reserved, then
        // "sortie".
        const juce::String libre = parametreReserve() != "mix" ? "mix" : "sortie";
        if (! envoyerMessage (juce::String (messages[hasard.nextInt (nb)]).replace ("%p", libre)))
            return perdreConnexion (false);
    }
    const std::lock_guard<std::mutex> l (verrou);
    // Counted only once the send has succeeded.
    ++compte.ignores;
}

void MeneurHostile::envoyerInvalide()
{
    // The link is condemned already (agir): nothing new is awaited on it.
    const auto condamner = [this] (const juce::String& quoi) {
        const std::lock_guard<std::mutex> l (verrou);
        ++compte.invalides;
        ++compte.envoyes;
        // Cut short and left hanging, a frame takes the member's 3 s before it gives up.
        attentes.push_back ({ Attente::reconnexion,
                              {},
                              false,
                              0.0,
                              0.0,
                              generation,
                              maintenant() + delaiReponseMs + 3000.0,
                              "a new connection after " + quoi });
    };

    bool ok = true;
    switch (hasard.nextInt (9))
    {
        case 0:
        {
            condamner ("garbage");
            char poubelle[512];
            for (auto& c : poubelle)
                c = (char) hasard.nextInt (256);
            // Between 1 and 512 random bytes are sent; the fixed first byte keeps the first word
            // from matching.
            poubelle[0] = 'G'; // never the magic number
            ok = envoyerTrame (poubelle, (size_t) (1 + hasard.nextInt ((int) sizeof (poubelle))));
            break;
        }
        case 1:
            condamner ("an oversized frame");
            // Only a header announcing more than the limit is sent.
            ok = envoyerEntete (magie, tailleMaxTrame + 1 + (juce::uint32) hasard.nextInt (1 << 30));
            break;
        case 2:
        {
            condamner ("a frame cut short and closed");
            const juce::String debut (R"({"type":"regler","parametre":"mix")");
            ok = envoyerEntete (magie, 100) && envoyerTrame (debut.toRawUTF8(), (size_t) debut.length());
            // The header announces 100 bytes, fewer follow, and this side closes; being asked, the
            // close is not a fault.
            return perdreConnexion (true);
        }
        case 3:
        {
            condamner ("a frame cut short and left hanging");
            const juce::String debut (R"({"type":"regler")");
            // 1000 bytes are announced and far fewer sent, so the member must give up on its own.
            ok = envoyerEntete (magie, 1000) && envoyerTrame (debut.toRawUTF8(), (size_t) debut.length());
            break;
        }
        case 4:
            condamner ("a payload nested 100 deep");
            ok = envoyerMessage ("{\"type\":\"regler\",\"x\":" + juce::String::repeatedString ("[", 100)
                                 + juce::String::repeatedString ("]", 100) + "}");
            break;
        case 5:
        {
            condamner ("a payload that is not UTF-8");
            const char mauvais[] = "{\"type\":\"piste\",\"piste\":\"\xff\xfe\xc3\"}";
            ok = envoyerEntete (magie, sizeof (mauvais) - 1) && envoyerTrame (mauvais, sizeof (mauvais) - 1);
            break;
        }
        case 6:
            condamner ("a number of 40 digits");
            ok = envoyerMessage (R"({"type":"regler","parametre":"mix","valeur":1234567890123456789012345678901234567890})");
            break;
        case 7:
            condamner ("a payload ending on a minus sign");
            ok = envoyerMessage (R"({"type":"regler","parametre":"mix","valeur":-)");
            break;
        // Case 8: this side simply closes; the member is still expected to reconnect.
        default: condamner ("the leader closing"); return perdreConnexion (true);
    }
    // On a condemned link, a failed send just closes it, without a fault.
    if (! ok)
        perdreConnexion (true);
}
} // namespace druvina::endurance
