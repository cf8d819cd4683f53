// Our own setStateInformation, as every plug-in format calls it.
#include "Commun.h"
#include "ProcesseurFuzz.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::processeur();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    fuzz::processeur().setStateInformation (donnees, (int) taille);
    fuzz::verifierParametres (fuzz::processeur());
    return 0;
}
