// The leader's terminal: what members send is printed escaped, the console's
// commands are read strictly, and the start line says which port and why. The
// last test drives the built druvina-leader against a raw member over TCP.
#include "Console.h"
#include "Essai.h"

#include "reseau/ConnexionTrames.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bremoni::meneur;
using bremoni::reseau::ConnexionTrames;
using bremoni::reseau::Membre;

namespace
{
// Reads the bytes as UTF-8, so a literal such as "\xc2\x9b" becomes the single code point U+009B
// and not two Latin-1 characters.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// The first control character (C0 but the line feeds given, DEL, C1) in the text, or 0.
juce::juce_wchar premierControle (const juce::String& texte)
{
    for (auto p = texte.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Tab and carriage return count as controls here, and only the line feed passes. The 0x7f
        // to 0x9f range covers DEL and every C1 code, so "a\tb" gives 9 and "\xc2\x9b" gives 0x9b.
        if ((c < 0x20 && c != '\n') || (c >= 0x7f && c <= 0x9f))
            return c;
    }
    // Zero can serve as "none" because the loop stops at the string's terminating zero, so a zero
    // character can never be returned as a control.
    return 0;
}

// Every control character a member could slip in, and a line of the leader's own.
const juce::String hostile = utf8 ("a\x1b]0;titre\x07"
                                   "b\r\n[9] deconnexion\x7f\xc2\x9b"
                                   "2J\x01\\x1b");
} // namespace

// Each control becomes printable text: \n, \r and \t by name, and the rest as \x followed by two
// hex digits. A backslash is doubled, so the typed text "C:\x1b" can never read back as an escaped
// ESC.
TEST (ConsoleMeneur, Echapper)
{
    const struct
    {
        const char* entree;
        const char* sortie;
    } cas[] = {
        { "Kick In", "Kick In" },
        { "\x1b[2J", "\\x1b[2J" },
        { "a\nb\rc\td", "a\\nb\\rc\\td" },
        { "\x07\x01\x1f\x7f", "\\x07\\x01\\x1f\\x7f" },
        { "\xc2\x85\xc2\x9b\xc2\x9f", "\\x85\\x9b\\x9f" },                    // C1: NEL, CSI, APC
        { "\xc2\xa0\xc3\xa9 \xe2\x80\x94", "\xc2\xa0\xc3\xa9 \xe2\x80\x94" }, // printable Unicode stays
        { "C:\\x1b", "C:\\\\x1b" },                                           // a backslash cannot pass for an escape
        { "", "" },
    };
    for (const auto& c : cas)
        EXPECT_EQ (echapper (utf8 (c.entree)), utf8 (c.sortie)) << c.entree;
}

