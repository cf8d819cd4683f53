#include "dsp/MoteurTransitoires.h"

#include "dsp/Signal.h"
#include "dsp/Vecteurs.h"
#include "parametres/Catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace bremoni::vecteurs;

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
constexpr double tempsMonteeLenteS = 0.012;   // at speed 50
constexpr double tempsDescenteLenteS = 0.12;  // at speed 50
constexpr double dureeFenetreS = 0.025;
constexpr double dureeAnticipationS = 0.0015;

constexpr double coupureGravesHz = 150.0;
constexpr double coupureAigusHz = 2000.0;
constexpr double coupureMaxSurFrequence = 0.45;
constexpr double etatFiltreMax = 1.0e15;     // a state at or above this has run away
constexpr double etatFiltreMin = 1.0e-25;    // below this a state is flushed to 0

constexpr double picMax = 1.0e6;
constexpr double picMin = 1.0e-15;           // at or below: silence
constexpr double niveauSilenceDb = -300.0;
constexpr double rapideSousNiveauMaxDb = 30.0;
constexpr double accrocheEnveloppeDb = 1.0e-9;
constexpr double lenteSousRapideMaxDb = 12.0;
constexpr double lenteSurRapideMaxDb = 8.0;

constexpr double facteurSustain = 1.5;        // scales the −8 dB of a tail to −12 dB
constexpr double accrocheVitesseSortie = 1.0e-5;
constexpr double accrocheAutres = 1.0e-7;
constexpr double seuilClip = 0.7;

double dbVersGain (double db) noexcept
{
    return std::exp (db * ln10 / 20.0);
}


// Stands in for the state of the sample loop's other build.
struct Aucun
{
    template <typename... Arguments>
    explicit Aucun (Arguments&&...) noexcept
    {
    }
};

// A setting clamped to its parameter's range, NaN counting as the parameter's default.
double borne (bremoni::parametres::Cle cle, double v) noexcept
{
    return bremoni::parametres::entree (cle).borner (v);
}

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


// A detector's constants and state held in locals for a run of samples, so
// that the compiler keeps them in registers; written back by rendre.
template <int modeTravail>
struct MoteurTransitoires::Detecteur::Travail
{
    explicit Travail (Detecteur& d) noexcept
        : source (d), k (d.k), a1 (d.a1), a2 (d.a2), a3 (d.a3),
          k2 (double2 (k)), a12 (double2 (a1)), a22 (double2 (a2)), a32 (double2 (a3)), fenetre (d.fenetre.data()), W (d.longueurFenetre_), e (d.etat),
          s1 { e.filtre[0][0], e.filtre[1][0] }, s2 { e.filtre[0][1], e.filtre[1][1] }
    {
    }

    void rendre() noexcept
    {
        e.filtre[0][0] = s1[0];
        e.filtre[1][0] = s1[1];
        e.filtre[0][1] = s2[0];
        e.filtre[1][1] = s2[1];
        source.etat = e;
    }

    // Mono: the left channel alone. The right channel's states stay as they are.
    double pasMono (double x, const Coefficients& c) noexcept
    {
        double y = x;
        if constexpr (modeTravail != 0)
        {
            // State variable filter, trapezoidal integration (topology-preserving form).
            double t1 = s1[0], t2 = s2[0];
            const double b3 = x - t2;
            const double b1 = a1 * t1 + a2 * b3;
            const double b2 = t2 + a2 * t1 + a3 * b3;
            t1 = 2.0 * b1 - t1;
            t2 = 2.0 * b2 - t2;
            // Runaway (≥ 1e15, NaN included) restarts from silence; tiny states are flushed.
            if (! (std::abs (t1) < etatFiltreMax) || ! (std::abs (t2) < etatFiltreMax))
                t1 = t2 = 0.0;
            if (std::abs (t1) < etatFiltreMin)
                t1 = 0.0;
            if (std::abs (t2) < etatFiltreMin)
                t2 = 0.0;
            s1[0] = t1;
            s2[0] = t2;
            y = modeTravail == 1 ? b2 : x - k * b1 - b2;
        }
        return suite (std::isnan (y) ? 0.0 : std::abs (y), c);
    }

