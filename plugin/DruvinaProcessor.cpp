#include "plugin/DruvinaProcessor.h"

#include "autoreglage/Proposition.h"
#include "dsp/MesureBloc.h"
#include "dsp/Signal.h"
#include "plugin/LectureEtat.h"
#include "plugin/LienParametres.h"

#include <algorithm>
#include <cmath>

DruvinaProcessor::DruvinaProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Entree", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Sortie", juce::AudioChannelSet::stereo(), true)),
      parametres_ (*this, nullptr, "DRUVINA", bremoni::parametres::creerDisposition()), membre_ ("Druvina", "plugin", "1.0.0")
{
    // The tree copies the parameters into its ValueTree on a timer of its own, two to
    // fifty times a second for as long as the instance lives. Only a save reads that
    // ValueTree and copyState() brings it up to date first, so the timer is stopped:
    // an idle instance wakes no one. The timer is a private base of the tree, which
    // only a C-style cast reaches.
    ((juce::Timer&) parametres_).stopTimer();

    membre_.logiciel = juce::PluginHostType().getHostDescription();
    bremoni::lien::brancher (membre_, *this, jeuParametres_);
    membre_.mesurer = [this] { return mesurer(); };

    // Worker thread: the track name is read once per run, under the member's lock.
    autoReglage_.analyse = [this] (const juce::AudioBuffer<float>& audio, double frequence) {
        const auto piste = membre_.lirePiste();
        return bremoni::autoreglage::analyser (audio, frequence, piste);
    };
}

DruvinaProcessor::~DruvinaProcessor()
{
    // Before anything its callbacks read goes: the link's thread may be in one.
    membre_.arreter();
}

void DruvinaProcessor::demarrerLien() { membre_.demarrer(); }

void DruvinaProcessor::basculerAuto() { autoReglage_.basculer (parametres_); }

const juce::String DruvinaProcessor::getName() const { return "Druvina"; }

void DruvinaProcessor::prepareToPlay (double sampleRate, int)
{
    moteur_.preparer (sampleRate);
    if (moteur_.latence() != getLatencySamples())
        setLatencySamples (moteur_.latence());

    // The capture and the columns follow the rate the engine really runs at.
    const double frequence = moteur_.frequence();
    autoReglage_.preparerCapture (frequence, juce::jlimit (1, 2, getTotalNumInputChannels()));
    fluxColonnes.preparer (frequence, moteur_.latence());

    // The listening aids start again from off.
    aides.preparer (frequence, moteur_.latence(), tailleTranche);
    difference.store (false);
    comparaison.store (false);
    gainComparaison.store (0.0f);
    preparations.fetch_add (1);
}

bremoni::parametres::ReglagesAB& DruvinaProcessor::reglagesAB()
{
    const uint32_t n = preparations.load();
    if (n != preparationsVues)
    {
        preparationsVues = n;
        reglagesAB_.oublier();
    }
    return reglagesAB_;
}

void DruvinaProcessor::releaseResources() {}

int DruvinaProcessor::canauxTraites() const noexcept
{
    const auto* entree = getBus (true, 0);
    return entree != nullptr ? juce::jlimit (1, 2, entree->getNumberOfChannels()) : 1;
}

ReglagesMoteur DruvinaProcessor::lireReglages() const noexcept { return jeuParametres_.lireReglages(); }

int DruvinaProcessor::commencerBloc (juce::AudioBuffer<float>& tampon) noexcept
{
    const int n = canauxTraites();
    for (int c = n; c < tampon.getNumChannels(); ++c)
        tampon.clear (c, 0, tampon.getNumSamples());

    return tampon.getNumSamples() >= 1 && tampon.getNumChannels() >= n ? n : 0;
}

void DruvinaProcessor::processBlock (juce::AudioBuffer<float>& tampon, juce::MidiBuffer&)
{
    annoncer();
    autoReglage_.capturer (tampon);
    juce::ScopedNoDenormals sansDenormaux;

    if (const int n = commencerBloc (tampon))
    {
        const float creteEntree = traiterBloc (tampon, n, lireReglages(), true);
        mesures.noterEntree (creteEntree, [] { return juce::Time::getMillisecondCounterHiRes(); });
        mesurerApres (tampon, n);
    }
}

void DruvinaProcessor::processBlockBypassed (juce::AudioBuffer<float>& tampon, juce::MidiBuffer&)
{
    annoncer();
    autoReglage_.capturer (tampon);
    juce::ScopedNoDenormals sansDenormaux;

    if (const int n = commencerBloc (tampon))
    {
        // Neutral settings keep the engine, and so the delay and the display, running.
        const auto lus = lireReglages();
        ReglagesMoteur neutre;
        neutre.vitesse = lus.vitesse;
        neutre.focus = lus.focus;
        traiterBloc (tampon, n, neutre, false); // the host's bypass is heard as it is
    }
}

void DruvinaProcessor::annoncer() const noexcept
{
    for (const auto& p : jeuParametres_.tous())
        __builtin_prefetch (p.valeurBrute);
    __builtin_prefetch (&mesures, 1);
    moteur_.annoncer();
    fluxColonnes.annoncer (historique_);
}

