#include "dsp/MoteurTransitoires.h"

#include "dsp/DetecteursMoteur.h"
#include "dsp/Signal.h"
#include "dsp/Vecteurs.h"
#include "catalogue/Catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// GCC inlines a lambda on request only with the attribute after noexcept; clang has
// no place for it there, and inlines this one on its own.
#if defined(__clang__)
#define LAMBDA_EN_LIGNE
#else
#define LAMBDA_EN_LIGNE __attribute__ ((always_inline))
#endif

namespace
{
constexpr double ln3 = 1.098612288668109691395245236922525704;
constexpr double pi = 3.141592653589793238462643383279502884;

constexpr double tempsMonteeRapideS = 0.0004;
constexpr double tempsDescenteRapideS = 0.006;
constexpr double tempsMonteeLenteS = 0.012;  // at speed 50
constexpr double tempsDescenteLenteS = 0.12; // at speed 50
constexpr double dureeFenetreS = 0.025;
constexpr double dureeAnticipationS = 0.0015;

constexpr double coupureGravesHz = 150.0;
constexpr double coupureAigusHz = 2000.0;
constexpr double coupureMaxSurFrequence = 0.45;
constexpr double facteurSustain = 1.5; // scales the −8 dB of a tail to −12 dB
constexpr double accrocheVitesseSortie = 1.0e-5;
constexpr double accrocheAutres = 1.0e-7;
constexpr double seuilClip = 0.7;

double dbVersGain (double db) noexcept { return std::exp (db * ln10 / 20.0); }

// Stands in for the state of the sample loop's other build.
struct Aucun
{
    template <typename... Arguments>
    explicit Aucun (Arguments&&...) noexcept
    {}
};

// A setting clamped to its parameter's range, NaN counting as the parameter's default.
double borne (bremoni::parametres::Cle cle, double v) noexcept { return bremoni::parametres::entree (cle).borner (v); }

// Leaves |y| ≤ 0.7 alone, bends the rest toward ±1 with slope 1 at the knee;
// 0.7 + (1 − 0.7) is exactly 1, so hot samples end at full scale, never above.
double adoucir (double y) noexcept
{
    const double m = std::abs (y);
    if (m <= seuilClip)
        return y;
    constexpr double marge = 1.0 - seuilClip;
    const double v = seuilClip + marge * std::tanh ((m - seuilClip) / marge);
    return y > 0.0 ? v : -v;
}

double ecreter (double y, double q) noexcept
{
    if (q >= 1.0)
        return adoucir (y);
    if (q > 0.0)
        return y + (adoucir (y) - y) * q;
    return y;
}
} // namespace

//==============================================================================
void MoteurTransitoires::Detecteur::preparer (int32_t mode, double frequence)
{
    mode_ = mode;
    const double fc = std::min (mode == 1 ? coupureGravesHz : coupureAigusHz, coupureMaxSurFrequence * frequence);
    const double g = std::tan (pi * fc / frequence);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;

    longueurFenetre_ = (uint64_t) std::max (1LL, std::llround (frequence * dureeFenetreS));
    fenetre.assign ((size_t) longueurFenetre_ + 1, 0.0);
}

void MoteurTransitoires::Detecteur::reinitialiser() noexcept
{
    etat = Etat {};
    // Before the first block the window holds silence (peaks of 0).
    std::fill (fenetre.begin(), fenetre.end(), 0.0);
}

template <int nbCanaux>
double MoteurTransitoires::Detecteur::traiter (const double* entrees, const Coefficients& c) noexcept
{
    const auto un = [&] (auto travail) {
        const double crete = nbCanaux == 2 ? travail.creteStereo (Double2 { entrees[0], entrees[1] }) : travail.creteMono (entrees[0]);
        const double difference = travail.enveloppe (travail.niveauPour (crete), enVoies<double> (c));
        travail.rendre();
        return difference;
    };
    switch (mode_)
    {
        case 1: return un (Travail<1> (*this));
        case 2: return un (Travail<2> (*this));
        default: return un (Travail<0> (*this));
    }
}

