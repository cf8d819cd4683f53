#include "dsp/MoteurTransitoires.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double frequenceRepliHz = 48000.0;
constexpr double ln10 = 2.302585092994045684017991454684364208;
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

// The same 10^(G/20) for the per-sample transient gain, inlined: within ±12 dB
// (|x| < 1.4) e^x = 2^n · e^r with |r| ≤ ln2/2 and a degree-12 Taylor polynomial,
// good to a few ulp. x = 0 gives exactly 1, like any x too small to move 1.0.
// Outside that range (never reached by the envelopes' limits) the library's exp.
inline double dbVersGainRapide (double db) noexcept
{
    const double x = db * ln10 / 20.0;
    constexpr double log2e = 1.442695040888963407359924681001892137;
    constexpr double ln2Haut = 6.93147180369123816490e-01; // ln 2 split so n · ln2Haut is exact
    constexpr double ln2Bas = 1.90821492927058770002e-10;
    if (! (std::abs (x) < 1.4))
        return std::exp (x);

    const double t = x * log2e;
    const int n = (int) (t + (t >= 0.0 ? 0.5 : -0.5));
    const double r = (x - n * ln2Haut) - n * ln2Bas;

    // Estrin's scheme keeps the dependency chain short.
    const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const double p01 = 1.0 + r, p23 = 1.0 / 2 + r * (1.0 / 6), p45 = 1.0 / 24 + r * (1.0 / 120);
    const double p67 = 1.0 / 720 + r * (1.0 / 5040), p89 = 1.0 / 40320 + r * (1.0 / 362880);
    const double p1011 = 1.0 / 3628800 + r * (1.0 / 39916800), p12 = 1.0 / 479001600;
    const double p03 = p01 + r2 * p23, p47 = p45 + r2 * p67, p811 = p89 + r2 * p1011;
    const double p07 = p03 + r4 * p47, p812 = p811 + r4 * p12;
    const double e = p07 + r8 * p812;

    constexpr double puissances[] = { 0.25, 0.5, 1.0, 2.0, 4.0 };
    return e * puissances[n + 2];
}

double sansNan (double v, double remplacement) noexcept
{
    return std::isnan (v) ? remplacement : v;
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
    capaciteFenetre = longueurFenetre_ + 1;
    valeursFenetre.assign ((size_t) capaciteFenetre, 0.0);
    tamponsFenetre.assign ((size_t) capaciteFenetre, 0);
}

void MoteurTransitoires::Detecteur::reinitialiser() noexcept
{
    etat = Etat {};
}

// A detector's constants and state held in locals for a run of samples, so
// that the compiler keeps them in registers; written back by rendre.
template <int mode>
struct MoteurTransitoires::Detecteur::Travail
{
    explicit Travail (Detecteur& d) noexcept
        : source (d), k (d.k), a1 (d.a1), a2 (d.a2), a3 (d.a3), valeurs (d.valeursFenetre.data()),
          tampons (d.tamponsFenetre.data()), capacite (d.capaciteFenetre), W (d.longueurFenetre_), e (d.etat)
    {
    }

    void rendre() noexcept { source.etat = e; }

    // Runaway (≥ 1e15, NaN included) restarts the channel from silence; tiny
    // states are flushed to 0.
    static void garder (double& s1, double& s2) noexcept
    {
        if (! (std::abs (s1) < etatFiltreMax) || ! (std::abs (s2) < etatFiltreMax))
            s1 = s2 = 0.0;
        if (std::abs (s1) < etatFiltreMin)
            s1 = 0.0;
        if (std::abs (s2) < etatFiltreMin)
            s2 = 0.0;
    }

    // State variable filter, trapezoidal integration (topology-preserving form).
    double filtrer (double x, double* s) const noexcept
    {
        const double b3 = x - s[1];
        const double b1 = a1 * s[0] + a2 * b3;
        const double b2 = s[1] + a2 * s[0] + a3 * b3;
        s[0] = 2.0 * b1 - s[0];
        s[1] = 2.0 * b2 - s[1];
        garder (s[0], s[1]);
        if constexpr (mode == 1)
            return b2;
        else
            return x - k * b1 - b2;
    }

    static double magnitude (double y) noexcept { return std::isnan (y) ? 0.0 : std::abs (y); }