float DruvinaProcessor::traiterBloc (juce::AudioBuffer<float>& tampon, int nbCanaux, const ReglagesMoteur& reglages,
                                     bool avecAides) noexcept
{
    float* canaux[2] = { tampon.getWritePointer (0), nbCanaux > 1 ? tampon.getWritePointer (1) : nullptr };
    const int total = tampon.getNumSamples();
    bremoni::vecteurs::Float4 cretes {};
    blocSilencieux = true;
    AidesEcoute::Commandes commandes;
    if (avecAides)
        commandes = { difference.load (std::memory_order_relaxed), comparaison.load (std::memory_order_relaxed),
                      mesuresDemandees.load (std::memory_order_relaxed) > 0 };
    bool ecoute = false;
    float detectionTranche[tailleTranche];
    float gainsTranche[tailleTranche];

    for (int debut = 0; debut < total; debut += tailleTranche)
    {
        const int longueur = std::min (tailleTranche, total - debut);
        float* tranche[2] = { canaux[0] + debut, nbCanaux > 1 ? canaux[1] + debut : nullptr };

        // The input level for the screen, sample by sample, and the block's input peak from it.
        bool silence = true;
        for (int c = 0; c < nbCanaux; ++c)
            silence = silence && bremoni::signal::zerosFinaux (tranche[c], longueur) == longueur;
        if (! silence)
            bremoni::mesure::niveauxEntree (tranche[0], tranche[1], longueur, detectionTranche, cretes);

        const bool aidesTranche = aides.avant (moteur_, tranche, nbCanaux, longueur, commandes);
        if (moteur_.estPrepare())
            moteur_.traiter (tranche, nbCanaux, longueur, reglages, gainsTranche);
        else
            std::fill_n (gainsTranche, longueur, 0.0f); // the engine writes none before preparation
        if (aidesTranche)
        {
            aides.apres (tranche, nbCanaux, longueur);
            ecoute = true;
        }
        const bool repos = moteur_.estPrepare() && moteur_.dernierBlocAuRepos();
        blocSilencieux = blocSilencieux && moteur_.estPrepare() && moteur_.dernierBlocSilencieux();
        if (repos)
            fluxColonnes.ajouterRepos (longueur, historique_);
        else
        {
            if (silence)
                std::fill_n (detectionTranche, longueur, 0.0f);
            fluxColonnes.ajouter (detectionTranche, gainsTranche, longueur, historique_);
        }
    }
    if (ecoute)
        gainComparaison.store (aides.gainDb(), std::memory_order_relaxed);
    return bremoni::vecteurs::maximumDesVoies (cretes);
}

void DruvinaProcessor::mesurerApres (const juce::AudioBuffer<float>& tampon, int nbCanaux) noexcept
{
    // Silence the engine gave back without its loop came out as silence: nothing to add up.
    const float* canaux[2] = { tampon.getReadPointer (0), nbCanaux > 1 ? tampon.getReadPointer (1) : nullptr };
    const auto m =
        blocSilencieux ? bremoni::mesure::CreteEtSomme {} : bremoni::mesure::creteEtSommeCarres (canaux, nbCanaux, tampon.getNumSamples());

    // A NaN or infinity at the output would poison the reports: the record leaves such a block out.
    mesures.noterSortie (m.crete, m.somme, (int64_t) nbCanaux * tampon.getNumSamples());
}

double DruvinaProcessor::getTailLengthSeconds() const { return 0.0; }
bool DruvinaProcessor::acceptsMidi() const { return false; }
bool DruvinaProcessor::producesMidi() const { return false; }
bool DruvinaProcessor::hasEditor() const { return true; }
int DruvinaProcessor::getNumPrograms() { return 1; }
int DruvinaProcessor::getCurrentProgram() { return 0; }
void DruvinaProcessor::setCurrentProgram (int) {}
const juce::String DruvinaProcessor::getProgramName (int) { return {}; }
void DruvinaProcessor::changeProgramName (int, const juce::String&) {}

void DruvinaProcessor::getStateInformation (juce::MemoryBlock& destination) { bremoni::etat::ecrireEtat (parametres_, destination); }

void DruvinaProcessor::setStateInformation (const void* donnees, int taille) { chargerEtat (donnees, taille); }

bool DruvinaProcessor::chargerEtat (const void* donnees, int taille)
{
    // Read as our own format into a tree built here: nothing from the outside but
    // the seven values reaches the tree-state, the saves or the parameters.
    if (donnees == nullptr || taille <= 0)
        return false;
    const auto arbre = bremoni::etat::lireArbreEtat (donnees, (size_t) taille, parametres_);
    if (! arbre.isValid())
        return false;
    parametres_.replaceState (arbre);
    return true;
}

void DruvinaProcessor::updateTrackProperties (const TrackProperties& proprietes)
{
    if (proprietes.name.isNotEmpty())
        membre_.changerPiste (proprietes.name);
}

bool DruvinaProcessor::isBusesLayoutSupported (const BusesLayout& disposition) const
{
    const auto entree = disposition.getMainInputChannelSet();
    const auto sortie = disposition.getMainOutputChannelSet();
    return entree == sortie && ! entree.isDisabled()
        && (entree == juce::AudioChannelSet::mono() || entree == juce::AudioChannelSet::stereo());
}

// The plug-in's creation path in every format: the processor joins the link once
// it is whole.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto processeur = std::make_unique<DruvinaProcessor>();
    processeur->demarrerLien();
    return processeur.release();
}
