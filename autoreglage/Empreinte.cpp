/*
 * Measures a time-domain fingerprint of up to two channels and turns it into a sound class.
 * mesurerEmpreinte cuts the audio into 5 ms frames and runs each sample through three Butterworth
 * chains: a low-pass at 150 Hz, a band from 150 Hz to 5 kHz, and a high-pass at 5 kHz. It sums
 * per-frame energies for each band and for the unfiltered signal. Band shares come from the
 * totals; the unfiltered energies give a 20 ms dB envelope and its 500 ms running maximum, from
 * which tenue and montee are derived, while synchro uses the low band's own envelope. classerSon
 * maps these numbers to a class with fixed thresholds.
 */
#include "autoreglage/Empreinte.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace bremoni::autoreglage
{
namespace
{
// At 48 kHz a frame is lround(0.005 * 48000) = 240 samples.
constexpr double dureeTrameS = 0.005;
// Fewer than 12 whole frames (60 ms) give the neutral fingerprint.
constexpr int trameMinimum = 12;
constexpr double coupureGraveHz = 150.0;
constexpr double coupureAiguHz = 5000.0;
constexpr double energieMinimum = 1e-12;
constexpr int tramesFenetre = 4;           // 20 ms level window
constexpr int tramesMaximumGlissant = 100; // 500 ms running maximum
constexpr double plancherPuissance = 1e-20;

// Level in dB of the mean power per sample over the last four frames.
// Each window is summed afresh, oldest frame first, so equal windows give
// bit-identical levels and a flat top stays flat.
std::vector<double> enveloppe (const std::vector<double>& energie, int echantillonsParTrame, int nbCanaux)
{
    // Channel energies are summed into the same frames, so dividing by channels as well gives the
    // mean power per sample: 4 * 240 * 2 = 1920 at 48 kHz in stereo.
    const double norme = (double) tramesFenetre * echantillonsParTrame * nbCanaux;
    const int nb = (int) energie.size();
    std::vector<double> niveau ((size_t) nb);
    for (int k = 0; k < nb; ++k)
    {
        double p = 0.0;
        // The first three frames have a shorter window but the same divisor, so the envelope
        // starts lower.
        for (int t = std::max (0, k - (tramesFenetre - 1)); t <= k; ++t)
            p += energie[(size_t) t];
        // The floor keeps log10 finite on silence, which reads as -200 dB.
        niveau[(size_t) k] = 10.0 * std::log10 (std::max (0.0, p) / norme + plancherPuissance);
    }
    return niveau;
}

std::vector<double> maximumGlissant (const std::vector<double>& y)
{
    const int nb = (int) y.size();
    std::vector<double> r ((size_t) nb);
    for (int k = 0; k < nb; ++k)
    {
        // The window covers up to 100 frames ending at k, fewer near the start.
        const int debut = std::max (0, k - (tramesMaximumGlissant - 1));
        r[(size_t) k] = *std::max_element (y.begin() + debut, y.begin() + k + 1);
    }
    return r;
}

double tenue (const std::vector<double>& e, const std::vector<double>& r, double maximum)
{
    // The first four frames are skipped while the 20 ms window is still filling.
    constexpr int premiereTrame = 4;
    constexpr double plageActiveDb = 40.0;
    constexpr double plageTenueDb = 10.0;

    int actives = 0, tenues = 0;
    for (size_t m = premiereTrame; m < e.size(); ++m)
    {
        // A frame is active when its recent maximum is within 40 dB of the loudest level, and held
        // when its own level is within 10 dB of that recent maximum: with a loudest level of -6, r
        // = -10 and e = -15, the frame is active and held.
        if (r[m] >= maximum - plageActiveDb)
        {
            ++actives;
            if (e[m] > r[m] - plageTenueDb)
                ++tenues;
        }
    }
    return actives > 0 ? (double) tenues / (double) actives : 1.0;
}

double montee (const std::vector<double>& e, double maximum)
{
    constexpr int voisinage = 10; // frames compared on each side of a hit
    constexpr double plageCoupDb = 30.0;
    constexpr int creuxDebut = 8, creuxFin = 4; // quiet point 20 to 40 ms before the hit

    const int nb = (int) e.size();
    std::vector<double> montees;
    // h runs only where ten frames exist on each side.
    for (int h = voisinage; h <= nb - 1 - voisinage; ++h)
    {
        const double v = e[(size_t) h];
        if (v < maximum - plageCoupDb)
            continue;

        // A hit is strictly above the ten frames before it and no lower than the ten after it, so
        // a flat top counts once, at its first frame.
        bool coup = true;
        for (int t = h - voisinage; t < h && coup; ++t)
            coup = v > e[(size_t) t];
        for (int t = h + 1; t <= h + voisinage && coup; ++t)
            coup = v >= e[(size_t) t];
        if (! coup)
            continue;

        // The quiet point is the lowest of frames h-8 to h-4, that is 40 to 20 ms before the hit.
        double creux = e[(size_t) (h - creuxDebut)];
        for (int t = h - creuxDebut + 1; t <= h - creuxFin; ++t)
            creux = std::min (creux, e[(size_t) t]);
        montees.push_back (v - creux);
    }

    if (montees.empty())
        return 0.0;
    std::sort (montees.begin(), montees.end());
    // The median takes the upper middle for an even count: rises {10, 14, 20, 25} give 20.
    return montees[montees.size() / 2];
}

double synchro (const std::vector<double>& grave, const std::vector<double>& medium, const std::vector<double>& aigu,
                int echantillonsParTrame, int nbCanaux)
{
    constexpr double plageGraveDb = 30.0;
    constexpr double plageRecenteDb = 12.0;

    const auto g = enveloppe (grave, echantillonsParTrame, nbCanaux);
    const auto q = maximumGlissant (g);
    const double gMax = *std::max_element (g.begin(), g.end());

    double v = 0.0, s = 0.0;
    for (size_t u = 0; u < g.size(); ++u)
    {
        const double w = medium[u] + aigu[u];
        v += w;
        // Mid and high energy of a frame counts as synchronous when the low band is within 30 dB
        // of its peak and within 12 dB of its recent maximum, that is, on or just after a low hit.
        if (g[u] > gMax - plageGraveDb && g[u] > q[u] - plageRecenteDb)
            s += w;
    }
    // With no energy above 150 Hz the share is taken as 1.
    return v > 0.0 ? s / v : 1.0;
}
} // namespace

int ecarterEchantillons (juce::AudioBuffer<float>& audio) noexcept
{
    int ecartes = 0;
    // Only the first two channels are cleaned, since the analysis reads only those.
    for (int c = 0; c < std::min (audio.getNumChannels(), 2); ++c)
    {
        float* x = audio.getWritePointer (c);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! echantillonValable (x[i]))
            {
                x[i] = 0.0f;
                ++ecartes;
            }
    }
    return ecartes;
}

