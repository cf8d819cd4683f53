// The LV2 bundle in the Linux hosts from Debian that users run it in: Ardour 7 (its
// headless Lua session tool, on the dummy backend) and jalv (on a JACK server of
// its own with the dummy driver), plus Debian's validator and lv2apply. The
// parameters are input control ports: every host shows, sets, saves and automates them.
#include "Capture.h"
#include "Hote.h"
#include "LancerHote.h"

#include <gtest/gtest.h>

#include <map>

using namespace druvina::hote;

namespace
{
const juce::File bundleLv2 { DRUVINA_LV2 };
const juce::File dossierEssais { DRUVINA_ESSAIS_HOTE };

struct Dossier
{
    Dossier() { dossier.createDirectory(); }
    ~Dossier() { dossier.deleteRecursively(); }
    juce::File dossier = juce::File::createTempFile ("druvina-hotes");
};

// A program with only the built bundle on its LV2 path (an installed copy with the same
// URI does not stand in for it), bounded in time.
SortieHote lancerAvecBundle (juce::StringArray arguments, const juce::StringArray& environnement = {})
{
    arguments.insert (0, "120");
    arguments.insert (0, "-k2");
    arguments.insert (0, "timeout");
    arguments.insert (0, "LV2_PATH=" + bundleLv2.getParentDirectory().getFullPathName());
    for (int i = environnement.size(); --i >= 0;)
        arguments.insert (0, environnement[i]);
    arguments.insert (0, "env");
    return lancerProgramme (arguments);
}

// jalv's console on a JACK server of its own, fed the commands on its standard input.
// jalv-borne.sh bounds jalv's exit, which can deadlock in jalv and JACK (the script says
// how): the tests read only what jalv printed while it ran.
SortieHote lancerJalv (const juce::StringArray& options, const juce::String& commandes)
{
    juce::String ligne = "printf '" + commandes.replace ("\n", "\\n") + "' | LV2_PATH='" + bundleLv2.getParentDirectory().getFullPathName()
        + "' '" + dossierEssais.getChildFile ("avec-jack.sh").getFullPathName() + "' '"
        + dossierEssais.getChildFile ("jalv-borne.sh").getFullPathName() + "'";
    for (const auto& o : options)
        ligne << " '" << o << "'";
    ligne << " '" DRUVINA_LV2URI "'";
    return lancerProgramme ({ "bash", "-c", ligne });
}

// The seven "symbol = value" lines of the last "controls" jalv printed.
std::map<juce::String, float> controlesJalv (const juce::String& texte)
{
    std::map<juce::String, float> valeurs;
    for (auto ligne : juce::StringArray::fromLines (texte))
    {
        ligne = ligne.trimCharactersAtStart ("> ");
        if (ligne.matchesWildcard ("* = *", false) && ! ligne.containsChar (':'))
            valeurs[ligne.upToFirstOccurrenceOf (" = ", false, false).trim()] =
                ligne.fromFirstOccurrenceOf (" = ", false, false).getFloatValue();
    }
    return valeurs;
}

const std::map<juce::String, float> defauts { { "attaque", 0.0f }, { "sustain", 0.0f }, { "vitesse", 50.0f }, { "focus", 0.0f },
                                              { "sortie", 0.0f },  { "mix", 100.0f },   { "clip", 0.0f } };

juce::AudioBuffer<float> lire (const juce::File& f)
{
    juce::AudioBuffer<float> audio;
    double frequence = 0.0;
    juce::String erreur;
    EXPECT_TRUE (lireWav (f, audio, frequence, erreur)) << erreur;
    return audio;
}

float niveauDb (const juce::AudioBuffer<float>& a, int debut, int n)
{
    double somme = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = debut; i < debut + n; ++i)
            somme += (double) a.getSample (c, i) * a.getSample (c, i);
    return (float) (10.0 * std::log10 (somme / (n * a.getNumChannels()) + 1e-30));
}
} // namespace