    // Stereo: both channels' filters side by side, the same operations in the
    // same order as the mono filter, lane by lane, the guards as masks.
    double pasStereo (Double2 x, const Coefficients& c) noexcept
    {
        return suite (creteStereo (x), c);
    }

    // The filtered peak of both channels, NaN counted as 0.
    double creteStereo (Double2 x) noexcept
    {
        Double2 y = x;
        if constexpr (modeTravail != 0)
        {
            const Double2 b3 = x - s2;
            const Double2 b1 = a12 * s1 + a22 * b3;
            const Double2 b2 = s2 + a22 * s1 + a32 * b3;
            s1 = double2 (2.0) * b1 - s1;
            s2 = double2 (2.0) * b2 - s2;
            // A state flushed by the runaway guard is 0 whatever the tiny test says.
            const Double2 m1 = valeurAbsolue (s1), m2 = valeurAbsolue (s2);
            const Double2 sains = et (inferieur (m1, double2 (etatFiltreMax)), inferieur (m2, double2 (etatFiltreMax)));
            s1 = etNon (inferieur (m1, double2 (etatFiltreMin)), et (sains, s1));
            s2 = etNon (inferieur (m2, double2 (etatFiltreMin)), et (sains, s2));
            if constexpr (modeTravail == 1)
                y = b2;
            else
                y = x - k2 * b1 - b2;
        }
        const Double2 magnitudes = et (nombre (y), valeurAbsolue (y));
        return std::max (magnitudes[0], magnitudes[1]);
    }

    double suite (double crete, const Coefficients& c) noexcept
    {
        return enveloppes (niveauPour (crete), c);
    }

    // Level in dB of the window maximum, this peak included.
    double niveauPour (double crete) noexcept
    {
        const uint64_t j = e.positionBloc;
        const bool finBloc = j + 1 == W;
        const double niveau = niveauA (crete, j, finBloc);
        e.positionBloc = finBloc ? 0 : j + 1;
        return niveau;
    }

    // The same at sample j of the window block, finBloc when j is its last
    // sample; the caller moves positionBloc on.
    double niveauA (double crete, uint64_t j, bool finBloc) noexcept
    {
        const double p = std::min (picMax, crete);

        // Maximum of the last W peaks, this one included: the part of the window
        // in the previous block of W comes from its suffix maxima, the part in
        // the current block from its running maximum. Exactly the maximum of
        // the same W values, with no data-dependent branch. At the block's end
        // its peaks become the suffix maxima, in place.
        fenetre[j] = p;
        e.maxBloc = std::max (e.maxBloc, p);
        const double m = std::max (fenetre[j + 1], e.maxBloc);
        if (finBloc)
        {
            double s = 0.0;
            for (uint64_t i = W; i-- > 0;)
            {
                s = std::max (s, fenetre[i]);
                fenetre[i] = s;
            }
            e.maxBloc = 0.0;
        }

        // The logarithm only when the window maximum moved.
        if (m != e.picCache)
        {
            e.picCache = m;
            e.niveau = m > picMin ? niveauDbDe (m) : niveauSilenceDb;
        }
        return e.niveau;
    }

    // Fast and slow envelopes of the level; returns fast − slow.
    double enveloppes (double niveau, const Coefficients& c) noexcept
    {
        double F = e.rapide;
        if (niveau > F)
        {
            F += (niveau - F) * c.monteeRapide;
            F = std::max (F, niveau - rapideSousNiveauMaxDb);
        }
        else
        {
            F += (niveau - F) * c.descenteRapide;
        }
        if (std::abs (niveau - F) < accrocheEnveloppeDb)
            F = niveau;

        double S = e.lente;
        S += (niveau - S) * (niveau > S ? c.monteeLente : c.descenteLente);
        if (std::abs (niveau - S) < accrocheEnveloppeDb)
            S = niveau;

        if (S < F - lenteSousRapideMaxDb)
            S = F - lenteSousRapideMaxDb;
        else
            S = std::min (S, F + lenteSurRapideMaxDb);

        e.rapide = F;
        e.lente = S;
        return F - S;
    }

