#include "dsp/HistoriqueEcran.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double dureeColonneS = 0.0025;
constexpr float plancherDb = -60.0f;
constexpr float gainBasRepos = 1.0e9f;
constexpr float gainBasMax = 1.0e6f;

float versDbBorne (float gain) noexcept
{
    return gain > 0.0f ? std::max (20.0f * std::log10 (gain), plancherDb) : plancherDb;
}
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
    // The engine runs at 48 kHz for a rate it cannot use; the columns follow the same rate.
    if (! (frequence > 0.0 && std::isfinite (frequence)))
        frequence = 48000.0;

    retardEcran.assign ((size_t) std::max (0, latence), 0.0f);
    positionRetard = 0;
    echantillonsParColonne_ = std::max (1, (int) std::nearbyint (frequence * dureeColonneS));
    compte = 0;
    niveauHaut = 0.0f;
    niveauFaconneHaut = 0.0f;
    gainHaut = 0.0f;
    gainBas = gainBasRepos;
}

void FluxColonnes::ajouter (const float* detection, const float* gains, int n, HistoriqueEcran& h) noexcept
{
    // Runs of samples up to the end of the column being built: the running
    // maxima and minimum of a run come from two interleaved sets, so the
    // comparisons of successive samples do not wait on each other (maxima and
    // minima do not depend on the order; a NaN never wins a comparison).
    int i = 0;
    while (i < n)
    {
        const int longueur = std::min (n - i, echantillonsParColonne_ - compte);
        float niveau[2] = { niveauHaut, niveauHaut }, faconne[2] = { niveauFaconneHaut, niveauFaconneHaut };
        float haut[2] = { gainHaut, gainHaut }, bas[2] = { gainBas, gainBas };
        const size_t longueurRetard = retardEcran.size();

        for (int k = 0; k < longueur; ++k)
        {
            const float d = detection[i + k];
            const float g = gains[i + k];
            float a = d;
            if (longueurRetard > 0)
            {
                a = retardEcran[positionRetard];
                retardEcran[positionRetard] = d;
                if (++positionRetard == longueurRetard)
                    positionRetard = 0;
            }

            const int j = k & 1;
            niveau[j] = std::max (niveau[j], a);
            haut[j] = std::max (haut[j], g);
            faconne[j] = std::max (faconne[j], g * a);
            bas[j] = std::min (bas[j], g);
        }

        niveauHaut = std::max (niveau[0], niveau[1]);
        niveauFaconneHaut = std::max (faconne[0], faconne[1]);
        gainHaut = std::max (haut[0], haut[1]);
        gainBas = std::min (bas[0], bas[1]);
        compte += longueur;
        i += longueur;

        if (compte >= echantillonsParColonne_)
        {
            const int32_t colonne = h.colonnesEcrites.load (std::memory_order_relaxed);
            const size_t index = (size_t) (colonne & HistoriqueEcran::masque);

            h.niveauEntree[index].store (niveauHaut, std::memory_order_relaxed);
            h.niveauSortie[index].store (niveauFaconneHaut, std::memory_order_relaxed);
            h.gainHautDb[index].store (versDbBorne (gainHaut), std::memory_order_relaxed);
            h.gainBasDb[index].store (versDbBorne (std::min (gainBas, gainBasMax)), std::memory_order_relaxed);

            // Past the largest int the count goes on at 2048: same index sequence, ring still full.
            const int32_t suivante = colonne == std::numeric_limits<int32_t>::max() ? HistoriqueEcran::nbColonnes
                                                                                    : colonne + 1;
            h.colonnesEcrites.store (suivante, std::memory_order_release);

            compte = 0;
            niveauHaut = 0.0f;
            niveauFaconneHaut = 0.0f;
            gainHaut = 0.0f;
            gainBas = gainBasRepos;
        }
    }
}