template double MoteurTransitoires::Detecteur::traiter<1> (const double*, const Coefficients&) noexcept;
template double MoteurTransitoires::Detecteur::traiter<2> (const double*, const Coefficients&) noexcept;

//==============================================================================
MoteurTransitoires::MoteurTransitoires() : jeu_ (avx2Disponible() ? Jeu::avx2 : Jeu::sse2) {}

void MoteurTransitoires::preparer (double frequence)
{
    frequence = bremoni::signal::frequenceUtilisable (frequence);
    frequence_ = frequence;

    coefs.monteeRapide = 1.0 - std::exp (-1.0 / (frequence * tempsMonteeRapideS));
    coefs.descenteRapide = 1.0 - std::exp (-1.0 / (frequence * tempsDescenteRapideS));

    for (int32_t i = 0; i < 3; ++i)
        detecteurs[(size_t) i].preparer (i, frequence);

    latence_ = (int32_t) std::max (1L, std::lround (frequence * dureeAnticipationS));
    for (auto& retard : retards)
        retard.assign ((size_t) latence_, 0.0f);
    zerosEntres[0] = zerosEntres[1] = latence_;

    coefLissage = (tempsLissage > 0.0 && std::isfinite (tempsLissage)) ? 1.0 - std::exp (-1.0 / (tempsLissage * frequence)) : 1.0;
    prepare = true;

    const size_t W = (size_t) detecteurs[0].longueurFenetre_;
    fenetres4.assign (4 * (W + 1), 0.0); // before the first block the window holds silence
    for (auto& d : detecteurs)
        d.reinitialiser();

    positionRetard = 0;
    glisse = false;
    premierAppelEnAttente = true;
}

// Where a sample of silence leaves every detector's level at silence: the
// settings do not glide, and each detector's filter states are 0 and its last
// window maximum 0 (which holds only if every peak in its window is 0, maxBloc
// included: see maximumGlissant). With delay lines that hold only silence the
// output is then silence times a finite gain (+0), whatever the envelopes do
// as they fall toward the silent level; once both reach it, fast − slow is 0,
// the gain 1, and a sample of silence leaves everything as it finds it.
bool MoteurTransitoires::fenetresVides (int nbCanaux) const noexcept
{
    if (glisse)
        return false;
    for (const auto& d : detecteurs)
    {
        const auto& e = d.etat;
        for (int c = 0; c < nbCanaux; ++c)
            if (e.filtre[c][0] != 0.0 || e.filtre[c][1] != 0.0)
                return false;
        if (e.picCache != 0.0 || e.maxBloc != 0.0)
            return false;
    }
    return true;
}

void MoteurTransitoires::calculerCoefficientsLents() noexcept
{
    const double v = borne (bremoni::parametres::Cle::vitesse, courants[vitesseV]);
    const double m = std::exp ((50.0 - v) * ln3 / 50.0); // 3 at speed 0, 1 at 50, 1/3 at 100
    coefs.monteeLente = 1.0 - std::exp (-1.0 / (m * tempsMonteeLenteS * frequence_));
    coefs.descenteLente = 1.0 - std::exp (-1.0 / (m * tempsDescenteLenteS * frequence_));
}

void MoteurTransitoires::calculerGainSortie() noexcept { gainSortie = dbVersGain (courants[sortieV]); }

void MoteurTransitoires::glisser() noexcept
{
    const double vitesseAvant = courants[vitesseV];
    const double sortieAvant = courants[sortieV];

    bool tousArrives = true;
    for (int i = 0; i < nbValeurs; ++i)
    {
        double& v = courants[(size_t) i];
        const double cible = cibles[(size_t) i];
        v += (cible - v) * coefLissage;
        const double accroche = (i == vitesseV || i == sortieV) ? accrocheVitesseSortie : accrocheAutres;
        if (std::abs (cible - v) < accroche)
            v = cible;
        tousArrives = tousArrives && v == cible;
    }
    glisse = ! tousArrives;

    if (courants[vitesseV] != vitesseAvant)
        calculerCoefficientsLents();
    if (courants[sortieV] != sortieAvant)
        calculerGainSortie();
}