// Every place a member's text reaches the terminal: the fields of "bonjour",
// "piste" and "parametres", any other message shown as JSON, and "liste".
TEST (ConsoleMeneur, ChainesDesMembresEchappees)
{
    // The var built below takes a reference to this object, so no delete is needed.
    auto* p = new juce::DynamicObject();
    p->setProperty ("id", hostile);
    p->setProperty ("texte", hostile);
    const juce::var parametres (juce::Array<juce::var> { juce::var (p) });
    // Every text field of "bonjour" is hostile, and so are both fields of its one parameter entry.
    const auto bonjour = bremoni::reseau::messageBonjour (hostile, hostile, hostile, hostile, hostile, hostile, parametres);

    auto* autre = new juce::DynamicObject();
    autre->setProperty ("type", hostile);
    autre->setProperty ("x", hostile);

    // The line count is what texteMessage must produce for each message: two for "bonjour" and one
    // for each of the others. An escaped \r\n must add no line.
    const struct
    {
        juce::var message;
        int lignes;
    } cas[] = {
        { bonjour, 2 },
        { bremoni::reseau::messagePiste (hostile), 1 },
        { bremoni::reseau::messageParametres (parametres), 1 },
        { juce::var (autre), 1 },
    };
    for (const auto& c : cas)
    {
        const auto texte = texteMessage ("[1] ", c.message);
        EXPECT_EQ (premierControle (texte), 0) << texte;
        const auto lignes = juce::StringArray::fromLines (texte);
        EXPECT_EQ (lignes.size(), c.lignes) << texte;
        EXPECT_TRUE (lignes[0].startsWith ("[1] ")) << texte;
        // A member must not forge a line that looks as if it came from another connection, here
        // "[9]".
        EXPECT_FALSE (texte.contains ("\n[9]")) << texte;
    }
    // This is the exact escaped form. ESC, BEL, CR, LF, DEL, U+009B and SOH each become printable,
    // and the member's own "\x1b" text has its backslash doubled to "\\x1b".
    EXPECT_TRUE (texteMessage ("[1] ", bremoni::reseau::messagePiste (hostile))
                     .contains ("a\\x1b]0;titre\\x07b\\r\\n[9] deconnexion\\x7f\\x9b2J\\x01\\\\x1b"));

    // This is a record with every text field hostile and one other message kept under "mesures".
    // lignesFiche must give exactly three lines for it, with no control character in any of them.
    Meneur::Fiche f;
    f.connexion = 1;
    f.id = f.plugin = f.role = f.version = f.piste = f.logiciel = hostile;
    f.parametres = parametres;
    f.autres["mesures"] = juce::var (autre);
    const auto lignes = lignesFiche (f);
    ASSERT_EQ (lignes.size(), 3);
    for (const auto& l : lignes)
        EXPECT_EQ (premierControle (l), 0) << l;
}

// Reasons are checked by containment. "brut" must lie between -1e9 and 1e9, and "valeur" between 0
// and 1. A value that overflows a double, such as 1e400, is refused as out of range and not as
// "not a number". Hex is refused with its own message, while "+.5" and "5." are accepted.
TEST (ConsoleMeneur, LigneDeCommande)
{
    using S = Commande::Sorte;
    const struct
    {
        const char* ligne;
        S sorte;
        double valeur;
        const char* raison;
    } cas[] = {
        { "", S::Rien, 0, "" },
        { "   ", S::Rien, 0, "" },
        { "liste", S::Liste, 0, "" },
        { "quitter", S::Quitter, 0, "" },
        { "aide", S::Aide, 0, "" },
        { "liste encore", S::Aide, 0, "" },
        { "regler - attaque brut 12", S::Regler, 12, "" },
        { "regler - attaque brut -1e9", S::Regler, -1e9, "" },
        { "regler - attaque brut +.5", S::Regler, 0.5, "" },
        { "regler - attaque brut 5.", S::Regler, 5, "" },
        { "regler - attaque brut 1e-300", S::Regler, 1e-300, "" },
        { "regler - attaque valeur 0", S::Regler, 0, "" },
        { "regler - attaque valeur 1", S::Regler, 1, "" },
        { "regler - attaque valeur 0.25", S::Regler, 0.25, "" },
        { "regler - attaque brut 1e100", S::Refus, 0, "\"1e100\" hors plage : brut va de -1e9 a 1e9" },
        { "regler - attaque brut 1000000001", S::Refus, 0, "hors plage : brut va de -1e9 a 1e9" },
        { "regler - attaque brut 1e400", S::Refus, 0, "\"1e400\" hors plage : brut va de -1e9 a 1e9" },
        { "regler - attaque brut 0x10", S::Refus, 0, "\"0x10\" n'est pas un nombre decimal (brut va de -1e9 a 1e9)" },
        { "regler - attaque brut 12abc", S::Refus, 0, "\"12abc\" n'est pas un nombre" },
        { "regler - attaque brut inf", S::Refus, 0, "\"inf\" n'est pas un nombre" },
        { "regler - attaque brut nan", S::Refus, 0, "\"nan\" n'est pas un nombre" },
        { "regler - attaque brut -", S::Refus, 0, "n'est pas un nombre" },
        { "regler - attaque brut .", S::Refus, 0, "n'est pas un nombre" },
        { "regler - attaque brut 1e", S::Refus, 0, "n'est pas un nombre" },
        { "regler - attaque brut 1,5", S::Refus, 0, "n'est pas un nombre" },
        { "regler - attaque valeur -5", S::Refus, 0, "\"-5\" hors plage : valeur va de 0 a 1" },
        { "regler - attaque valeur 1.0000001", S::Refus, 0, "valeur va de 0 a 1" },
        { "regler - attaque valeur nan", S::Refus, 0, "(valeur va de 0 a 1)" },
        { "regler - attaque valeur -1e400", S::Refus, 0, "hors plage : valeur va de 0 a 1" },
        { "regler - attaque", S::Refus, 0, "il manque 2 mot(s)" },
        { "regler - attaque degres 3", S::Refus, 0, "mode \"degres\" inconnu" },
        { "regler - attaque brut 3 4", S::Refus, 0, "texte en trop" },
        { "regler - attaque brut \x1b[2J", S::Refus, 0, "\"\\x1b[2J\"" },
        // A stray UTF-8 lead byte: refused before any word becomes a string.
        { "regler - \xc0ttaque valeur 0.25", S::Refus, 0, "UTF-8" },
    };
    for (const auto& c : cas)
    {
        // The line is handed over as raw bytes. The case with a stray UTF-8 lead byte shows it is
        // checked before being split into words.
        const auto r = lireCommande (c.ligne);
        EXPECT_EQ (r.sorte, c.sorte) << c.ligne << " : " << r.raison;
        EXPECT_TRUE (r.raison.contains (c.raison)) << c.ligne << " : " << r.raison;
        if (c.sorte == S::Regler)
        {
            EXPECT_EQ (r.valeur, c.valeur) << c.ligne;
            // enUnites is true exactly when the mode word is "brut". The " brut " test on the line
            // is true only for those cases.
            EXPECT_EQ (r.enUnites, juce::String (c.ligne).contains (" brut ")) << c.ligne;
            // A prefix of "-" yields an empty prefix. Any other word is kept as typed, as the
            // "3fa" check below shows.
            EXPECT_EQ (r.prefixe, "");
            EXPECT_EQ (r.parametre, "attaque");
        }
    }
    const auto r = lireCommande ("regler 3fa attaque valeur 0.5");
    EXPECT_EQ (r.prefixe, "3fa");
}

