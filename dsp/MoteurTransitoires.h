#pragma once

#include <cstdint>
#include <vector>

// Settings of one engine call, in the parameters' own units.
struct ReglagesMoteur
{
    float attaque = 0.0f;   // percent, -100 … 100
    float sustain = 0.0f;   // percent, -100 … 100
    float vitesse = 50.0f;  // 0 … 100
    int32_t focus = 0;      // 0 Full, 1 Low, 2 High
    float sortieDb = 0.0f;  // dB, -18 … 18
    float mix = 100.0f;     // percent, 0 … 100
    bool clip = false;
};

// The transient engine. Placeholder until the shaping lands: it only delays the
// audio by the look-ahead so the latency the host compensates is already right.
class MoteurTransitoires
{
public:
    MoteurTransitoires() = default;

    void preparer (double frequence);
    void traiter (float* const* canaux, int nbCanaux, int nbEchantillons,
                  const ReglagesMoteur& reglages, float* gains) noexcept;
    int latence() const noexcept { return latence_; }

private:
    bool prepare = false;
    int latence_ = 1;
    int positionRetard = 0;
    std::vector<float> retards[2];
};