void MoteurTransitoires::traiter (float* const* canaux, int nbCanaux, int nbEchantillons, const ReglagesMoteur& r, float* gains) noexcept
{
    if (! prepare || canaux == nullptr || nbCanaux <= 0 || nbEchantillons <= 0)
        return;
    for (int c = 0; c < std::min (nbCanaux, 2); ++c)
        if (canaux[c] == nullptr)
            return;

    using bremoni::parametres::Cle;
    focus = (int32_t) borne (Cle::focus, r.focus);
    const std::array<double, nbValeurs> nouvelles {
        borne (Cle::attaque, r.attaque) / 100.0,
        borne (Cle::sustain, r.sustain) / 100.0,
        borne (Cle::vitesse, r.vitesse),
        borne (Cle::sortie, r.sortieDb),
        borne (Cle::mix, r.mix) / 100.0,
        r.clip ? 1.0 : 0.0,
        focus == 0 ? 1.0 : 0.0,
        focus == 1 ? 1.0 : 0.0,
        focus == 2 ? 1.0 : 0.0,
    };

    if (premierAppelEnAttente)
    {
        cibles = nouvelles;
        courants = nouvelles;
        calculerCoefficientsLents();
        calculerGainSortie();
        glisse = false;
        premierAppelEnAttente = false;
    }
    else
    {
        bool change = false;
        for (int i = 0; i < nbValeurs; ++i)
            change = change || ! (nouvelles[(size_t) i] == cibles[(size_t) i]);
        if (change)
        {
            cibles = nouvelles;
            glisse = true;
        }
    }

    // Silence at the end of the block, per channel, before the loop writes over it;
    // whether the delay lines held only silence before it.
    const int nbLignes = std::min (nbCanaux, 2);
    bool silence = true, lignesVides = true;
    for (int c = 0; c < nbLignes; ++c)
    {
        const int zeros = bremoni::signal::zerosFinaux (canaux[c], nbEchantillons);
        silence = silence && zeros == nbEchantillons;
        lignesVides = lignesVides && zerosEntres[c] == latence_;
        zerosEntres[c] = (int32_t) std::min ((int64_t) latence_, zeros == nbEchantillons ? (int64_t) zerosEntres[c] + zeros : zeros);
    }
    dernierSilencieux = reposPermis && silence && lignesVides && fenetresVides (nbLignes);
    dernierAuRepos = dernierSilencieux;
    for (const auto& d : detecteurs)
        dernierAuRepos = dernierAuRepos && d.etat.rapide == niveauSilenceDb && d.etat.lente == niveauSilenceDb;
    if (dernierSilencieux)
    {
        // Silence in, silence out (the input already is it): the envelopes fall
        // until they are settled, and the positions move on.
        if (dernierAuRepos)
        {
            if (gains != nullptr)
                std::fill_n (gains, nbEchantillons, 1.0f);
        }
        else
            eteindre (nbEchantillons, gains);
        avancerPositions (nbEchantillons);
        return;
    }

#if DRUVINA_AVX2_POSSIBLE
    if (jeu_ == Jeu::avx2)
    {
        if (nbCanaux >= 2)
            boucleAvx2<2> (canaux, nbEchantillons, gains);
        else
            boucleAvx2<1> (canaux, nbEchantillons, gains);
        return;
    }
#endif
    if (nbCanaux >= 2)
        boucleSse2<2> (canaux, nbEchantillons, gains);
    else
        boucleSse2<1> (canaux, nbEchantillons, gains);
}

// The transient gain in dB from the differences weighted by focus:
// attack × max (D, 0) + 1.5 × sustain × max (−D, 0), the second term as
// − 1.5 × sustain × min (D, 0): the same value, and both sides compile to
// max / min instructions instead of a branch on the sign of D. T is double,
// Double2 or Double4 (samples side by side), the same arithmetic in each.
template <typename T>
DRUVINA_EN_LIGNE T MoteurTransitoires::gainDb (const std::array<double, nbValeurs>& v, T dPlein, T dGraves, T dAigus) noexcept
{
    const T D = ((0.0 + dPlein * v[poidsPlein]) + dGraves * v[poidsGraves]) + dAigus * v[poidsAigus];
    const T zero {};
    const T haut = D > 0.0 ? D : zero;
    const T bas = D < 0.0 ? D : zero;
    return v[attaqueV] * haut - facteurSustain * v[sustainV] * bas;
}