    // enveloppes for two detectors at once (lane 0 a, lane 1 b): the same
    // operations lane by lane, the branches as selects, the same results bit
    // for bit. Returns fast − slow of each.
    template <int modeB>
    Double2 enveloppesAvec (Travail<modeB>& b, Double2 niveau, const Coefficients& c) noexcept
    {
        Double2 F { e.rapide, b.e.rapide };
        const auto monte = niveau > F;
        F += (niveau - F) * (monte ? double2 (c.monteeRapide) : double2 (c.descenteRapide));
        const Double2 plancher = niveau - rapideSousNiveauMaxDb;
        F = monte && F < plancher ? plancher : F;
        F = valeurAbsolue (niveau - F) < accrocheEnveloppeDb ? niveau : F;

        Double2 S { e.lente, b.e.lente };
        S += (niveau - S) * (niveau > S ? double2 (c.monteeLente) : double2 (c.descenteLente));
        S = valeurAbsolue (niveau - S) < accrocheEnveloppeDb ? niveau : S;

        const Double2 bas = F - lenteSousRapideMaxDb, haut = F + lenteSurRapideMaxDb;
        S = S < bas ? bas : (haut < S ? haut : S);

        e.rapide = F[0];
        b.e.rapide = F[1];
        e.lente = S[0];
        b.e.lente = S[1];
        return F - S;
    }

    Detecteur& source;
    const double k, a1, a2, a3;
    const Double2 k2, a12, a22, a32; // the same, in both lanes
    double* const fenetre; // Detecteur::fenetre
    const uint64_t W;
    Etat e;
    Double2 s1, s2; // filter states [left, right]
};



struct MoteurTransitoires::Voies4
{
    // Mode of each filter lane: the Low lanes give the low-pass output.
    static constexpr Masque4 voiesGraves { -1, -1, 0, 0 };

    // What changes from sample to sample.
    struct Etat
    {
        Double4 s1, s2;                          // filter states
        Double4 maxBloc, picCache, niveau, F, S; // window, level, envelopes
    };

    Voies4 (const std::array<Detecteur, 3>& d, double* fenetres) noexcept
        : a1 { d[1].a1, d[1].a1, d[2].a1, d[2].a1 }, a2 { d[1].a2, d[1].a2, d[2].a2, d[2].a2 },
          a3 { d[1].a3, d[1].a3, d[2].a3, d[2].a3 }, k { d[1].k, d[1].k, d[2].k, d[2].k },
          etat { { d[1].etat.filtre[0][0], d[1].etat.filtre[1][0], d[2].etat.filtre[0][0], d[2].etat.filtre[1][0] },
                 { d[1].etat.filtre[0][1], d[1].etat.filtre[1][1], d[2].etat.filtre[0][1], d[2].etat.filtre[1][1] },
                 { d[0].etat.maxBloc, d[1].etat.maxBloc, d[2].etat.maxBloc, d[0].etat.maxBloc },
                 { d[0].etat.picCache, d[1].etat.picCache, d[2].etat.picCache, d[0].etat.picCache },
                 { d[0].etat.niveau, d[1].etat.niveau, d[2].etat.niveau, d[0].etat.niveau },
                 { d[0].etat.rapide, d[1].etat.rapide, d[2].etat.rapide, d[0].etat.rapide },
                 { d[0].etat.lente, d[1].etat.lente, d[2].etat.lente, d[0].etat.lente } },
          fenetre (fenetres)
    {
    }

    // The envelopes' coefficients in every lane; again whenever the speed glides.
    void regler (const Coefficients& c) noexcept
    {
        monteeRapide = double4 (c.monteeRapide);
        descenteRapide = double4 (c.descenteRapide);
        monteeLente = double4 (c.monteeLente);
        descenteLente = double4 (c.descenteLente);
    }

