#pragma once

// The engine's three detectors (Full, Low, High) laid out in lanes for its
// sample loops, each an instance of the steps of dsp/Detection.h: one double
// per detector (mono), the two channels' filters in two lanes and the Low and
// High envelopes paired (stereo, the SSE2 build), or the three detectors in the
// four lanes of one register (the AVX2 build). Included by the engine alone.

#include "dsp/Detection.h"
#include "dsp/MoteurTransitoires.h"

// The engine's own names for the lane layer and the steps (its one includer).
using namespace bremoni::vecteurs;
using namespace bremoni::detection;

template <typename V>
CoefficientsEnveloppes<V> enVoies (const MoteurTransitoires::Coefficients& c) noexcept
{
    return { diffuser<V> (c.monteeRapide), diffuser<V> (c.descenteRapide), diffuser<V> (c.monteeLente), diffuser<V> (c.descenteLente) };
}

// A detector's constants and state held in locals for a run of samples, so
// that the compiler keeps them in registers; written back by rendre. The
// filter runs on one double (mono) or on both channels in two lanes (stereo);
// the window, the level and the envelopes on one double.
template <int modeTravail>
struct MoteurTransitoires::Detecteur::Travail
{
    explicit Travail (Detecteur& d) noexcept
        : source (d), filtre1 { d.k, d.a1, d.a2, d.a3 }, filtre2 { double2 (d.k), double2 (d.a1), double2 (d.a2), double2 (d.a3) },
          fenetre (d.fenetre.data()), W (d.longueurFenetre_),
          e (d.etat), s1 { e.filtre[0][0], e.filtre[1][0] }, s2 { e.filtre[0][1], e.filtre[1][1] }
    {}

    void rendre() noexcept
    {
        e.filtre[0][0] = s1[0];
        e.filtre[1][0] = s1[1];
        e.filtre[0][1] = s2[0];
        e.filtre[1][1] = s2[1];
        source.etat = e;
    }

    // The filtered peak of the left channel alone (the right channel's states
    // stay as they are), NaN counted as 0.
    double creteMono (double x) noexcept
    {
        if constexpr (modeTravail == 0)
            return magnitude (x);
        double t1 = s1[0], t2 = s2[0];
        const double y = filtrer (x, t1, t2, filtre1, modeTravail == 1);
        s1[0] = t1;
        s2[0] = t2;
        return magnitude (y);
    }

    // The filtered peak of both channels, NaN counted as 0.
    double creteStereo (Double2 x) noexcept
    {
        const Double2 y = modeTravail == 0 ? x : filtrer (x, s1, s2, filtre2, modeTravail == 1);
        const Double2 m = magnitude (y);
        return maximum (m[0], m[1]);
    }

    // Level in dB of the window maximum, this peak included, at sample j of the
    // window block (finBloc at its last sample); the caller moves the position on.
    double niveauA (double crete, uint64_t j, bool finBloc) noexcept
    {
        const double m = maximumGlissant (minimum (crete, picMax), fenetre, j, finBloc, W, e.maxBloc);
        niveauDe (m, e.picCache, e.niveau);
        return e.niveau;
    }

    // The same, moving the detector's own position on.
    double niveauPour (double crete) noexcept
    {
        const uint64_t j = e.positionBloc;
        const bool finBloc = j + 1 == W;
        e.positionBloc = finBloc ? 0 : j + 1;
        return niveauA (crete, j, finBloc);
    }

    // Returns fast − slow.
    double enveloppe (double niveau, const CoefficientsEnveloppes<double>& c) noexcept { return enveloppes (niveau, e.rapide, e.lente, c); }

    // The envelopes of two detectors at once (lane 0 this one, lane 1 b).
    template <int modeB>
    Double2 enveloppesAvec (Travail<modeB>& b, Double2 niveau, const CoefficientsEnveloppes<Double2>& c) noexcept
    {
        Double2 F { e.rapide, b.e.rapide }, S { e.lente, b.e.lente };
        const Double2 d = enveloppes (niveau, F, S, c);
        e.rapide = F[0];
        b.e.rapide = F[1];
        e.lente = S[0];
        b.e.lente = S[1];
        return d;
    }

    Detecteur& source;
    const Filtre<double> filtre1;
    const Filtre<Double2> filtre2; // the same, in both lanes
    double* const fenetre;         // Detecteur::fenetre
    const uint64_t W;
    Etat e;
    Double2 s1, s2; // filter states [left, right]
};