// The combined gains of n samples (up to taillePaquet) from their three
// differences, two or four at a time (V), into paquet; lanes past n get
// differences of 0. Lane by lane the same arithmetic at every width.
template <typename V>
DRUVINA_EN_LIGNE void MoteurTransitoires::gainsDuPaquet (const std::array<double, nbValeurs>& v, double (&differences)[3][taillePaquet],
                                                         int n, double* paquet) noexcept
{
    constexpr int largeur = (int) (sizeof (V) / sizeof (double));
    const int nArrondi = (n + largeur - 1) / largeur * largeur;
    if (nArrondi > n)
        for (auto& ligne : differences)
            std::fill (ligne + n, ligne + nArrondi, 0.0);

    const double mix = v[mixV];
    for (int i = 0; i < n; i += largeur)
    {
        V dPlein, dGraves, dAigus;
        std::memcpy (&dPlein, differences[0] + i, sizeof (V));
        std::memcpy (&dGraves, differences[1] + i, sizeof (V));
        std::memcpy (&dAigus, differences[2] + i, sizeof (V));
        const V G = gainDb (v, dPlein, dGraves, dAigus);
        V g = V {} + 1.0; // attack or sustain at 0, or flat differences: no exponential
        bool nuls = true;
        for (int l = 0; l < largeur; ++l)
            nuls &= G[l] == 0.0;
        if (! nuls)
        {
            const V h = dbVersGainRapideV (G);
            const V a = mix * h + (1.0 - mix);
            g = h == 1.0 ? g : a;
        }
        std::memcpy (paquet + i, &g, sizeof g);
    }
}

// The envelopes' fall over silence (see traiter): every detector's level is
// the silent one for the whole block, so only the envelopes are stepped, the
// three detectors one double each (the same operations as in every sample
// loop's lanes), and the gains made from them as the loop makes them, when asked.
void MoteurTransitoires::eteindre (int nbEchantillons, float* gains) noexcept
{
    const auto c = enVoies<double> (coefs);
    constexpr double L = niveauSilenceDb;
    auto& [plein, graves, aigus] = detecteurs;
    double F[3] = { plein.etat.rapide, graves.etat.rapide, aigus.etat.rapide };
    double S[3] = { plein.etat.lente, graves.etat.lente, aigus.etat.lente };

    for (int t = 0; t < nbEchantillons; t += taillePaquet)
    {
        const int n = std::min (taillePaquet, nbEchantillons - t);
        alignas (32) double differences[3][taillePaquet];

        // Once every fast envelope is at the level it stays there, and the slow
        // ones fall alone: S + (L − S) × descent, a shorter chain from sample to
        // sample. Each S then falls monotonically and never below L (L − S is
        // exact, its product with a coefficient in [0, 1] rounds within
        // [L − S, 0], and the sum within [L, S]), so fast − slow = L − S rises
        // from its first value to its last. Taken where that gives what the
        // whole step gives: S at or above L before (the descent's coefficient),
        // no snap (every difference 0, or all at or below −1e-9) and no bound
        // (the first difference, the lowest, within 8 dB).
        bool fait = false;
        if (F[0] == L && F[1] == L && F[2] == L && S[0] >= L && S[1] >= L && S[2] >= L)
        {
            double s[3] = { S[0], S[1], S[2] };
            for (int k = 0; k < n; ++k)
                for (int i = 0; i < 3; ++i)
                {
                    s[i] += (L - s[i]) * c.descenteLente;
                    differences[i][k] = L - s[i];
                }
            bool tel = true;
            for (int i = 0; i < 3; ++i)
            {
                const double premiere = differences[i][0], derniere = differences[i][n - 1];
                tel = tel && premiere >= -lenteSurRapideMaxDb && (premiere == 0.0 || derniere <= -accrocheEnveloppeDb);
            }
            if (tel)
            {
                std::copy (s, s + 3, S);
                fait = true;
            }
        }
        if (! fait)
            for (int k = 0; k < n; ++k)
                for (int i = 0; i < 3; ++i)
                    differences[i][k] = enveloppes (L, F[i], S[i], c);

        if (gains != nullptr)
        {
#if DRUVINA_AVX2_POSSIBLE
            if (jeu_ == Jeu::avx2)
                gainsDesDifferencesAvx2 (differences, n, gains + t);
            else
#endif
                gainsDesDifferences (differences, n, gains + t);
        }
    }

    for (size_t i = 0; i < 3; ++i)
    {
        detecteurs[i].etat.rapide = F[i];
        detecteurs[i].etat.lente = S[i];
    }
}