    void rendre (std::array<Detecteur, 3>& d) const noexcept
    {
        for (size_t i = 0; i < 3; ++i)
        {
            auto& e = d[i].etat;
            e.maxBloc = etat.maxBloc[i];
            e.picCache = etat.picCache[i];
            e.niveau = etat.niveau[i];
            e.rapide = etat.F[i];
            e.lente = etat.S[i];
        }
        for (size_t i = 0; i < 2; ++i)
            for (size_t c = 0; c < 2; ++c)
            {
                d[i + 1].etat.filtre[c][0] = etat.s1[2 * i + c];
                d[i + 1].etat.filtre[c][1] = etat.s2[2 * i + c];
            }
    }

    // Samples debut … debut + n − 1: the peaks of the three detections, window
    // maxima, levels and envelopes; fast − slow of each detector into
    // differences[0 … 2][0 … n − 1]. position is the place in the window block
    // (of W samples), moved on. The state lives in locals for the run, so that
    // it stays in registers.
    template <int nbCanaux>
    DRUVINA_EN_LIGNE void detecter (const float* const* canaux, int debut, int n, uint64_t& position, uint64_t W,
                                    double* const* differences) noexcept
    {
        Double4 s1 = etat.s1, s2 = etat.s2, maxBloc = etat.maxBloc, picCache = etat.picCache;
        Double4 niveau = etat.niveau, F = etat.F, S = etat.S;
        uint64_t j = position;

        for (int i = 0; i < n; ++i)
        {
            const double gauche = canaux[0][debut + i];
            const double droite = nbCanaux == 2 ? (double) canaux[1][debut + i] : 0.0;

            // Band filters (state variable, trapezoidal integration, topology-preserving form).
            const Double4 x = nbCanaux == 2 ? Double4 { gauche, droite, gauche, droite } : double4 (gauche);
            const Double4 b3 = x - s2;
            const Double4 b1 = a1 * s1 + a2 * b3;
            const Double4 b2 = s2 + a2 * s1 + a3 * b3;
            Double4 n1 = double4 (2.0) * b1 - s1;
            Double4 n2 = double4 (2.0) * b2 - s2;
            // Runaway (≥ 1e15, NaN included) restarts from silence; tiny states are flushed.
            const Double4 m1 = valeurAbsolue4 (n1), m2 = valeurAbsolue4 (n2);
            const auto sains = m1 < etatFiltreMax && m2 < etatFiltreMax;
            n1 = m1 < etatFiltreMin || ! sains ? double4 (0.0) : n1;
            n2 = m2 < etatFiltreMin || ! sains ? double4 (0.0) : n2;
            if constexpr (nbCanaux == 2)
            {
                s1 = n1;
                s2 = n2;
            }
            else
            {
                // Mono: the right channel's states stay as they are.
                constexpr Masque4 gauches { -1, 0, -1, 0 };
                s1 = gauches ? n1 : s1;
                s2 = gauches ? n2 : s2;
            }
            const Double4 y = voiesGraves ? b2 : x - k * b1 - b2;
            const Double4 magnitudes = magnitude4 (y), brut = magnitude4 (x);

            // The peaks [Full, Low, High] of the louder channel, and in the fourth
            // lane the Full one again: [|L|, |Low L|, |L|, |High L|] against the
            // same of the right channel, then the Full lane copied to the end.
            const Double4 gauches = DRUVINA_MELANGER4 (brut, magnitudes, 0, 4, 2, 6);
            Double4 p;
            if constexpr (nbCanaux == 2)
            {
                const Double4 droites = DRUVINA_MELANGER4 (brut, magnitudes, 1, 5, 3, 7);
                const Double4 cretes = max4 (gauches, droites);
                p = DRUVINA_MELANGER4 (cretes, cretes, 0, 1, 3, 0);
            }
            else
                p = DRUVINA_MELANGER4 (gauches, gauches, 0, 1, 3, 0);
            p = min4 (p, double4 (picMax));

            // Sliding maximum over the last W peaks in blocks of W (see Detecteur::Travail::niveauA).
            ranger4 (fenetre + 4 * j, p);
            maxBloc = max4 (maxBloc, p);
            const Double4 m = max4 (charger4 (fenetre + 4 * (j + 1)), maxBloc);
            if (++j == W)
            {
                Double4 suffixe = double4 (0.0);
                for (uint64_t u = W; u-- > 0;)
                {
                    suffixe = max4 (suffixe, charger4 (fenetre + 4 * u));
                    ranger4 (fenetre + 4 * u, suffixe);
                }
                maxBloc = double4 (0.0);
                j = 0;
            }

            // The logarithm only when a window maximum moved. A lane that did not
            // move gets the level it had: the same function of the same maximum.
            if (bits4 (m != picCache) & 0b111)
            {
                niveau = m > picMin ? niveauDbDe (m) : double4 (niveauSilenceDb);
                picCache = m;
            }

            // Fast and slow envelopes, the branches of the scalar detector as
            // selects. The fast one's floor binds only on the way up: on the way
            // down it stays between its last value and the level, far above it.
            F += (niveau - F) * (niveau > F ? monteeRapide : descenteRapide);
            F = max4 (F, niveau - rapideSousNiveauMaxDb);
            F = valeurAbsolue4 (niveau - F) < accrocheEnveloppeDb ? niveau : F;

            S += (niveau - S) * (niveau > S ? monteeLente : descenteLente);
            S = valeurAbsolue4 (niveau - S) < accrocheEnveloppeDb ? niveau : S;
            S = max4 (min4 (S, F + lenteSurRapideMaxDb), F - lenteSousRapideMaxDb);

            const Double4 d = F - S;
            differences[0][i] = d[0];
            differences[1][i] = d[1];
            differences[2][i] = d[2];
        }

        position = j;
        etat = Etat { s1, s2, maxBloc, picCache, niveau, F, S };
    }

