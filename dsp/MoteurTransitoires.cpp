#include "dsp/MoteurTransitoires.h"

#include <algorithm>
#include <cmath>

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
    for (auto& canal : etats)
        canal[0] = canal[1] = 0.0;
    teteFenetre = tailleFenetre = 0;
    picCache = -1.0;
    niveau_ = rapide = lente = niveauSilenceDb;
}

double MoteurTransitoires::Detecteur::filtrer (double x, double* s) noexcept
{
    // State variable filter, trapezoidal integration (topology-preserving form).
    const double b3 = x - s[1];
    const double b1 = a1 * s[0] + a2 * b3;
    const double b2 = s[1] + a2 * s[0] + a3 * b3;
    s[0] = 2.0 * b1 - s[0];
    s[1] = 2.0 * b2 - s[1];

    // !(< max) also catches NaN: a runaway channel restarts from silence.
    if (! (std::abs (s[0]) < etatFiltreMax) || ! (std::abs (s[1]) < etatFiltreMax))
        s[0] = s[1] = 0.0;
    if (std::abs (s[0]) < etatFiltreMin)
        s[0] = 0.0;
    if (std::abs (s[1]) < etatFiltreMin)
        s[1] = 0.0;

    return mode_ == 1 ? b2 : x - k * b1 - b2;
}

void MoteurTransitoires::Detecteur::calculerNiveau (double m) noexcept
{
    // The logarithm only when the window maximum moved.
    if (m != picCache)
    {
        picCache = m;
        niveau_ = m > picMin ? 20.0 * std::log10 (m) : niveauSilenceDb;
    }
}

template <int nbCanaux>
double MoteurTransitoires::Detecteur::traiter (const double* entrees, uint64_t compteur,
                                               const Coefficients& c) noexcept
{
    double p = 0.0;
    for (int canal = 0; canal < nbCanaux; ++canal)
    {
        const double sortie = mode_ == 0 ? entrees[canal] : filtrer (entrees[canal], etats[canal]);
        if (! std::isnan (sortie))
            p = std::max (p, std::abs (sortie));
    }
    p = std::min (picMax, p);

    // Sliding maximum over the last W samples: candidates in decreasing order,
    // stamped with the counter at which they entered.
    while (tailleFenetre > 0)
    {
        const uint64_t dernier = (teteFenetre + tailleFenetre - 1) % capaciteFenetre;
        if (p < valeursFenetre[(size_t) dernier])
            break;
        --tailleFenetre;
    }
    const uint64_t fin = (teteFenetre + tailleFenetre) % capaciteFenetre;
    valeursFenetre[(size_t) fin] = p;
    tamponsFenetre[(size_t) fin] = compteur;
    ++tailleFenetre;
    while (tamponsFenetre[(size_t) teteFenetre] + longueurFenetre_ <= compteur)
    {
        teteFenetre = (teteFenetre + 1) % capaciteFenetre;
        --tailleFenetre;
    }

    calculerNiveau (valeursFenetre[(size_t) teteFenetre]);

    if (niveau_ > rapide)
    {
        rapide += (niveau_ - rapide) * c.monteeRapide;
        rapide = std::max (rapide, niveau_ - rapideSousNiveauMaxDb);
    }
    else
    {
        rapide += (niveau_ - rapide) * c.descenteRapide;
    }
    if (std::abs (niveau_ - rapide) < accrocheEnveloppeDb)
        rapide = niveau_;

    lente += (niveau_ - lente) * (niveau_ > lente ? c.monteeLente : c.descenteLente);
    if (std::abs (niveau_ - lente) < accrocheEnveloppeDb)
        lente = niveau_;

    if (lente < rapide - lenteSousRapideMaxDb)
        lente = rapide - lenteSousRapideMaxDb;
    else
        lente = std::min (lente, rapide + lenteSurRapideMaxDb);

    return rapide - lente;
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
    for (int t = 0; t < nbEchantillons; ++t)
    {
        if (glisse)
            glisser();

        std::array<double, (size_t) nbCanaux> entrees;
        for (size_t c = 0; c < (size_t) nbCanaux; ++c)
            entrees[c] = (double) canaux[c][t];

        double differences[3];
        for (size_t d = 0; d < 3; ++d)
            differences[d] = detecteurs[d].template traiter<nbCanaux> (entrees.data(), compteur, coefs);
        ++compteur;

        const double D = ((0.0 + differences[0] * courants[poidsPlein]) + differences[1] * courants[poidsGraves])
                         + differences[2] * courants[poidsAigus];
        const double G = courants[attaqueV] * std::max (D, 0.0)
                         + facteurSustain * courants[sustainV] * std::max (-D, 0.0);
        const double h = dbVersGain (G);
        const double mix = courants[mixV];
        const double a = h == 1.0 ? 1.0 : mix * h + (1.0 - mix);
        const double total = a * gainSortie;

        for (size_t c = 0; c < (size_t) nbCanaux; ++c)
        {
            float& place = retards[c][(size_t) positionRetard];
            double y = (double) place;
            place = canaux[c][t];
            y *= total;
            canaux[c][t] = (float) ecreter (y, courants[clipV]);
        }
        if (++positionRetard == latence_)
            positionRetard = 0;

        if (gains != nullptr)
            gains[t] = (float) a;
    }
}