// The gains of a pass of eteindre, two or four at a time (the same bits).
void MoteurTransitoires::gainsDesDifferences (double (&differences)[3][taillePaquet], int n, float* gains) const noexcept
{
    alignas (32) double paquet[taillePaquet];
    gainsDuPaquet<Double2> (courants, differences, n, paquet);
    for (int k = 0; k < n; ++k)
        gains[k] = (float) paquet[k];
}

#if DRUVINA_AVX2_POSSIBLE
DRUVINA_CIBLE_AVX2 void MoteurTransitoires::gainsDesDifferencesAvx2 (double (&differences)[3][taillePaquet], int n,
                                                                     float* gains) const noexcept
{
    alignas (32) double paquet[taillePaquet];
    gainsDuPaquet<Double4> (courants, differences, n, paquet);
    for (int k = 0; k < n; ++k)
        gains[k] = (float) paquet[k];
}
#endif

void MoteurTransitoires::copierRetard (int canal, float* destination) const noexcept
{
    const auto& ligne = retards[canal > 0 ? 1 : 0];
    if (! prepare || ligne.size() != (size_t) latence_)
        return;
    // The next sample out is the one at the delay position; the line wraps after it.
    const auto position = (std::ptrdiff_t) positionRetard;
    std::copy (ligne.begin() + position, ligne.end(), destination);
    std::copy (ligne.begin(), ligne.begin() + position, destination + (ligne.size() - (size_t) position));
}

// Silence in and out: only the positions in the delay and the windows move.
void MoteurTransitoires::avancerPositions (int nbEchantillons) noexcept
{
    positionRetard = (int32_t) (((int64_t) positionRetard + nbEchantillons) % latence_);
    const uint64_t W = detecteurs[0].longueurFenetre_;
    for (auto& d : detecteurs)
        d.etat.positionBloc = (d.etat.positionBloc + (uint64_t) nbEchantillons) % W;
}