    const Double4 a1, a2, a3, k;
    Double4 monteeRapide, descenteRapide, monteeLente, descenteLente;
    Etat etat;
    double* const fenetre; // (W + 1) × 4, the three windows as in Detecteur::fenetre
};

template <int nbCanaux>
double MoteurTransitoires::Detecteur::traiter (const double* entrees, const Coefficients& c) noexcept
{
    const auto un = [&] (auto travail) {
        const double difference = nbCanaux == 2 ? travail.pasStereo (Double2 { entrees[0], entrees[1] }, c)
                                                : travail.pasMono (entrees[0], c);
        travail.rendre();
        return difference;
    };
    switch (mode_)
    {
        case 1:  return un (Travail<1> (*this));
        case 2:  return un (Travail<2> (*this));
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

    coefLissage = (tempsLissage > 0.0 && std::isfinite (tempsLissage))
                      ? 1.0 - std::exp (-1.0 / (tempsLissage * frequence))
                      : 1.0;
    prepare = true;

    const size_t W = (size_t) detecteurs[0].longueurFenetre_;
    fenetres4.assign (4 * (W + 1), 0.0); // before the first block the window holds silence
    for (auto& d : detecteurs)
        d.reinitialiser();

    positionRetard = 0;
    glisse = false;
    premierAppelEnAttente = true;
}

void MoteurTransitoires::calculerCoefficientsLents() noexcept
{
    const double v = borne (bremoni::parametres::Cle::vitesse, courants[vitesseV]);
    const double m = std::exp ((50.0 - v) * ln3 / 50.0); // 3 at speed 0, 1 at 50, 1/3 at 100
    coefs.monteeLente = 1.0 - std::exp (-1.0 / (m * tempsMonteeLenteS * frequence_));
    coefs.descenteLente = 1.0 - std::exp (-1.0 / (m * tempsDescenteLenteS * frequence_));
}

void MoteurTransitoires::calculerGainSortie() noexcept
{
    gainSortie = dbVersGain (courants[sortieV]);
}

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

void MoteurTransitoires::traiter (float* const* canaux, int nbCanaux, int nbEchantillons,
                                  const ReglagesMoteur& r, float* gains) noexcept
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

    Coefficients c = coefs;
    auto v = courants;
    double sortie = gainSortie;
    // The three windows have the same length and start together (preparer,
    // reinitialiser), so they share one position in their blocks.
    const uint64_t W = detecteurs[0].longueurFenetre_;
    uint64_t positionFenetre = detecteurs[0].etat.positionBloc;

    if constexpr (large)
        voies.regler (c);

    // Fast − slow of the three detectors for samples t … t + n − 1, into
    // differences[0 … 2][0 … n − 1].
    const auto detecter = [&] (int t, int n, double* const* differences) noexcept LAMBDA_EN_LIGNE {
        if constexpr (large)
            voies.template detecter<nbCanaux> (canaux, t, n, positionFenetre, W, differences);
        else
            for (int i = 0; i < n; ++i)
            {
                const uint64_t j = positionFenetre;
                const bool finBloc = j + 1 == W;
                positionFenetre = finBloc ? 0 : j + 1;
                if constexpr (nbCanaux == 2)
                {
                    const Double2 x { (double) canaux[0][t + i], (double) canaux[1][t + i] };
                    differences[0][i] = trois.plein.enveloppes (trois.plein.niveauA (trois.plein.creteStereo (x), j, finBloc), c);
                    const Double2 niveaux { trois.graves.niveauA (trois.graves.creteStereo (x), j, finBloc),
                                            trois.aigus.niveauA (trois.aigus.creteStereo (x), j, finBloc) };
                    const Double2 d = trois.graves.enveloppesAvec (trois.aigus, niveaux, c);
                    differences[1][i] = d[0];
                    differences[2][i] = d[1];
                }
                else
                {
                    const double x = (double) canaux[0][t + i];
                    differences[0][i] = trois.plein.pasMono (x, c);
                    differences[1][i] = trois.graves.pasMono (x, c);
                    differences[2][i] = trois.aigus.pasMono (x, c);
                }
            }
    };

    // The transient gain in dB from the differences weighted by focus:
    // attack × max (D, 0) + 1.5 × sustain × max (−D, 0), the second term as
    // − 1.5 × sustain × min (D, 0): the same value, and both sides compile to
    // max / min instructions instead of a branch on the sign of D. T is double,
    // Double2 or Double4 (samples side by side), the same arithmetic in each.
    const auto gainDb = [&] (auto dPlein, auto dGraves, auto dAigus) noexcept LAMBDA_EN_LIGNE {
        using T = decltype (dPlein);
        const T D = ((0.0 + dPlein * v[poidsPlein]) + dGraves * v[poidsGraves]) + dAigus * v[poidsAigus];
        const T zero {};
        const T haut = D > 0.0 ? D : zero;
        const T bas = D < 0.0 ? D : zero;
        return v[attaqueV] * haut - facteurSustain * v[sustainV] * bas;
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
    constexpr int largeur = (int) (sizeof (V) / sizeof (double));
    constexpr int taillePaquet = 64;
    int t = 0;
    while (t < nbEchantillons)
    {
        if (glisse)
        {
            glisser();
            c = coefs;
            v = courants;
            sortie = gainSortie;
            if constexpr (large)
                voies.regler (c);

            double plein1, graves1, aigus1;
            double* const une[3] = { &plein1, &graves1, &aigus1 };
            detecter (t, 1, une);
            const double G = gainDb (plein1, graves1, aigus1);
            const double h = G == 0.0 ? 1.0 : dbVersGainRapide (G); // attack or sustain at 0: no exponential
            const double mix = v[mixV];
            appliquer (t, h == 1.0 ? 1.0 : mix * h + (1.0 - mix), v[clipV]);
            ++t;
            continue;
        }

        const int n = std::min (taillePaquet, nbEchantillons - t);
        const int nArrondi = (n + largeur - 1) / largeur * largeur;
        alignas (32) double differences[3][taillePaquet];
        alignas (32) double paquet[taillePaquet];
        double* const lignes3[3] = { differences[0], differences[1], differences[2] };
        detecter (t, n, lignes3);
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
            const V G = gainDb (dPlein, dGraves, dAigus);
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
