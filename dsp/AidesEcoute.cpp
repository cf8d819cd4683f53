#include "dsp/AidesEcoute.h"

#include "dsp/Vecteurs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double tempsFonduS = 0.005;        // an aid fades in or out over the engine's smoothing time
constexpr double tempsGlissementGainS = 0.1; // the comparison gain follows its loudness ratio this slowly
constexpr double accroche = 1.0e-7;          // the gain's glide snaps to its target once this close
// Mean square of the dry sound below which its loudness is not known (−120 dBFS): the gain stays.
constexpr double carreMoyenMin = 1.0e-12;

// Sums of the squares of n samples of a and of b, in four float lanes (a
// 100 ms slice adds its packets up in double).
void ajouterCarres (const float* a, const float* b, int n, double& sommeA, double& sommeB) noexcept
{
    using bremoni::vecteurs::Float4;
    Float4 ca {}, cb {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Float4 u, v;
        std::memcpy (&u, a + i, sizeof u);
        std::memcpy (&v, b + i, sizeof v);
        ca += u * u;
        cb += v * v;
    }
    double sa = ((double) ca[0] + ca[1]) + ((double) ca[2] + ca[3]);
    double sb = ((double) cb[0] + cb[1]) + ((double) cb[2] + cb[3]);
    for (; i < n; ++i)
    {
        sa += (double) a[i] * a[i];
        sb += (double) b[i] * b[i];
    }
    sommeA += sa;
    sommeB += sb;
}

double coefficient (double tempsS, double frequence) noexcept { return 1.0 - std::exp (-1.0 / (tempsS * frequence)); }

// One step of a straight fade: it lands exactly on 0 or 1 once its time has
// passed, so that an aid fully on gives its exact output from then on.
void fondre (double& valeur, double cible, double pas) noexcept
{
    if (valeur < cible)
        valeur = std::min (cible, valeur + pas);
    else if (valeur > cible)
        valeur = std::max (cible, valeur - pas);
}

// One step of a one-pole glide that lands exactly on its target.
void glisser (double& valeur, double cible, double coef) noexcept
{
    if (valeur == cible)
        return;
    valeur += (cible - valeur) * coef;
    if (std::abs (cible - valeur) < accroche)
        valeur = cible;
}
} // namespace

void AidesEcoute::preparer (double frequence, int latence_, int tailleMax_)
{
    latence = std::max (1, latence_);
    tailleMax = std::max (1, tailleMax_);
    for (auto& s : seches)
        s.assign ((size_t) (latence + tailleMax), 0.0f);
    pasFondu = 1.0 / std::max (1.0, tempsFonduS * frequence);
    coefGain = coefficient (tempsGlissementGainS, frequence);
    for (size_t m = 0; m < declins.size(); ++m)
        declins[m] = std::pow (1.0 - coefGain, (double) m);
    echantillonsParTranche = std::max (1, (int) std::lround (frequence * dureeMesureS / nbTranchesMesure));

    difference = comparaison = cibleDifference = cibleComparaison = 0.0;
    gain = cibleGain = 1.0;
    mesure = false;
    sommeTraitee = sommeSeche = 0.0;
    echantillonsTranche = 0;
    tranchesTraitees.fill (0.0);
    tranchesSeches.fill (0.0);
    prochaineTranche = nbTranches = 0;
    nbCanauxRun = 0;
    prepare = true;
}

bool AidesEcoute::avant (const MoteurTransitoires& moteur, const float* const* canaux, int nbCanaux, int n, const Commandes& c) noexcept
{
    if (! prepare || ! moteur.estPrepare() || moteur.latence() != latence || canaux == nullptr || nbCanaux < 1 || n < 1 || n > tailleMax)
        return false;

    cibleDifference = c.difference ? 1.0 : 0.0;
    cibleComparaison = c.comparaison ? 1.0 : 0.0;
    const bool mesurer = c.mesurer || c.comparaison || comparaison != 0.0;
    if (mesurer && ! mesure)
    {
        // The sound heard before the pause is no measure of the sound now: start again.
        sommeTraitee = sommeSeche = 0.0;
        echantillonsTranche = 0;
        prochaineTranche = nbTranches = 0;
    }
    mesure = mesurer;
    if (! mesure && difference == 0.0 && cibleDifference == 0.0 && comparaison == 0.0 && cibleComparaison == 0.0)
        return false;

    nbCanauxRun = std::min (nbCanaux, 2);
    for (int k = 0; k < nbCanauxRun; ++k)
    {
        if (canaux[k] == nullptr)
            return false;
        moteur.copierRetard (k, seches[(size_t) k].data());
        std::copy (canaux[k], canaux[k] + n, seches[(size_t) k].data() + latence);
    }
    return true;
}

