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
    const size_t longueurRetard = retardEcran.size();

    for (int i = 0; i < n; ++i)
    {
        const float d = detection[i];
        const float g = gains[i];
        float a = d;

        if (longueurRetard > 0)
        {
            a = retardEcran[positionRetard];
            retardEcran[positionRetard] = d;
            if (++positionRetard == longueurRetard)
                positionRetard = 0;
        }

        niveauHaut = std::max (niveauHaut, a);
        gainHaut = std::max (gainHaut, g);
        niveauFaconneHaut = std::max (niveauFaconneHaut, g * a);
        gainBas = std::min (gainBas, g);

        if (++compte >= echantillonsParColonne_)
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