template <int nbCanaux, bool large>
DRUVINA_EN_LIGNE void MoteurTransitoires::boucle (float* const* canaux, int nbEchantillons, float* gains) noexcept
{
    // Everything the loop touches lives in locals for the run (the audio
    // pointers could alias members otherwise); written back at the end.
    // Detector i has mode i (set by preparer).
    // AVX2: the three detectors in the four lanes of one register. SSE2: each
    // detector on its own, the low and high ones' envelopes paired in two lanes
    // (four lanes would be two registers and cost more than they save there).
    // Only the build's own set is gathered (and given back at the end).
    struct TroisDetecteurs
    {
        explicit TroisDetecteurs (std::array<Detecteur, 3>& d) noexcept : plein (d[0]), graves (d[1]), aigus (d[2]) {}
        void rendre (std::array<Detecteur, 3>&) noexcept
        {
            plein.rendre();
            graves.rendre();
            aigus.rendre();
        }
        Detecteur::Travail<0> plein;
        Detecteur::Travail<1> graves;
        Detecteur::Travail<2> aigus;
    };
    std::conditional_t<large, Voies4, Aucun> voies (detecteurs, fenetres4.data());
    std::conditional_t<large, Aucun, TroisDetecteurs> trois (detecteurs);
    int32_t position = positionRetard;
    const int32_t longueur = latence_;
    float* const lignes[2] = { retards[0].data(), retards[1].data() };

    // The envelopes' coefficients in the lanes of the build's own detection;
    // again whenever the speed glides.
    CoefficientsEnveloppes<double> c1;
    CoefficientsEnveloppes<Double2> c2;
    CoefficientsEnveloppes<Double4> c4;
    const auto regler = [&]() noexcept {
        if constexpr (large)
            c4 = enVoies<Double4> (coefs);
        else
        {
            c1 = enVoies<double> (coefs);
            c2 = enVoies<Double2> (coefs);
        }
    };
    regler();
    auto v = courants;
    double sortie = gainSortie;
    // The three windows have the same length and start together (preparer,
    // reinitialiser), so they share one position in their blocks.
    const uint64_t W = detecteurs[0].longueurFenetre_;
    uint64_t positionFenetre = detecteurs[0].etat.positionBloc;

    // Fast − slow of the three detectors for samples t … t + n − 1, into
    // differences[0 … 2][0 … n − 1].
    const auto detecter = [&] (int t, int n, double* const* differences) noexcept LAMBDA_EN_LIGNE {
        if constexpr (large)
            voies.template detecter<nbCanaux> (canaux, t, n, positionFenetre, W, c4, differences);
        else
            for (int i = 0; i < n; ++i)
            {
                const uint64_t j = positionFenetre;
                const bool finBloc = j + 1 == W;
                positionFenetre = finBloc ? 0 : j + 1;
                auto& [plein, graves, aigus] = trois;
                double cretes[3];
                if constexpr (nbCanaux == 2)
                {
                    const Double2 x { (double) canaux[0][t + i], (double) canaux[1][t + i] };
                    cretes[0] = plein.creteStereo (x), cretes[1] = graves.creteStereo (x), cretes[2] = aigus.creteStereo (x);
                }
                else
                {
                    const double x = (double) canaux[0][t + i];
                    cretes[0] = plein.creteMono (x), cretes[1] = graves.creteMono (x), cretes[2] = aigus.creteMono (x);
                }
                differences[0][i] = plein.enveloppe (plein.niveauA (cretes[0], j, finBloc), c1);
                const Double2 niveaux { graves.niveauA (cretes[1], j, finBloc), aigus.niveauA (cretes[2], j, finBloc) };
                const Double2 d = graves.enveloppesAvec (aigus, niveaux, c2);
                differences[1][i] = d[0];
                differences[2][i] = d[1];
            }
    };

    // Delays both channels and writes the output for a combined gain a; q is
    // the clip amount, and a zero q leaves the product alone.
    const auto appliquer = [&] (int t, double a, double q) noexcept {
        const double total = a * sortie;
        for (int k = 0; k < nbCanaux; ++k)
        {
            float& place = lignes[k][position];
            const double y = (double) place * total;
            place = canaux[k][t];
            canaux[k][t] = (float) (q == 0.0 ? y : ecreter (y, q));
        }
        if (++position == longueur)
            position = 0;
        if (gains != nullptr)
            gains[t] = (float) a;
    };

    // While the settings glide, sample by sample. Once they are still, runs of
    // samples in three passes (detection, gains four or two at a time, output)
    // on the stack, with the same arithmetic per sample.
    using V = std::conditional_t<large, Double4, Double2>;
    int t = 0;
    while (t < nbEchantillons)
    {
        if (glisse)
        {
            glisser();
            regler();
            v = courants;
            sortie = gainSortie;

            double plein1, graves1, aigus1;
            double* const une[3] = { &plein1, &graves1, &aigus1 };
            detecter (t, 1, une);
            const double G = gainDb (v, plein1, graves1, aigus1);
            const double h = G == 0.0 ? 1.0 : dbVersGainRapide (G); // attack or sustain at 0: no exponential
            const double mix = v[mixV];
            appliquer (t, h == 1.0 ? 1.0 : mix * h + (1.0 - mix), v[clipV]);
            ++t;
            continue;
        }

        const int n = std::min (taillePaquet, nbEchantillons - t);
        alignas (32) double differences[3][taillePaquet];
        alignas (32) double paquet[taillePaquet];
        double* const lignes3[3] = { differences[0], differences[1], differences[2] };
        detecter (t, n, lignes3);
        gainsDuPaquet<V> (v, differences, n, paquet);

        // Output: channel by channel in runs up to where the delay wraps.
        const double q = v[clipV];
        for (int k = 0; k < nbCanaux; ++k)
        {
            float* const __restrict audio = canaux[k] + t;
            float* const __restrict ligne = lignes[k];
            int p = position;
            for (int i = 0; i < n;)
            {
                const int fin = std::min (n, i + (longueur - p));
                if (q == 0.0)
                    for (int u = i; u < fin; ++u)
                    {
                        const double y = (double) ligne[p + u - i] * (paquet[u] * sortie);
                        ligne[p + u - i] = audio[u];
                        audio[u] = (float) y;
                    }
                else
                    for (int u = i; u < fin; ++u)
                    {
                        const double y = (double) ligne[p + u - i] * (paquet[u] * sortie);
                        ligne[p + u - i] = audio[u];
                        audio[u] = (float) ecreter (y, q);
                    }
                p += fin - i;
                if (p == longueur)
                    p = 0;
                i = fin;
            }
            if (k == nbCanaux - 1)
                position = p;
        }
        if (gains != nullptr)
            for (int i = 0; i < n; ++i)
                gains[t + i] = (float) paquet[i];
        t += n;
    }

    if constexpr (large)
        voies.rendre (detecteurs);
    else
        trois.rendre (detecteurs);
    for (auto& d : detecteurs)
        d.etat.positionBloc = positionFenetre;
    positionRetard = position;
}