TEST (HotesLv2, Lv2ValidateNeTrouveRien)
{
    juce::StringArray arguments { "lv2_validate" };
    for (const auto& f : bundleLv2.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        arguments.add (f.getFullPathName());
    const auto s = lancerProgramme (arguments);
    EXPECT_EQ (s.code, 0) << s.texte;
    EXPECT_TRUE (s.texte.contains ("Found 0 errors")) << s.texte;
    EXPECT_FALSE (s.texte.containsIgnoreCase ("warning")) << s.texte;
}

// What lv2info shows a user: the author without a made-up address, no blank preset, and
// the seven ports with their ranges, choices and switches; the description's version.
TEST (HotesLv2, Lv2infoMontreLesSeptPortsEtLaFiche)
{
    const auto s = lancerAvecBundle ({ "lv2info", DRUVINA_LV2URI });
    ASSERT_EQ (s.code, 0) << s.texte;
    const auto& t = s.texte;
    EXPECT_TRUE (t.contains ("Author:            Bremoni")) << t;
    EXPECT_FALSE (t.contains ("Author Email:")) << t;
    EXPECT_FALSE (t.contains (DRUVINA_LV2URI ":preset")) << t;
    const auto dsp = bundleLv2.getChildFile ("dsp.ttl").loadFileAsString();
    EXPECT_TRUE (dsp.contains ("lv2:minorVersion 1 ;") && dsp.contains ("lv2:microVersion 0 ;")) << dsp;

    std::map<juce::String, juce::String> ports;
    for (const auto& bloc : juce::StringArray::fromTokens (t.replace ("\tPort ", "\x01"), "\x01", ""))
        ports[bloc.fromFirstOccurrenceOf ("Symbol:", false, false).trim().upToFirstOccurrenceOf ("\n", false, false).trim()] = bloc;

    struct Cas
    {
        const char* symbole;
        const char* nom;
        const char* plage;
        const char* proprietes;
    };
    const Cas cas[] = {
        { "attaque", "Attack", "Minimum:     -100.000000\n\t\tMaximum:     100.000000\n\t\tDefault:     0.000000", "lv2core#integer" },
        { "sustain", "Sustain", "Minimum:     -100.000000\n\t\tMaximum:     100.000000\n\t\tDefault:     0.000000", "lv2core#integer" },
        { "vitesse", "Speed", "Minimum:     0.000000\n\t\tMaximum:     100.000000\n\t\tDefault:     50.000000", "lv2core#integer" },
        { "focus", "Focus", "Minimum:     0.000000\n\t\tMaximum:     2.000000\n\t\tDefault:     0.000000", "lv2core#enumeration" },
        { "sortie", "Output", "Minimum:     -18.000000\n\t\tMaximum:     18.000000\n\t\tDefault:     0.000000", "" },
        { "mix", "Mix", "Minimum:     0.000000\n\t\tMaximum:     100.000000\n\t\tDefault:     100.000000", "lv2core#integer" },
        { "clip", "Clip", "Minimum:     0.000000\n\t\tMaximum:     1.000000\n\t\tDefault:     0.000000", "lv2core#toggled" },
    };
    for (const auto& c : cas)
    {
        const auto& p = ports[c.symbole];
        EXPECT_TRUE (p.contains ("lv2core#InputPort") && p.contains ("lv2core#ControlPort")) << c.symbole << "\n" << p;
        EXPECT_TRUE (p.contains (juce::String ("Name:        ") + c.nom)) << p;
        EXPECT_TRUE (p.contains (c.plage)) << p;
        EXPECT_TRUE (p.contains (c.proprietes)) << p;
    }
    EXPECT_TRUE (ports["focus"].contains ("0.0 = \"Full\"") && ports["focus"].contains ("1.0 = \"Low\"")
                 && ports["focus"].contains ("2.0 = \"High\""))
        << ports["focus"];
}

// lv2apply sets a control port by its symbol: the output is druvina-host's render at
// the same settings, sample for sample (lv2apply leaves the latency in, as druvina-host does).
TEST (HotesLv2, Lv2applyRegleUnParametreParSonSymbole)
{
    Dossier d;
    const auto entree = d.dossier.getChildFile ("entree.wav");
    juce::String erreur;
    ASSERT_TRUE (ecrireWav (entree, boucleBatterie (48000.0, 2.0), 48000.0, erreur)) << erreur;

    const auto neutre = d.dossier.getChildFile ("neutre.wav");
    ASSERT_EQ (lancerAvecBundle ({ "lv2apply", "-i", entree.getFullPathName(), "-o", neutre.getFullPathName(), DRUVINA_LV2URI }).code, 0);

    struct Cas
    {
        juce::StringArray lv2apply, hote;
    };
    const Cas cas[] = {
        { { "-c", "attaque", "60", "-c", "sustain", "-40" }, { "--set", "attaque=60", "--set", "sustain=-40" } },
        { { "-c", "focus", "2", "-c", "sortie", "-3.5", "-c", "clip", "1", "-c", "mix", "70" },
          { "--set", "focus=High", "--set", "sortie=-3.5", "--set", "clip=1", "--set", "mix=70" } },
    };
    for (const auto& c : cas)
    {
        const auto sortie = d.dossier.getChildFile ("lv2apply.wav");
        const auto rendu = d.dossier.getChildFile ("hote.wav");
        juce::StringArray a { "lv2apply", "-i", entree.getFullPathName(), "-o", sortie.getFullPathName() };
        a.addArray (c.lv2apply);
        a.add (DRUVINA_LV2URI);
        const auto s = lancerAvecBundle (a);
        ASSERT_EQ (s.code, 0) << s.texte;
        juce::StringArray h { "--bundle", bundleLv2.getFullPathName(), "render", entree.getFullPathName(), rendu.getFullPathName() };
        h.addArray (c.hote);
        const auto sh = lancerHote (h);
        ASSERT_EQ (sh.code, 0) << sh.texte;

        const auto x = lire (sortie), y = lire (rendu), n = lire (neutre);
        ASSERT_EQ (x.getNumSamples(), y.getNumSamples());
        float ecart = 0.0f, ecartNeutre = 0.0f;
        for (int ch = 0; ch < x.getNumChannels(); ++ch)
            for (int i = 0; i < x.getNumSamples(); ++i)
            {
                ecart = std::max (ecart, std::abs (x.getSample (ch, i) - y.getSample (ch, i)));
                ecartNeutre = std::max (ecartNeutre, std::abs (x.getSample (ch, i) - n.getSample (ch, i)));
            }
        EXPECT_EQ (ecart, 0.0f) << c.lv2apply.joinIntoString (" ");
        EXPECT_GT (ecartNeutre, 0.05f) << c.lv2apply.joinIntoString (" "); // the setting changed the sound
    }
}

// jalv lists the seven controls by symbol at their defaults, sets them by symbol, from
// its command line and its console, and a saved state gives it the values it holds.
TEST (HotesLv2, JalvMontreEtRegleLesParametres)
{
    const auto s = lancerJalv ({ "-c", "sortie=6", "-c", "focus=2" }, "controls\nset attaque 60\nset clip 1\ncontrols\n");
    ASSERT_EQ (s.code, 0) << s.texte;
    const auto t = s.texte;
    EXPECT_FALSE (t.contains ("no control named")) << t;

    const auto avant = controlesJalv (t.upToFirstOccurrenceOf ("attaque = 60", false, false));
    auto attendu = defauts;
    attendu["sortie"] = 6.0f;
    attendu["focus"] = 2.0f;
    for (const auto& [symbole, valeur] : attendu)
        EXPECT_EQ (avant.count (symbole) ? avant.at (symbole) : -999.0f, valeur) << symbole << "\n" << t;

    const auto apres = controlesJalv (t);
    attendu["attaque"] = 60.0f;
    attendu["clip"] = 1.0f;
    for (const auto& [symbole, valeur] : attendu)
        EXPECT_EQ (apres.count (symbole) ? apres.at (symbole) : -999.0f, valeur) << symbole << "\n" << t;
}

// A state saved by a host (here the state druvina-host's LV2 hosting writes, lilv's
// format, as jalv and Ardour write theirs) opens in jalv with its values on the controls.
TEST (HotesLv2, JalvLitLesValeursDUnEtatSauve)
{
    Dossier d;
    const auto etat = d.dossier.getChildFile ("etat.bin");
    const auto s = lancerHote ({ "--bundle", bundleLv2.getFullPathName(), "state", "save", etat.getFullPathName(), "--set", "attaque=-35",
                                 "--set", "vitesse=80", "--set", "focus=Low", "--set", "mix=40" });
    ASSERT_EQ (s.code, 0) << s.texte;
    // JUCE writes the state without the prefixes a state file declares, and under a name
    // of its own, where jalv reads the state whose subject is the file itself.
    ASSERT_TRUE (d.dossier.getChildFile ("state.ttl")
                     .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                       "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                       + etat.loadFileAsString().replace (DRUVINA_LV2URI "/savedState", "")));

    const auto j = lancerJalv ({ "-l", d.dossier.getFullPathName() }, "controls\n");
    ASSERT_EQ (j.code, 0) << j.texte;
    auto attendu = defauts;
    attendu["attaque"] = -35.0f;
    attendu["vitesse"] = 80.0f;
    attendu["focus"] = 1.0f;
    attendu["mix"] = 40.0f;
    const auto lu = controlesJalv (j.texte);
    for (const auto& [symbole, valeur] : attendu)
        EXPECT_EQ (lu.count (symbole) ? lu.at (symbole) : -999.0f, valeur) << symbole << "\n" << j.texte;
}

namespace
{
struct LigneArdour
{
    float valeur = -999.0f;
    juce::String texte;
};

// "moment symbol value [text] …" lines of session.lua, by moment and symbol.
std::map<juce::String, std::map<juce::String, LigneArdour>> lignesArdour (const juce::String& sortie)
{
    std::map<juce::String, std::map<juce::String, LigneArdour>> lignes;
    for (const auto& ligne : juce::StringArray::fromLines (sortie))
    {
        const auto mots = juce::StringArray::fromTokens (ligne, " ", "");
        if (mots.size() > 3 && mots[3].startsWith ("["))
            lignes[mots[0]][mots[1]] = { mots[2].getFloatValue(), ligne };
    }
    return lignes;
}

juce::File premierWav (const juce::File& dossier)
{
    const auto fichiers = dossier.findChildFiles (juce::File::findFiles, false, "*.wav");
    return fichiers.isEmpty() ? juce::File() : fichiers.getFirst();
}
} // namespace

// Ardour 7 as a user works with it, through its headless Lua tool: a stereo track with
// Druvina inserted shows the seven defaults, with their choices and switches; the values
// set on Ardour's own controls are those the session saved and opened again shows; an
// automation ramp drawn on Output moves the exported sound by the ramp's decibels.
TEST (HotesLv2, ArdourMontreRegleAutomatiseEtRelitLesParametres)
{
    Dossier d;
    const auto config = d.dossier.getChildFile ("config");
    const auto ardour = dossierEssais.getChildFile ("ardour");
    for (const char* sous : { "ardour7/export", "ardour7/scripts" })
        ASSERT_TRUE (config.getChildFile (sous).createDirectory());
    for (const char* f : { "flottant.format", "flottant.preset" })
        ASSERT_TRUE (ardour.getChildFile (f).copyFileTo (config.getChildFile ("ardour7/export").getChildFile (f)));
    ASSERT_TRUE (ardour.getChildFile ("generateur.lua").copyFileTo (config.getChildFile ("ardour7/scripts/druvina-generateur.lua")));
    const juce::String reglages = "attaque=60,sustain=-40,vitesse=70,focus=2,sortie=-3.5,mix=80";
    // One run of session.lua, in a session folder of its own. Ardour 7.3's Lua tool
    // corrupts its heap now and then in an export (as often with no plug-in of ours
    // loaded, never in a run without an export) and aborts: a run that exports and ends
    // neither done nor with a script error is run again, four times at most. (The exit
    // code does not tell: JUCE reads a process killed by a signal as 0.)
    const auto lancerArdour = [&] (const juce::String& nom, const juce::StringArray& plus) {
        SortieHote sortie;
        for (int essai = 0; essai < (plus.isEmpty() ? 1 : 5); ++essai)
        {
            d.dossier.getChildFile (nom).deleteRecursively();
            juce::StringArray environnement { "XDG_CONFIG_HOME=" + config.getFullPathName(),
                                              "XDG_CACHE_HOME=" + d.dossier.getFullPathName(),
                                              "DRUVINA_SESSION=" + d.dossier.getChildFile (nom).getFullPathName(),
                                              "DRUVINA_URI=" DRUVINA_LV2URI, "DRUVINA_REGLAGES=" + reglages };
            environnement.addArray (plus);
            sortie = lancerAvecBundle ({ "ardour7-lua", ardour.getChildFile ("session.lua").getFullPathName() }, environnement);
            if (sortie.texte.contains ("\nfin") || sortie.texte.contains ("Error:"))
                break;
        }
        return sortie;
    };

    const auto s = lancerArdour ("session", {});
    ASSERT_EQ (s.code, 0) << s.texte;
    ASSERT_TRUE (s.texte.contains ("\nfin")) << s.texte;
    auto lignes = lignesArdour (s.texte);

    // Inserted: the defaults, Focus a choice shown by its name, Clip a switch.
    for (const auto& [symbole, valeur] : defauts)
        EXPECT_EQ (lignes["insere"][symbole].valeur, valeur) << symbole << "\n" << s.texte;
    EXPECT_TRUE (lignes["insere"]["focus"].texte.contains ("[Focus]") && lignes["insere"]["focus"].texte.contains ("enum true"))
        << lignes["insere"]["focus"].texte;
    EXPECT_TRUE (lignes["insere"]["clip"].texte.contains ("toggle true")) << lignes["insere"]["clip"].texte;

    // Set, and opened again from the saved session.
    std::map<juce::String, float> regles = defauts;
    for (const auto& r : juce::StringArray::fromTokens (reglages, ",", ""))
        regles[r.upToFirstOccurrenceOf ("=", false, false)] = r.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
    for (const char* moment : { "regle", "rouvert" })
        for (const auto& [symbole, valeur] : regles)
            EXPECT_EQ (lignes[moment][symbole].valeur, valeur) << moment << " " << symbole << "\n" << s.texte;

    // Exported at those settings, then with a ramp on Output.
    const auto reglee = lancerArdour ("reglee", { "DRUVINA_EXPORT=reglee" });
    const auto automatisee = lancerArdour ("automatisee", { "DRUVINA_EXPORT=automatisee", "DRUVINA_RAMPE=sortie=-18:18" });
    ASSERT_TRUE (reglee.texte.contains ("\nfin")) << reglee.texte;
    ASSERT_TRUE (automatisee.texte.contains ("\nfin")) << automatisee.texte;
    const auto x = lire (premierWav (d.dossier.getChildFile ("reglee/reglee")));
    ASSERT_GT (x.getNumSamples(), 0);
    ASSERT_GT (niveauDb (x, 0, x.getNumSamples()), -40.0f); // the export holds sound

    // The ramp on Output (−18 → +18 dB over the 2 s exported, the rest as set): against
    // the export at −3.5 dB, the first 100 ms (−17.1 dB on average) are about 13.6 dB
    // lower, the last 100 ms about 20.6 dB higher.
    const auto z = lire (premierWav (d.dossier.getChildFile ("automatisee/automatisee")));
    ASSERT_EQ (z.getNumSamples(), x.getNumSamples());
    const int n = 4800, fin = z.getNumSamples() - n;
    EXPECT_NEAR (niveauDb (z, 0, n) - niveauDb (x, 0, n), -13.6f, 1.5f);
    EXPECT_NEAR (niveauDb (z, fin, n) - niveauDb (x, fin, n), 20.6f, 1.5f);
}

// A value set inside the plug-in reaches the host through the editor: the editor writes
// it to the parameter's port through the host, which is how LV2 hosts learn of it. Here
// a state restored into the plug-in, with the host's own port values left at the
// defaults (as a host that saved no port values, or an older build's state, leaves
// them): without an editor the host shows the defaults; once the editor is open, the
// restored values.
TEST (HotesLv2, LEditeurDonneALHoteLesValeursDuPlugin)
{
    juce::String erreur;
    ASSERT_TRUE (preparerAffichage (erreur)) << erreur;

    auto source = chargerBundle (bundleLv2, 48000.0, 512, erreur);
    ASSERT_NE (source, nullptr) << erreur;
    ASSERT_TRUE (preparer (*source, 48000.0, 512, 2));
    for (const auto& [id, valeur] : { std::pair { "attaque", "-35" }, { "focus", "Low" }, { "clip", "1" } })
        ASSERT_TRUE (reglerParametre (*source, id, valeur, erreur)) << erreur;
    const auto bloc = etatPluginDepuisHote (lireEtat (*source));
    ASSERT_GT (bloc.getSize(), 0u);

    auto instance = chargerBundle (bundleLv2, 48000.0, 512, erreur);
    ASSERT_NE (instance, nullptr) << erreur;
    ASSERT_TRUE (preparer (*instance, 48000.0, 512, 2));
    // The plug-in's block restored through JUCE's hosting alone, as a host that
    // restores the state string and not the ports: its controls know nothing of it.
    const auto etat = etatHoteDepuisPlugin (*instance, bloc);
    instance->setStateInformation (etat.getData(), (int) etat.getSize());
    ASSERT_TRUE (preparer (*instance, 48000.0, 512, 2));
    const auto texte = [&] (const char* id) {
        auto* p = trouverParametre (*instance, id);
        return p != nullptr ? p->getText (p->getValue(), 64) : juce::String ("?");
    };
    EXPECT_EQ (texte ("attaque"), "0");

    Dossier d;
    ASSERT_TRUE (capturerEditeur (*instance, d.dossier.getChildFile ("editeur.png"), 1.0f, 600, erreur)) << erreur;
    // JUCE's hosting takes what the editor wrote at its next block.
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    instance->processBlock (silence, midi);
    pomperMessages (delaiNotificationsMs);
    EXPECT_EQ (texte ("attaque"), "-35");
    EXPECT_EQ (texte ("focus"), "Low");
    EXPECT_EQ (texte ("clip"), "On");
    EXPECT_EQ (texte ("vitesse"), "50");
}
