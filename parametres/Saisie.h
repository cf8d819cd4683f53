#pragma once

#include "catalogue/Catalogue.h"

#include <optional>
#include <string_view>

namespace bremoni::parametres
{
// A value typed by the user for parameter e (UTF-8), in the parameter's own units,
// clamped to its range. Accepted: a number with "." or "," as the decimal
// separator, signed by "+", "-" or the minus sign U+2212, optionally followed by
// the parameter's unit ("%", "dB", any case); a choice by its name (any case) or
// its index from 0; the switch by "on"/"off", "1"/"0" or its French words.
// Spaces (and no-break spaces) around the pieces are allowed. Anything else,
// including an empty text, a unit of another parameter, an exponent or more than
// 64 bytes, is not a value: nullopt. Pure; no locale is consulted.
std::optional<float> lireSaisie (const Entree& e, std::string_view texte);
} // namespace bremoni::parametres
