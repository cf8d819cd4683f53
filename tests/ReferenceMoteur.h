/*
 * Reproduces the transient engine sample by sample so its output and gains can be compared against
 * the real one. Each Moteur runs three Detecteur instances (broadband, a 150 Hz low band, a 2 kHz
 * high band) on every sample, each turning a 25 ms peak level into the gap between a fast and a
 * slow dB envelope. Moteur mixes those gaps according to the focus, turns them into a gain, and
 * applies it to audio delayed by about 1.5 ms, so the detectors see each sample before it is
 * played. preparer must run before traiter, which otherwise leaves the buffers untouched.
 */
#pragma once

// A plain, literal rendering of the engine's per-sample arithmetic, written for
// the tests: the library's exp, log10, tan and tanh, no shortcuts, no caching
// beyond the level cache the engine must have. The engine under test may use
// faster forms; the tests hold it within a small tolerance of this one.

#include "dsp/MoteurTransitoires.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace reference
{
// Mode 0 reads the raw samples, mode 1 the low output of a two-pole state-variable filter, mode 2
// its high output.
struct Detecteur
{
    int mode = 0;
    double k = std::sqrt (2.0), a1 = 1, a2 = 0, a3 = 0;
    // Filter state per channel, for at most two channels.
    double s[2][2] {};
    std::vector<double> valeurs;
    std::vector<uint64_t> tampons;
    // Ring buffer of a sliding-window maximum; W is the window in samples, e.g. 1200 at 48 kHz,
    // with capacity W + 1.
    uint64_t tete = 0, taille = 0, capacite = 1, W = 1;
    double cache = -1, niveau = -300, F = -300, S = -300;

    void preparer (int m, double fs)
    {
        mode = m;
        double fc = m == 1 ? 150.0 : 2000.0;
        // Keeps the 2 kHz corner under Nyquist at low rates, e.g. 9.9 kHz at 22.05 kHz.
        fc = std::min (fc, 0.45 * fs);
        const double g = std::tan (M_PI * fc / fs);
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
        // At least one sample, so a very low rate still has a window.
        W = (uint64_t) std::max (1LL, std::llround (fs * 0.025));
        capacite = W + 1;
        valeurs.assign (capacite, 0.0);
        tampons.assign (capacite, 0);
        for (auto& c : s)
            c[0] = c[1] = 0;
        tete = taille = 0;
        cache = -1;
        niveau = F = S = -300;
    }

    double filtre (double x, double* e) const
    {
        const double b3 = x - e[1];
        const double b1 = a1 * e[0] + a2 * b3;
        const double b2 = e[1] + a2 * e[0] + a3 * b3;
        e[0] = 2 * b1 - e[0];
        e[1] = 2 * b2 - e[1];
        // The negated comparison also catches NaN, so an overflowing or NaN state starts over from
        // zero.
        if (! (std::fabs (e[0]) < 1e15) || ! (std::fabs (e[1]) < 1e15))
            e[0] = e[1] = 0;
        for (int i = 0; i < 2; ++i)
            if (std::fabs (e[i]) < 1e-25)
                e[i] = 0;
        return mode == 1 ? b2 : x - k * b1 - b2;
    }

    double pas (const double* x, int n, uint64_t t, double fr, double ff, double sr, double sf)
    {
        double p = 0;
        for (int c = 0; c < n; ++c)
        {
            double y = mode == 0 ? x[c] : filtre (x[c], s[c]);
            if (std::isnan (y))
                y = 0;
            p = std::max (p, std::fabs (y));
        }
        // Caps the peak so one huge sample cannot push the level above 120 dB.
        p = std::min (1e6, p);

        // Pops every older value not larger than the new peak, so values fall strictly from head
        // to tail and the head is always the window maximum.
        while (taille > 0 && p >= valeurs[(tete + taille - 1) % capacite])
            --taille;
        valeurs[(tete + taille) % capacite] = p;
        tampons[(tete + taille) % capacite] = t;
        ++taille;
        // Drops entries older than W samples; the entry just pushed has timestamp t, so the queue
        // never empties.
        while (tampons[tete] + W <= t)
        {
            tete = (tete + 1) % capacite;
            --taille;
        }
        const double m = valeurs[tete];
        // log10 is recomputed only when the window maximum changes.
        if (m != cache)
        {
            cache = m;
            niveau = m > 1e-15 ? 20 * std::log10 (m) : -300;
        }

        if (niveau > F)
        {
            F = F + (niveau - F) * fr;
            // On a rise the fast envelope is never left more than 30 dB under the level, e.g. from
            // -300 after silence to -20 it jumps to at least -50.
            F = std::max (F, niveau - 30);
        }
        else
            F = F + (niveau - F) * ff;
        if (std::fabs (niveau - F) < 1e-9)
            F = niveau;
        S = S + (niveau - S) * (niveau > S ? sr : sf);
        if (std::fabs (niveau - S) < 1e-9)
            S = niveau;
        // The slow envelope stays between 12 dB below and 8 dB above the fast one, which bounds
        // the returned gap to -8 … +12 dB.
        if (S < F - 12)
            S = F - 12;
        else
            S = std::min (S, F + 8);
        // Positive while an onset lifts the fast envelope, negative while the sound decays.
        return F - S;
    }
};

struct Moteur
{
    double fs = 48000, lissage = 1, fr = 1, ff = 1, sr = 1, sf = 1, gainSortie = 1;
    Detecteur det[3];
    // Attack, sustain, speed, output dB, mix, clip and the three focus flags; cur glides toward
    // cib.
    std::array<double, 9> cur { 0, 0, 50, 0, 1, 0, 1, 0, 0 }, cib = cur;
    bool glisse = false, premier = true, pret = false;
    uint64_t t = 0;
    int latence = 1, pos = 0;
    std::vector<float> retard[2];

    void preparer (double f)
    {
        // Zero, negative, NaN or infinite rates fall back to 48 kHz.
        if (! (f > 0 && std::isfinite (f)))
            f = 48000;
        fs = f;
        fr = 1 - std::exp (-1 / (fs * 0.0004));
        ff = 1 - std::exp (-1 / (fs * 0.006));
        for (int i = 0; i < 3; ++i)
            det[i].preparer (i, fs);
        // About 1.5 ms, e.g. 72 samples at 48 kHz, never below one.
        latence = (int) std::max (1L, std::lround (fs * 0.0015));
        retard[0].assign ((size_t) latence, 0.0f);
        retard[1].assign ((size_t) latence, 0.0f);
        lissage = 1 - std::exp (-1 / (0.005 * fs));
        pret = true;
        t = 0;
        pos = 0;
        glisse = false;
        premier = true;
    }

    void lents()
    {
        double v = cur[2];
        if (std::isnan (v))
            v = 50;
        v = std::clamp (v, 0.0, 100.0);
        // Speed 0 gives m = 3, 50 gives 1, 100 gives 1/3: slower or faster slow-envelope times
        // around 12 ms rise and 120 ms fall.
        const double m = std::exp ((50 - v) * std::log (3.0) / 50);
        sr = 1 - std::exp (-1 / (m * 0.012 * fs));
        sf = 1 - std::exp (-1 / (m * 0.12 * fs));
    }

    static double soft (double y)
    {
        // Unchanged up to 0.7; beyond, tanh bends it toward 1 without reaching it.
        if (std::fabs (y) <= 0.7)
            return y;
        const double v = 0.7 + (1 - 0.7) * std::tanh ((std::fabs (y) - 0.7) / (1 - 0.7));
        return y > 0 ? v : -v;
    }

    void traiter (float* const* ch, int n, int ns, const ReglagesMoteur& r, float* gains)
    {
        if (! pret || ch == nullptr || n <= 0 || ns <= 0)
            return;
        for (int c = 0; c < std::min (n, 2); ++c)
            if (ch[c] == nullptr)
                return;
        auto nz = [] (float v, double d) { return std::isnan (v) ? d : (double) v; };
        const int focus = std::clamp (r.focus, 0, 2);
        std::array<double, 9> nv { std::clamp (nz (r.attaque, 0), -100.0, 100.0) / 100,
                                   std::clamp (nz (r.sustain, 0), -100.0, 100.0) / 100,
                                   std::clamp (nz (r.vitesse, 50), 0.0, 100.0),
                                   std::clamp (nz (r.sortieDb, 0), -18.0, 18.0),
                                   std::clamp (nz (r.mix, 100), 0.0, 100.0) / 100,
                                   r.clip ? 1.0 : 0.0,
                                   focus == 0 ? 1.0 : 0.0,
                                   focus == 1 ? 1.0 : 0.0,
                                   focus == 2 ? 1.0 : 0.0 };
        // The first block takes its settings at once; later changes glide.
        if (premier)
        {
            cib = cur = nv;
            lents();
            gainSortie = std::exp (cur[3] * std::log (10.0) / 20);
            glisse = false;
            premier = false;
        }
        else if (nv != cib)
        {
            cib = nv;
            glisse = true;
        }

        const int nc = n >= 2 ? 2 : 1;
        for (int i = 0; i < ns; ++i)
        {
            if (glisse)
            {
                const double v0 = cur[2], o0 = cur[3];
                bool tous = true;
                for (size_t j = 0; j < 9; ++j)
                {
                    // One-pole glide of about 5 ms, snapping to the target once the gap is small
                    // so glisse can end.
                    cur[j] = cur[j] + (cib[j] - cur[j]) * lissage;
                    const double seuil = (j == 2 || j == 3) ? 1e-5 : 1e-7;
                    if (std::fabs (cib[j] - cur[j]) < seuil)
                        cur[j] = cib[j];
                    tous = tous && cur[j] == cib[j];
                }
                glisse = ! tous;
                if (cur[2] != v0)
                    lents();
                if (cur[3] != o0)
                    gainSortie = std::exp (cur[3] * std::log (10.0) / 20);
            }
            double x[2] = { ch[0][i], nc == 2 ? ch[1][i] : 0.0 };
            double d[3];
            for (int k = 0; k < 3; ++k)
                d[k] = det[k].pas (x, nc, t, fr, ff, sr, sf);
            ++t;
            const double D = ((0 + d[0] * cur[6]) + d[1] * cur[7]) + d[2] * cur[8];
            // Sustain acts on the negative gap with 1.5 times the weight of attack on the positive
            // one.
            const double G = cur[0] * std::max (D, 0.0) + 1.5 * cur[1] * std::max (-D, 0.0);
            const double h = std::exp (G * std::log (10.0) / 20);
            // With no gain change the mix stays exactly 1; otherwise wet and dry gains blend
            // linearly.
            const double a = h == 1 ? 1 : cur[4] * h + (1 - cur[4]);
            const double total = a * gainSortie;
            for (int c = 0; c < nc; ++c)
            {
                // Read before writing, so each output is the input from latence samples earlier.
                double y = retard[c][(size_t) pos];
                retard[c][(size_t) pos] = ch[c][i];
                y = y * total;
                const double q = cur[5];
                if (q >= 1)
                    y = soft (y);
                else if (q > 0)
                    y = y + (soft (y) - y) * q;
                ch[c][i] = (float) y;
            }
            if (++pos == latence)
                pos = 0;
            if (gains != nullptr)
                gains[i] = (float) a;
        }
    }
};
} // namespace reference
