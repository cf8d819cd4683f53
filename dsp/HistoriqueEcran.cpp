#include "dsp/HistoriqueEcran.h"

#include "dsp/Signal.h"
#include "dsp/Vecteurs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

using namespace bremoni::vecteurs;

namespace
{
constexpr double dureeColonneS = 0.0025;
constexpr float plancherDb = -60.0f;
constexpr float gainBasRepos = 1.0e9f;
constexpr float gainBasMax = 1.0e6f;

// The settled silence's levels and gains, in runs of up to 64 samples.
constexpr int morceau = 64;
constexpr std::array<float, morceau> remplis (float v) noexcept
{
    std::array<float, morceau> a {};
    for (auto& x : a)
        x = v;
    return a;
}

float versDbBorne (float gain) noexcept { return gain > 0.0f ? std::max (20.0f * std::log10 (gain), plancherDb) : plancherDb; }
}

HistoriqueEcran::HistoriqueEcran() noexcept
{
    for (int i = 0; i < nbColonnes; ++i)
    {
        niveauEntree[(size_t) i].store (0.0f);
        niveauSortie[(size_t) i].store (0.0f);
        gainHautDb[(size_t) i].store (0.0f);
        gainBasDb[(size_t) i].store (0.0f);
    }
}

void FluxColonnes::preparer (double frequence, int latence)
{
    // The columns follow the rate the engine really runs at.
    frequence = bremoni::signal::frequenceUtilisable (frequence);

    retardEcran.assign ((size_t) std::max (0, latence), 0.0f);
    positionRetard = 0;
    zerosRetard = retardEcran.size();
    echantillonsParColonne_ = std::max (1, (int) std::nearbyint (frequence * dureeColonneS));
    compte = 0;
    niveauHaut = 0.0f;
    niveauFaconneHaut = 0.0f;
    gainHaut = 0.0f;
    gainBas = gainBasRepos;
}

void FluxColonnes::annoncer (const HistoriqueEcran& h) const noexcept
{
    constexpr size_t floatsParLigne = 16;
    __builtin_prefetch (this, 1);
    const size_t longueurRetard = retardEcran.size();
    for (size_t i = 0; i < std::min (longueurRetard, (size_t) 1024); i += floatsParLigne)
        __builtin_prefetch (retardEcran.data() + i, 1);
    // The column the block starts, and the next line of each ring: a block of 512
    // samples at 48 kHz ends four or five columns further on.
    const auto k = (size_t) (h.colonnesEcrites.load (std::memory_order_relaxed) & HistoriqueEcran::masque);
    const size_t suivante = (k + floatsParLigne) & (size_t) HistoriqueEcran::masque;
    for (const auto* anneau : { &h.niveauEntree, &h.niveauSortie, &h.gainHautDb, &h.gainBasDb })
    {
        __builtin_prefetch (anneau->data() + k, 1);
        __builtin_prefetch (anneau->data() + suivante, 1);
    }
}