void MoteurTransitoires::annoncer() const noexcept
{
    constexpr size_t octetsParLigne = 64;
    for (size_t i = 0; i < sizeof (*this); i += octetsParLigne)
        __builtin_prefetch (reinterpret_cast<const char*> (this) + i, 1);
    // After silence given back without the loop, the next block is most likely
    // silence again, which touches neither the delay lines nor the windows.
    if (dernierSilencieux)
        return;
    for (const auto& retard : retards)
        for (size_t i = 0; i < std::min (retard.size(), (size_t) 1024); i += octetsParLigne / sizeof (float))
            __builtin_prefetch (retard.data() + i, 1);
    // The first entries of the windows the build's own loop walks from the current position.
    const auto annoncerFenetre = [] (const std::vector<double>& fenetre, size_t debut, size_t longueur) noexcept {
        for (size_t i = debut; i < std::min (fenetre.size(), debut + longueur); i += octetsParLigne / sizeof (double))
            __builtin_prefetch (fenetre.data() + i, 1);
    };
    const auto position = (size_t) detecteurs[0].etat.positionBloc;
    if (jeu_ == Jeu::avx2)
        annoncerFenetre (fenetres4, 4 * position, 64);
    else
        for (const auto& d : detecteurs)
            annoncerFenetre (d.fenetre, position, 16);
}

// The same loop built twice: for the SSE2 that every x86-64 has, and for AVX2,
// chosen at run time.
template <int nbCanaux>
void MoteurTransitoires::boucleSse2 (float* const* canaux, int nbEchantillons, float* gains) noexcept
{
    boucle<nbCanaux, false> (canaux, nbEchantillons, gains);
}

#if DRUVINA_AVX2_POSSIBLE
template <int nbCanaux>
DRUVINA_CIBLE_AVX2 void MoteurTransitoires::boucleAvx2 (float* const* canaux, int nbEchantillons, float* gains) noexcept
{
    boucle<nbCanaux, true> (canaux, nbEchantillons, gains);
}
#endif

bool MoteurTransitoires::avx2Disponible() noexcept
{
#if DRUVINA_AVX2_POSSIBLE
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

bool MoteurTransitoires::choisirJeu (Jeu demande) noexcept
{
    jeu_ = demande == Jeu::avx2 && avx2Disponible() ? Jeu::avx2 : Jeu::sse2;
    return jeu_ == demande;
}