void AidesEcoute::apres (float* const* canaux, int nbCanaux, int n) noexcept
{
    const int nb = std::min (nbCanaux, nbCanauxRun);
    const float* seche[2] = { seches[0].data(), seches[1].data() };

    int i = 0;
    while (i < n)
    {
        if (difference != cibleDifference || comparaison != cibleComparaison)
        {
            // An aid fading in or out: sample by sample.
            fondre (difference, cibleDifference, pasFondu);
            fondre (comparaison, cibleComparaison, pasFondu);
            glisser (gain, cibleGain, coefGain);
            for (int k = 0; k < nb; ++k)
            {
                const double y = (double) canaux[k][i];
                const double x = (double) seche[k][i];
                if (mesure)
                {
                    sommeTraitee += y * y;
                    sommeSeche += x * x;
                }
                // Each term only where its amount is not 0, so that an aid fading
                // out leaves the engine's samples exactly, whatever the dry one holds.
                double v = difference != 0.0 ? y - difference * x : y;
                if (comparaison == 1.0)
                    v = gain * x;
                else if (comparaison != 0.0)
                    v += comparaison * (gain * x - v);
                canaux[k][i] = (float) v;
            }
            if (mesure && ++echantillonsTranche == echantillonsParTranche)
                finirTranche();
            ++i;
            continue;
        }

        // Still: packets of samples, within one measurement slice.
        int m = std::min (taillePaquet, n - i);
        if (mesure)
            m = std::min (m, echantillonsParTranche - echantillonsTranche);
        if (mesure)
            for (int k = 0; k < nb; ++k)
                ajouterCarres (canaux[k] + i, seche[k] + i, m, sommeTraitee, sommeSeche);

        // The gain's glide at the packet's end, and in a straight line across it.
        const double g0 = gain;
        if (gain != cibleGain)
        {
            gain = cibleGain + (gain - cibleGain) * declins[(size_t) m];
            if (std::abs (cibleGain - gain) < accroche)
                gain = cibleGain;
        }
        if (comparaison == 1.0)
        {
            // In float, four samples at a time: a gain needs no more than its 24 bits.
            const float debut = (float) g0, pas = (float) ((gain - g0) / m);
            for (int k = 0; k < nb; ++k)
            {
                float* const __restrict sortie = canaux[k] + i;
                const float* const __restrict x = seche[k] + i;
                for (int j = 0; j < m; ++j)
                    sortie[j] = (debut + pas * (float) (j + 1)) * x[j];
            }
        }
        else if (difference == 1.0)
            for (int k = 0; k < nb; ++k)
            {
                float* const __restrict sortie = canaux[k] + i;
                const float* const __restrict x = seche[k] + i;
                for (int j = 0; j < m; ++j)
                    sortie[j] -= x[j];
            }

        i += m;
        if (mesure && (echantillonsTranche += m) == echantillonsParTranche)
            finirTranche();
    }
}

void AidesEcoute::finirTranche() noexcept
{
    // A slice with a NaN or an infinity in it would hold the ratio for 3 s: left out.
    if (std::isfinite (sommeTraitee) && std::isfinite (sommeSeche))
    {
        tranchesTraitees[(size_t) prochaineTranche] = sommeTraitee;
        tranchesSeches[(size_t) prochaineTranche] = sommeSeche;
        prochaineTranche = (prochaineTranche + 1) % nbTranchesMesure;
        nbTranches = std::min (nbTranches + 1, nbTranchesMesure);
    }
    sommeTraitee = sommeSeche = 0.0;
    echantillonsTranche = 0;

    double traitee = 0.0, seche = 0.0;
    for (int j = 0; j < nbTranches; ++j)
    {
        traitee += tranchesTraitees[(size_t) j];
        seche += tranchesSeches[(size_t) j];
    }
    const double echantillons = (double) nbTranches * echantillonsParTranche * std::max (1, nbCanauxRun);
    if (nbTranches == 0 || seche <= carreMoyenMin * echantillons)
        return;
    const double limite = std::pow (10.0, gainMaxDb / 20.0);
    cibleGain = std::clamp (std::sqrt (traitee / seche), 1.0 / limite, limite);
}

float AidesEcoute::gainDb() const noexcept { return (float) (20.0 * std::log10 (gain)); }
