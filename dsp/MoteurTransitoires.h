#pragma once

#include "dsp/JeuInstructions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Settings of one engine call, in the parameters' own units. Out-of-range values
// are clamped and NaN values replaced by the neutral ones inside the engine.
struct ReglagesMoteur
{
    float attaque = 0.0f;  // percent, -100 … 100; NaN counts as 0
    float sustain = 0.0f;  // percent, -100 … 100; NaN counts as 0
    float vitesse = 50.0f; // 0 … 100; NaN counts as 50
    int32_t focus = 0;     // 0 Full, 1 Low, 2 High; clamped to 0 … 2
    float sortieDb = 0.0f; // dB, -18 … 18; NaN counts as 0
    float mix = 100.0f;    // percent, 0 … 100; NaN counts as 100
    bool clip = false;
};

// The transient engine: compares a fast and a slow envelope of the level in dB,
// turns their difference into a gain and applies it to the audio delayed by a
// 1.5 ms look-ahead. All arithmetic in double, audio in and out in float.
// One thread at a time: the audio thread for traiter, the message thread for
// preparer while no block runs. No lock, no allocation in traiter.

class MoteurTransitoires
{
    struct Voies4; // the three detectors side by side in the sample loop

public:
    // The instruction set of the sample loop: AVX2 where the processor has it
    // (chosen at construction), else SSE2. Both give the same bits.
    enum class Jeu
    {
        sse2,
        avx2
    };

    // Coefficients of the envelopes, shared by the three detectors.
    struct Coefficients
    {
        double monteeRapide = 1.0, descenteRapide = 1.0;
        double monteeLente = 1.0, descenteLente = 1.0;
    };

    // Level detection of one focus mode: optional band filter, 25 ms sliding
    // maximum, level in dB, fast and slow envelopes. Returns fast − slow in dB,
    // within −8 … +12.
    class Detecteur
    {
    public:
        explicit Detecteur (int32_t mode = 0) noexcept : mode_ (mode) {}

        // Sets the mode (0 Full, 1 Low, 2 High), the filter and the window for the
        // rate (a positive finite number); allocates the window rings.
        void preparer (int32_t mode, double frequence);
        // Back to silence: filter states, window, cached peak, level and envelopes.
        void reinitialiser() noexcept;

        // One sample of each channel (nbCanaux 1 or 2).
        template <int nbCanaux>
        double traiter (const double* entrees, const Coefficients& c) noexcept;

        int32_t mode() const noexcept { return mode_; }
        uint64_t longueurFenetre() const noexcept { return longueurFenetre_; }
        double niveau() const noexcept { return etat.niveau; }
        double enveloppeRapide() const noexcept { return etat.rapide; }
        double enveloppeLente() const noexcept { return etat.lente; }

    private:
        friend class MoteurTransitoires;
        friend struct MoteurTransitoires::Voies4;
        template <int modeTravail>
        struct Travail;

        // What changes from sample to sample; the engine copies it into locals
        // for a run of samples and back.
        struct Etat
        {
            double filtre[2][2] {};    // [channel][s1, s2]
            uint64_t positionBloc = 0; // sample of the current window block, 0 … W − 1
            double maxBloc = 0.0;      // maximum of the current block so far
            double picCache = -1.0;    // window maximum the level was last computed from
            double niveau = -300.0;    // dB
            double rapide = -300.0;    // fast envelope, dB
            double lente = -300.0;     // slow envelope, dB
        };

        int32_t mode_ = 0;
        double k = 1.4142135623730951; // 1/Q, Q = 1/√2
        double a1 = 1.0, a2 = 0.0, a3 = 0.0;
        // Sliding maximum over the last W samples in blocks of W, in one array:
        // below the position in the block, the current block's peaks; from it
        // on, the maxima of the previous block's suffixes (max of its samples
        // i … W − 1, [W] = 0). Sample j reads entry j + 1 and overwrites entry j,
        // which no later sample of the block reads: one array serves both, and
        // the loop touches half the memory (a session runs many instances).
        std::vector<double> fenetre;
        uint64_t longueurFenetre_ = 1; // W, samples
        Etat etat;
    };

    MoteurTransitoires();

    // Message thread, while no block runs. A rate that is not a positive finite
    // number counts as 48000. Resets envelopes, windows, filters, delay lines.
    void preparer (double frequence);

    // Processes channel 0 (nbCanaux 1) or channels 0 and 1 together (2 or more)
    // in place. gains, when given, receives per sample the combined gain applied
    // before the output gain and the clipper. Does nothing before preparer or
    // with missing channels.
    // Settled silence: a block of digital silence (every sample +0.0f) while
    // nothing the next sample reads still moves (the delay lines hold silence,
    // the filters, windows and envelopes are at their silent values, the
    // settings do not glide) is given back as it came, with gains of 1, and only
    // the positions in the delay and the windows move on: the same output,
    // gains and state as the sample loop gives, without it.
    void traiter (float* const* canaux, int nbCanaux, int nbEchantillons, const ReglagesMoteur& reglages, float* gains) noexcept;