void FluxColonnes::ajouter (const float* detection, const float* gains, int n, HistoriqueEcran& h) noexcept
{
    // Runs of samples up to the end of the column being built, cut again where
    // the delay wraps. The running maxima and minimum of a run come from four
    // interleaved sets, so the comparisons of successive samples do not wait on
    // each other (maxima and minima do not depend on the order; a NaN never
    // wins a comparison: maximum (m, x) keeps m unless x > m).
    int i = 0;
    while (i < n)
    {
        const int longueurColonne = std::min (n - i, echantillonsParColonne_ - compte);
        __builtin_prefetch (this, 1);
        const size_t longueurRetard = retardEcran.size();
        float* const retard = retardEcran.data();
        Float4 niveau = diffuser<Float4> (niveauHaut), faconne = diffuser<Float4> (niveauFaconneHaut);
        Float4 haut = diffuser<Float4> (gainHaut), bas = diffuser<Float4> (gainBas);

        for (int fait = 0; fait < longueurColonne;)
        {
            int longueur = longueurColonne - fait;
            if (longueurRetard > 0)
                longueur = (int) std::min ((size_t) longueur, longueurRetard - positionRetard);
            const float* const d = detection + i + fait;
            const float* const g = gains + i + fait;
            // The level that lines up with each gain: the delayed detection.
            float* const place = longueurRetard > 0 ? retard + positionRetard : nullptr;

            int k = 0;
            for (; k + 4 <= longueur; k += 4)
            {
                const Float4 entree = charger<Float4> (d + k);
                Float4 a = entree;
                if (place != nullptr)
                {
                    a = charger<Float4> (place + k);
                    ranger (place + k, entree);
                }
                const Float4 gain = charger<Float4> (g + k);
                niveau = maximum (niveau, a);
                haut = maximum (haut, gain);
                faconne = maximum (faconne, gain * a);
                bas = minimum (bas, gain);
            }
            for (; k < longueur; ++k)
            {
                float a = d[k];
                if (place != nullptr)
                {
                    a = place[k];
                    place[k] = d[k];
                }
                niveau[0] = std::max (niveau[0], a);
                haut[0] = std::max (haut[0], g[k]);
                faconne[0] = std::max (faconne[0], g[k] * a);
                bas[0] = std::min (bas[0], g[k]);
            }

            if (longueurRetard > 0)
            {
                positionRetard += (size_t) longueur;
                if (positionRetard == longueurRetard)
                    positionRetard = 0;
            }
            fait += longueur;
        }

        niveauHaut = maximumDesVoies (niveau);
        niveauFaconneHaut = maximumDesVoies (faconne);
        gainHaut = maximumDesVoies (haut);
        gainBas = minimumDesVoies (bas);
        compte += longueurColonne;
        i += longueurColonne;

        if (compte >= echantillonsParColonne_)
            publierColonne (h);
    }

    const auto zeros = (size_t) bremoni::signal::zerosFinaux (detection, n);
    zerosRetard = std::min (retardEcran.size(), zeros == (size_t) n ? zerosRetard + zeros : zeros);
}

void FluxColonnes::ajouterRepos (int n, HistoriqueEcran& h) noexcept
{
    // Until the delay holds only silence, the levels it still gives back go the ordinary way.
    static constexpr std::array<float, morceau> zeros {}, uns = remplis (1.0f);
    while (n > 0 && zerosRetard < retardEcran.size())
    {
        const int k = std::min (n, morceau);
        ajouter (zeros.data(), uns.data(), k, h);
        n -= k;
    }

    // Level 0 and gain 1 in every sample: a column's maxima and minimum move once.
    while (n > 0)
    {
        const int k = std::min (n, echantillonsParColonne_ - compte);
        niveauHaut = maximum (niveauHaut, 0.0f);
        niveauFaconneHaut = maximum (niveauFaconneHaut, 0.0f);
        gainHaut = maximum (gainHaut, 1.0f);
        gainBas = minimum (gainBas, 1.0f);
        if (! retardEcran.empty())
            positionRetard = (positionRetard + (size_t) k) % retardEcran.size();
        compte += k;
        n -= k;
        if (compte >= echantillonsParColonne_)
            publierColonne (h);
    }
}

void FluxColonnes::publierColonne (HistoriqueEcran& h) noexcept
{
    const int32_t colonne = h.colonnesEcrites.load (std::memory_order_relaxed);
    h.ecrireColonne (colonne, niveauHaut, niveauFaconneHaut, versDbBorne (gainHaut), versDbBorne (std::min (gainBas, gainBasMax)));

    // Past the largest int the count goes on at 2048: same index sequence, ring still full.
    const int32_t suivante = colonne == std::numeric_limits<int32_t>::max() ? HistoriqueEcran::nbColonnes : colonne + 1;
    h.colonnesEcrites.store (suivante, std::memory_order_release);

    compte = 0;
    niveauHaut = 0.0f;
    niveauFaconneHaut = 0.0f;
    gainHaut = 0.0f;
    gainBas = gainBasRepos;
}