// The three detectors in the four lanes of one register: for the windows,
// levels and envelopes [Full, Low, High] and one lane that only follows the
// Full one; for the band filters [Low left, Low right, High left, High right].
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
        : filtre { { d[1].k, d[1].k, d[2].k, d[2].k },
                   { d[1].a1, d[1].a1, d[2].a1, d[2].a1 },
                   { d[1].a2, d[1].a2, d[2].a2, d[2].a2 },
                   { d[1].a3, d[1].a3, d[2].a3, d[2].a3 } },
          etat { { d[1].etat.filtre[0][0], d[1].etat.filtre[1][0], d[2].etat.filtre[0][0], d[2].etat.filtre[1][0] },
                 { d[1].etat.filtre[0][1], d[1].etat.filtre[1][1], d[2].etat.filtre[0][1], d[2].etat.filtre[1][1] },
                 { d[0].etat.maxBloc, d[1].etat.maxBloc, d[2].etat.maxBloc, d[0].etat.maxBloc },
                 { d[0].etat.picCache, d[1].etat.picCache, d[2].etat.picCache, d[0].etat.picCache },
                 { d[0].etat.niveau, d[1].etat.niveau, d[2].etat.niveau, d[0].etat.niveau },
                 { d[0].etat.rapide, d[1].etat.rapide, d[2].etat.rapide, d[0].etat.rapide },
                 { d[0].etat.lente, d[1].etat.lente, d[2].etat.lente, d[0].etat.lente } },
          fenetre (fenetres)
    {}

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

    // Samples debut … debut + n − 1: fast − slow of each detector into
    // differences[0 … 2][0 … n − 1]. position is the place in the window block
    // (of W samples), moved on. The state lives in locals for the run, so that
    // it stays in registers.
    template <int nbCanaux>
    DRUVINA_EN_LIGNE void detecter (const float* const* canaux, int debut, int n, uint64_t& position, uint64_t W,
                                    const CoefficientsEnveloppes<Double4>& coefs, double* const* differences) noexcept
    {
        Double4 s1 = etat.s1, s2 = etat.s2, maxBloc = etat.maxBloc, picCache = etat.picCache;
        Double4 niveau = etat.niveau, F = etat.F, S = etat.S;
        uint64_t j = position;

        for (int i = 0; i < n; ++i)
        {
            const double gauche = canaux[0][debut + i];
            const double droite = nbCanaux == 2 ? (double) canaux[1][debut + i] : 0.0;
            const Double4 x = nbCanaux == 2 ? Double4 { gauche, droite, gauche, droite } : double4 (gauche);
            const Double4 avant1 = s1, avant2 = s2;
            const Double4 y = filtrer (x, s1, s2, filtre, voiesGraves);
            if constexpr (nbCanaux == 1)
            {
                // Mono: the right channel's states stay as they are.
                constexpr Masque4 gauches { -1, 0, -1, 0 };
                s1 = gauches ? s1 : avant1;
                s2 = gauches ? s2 : avant2;
            }
            const Double4 magnitudes = magnitude (y), brut = magnitude (x);

            // The peaks [Full, Low, High] of the louder channel, and in the fourth
            // lane the Full one again: [|L|, |Low L|, |L|, |High L|] against the
            // same of the right channel, then the Full lane copied to the end.
            const Double4 gauches = DRUVINA_MELANGER4 (brut, magnitudes, 0, 4, 2, 6);
            Double4 p;
            if constexpr (nbCanaux == 2)
            {
                const Double4 droites = DRUVINA_MELANGER4 (brut, magnitudes, 1, 5, 3, 7);
                const Double4 cretes = maximum (gauches, droites);
                p = DRUVINA_MELANGER4 (cretes, cretes, 0, 1, 3, 0);
            }
            else
                p = DRUVINA_MELANGER4 (gauches, gauches, 0, 1, 3, 0);

            const bool finBloc = j + 1 == W;
            const Double4 m = maximumGlissant (minimum (p, double4 (picMax)), fenetre, j, finBloc, W, maxBloc);
            j = finBloc ? 0 : j + 1;
            niveauDe (m, picCache, niveau);
            const Double4 d = enveloppes (niveau, F, S, coefs);
            differences[0][i] = d[0];
            differences[1][i] = d[1];
            differences[2][i] = d[2];
        }

        position = j;
        etat = Etat { s1, s2, maxBloc, picCache, niveau, F, S };
    }

    const Filtre<Double4> filtre;
    Etat etat;
    double* const fenetre; // (W + 1) × 4, the three windows as in Detecteur::fenetre
};