// What the console accepts goes on the wire and reaches a member as the number
// typed, to the link's 15 decimals (1e-300 is 0 there, as it is in a float).
TEST (ConsoleMeneur, LesNombresAcceptesPassentLeLien)
{
    // Each value makes the full trip: built by messageRegler, serialised by chargeDe, parsed back
    // by lireCharge, then read by lireRegler.
    for (const double v : { brutMaximum, -brutMaximum, 123.456, -0.001, 1e-300, 0.0 })
    {
        const auto lu = bremoni::reseau::lireRegler (
            bremoni::reseau::lireCharge (bremoni::reseau::chargeDe (bremoni::reseau::messageRegler ("x", v, true))));
        ASSERT_TRUE (lu.has_value()) << v;
        // The tolerance is 1e-7 of the float value plus 1e-15. (float) 1e-300 is 0, so for that
        // case the link must deliver 0 within 1e-15.
        EXPECT_NEAR (lu->valeur, (float) v, std::abs ((float) v) * 1e-7 + 1e-15) << v;
    }
}

// The option is --port and the variable is BREMONI_PORT_ESSAI. Without the option, the variable is
// read for ports 1025 to 65530, falling back to 47860 with the escaped value quoted. With the
// option, ports 1025 to 65535 are accepted or an error is returned. The range named in an accepted
// option's reason runs from port minus 5 up to port, clipped to 1025 to 65530. For example, 47862
// gives 47857 to 47862, and 65535 gives 65530 alone.
TEST (ConsoleMeneur, ChoixDuPort)
{
    const struct
    {
        const char* option;
        const char* variable;
        int port;
        const char* pourquoi;
        bool erreur;
    } cas[] = {
        { nullptr, nullptr, 47860, "port par defaut, BREMONI_PORT_ESSAI absent", false },
        { nullptr, "12000", 12000, "BREMONI_PORT_ESSAI", false },
        { nullptr, "47860", 47860, "BREMONI_PORT_ESSAI", false },
        { nullptr, " 12000x", 12000, "BREMONI_PORT_ESSAI", false }, // the member's rule: leading digits
        { nullptr, "abc", 47860, "port par defaut : BREMONI_PORT_ESSAI \"abc\" n'est pas un port de 1025 a 65530", false },
        { nullptr, "65531", 47860, "\"65531\" n'est pas un port de 1025 a 65530", false },
        { nullptr, "1024", 47860, "\"1024\" n'est pas", false },
        { nullptr, "-47860", 47860, "\"-47860\" n'est pas", false },
        { nullptr, "", 47860, "\"\" n'est pas", false },
        { nullptr, "1\x1b[2J", 47860, "\"1\\x1b[2J\" n'est pas", false },
        // The highest port: only a member whose base is 65530 looks there.
        { "65535", "abc", 65535, "--port ; trouve par les membres dont BREMONI_PORT_ESSAI va de 65530 a 65530", false },
        { "1025", nullptr, 1025, "va de 1025 a 1025", false },
        { "47862", nullptr, 47862, "va de 47857 a 47862", false },
        { "65536", nullptr, 0, "--port \"65536\" : un port de 1025 a 65535", true },
        { "0", nullptr, 0, "un port de 1025 a 65535", true },
        { "1024", nullptr, 0, "un port de 1025 a 65535", true },
        { "12abc", nullptr, 0, "\"12abc\"", true },
        { "+5000", nullptr, 0, "\"+5000\"", true },
        { "", nullptr, 0, "\"\"", true },
    };
    for (const auto& c : cas)
    {
        const auto choix = choisirPort (c.option, c.variable);
        const auto trace = juce::String (c.option != nullptr ? c.option : "-") + " / " + (c.variable != nullptr ? c.variable : "-");
        EXPECT_EQ (choix.erreur.isNotEmpty(), c.erreur) << trace << " : " << choix.erreur;
        if (c.erreur)
        {
            EXPECT_TRUE (choix.erreur.contains (c.pourquoi)) << trace << " : " << choix.erreur;
            continue;
        }
        EXPECT_EQ (choix.port, c.port) << trace;
        // With no option, the leader must read the variable exactly as Membre::lirePort does. So
        // for "abc", an empty string or a null variable, the member's reader must also give 47860.
        // With an option, the comparison always holds.
        EXPECT_EQ (choix.port, c.option == nullptr ? Membre::lirePort (c.variable) : choix.port) << trace;
        EXPECT_TRUE (choix.pourquoi.contains (c.pourquoi)) << trace << " : " << choix.pourquoi;
        // The reason quotes the variable's text, so it must arrive escaped. For example,
        // "1\x1b[2J" has to show as \x1b.
        EXPECT_EQ (premierControle (choix.pourquoi), 0) << trace;
    }
}

