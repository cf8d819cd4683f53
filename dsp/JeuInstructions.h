#pragma once

// Whether this compiler and target can build a function for AVX2 beside the
// SSE2 baseline (GCC or clang on x86), and the attribute that does it: the
// engine's AVX2 sample loop is chosen at run time on processors that have it.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DRUVINA_AVX2_POSSIBLE 1
#define DRUVINA_CIBLE_AVX2 __attribute__ ((target ("avx2"), flatten))
#else
#define DRUVINA_AVX2_POSSIBLE 0
#define DRUVINA_CIBLE_AVX2
#endif