Biquad concevoirBiquad (double frequenceCoupure, double frequence, bool passeHaut)
{
    // The cutoff is capped at 0.45 fs so that w stays below pi: at 8 kHz, 5000 Hz becomes 3600 Hz.
    const double f = std::min (frequenceCoupure, 0.45 * frequence);
    const double w = 2.0 * juce::MathConstants<double>::pi * f / frequence;
    const double cw = std::cos (w);
    // alpha = sin w / (2Q) with Q = 1/sqrt 2, which is sin w / sqrt 2.
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double a0 = 1.0 + alpha;

    Biquad b;
    if (passeHaut)
    {
        b.b0 = b.b2 = (1.0 + cw) / 2.0 / a0;
        b.b1 = -(1.0 + cw) / a0;
    }
    else
    {
        b.b0 = b.b2 = (1.0 - cw) / 2.0 / a0;
        b.b1 = (1.0 - cw) / a0;
    }
    b.a1 = -2.0 * cw / a0;
    b.a2 = (1.0 - alpha) / a0;
    return b;
}

double filtrer (Biquad& s, double x)
{
    const double y = s.b0 * x + s.z1;
    s.z1 = s.b1 * x - s.a1 * y + s.z2;
    s.z2 = s.b2 * x - s.a2 * y;
    return y;
}