namespace
{
// The built leader with its console on a pipe and its output in a file.
struct LeaderLance
{
    // The pid is -1 until spawned and is set back to -1 once reaped, which keeps the destructor
    // from signalling a finished process.
    pid_t pid = -1;
    // This is the write end of the pipe that is the leader's standard input.
    int console = -1;
    // Both the leader's standard output and its standard error land in this file, in the order
    // they are written.
    juce::TemporaryFile sortie;

    bool lancer (int port)
    {
        int tube[2];
        if (pipe (tube) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, tube[0], 0);
        // Closing the write end in the child means the child holds no writer on its own input.
        // Closing the console here is then enough to give the leader end of input.
        posix_spawn_file_actions_addclose (&actions, tube[1]);
        const auto chemin = sortie.getFile().getFullPathName().toStdString();
        // File actions run in order. Opening the file on 1 before duplicating 1 onto 2 sends
        // standard error to the file and not to the test's own output.
        posix_spawn_file_actions_addopen (&actions, 1, chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        const std::string p = std::to_string (port);
        // DRUVINA_LEADER is both the path and argv[0]. The casts are needed because spawn takes
        // char* const[].
        char* const arguments[] = { (char*) DRUVINA_LEADER, (char*) "--port", (char*) p.c_str(), nullptr };
        const int r = posix_spawn (&pid, DRUVINA_LEADER, &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy (&actions);
        // After this, only the child holds the read end.
        close (tube[0]);
        console = tube[1];
        return r == 0;
    }

    // Each line goes out in one write. The ASSERT inside a void member fails the current test when
    // the write is short.
    void taper (const std::string& ligne) { ASSERT_EQ (write (console, ligne.data(), ligne.size()), (ssize_t) ligne.size()); }
    // The file is read whole on each call, so attendreTexte sees everything the leader has written
    // so far.
    juce::String texte() const { return sortie.getFile().loadFileAsString(); }

    bool attendreTexte (const juce::String& attendu, int ms = 4000)
    {
        return essai::attendreQue ([&] { return texte().contains (attendu); }, ms);
    }

    // The exit status once the leader has ended, -1 when it did not within ms.
    int attendreFin (int ms)
    {
        // This polls with WNOHANG every 10 ms. A death by signal is reported as 128 plus the
        // signal number, so it never looks like exit status 0.
        const auto fin = juce::Time::getMillisecondCounterHiRes() + ms;
        int etat = 0;
        while (juce::Time::getMillisecondCounterHiRes() < fin)
        {
            if (waitpid (pid, &etat, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED (etat) ? WEXITSTATUS (etat) : 128 + WTERMSIG (etat);
            }
            juce::Thread::sleep (10);
        }
        return -1;
    }

    // Closing the console first gives the leader end of input. A leader still running is then
    // killed and reaped with a blocking waitpid so no zombie is left.
    ~LeaderLance()
    {
        if (console >= 0)
            close (console);
        if (pid > 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }
};

// A frame is an 8-byte header followed by the payload. The header holds the magic value and then
// the payload size, both as 32-bit little-endian words. This returns false if either write is
// short.
bool ecrireTrame (juce::StreamingSocket& s, const juce::var& message)
{
    const auto charge = bremoni::reseau::chargeDe (message);
    const juce::uint32 entete[2] = { juce::ByteOrder::swapIfBigEndian (ConnexionTrames::magieTrame),
                                     juce::ByteOrder::swapIfBigEndian ((juce::uint32) charge.getSize()) };
    return s.write (entete, 8) == 8 && s.write (charge.getData(), (int) charge.getSize()) == (int) charge.getSize();
}

// The next frame's message, or void after ms.
juce::var lireTrame (juce::StreamingSocket& s, int ms)
{
    juce::MemoryBlock tout;
    const auto fin = juce::Time::getMillisecondCounterHiRes() + ms;
    juce::uint32 taille = 0;
    while (juce::Time::getMillisecondCounterHiRes() < fin)
    {
        if (tout.getSize() >= 8)
        {
            // A header that lireEntete rejects ends the read at once with void.
            if (! ConnexionTrames::lireEntete (static_cast<const char*> (tout.getData()), taille))
                return {};
            if (tout.getSize() >= 8 + (size_t) taille)
                return bremoni::reseau::lireCharge (juce::MemoryBlock (static_cast<const char*> (tout.getData()) + 8, taille));
        }
        // Waiting at most 10 ms keeps the deadline checked often. A return that is not 1 means no
        // data yet, or an error, and the loop tries again.
        if (s.waitUntilReady (true, 10) != 1)
            continue;
        char morceau[4096];
        const int lus = s.read (morceau, sizeof (morceau), false);
        // A read of zero or less means the connection closed or failed.
        if (lus <= 0)
            return {};
        tout.append (morceau, (size_t) lus);
    }
    return {};
}
} // namespace

// A hostile member against the real program: nothing it sends drives the
// terminal or starts a line; the console refuses what it cannot send and sends
// what it can; the start line names the port and why.
TEST (ConsoleMeneur, ProgrammeContreUnMembreHostile)
{
    // This is two ports above the base that members search. It is passed as --port, so the start
    // line must give the --port reason.
    const int port = Membre::portDeBase() + 2;
    LeaderLance meneur;
    ASSERT_TRUE (meneur.lancer (port));
    // The first line feed means the start line is complete.
    ASSERT_TRUE (meneur.attendreTexte ("\n")) << meneur.texte();
    EXPECT_TRUE (meneur.texte().startsWith ("ecoute sur 127.0.0.1:" + juce::String (port)
                                            + " (--port ; trouve par les membres dont BREMONI_PORT_ESSAI va de "))
        << meneur.texte();

    juce::StreamingSocket membre;
    ASSERT_TRUE (membre.connect ("127.0.0.1", port, 2000));
    // The leader speaks first, with "bienvenue".
    EXPECT_EQ (bremoni::reseau::typeDe (lireTrame (membre, 4000)), "bienvenue");

    auto* p = new juce::DynamicObject();
    p->setProperty ("id", hostile);
    p->setProperty ("texte", hostile);
    const juce::var parametres (juce::Array<juce::var> { juce::var (p) });
    auto* autre = new juce::DynamicObject();
    autre->setProperty ("type", hostile);
    // The id has the form members use, 32 lowercase hex digits, while every other field is
    // hostile.
    ASSERT_TRUE (ecrireTrame (membre,
                              bremoni::reseau::messageBonjour ("0123456789abcdef0123456789abcdef", hostile, hostile, hostile, hostile,
                                                               hostile, parametres)));
    ASSERT_TRUE (ecrireTrame (membre, bremoni::reseau::messagePiste (hostile)));
    ASSERT_TRUE (ecrireTrame (membre, juce::var (autre)));
    // The third message has a hostile type and is shown as JSON. Seeing it means all three frames
    // were handled.
    ASSERT_TRUE (meneur.attendreTexte ("[1] {\"type\":")) << meneur.texte();

    // Three refused commands are typed before a valid one. The first frame the member reads below
    // must be the setting of 12, which shows the refusals put nothing on the wire.
    meneur.taper ("liste\nregler - attaque brut 1e100\nregler - attaque valeur -5\nregler - attaque brut 0x10\n"
                  "regler - attaque brut 12\n");
    const auto regler = lireTrame (membre, 4000);
    const auto lu = bremoni::reseau::lireRegler (regler);
    ASSERT_TRUE (lu.has_value()) << bremoni::reseau::texteJson (regler);
    EXPECT_EQ (lu->parametre, "attaque");
    EXPECT_TRUE (lu->enUnites);
    EXPECT_EQ (lu->valeur, 12.0f);
    ASSERT_TRUE (meneur.attendreTexte ("envoye : attaque brut 12")) << meneur.texte();
    meneur.taper ("quitter\n");
    // "quitter" must end the leader with exit status 0 well within the wait.
    EXPECT_EQ (meneur.attendreFin (4000), 0);

    const auto texte = meneur.texte();
    EXPECT_EQ (premierControle (texte), 0) << texte;
    // trimEnd drops the final line feed, so no empty last line is checked.
    const auto lignes = juce::StringArray::fromLines (texte.trimEnd());
    for (const auto& l : lignes)
    {
        // Every line must begin with one of the leader's own prefixes. The injected "[9]
        // deconnexion" must never stand as a line of its own.
        EXPECT_TRUE (l.startsWith ("ecoute sur ") || l.startsWith ("[1] ") || l.startsWith ("    ") || l.startsWith ("refuse : ")
                     || l.startsWith ("envoye : "))
            << l;
        EXPECT_NE (l, "[9] deconnexion");
    }
    EXPECT_TRUE (texte.contains ("piste \"a\\x1b]0;titre\\x07b\\r\\n[9] deconnexion\\x7f\\x9b2J\\x01\\\\x1b\"")) << texte;
    EXPECT_TRUE (texte.contains ("refuse : \"1e100\" hors plage : brut va de -1e9 a 1e9")) << texte;
    EXPECT_TRUE (texte.contains ("refuse : \"-5\" hors plage : valeur va de 0 a 1")) << texte;
    EXPECT_TRUE (texte.contains ("refuse : \"0x10\" n'est pas un nombre decimal (brut va de -1e9 a 1e9)")) << texte;
}