    // Settling: a block of digital silence while the delay lines hold silence
    // and every detector's window is empty, but the envelopes still fall toward
    // the silent level, is given back as it came too (silence times any gain is
    // silence) and only the envelopes are stepped, with the gains computed from
    // them when asked: the same output, gains and state as the sample loop.

    // Whether the last traiter took the settled-silence path (gains of 1, the
    // output silence).
    bool dernierBlocAuRepos() const noexcept { return dernierAuRepos; }
    // Whether the last traiter gave back silence without its sample loop:
    // settled silence, or the envelopes' fall after the sound.
    bool dernierBlocSilencieux() const noexcept { return dernierSilencieux; }
    // Tests and benchmarks: without the settled-silence path and the settling
    // one, every block runs the sample loop.
    void permettreRepos (bool oui) noexcept { reposPermis = oui; }

    // Asks the processor for the delay lines and the start of the windows that
    // the next traiter touches (see FluxColonnes::annoncer).
    void annoncer() const noexcept;

    // Tests and benchmarks: forces a set, before preparer (the two sets keep their
    // windows apart); AVX2 is refused (false) on a processor without it.
    bool choisirJeu (Jeu demande) noexcept;
    Jeu jeu() const noexcept { return jeu_; }
    static bool avx2Disponible() noexcept;

    bool estPrepare() const noexcept { return prepare; }
    int latence() const noexcept { return latence_; }
    double frequence() const noexcept { return frequence_; }
    const Detecteur& detecteur (int mode) const noexcept { return detecteurs[(std::size_t) mode]; }

    // The input that the next traiter outputs first, channel canal's delay line
    // oldest first: latence() samples into destination (the listening aids take
    // the dry sound from it, aligned with the output). Nothing before preparer.
    void copierRetard (int canal, float* destination) const noexcept;

private:
    // Indices of the smoothed values.
    enum Valeur : int
    {
        attaqueV,
        sustainV,
        vitesseV,
        sortieV,
        mixV,
        clipV,
        poidsPlein,
        poidsGraves,
        poidsAigus,
        nbValeurs
    };

    // Samples a pass of the sample loop runs at once, on the stack.
    static constexpr int taillePaquet = 64;

    template <typename T>
    static T gainDb (const std::array<double, nbValeurs>& v, T dPlein, T dGraves, T dAigus) noexcept;
    template <typename V>
    static void gainsDuPaquet (const std::array<double, nbValeurs>& v, double (&differences)[3][taillePaquet], int n,
                               double* paquet) noexcept;
    void gainsDesDifferences (double (&differences)[3][taillePaquet], int n, float* gains) const noexcept;
#if DRUVINA_AVX2_POSSIBLE
    DRUVINA_CIBLE_AVX2 void gainsDesDifferencesAvx2 (double (&differences)[3][taillePaquet], int n, float* gains) const noexcept;
#endif
    template <int nbCanaux, bool large>
    void boucle (float* const* canaux, int nbEchantillons, float* gains) noexcept;
    template <int nbCanaux>
    void boucleSse2 (float* const* canaux, int nbEchantillons, float* gains) noexcept;
    template <int nbCanaux>
    DRUVINA_CIBLE_AVX2 void boucleAvx2 (float* const* canaux, int nbEchantillons, float* gains) noexcept;
    bool fenetresVides (int nbCanaux) const noexcept;
    void eteindre (int nbEchantillons, float* gains) noexcept;
    void avancerPositions (int nbEchantillons) noexcept;
    void calculerCoefficientsLents() noexcept;
    void calculerGainSortie() noexcept;
    void glisser() noexcept;

    double frequence_ = 48000.0;
    double tempsLissage = 0.005; // s
    double coefLissage = 1.0;
    Coefficients coefs;
    double gainSortie = 1.0;
    std::array<Detecteur, 3> detecteurs { Detecteur (0), Detecteur (1), Detecteur (2) };
    std::array<double, nbValeurs> courants { 0.0, 0.0, 50.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0 };
    std::array<double, nbValeurs> cibles { 0.0, 0.0, 50.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0 };
    bool glisse = false;
    bool premierAppelEnAttente = true;
    bool prepare = false;
    int32_t focus = 0;
    int32_t latence_ = 1;
    int32_t positionRetard = 0;
    std::vector<float> retards[2];
    // Per delay line, how many of the last samples it took in were silence, up
    // to its length: the line holds nothing else when it reaches latence_.
    int32_t zerosEntres[2] = { 0, 0 };
    bool reposPermis = true;
    bool dernierAuRepos = false;
    bool dernierSilencieux = false;
    // The three detectors' windows side by side, four doubles a sample (the
    // fourth unused), laid out as Detecteur::fenetre.
    std::vector<double> fenetres4;
    Jeu jeu_ = Jeu::sse2;
};