    template <int nbCanaux>
    double crete (const double* x) noexcept
    {
        if constexpr (nbCanaux == 2)
        {
#if defined(__SSE2__)
            if constexpr (mode != 0)
                return creteStereoSse2 (x);
#endif
            double yG = x[0], yD = x[1];
            if constexpr (mode != 0)
            {
                yG = filtrer (x[0], e.filtre[0]);
                yD = filtrer (x[1], e.filtre[1]);
            }
            return std::max (magnitude (yG), magnitude (yD));
        }
        else
        {
            return magnitude (mode == 0 ? x[0] : filtrer (x[0], e.filtre[0]));
        }
    }

#if defined(__SSE2__)
    // Both channels' filters side by side: the same operations in the same
    // order as filtrer, lane by lane, with the guards as masks.
    double creteStereoSse2 (const double* x) noexcept
    {
        const __m128d xv = _mm_loadu_pd (x);
        __m128d s1 = _mm_set_pd (e.filtre[1][0], e.filtre[0][0]);
        __m128d s2 = _mm_set_pd (e.filtre[1][1], e.filtre[0][1]);
        const __m128d va1 = _mm_set1_pd (a1), va2 = _mm_set1_pd (a2), va3 = _mm_set1_pd (a3), deux = _mm_set1_pd (2.0);

        const __m128d b3 = _mm_sub_pd (xv, s2);
        const __m128d b1 = _mm_add_pd (_mm_mul_pd (va1, s1), _mm_mul_pd (va2, b3));
        const __m128d b2 = _mm_add_pd (_mm_add_pd (s2, _mm_mul_pd (va2, s1)), _mm_mul_pd (va3, b3));
        s1 = _mm_sub_pd (_mm_mul_pd (deux, b1), s1);
        s2 = _mm_sub_pd (_mm_mul_pd (deux, b2), s2);

        const __m128d signe = _mm_set1_pd (-0.0);
        const __m128d max = _mm_set1_pd (etatFiltreMax), min = _mm_set1_pd (etatFiltreMin);
        const __m128d sains = _mm_and_pd (_mm_cmplt_pd (_mm_andnot_pd (signe, s1), max),
                                          _mm_cmplt_pd (_mm_andnot_pd (signe, s2), max));
        s1 = _mm_and_pd (s1, sains);
        s2 = _mm_and_pd (s2, sains);
        s1 = _mm_andnot_pd (_mm_cmplt_pd (_mm_andnot_pd (signe, s1), min), s1);
        s2 = _mm_andnot_pd (_mm_cmplt_pd (_mm_andnot_pd (signe, s2), min), s2);
        _mm_storel_pd (&e.filtre[0][0], s1);
        _mm_storeh_pd (&e.filtre[1][0], s1);
        _mm_storel_pd (&e.filtre[0][1], s2);
        _mm_storeh_pd (&e.filtre[1][1], s2);

        __m128d y;
        if constexpr (mode == 1)
            y = b2;
        else
            y = _mm_sub_pd (_mm_sub_pd (xv, _mm_mul_pd (_mm_set1_pd (k), b1)), b2);
        y = _mm_and_pd (_mm_andnot_pd (signe, y), _mm_cmpord_pd (y, y)); // NaN counts as 0
        double m[2];
        _mm_storeu_pd (m, y);
        return std::max (m[0], m[1]);
    }
#endif

