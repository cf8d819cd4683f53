#pragma once

#include "parametres/Parametres.h"

#include <array>
#include <optional>

namespace bremoni::parametres
{
// Two sets of the seven values to switch between by ear (A / B). The live set
// is the parameters themselves, so whatever sets them (the knobs, Auto, a
// preset, the host, the link) lands in it; the other set is kept here. Not a
// setting: neither saved nor on the link. Message thread.
class ReglagesAB
{
public:
    using Valeurs = std::array<float, nbParametres>; // in the parameters' units, layout order

    explicit ReglagesAB (const JeuParametres& parametres) noexcept : jeu (parametres) {}

    // Which set is live: false for A, true for B.
    bool bEnService() const noexcept { return b; }
    // Keeps the live values as their set's and applies the other set through
    // the parameter objects, one host gesture per parameter whose value
    // changes (the host's undo and automation see each). An other set never
    // filled is the live one: the first switch changes nothing audible.
    void basculer();
    // The live values become the other set's too ("A → B").
    void copier();
    // Back to A live and the other set empty.
    void oublier() noexcept;

    // The live values, and the other set's (the live ones while it is empty).
    Valeurs lire() const;
    Valeurs autre() const;

private:
    const JeuParametres& jeu;
    bool b = false;
    std::optional<Valeurs> autre_;
};
} // namespace bremoni::parametres
