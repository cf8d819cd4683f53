#pragma once

#include "dsp/Signal.h"

#include <atomic>
#include <cmath>
#include <cstdint>

// The measurement accumulators of the processor: the audio thread raises the
// peaks and adds to the sums once per processed block; the measurement thread
// reads and resets them every cycle. No lock: peaks only rise between resets
// (compare-and-exchange), and each reset is one exchange with 0, so no block's
// contribution is counted twice or lost.
class AccumulateursMesure
{
public:
    struct Releve
    {
        double dernierSon = 0.0;  // ms of the clock given to noterEntree
        float creteEntree = 0.0f; // linear
        float creteSortie = 0.0f; // linear
        double sommeCarres = 0.0;
        int64_t nbEchantillons = 0; // samples × channels summed into sommeCarres
    };

    // Audio thread, before the engine runs: the block's input peak. The clock
    // (ms) is read only when the peak exceeds the sound threshold.
    template <typename Horloge>
    void noterEntree (float crete, Horloge&& horlogeMs) noexcept
    {
        if (crete > bremoni::signal::seuilSon)
            dernierSon.store (horlogeMs(), std::memory_order_relaxed);
        elever (creteEntree, crete);
    }

    // Audio thread, after the engine: the block's output peak, sum of squares and
    // sample count. A sum that is not finite leaves the block out.
    void noterSortie (float crete, double somme, int64_t nb) noexcept
    {
        if (! std::isfinite (somme))
            return;
        elever (creteSortie, crete);
        double actuel = sommeCarres.load (std::memory_order_relaxed);
        while (! sommeCarres.compare_exchange_weak (actuel, actuel + somme, std::memory_order_relaxed))
        {}
        nbEchantillons.fetch_add (nb, std::memory_order_relaxed);
    }

    // Measurement thread: the peaks, the sum and the count, each exchanged with 0;
    // dernierSon is only read.
    Releve relever() noexcept
    {
        Releve r;
        r.creteEntree = creteEntree.exchange (0.0f);
        r.creteSortie = creteSortie.exchange (0.0f);
        r.sommeCarres = sommeCarres.exchange (0.0);
        r.nbEchantillons = nbEchantillons.exchange (0);
        r.dernierSon = dernierSon.load();
        return r;
    }

    // Any thread: the current values, without reset.
    Releve lire() const noexcept
    {
        return { dernierSon.load(), creteEntree.load(), creteSortie.load(), sommeCarres.load(), nbEchantillons.load() };
    }

private:
    template <typename T>
    static void elever (std::atomic<T>& cible, T valeur) noexcept
    {
        T actuel = cible.load (std::memory_order_relaxed);
        while (valeur > actuel && ! cible.compare_exchange_weak (actuel, valeur, std::memory_order_relaxed))
        {}
    }

    std::atomic<double> dernierSon { 0.0 };
    std::atomic<float> creteEntree { 0.0f };
    std::atomic<float> creteSortie { 0.0f };
    std::atomic<double> sommeCarres { 0.0 };
    std::atomic<int64_t> nbEchantillons { 0 };
};