    template <int nbCanaux>
    double pas (const double* x, uint64_t compteur, const Coefficients& c) noexcept
    {
        const double p = std::min (picMax, crete<nbCanaux> (x));

        // Sliding maximum over the last W samples: candidates in decreasing
        // order, stamped with the counter at which they entered. Ring indices
        // wrap by comparison (head < capacity, size ≤ capacity).
        uint64_t fin = e.teteFenetre + e.tailleFenetre;
        if (fin >= capacite)
            fin -= capacite;
        while (e.tailleFenetre > 0)
        {
            const uint64_t dernier = (fin == 0 ? capacite : fin) - 1;
            if (p < valeurs[dernier])
                break;
            fin = dernier;
            --e.tailleFenetre;
        }
        valeurs[fin] = p;
        tampons[fin] = compteur;
        ++e.tailleFenetre;
        while (tampons[e.teteFenetre] + W <= compteur)
        {
            if (++e.teteFenetre == capacite)
                e.teteFenetre = 0;
            --e.tailleFenetre;
        }

        // The logarithm only when the window maximum moved.
        const double m = valeurs[e.teteFenetre];
        if (m != e.picCache)
        {
            e.picCache = m;
            e.niveau = m > picMin ? 20.0 * std::log10 (m) : niveauSilenceDb;
        }
        const double niveau = e.niveau;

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

    Detecteur& source;
    const double k, a1, a2, a3;
    double* const valeurs;
    uint64_t* const tampons;
    const uint64_t capacite, W;
    Etat e;
};

template <int nbCanaux>
double MoteurTransitoires::Detecteur::traiter (const double* entrees, uint64_t compteur,
                                               const Coefficients& c) noexcept
{
    const auto un = [&] (auto travail) {
        const double difference = travail.template pas<nbCanaux> (entrees, compteur, c);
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

template double MoteurTransitoires::Detecteur::traiter<1> (const double*, uint64_t, const Coefficients&) noexcept;
template double MoteurTransitoires::Detecteur::traiter<2> (const double*, uint64_t, const Coefficients&) noexcept;

//==============================================================================
MoteurTransitoires::MoteurTransitoires() = default;

void MoteurTransitoires::preparer (double frequence)
{
    if (! (frequence > 0.0 && std::isfinite (frequence)))
        frequence = frequenceRepliHz;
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

    for (auto& d : detecteurs)
        d.reinitialiser();

    compteur = 0;
    positionRetard = 0;
    glisse = false;
    premierAppelEnAttente = true;
}

void MoteurTransitoires::calculerCoefficientsLents() noexcept
{
    const double v = std::clamp (sansNan (courants[vitesseV], 50.0), 0.0, 100.0);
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

    focus = std::clamp (r.focus, 0, 2);
    const std::array<double, nbValeurs> nouvelles {
        std::clamp (sansNan ((double) r.attaque, 0.0), -100.0, 100.0) / 100.0,
        std::clamp (sansNan ((double) r.sustain, 0.0), -100.0, 100.0) / 100.0,
        std::clamp (sansNan ((double) r.vitesse, 50.0), 0.0, 100.0),
        std::clamp (sansNan ((double) r.sortieDb, 0.0), -18.0, 18.0),
        std::clamp (sansNan ((double) r.mix, 100.0), 0.0, 100.0) / 100.0,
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

    if (nbCanaux >= 2)
        boucle<2> (canaux, nbEchantillons, gains);
    else
        boucle<1> (canaux, nbEchantillons, gains);
}

template <int nbCanaux>
void MoteurTransitoires::boucle (float* const* canaux, int nbEchantillons, float* gains) noexcept
{
    // Everything the loop touches lives in locals for the run (the audio
    // pointers could alias members otherwise); written back at the end.
    // Detector i has mode i (set by preparer).
    Detecteur::Travail<0> plein (detecteurs[0]);
    Detecteur::Travail<1> graves (detecteurs[1]);
    Detecteur::Travail<2> aigus (detecteurs[2]);
    uint64_t t0 = compteur;
    int32_t position = positionRetard;
    const int32_t longueur = latence_;
    float* const lignes[2] = { retards[0].data(), retards[1].data() };

    Coefficients c = coefs;
    auto v = courants;
    double sortie = gainSortie;

    for (int t = 0; t < nbEchantillons; ++t)
    {
        if (glisse)
        {
            glisser();
            c = coefs;
            v = courants;
            sortie = gainSortie;
        }

        double entrees[2];
        for (int k = 0; k < nbCanaux; ++k)
            entrees[k] = (double) canaux[k][t];

        const double dPlein = plein.template pas<nbCanaux> (entrees, t0, c);
        const double dGraves = graves.template pas<nbCanaux> (entrees, t0, c);
        const double dAigus = aigus.template pas<nbCanaux> (entrees, t0, c);
        ++t0;

        const double D = ((0.0 + dPlein * v[poidsPlein]) + dGraves * v[poidsGraves]) + dAigus * v[poidsAigus];
        const double G = v[attaqueV] * std::max (D, 0.0) + facteurSustain * v[sustainV] * std::max (-D, 0.0);
        const double h = dbVersGainRapide (G);
        const double mix = v[mixV];
        const double a = h == 1.0 ? 1.0 : mix * h + (1.0 - mix);
        const double total = a * sortie;
        const double q = v[clipV];

        for (int k = 0; k < nbCanaux; ++k)
        {
            float& place = lignes[k][position];
            const double y = (double) place * total;
            place = canaux[k][t];
            canaux[k][t] = (float) ecreter (y, q);
        }
        if (++position == longueur)
            position = 0;

        if (gains != nullptr)
            gains[t] = (float) a;
    }

    plein.rendre();
    graves.rendre();
    aigus.rendre();
    compteur = t0;
    positionRetard = position;
}