Empreinte mesurerEmpreinte (const juce::AudioBuffer<float>& audio, double fs)
{
    // A rate that is not a positive number would make every filter NaN.
    if (! (fs > 0.0 && std::isfinite (fs)))
        return {};

    // A very low rate still gets at least one sample per frame.
    const int a = std::max (1, (int) std::lround (dureeTrameS * fs));
    // Samples past the last whole frame are not measured.
    const int nbTrames = audio.getNumSamples() / a;
    if (nbTrames < trameMinimum || audio.getNumChannels() < 1)
        return {};
    const int nbCanaux = std::min (audio.getNumChannels(), 2);

    std::vector<double> grave ((size_t) nbTrames), medium ((size_t) nbTrames), aigu ((size_t) nbTrames), plein ((size_t) nbTrames);

    for (int c = 0; c < nbCanaux; ++c)
    {
        // Each channel starts from fresh filter states, and both channels add into the same frame
        // sums.
        Biquad bas[2] = { concevoirBiquad (coupureGraveHz, fs, false), concevoirBiquad (coupureGraveHz, fs, false) };
        Biquad milieu[4] = { concevoirBiquad (coupureGraveHz, fs, true), concevoirBiquad (coupureGraveHz, fs, true),
                             concevoirBiquad (coupureAiguHz, fs, false), concevoirBiquad (coupureAiguHz, fs, false) };
        Biquad haut[2] = { concevoirBiquad (coupureAiguHz, fs, true), concevoirBiquad (coupureAiguHz, fs, true) };

        const float* x = audio.getReadPointer (c);
        for (int j = 0; j < nbTrames; ++j)
        {
            for (int i = 0; i < a; ++i)
            {
                const double v = (double) x[j * a + i];
                double yb = v, ym = v, yh = v;
                for (auto& s : bas)
                    yb = filtrer (s, yb);
                for (auto& s : milieu)
                    ym = filtrer (s, ym);
                for (auto& s : haut)
                    yh = filtrer (s, yh);
                grave[(size_t) j] += yb * yb;
                medium[(size_t) j] += ym * ym;
                aigu[(size_t) j] += yh * yh;
                plein[(size_t) j] += v * v;
            }
        }
    }

    double sg = 0.0, sm = 0.0, sa = 0.0;
    for (int j = 0; j < nbTrames; ++j)
    {
        sg += grave[(size_t) j];
        sm += medium[(size_t) j];
        sa += aigu[(size_t) j];
    }
    const double total = sg + sm + sa;
    // Input with almost no band energy gives the neutral fingerprint.
    if (total <= energieMinimum)
        return {};

    Empreinte p;
    p.partGrave = sg / total;
    p.partMedium = sm / total;
    p.partAigu = sa / total;

    const auto e = enveloppe (plein, a, nbCanaux);
    const auto r = maximumGlissant (e);
    const double d = *std::max_element (e.begin(), e.end());
    p.tenue = tenue (e, r, d);
    p.montee = montee (e, d);
    p.synchro = synchro (grave, medium, aigu, a, nbCanaux);
    return p;
}

ClasseSon classerSon (const Empreinte& p)
{
    constexpr double tenueMaximumPercussif = 0.55;
    constexpr double monteeMinimumPercussifDb = 12.0;
    constexpr double graveDominant = 0.5;
    constexpr double graveBatterie = 0.15;
    constexpr double hautFaible = 0.15;
    constexpr double synchroKick = 0.7;

    // A sound counts as percussive when less than 55% of active frames are held and the median
    // rise reaches 12 dB; otherwise a grave share of 0.5 or more separates Basse from Voix.
    if (p.tenue < tenueMaximumPercussif && p.montee >= monteeMinimumPercussifDb)
    {
        // Grave 0.6 with synchro 0.8 gives Kick; grave 0.3 with synchro 0.4 fails this test and
        // gives Batterie below.
        if (p.partGrave >= graveDominant && (p.partMedium + p.partAigu < hautFaible || p.synchro >= synchroKick))
            return Kick;
        if (p.partGrave >= graveBatterie && p.synchro < synchroKick)
            return Batterie;
        if (p.partGrave >= graveDominant)
            return Kick;
        // With little low end, a sound with more high than mid energy is Charley, otherwise
        // CaisseClaire.
        if (p.partAigu > p.partMedium)
            return Charley;
        return CaisseClaire;
    }
    return p.partGrave >= graveDominant ? Basse : Voix;
}

juce::String nomDeClasse (ClasseSon classe)
{
    switch (classe)
    {
        case ClasseSon::kick: return "Kick";
        case ClasseSon::caisseClaire: return "Caisse claire";
        case ClasseSon::batterie: return "Batterie";
        case ClasseSon::charley: return "Charley / percu";
        case ClasseSon::basse: return "Basse / 808";
        // voix leaves the switch so that every path reaches the final return.
        case ClasseSon::voix: break;
    }
    return "Voix / instrument";
}
} // namespace bremoni::autoreglage
