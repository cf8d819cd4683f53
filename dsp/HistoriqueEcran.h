#pragma once

#include <array>
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <vector>

// The display history that the audio thread publishes for the waveform screen:
// 2048 columns of 2.5 ms. One writer (the audio thread); readers load
// colonnesEcrites first, then the entries of the columns below it.
struct HistoriqueEcran
{
    static constexpr int nbColonnes = 2048;
    static constexpr int masque = nbColonnes - 1;

    HistoriqueEcran() noexcept;

    // The four entries of column k (relaxed stores); the writer publishes them
    // afterwards by storing the new count in colonnesEcrites (release).
    void ecrireColonne (int32_t k, float entree, float sortie, float hautDb, float basDb) noexcept
    {
        const auto i = (std::size_t) (k & masque);
        niveauEntree[i].store (entree, std::memory_order_relaxed);
        niveauSortie[i].store (sortie, std::memory_order_relaxed);
        gainHautDb[i].store (hautDb, std::memory_order_relaxed);
        gainBasDb[i].store (basDb, std::memory_order_relaxed);
    }

    std::array<std::atomic<float>, nbColonnes> niveauEntree; // linear, highest input level of the column
    std::array<std::atomic<float>, nbColonnes> niveauSortie; // linear, highest gain × level
    std::array<std::atomic<float>, nbColonnes> gainHautDb;   // dB, never below -60
    std::array<std::atomic<float>, nbColonnes> gainBasDb;    // dB, never below -60
    std::atomic<int32_t> colonnesEcrites { 0 };              // column k lives at index k & masque
};

// The column being built, and the delay that lines the detection level up with
// the gain. Audio thread only, except preparer (message thread, no block running).
class FluxColonnes
{
public:
    void preparer (double frequence, int latence);
    void ajouter (const float* detection, const float* gains, int n, HistoriqueEcran& historique) noexcept;
    // The same as ajouter for n samples of detection 0 and gain 1 (the engine's
    // settled silence), a column at a time once the delay holds only silence.
    void ajouterRepos (int n, HistoriqueEcran& historique) noexcept;
    // Asks the processor for the memory the next ajouter touches, so that it comes
    // in while the engine runs: in a session of many instances it has left the
    // cache since this one's last block.
    void annoncer (const HistoriqueEcran& historique) const noexcept;
    int echantillonsParColonne() const noexcept { return echantillonsParColonne_; }

private:
    void publierColonne (HistoriqueEcran& historique) noexcept;

    std::vector<float> retardEcran;
    std::size_t positionRetard = 0;
    std::size_t zerosRetard = 0; // how many of the last levels the delay took in were silence, up to its length
    int echantillonsParColonne_ = 120;
    int compte = 0;
    float niveauHaut = 0.0f, niveauFaconneHaut = 0.0f, gainHaut = -100.0f, gainBas = 100.0f;
};
