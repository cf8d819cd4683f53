#include "plugin/DruvinaProcessor.h"
#include "plugin/Parametres.h"

#include <gtest/gtest.h>

TEST (Parametres, TextesDesValeurs)
{
    using namespace bremoni::parametres;
    EXPECT_EQ (texteEntierSigne (25.0f), "+25");
    EXPECT_EQ (texteEntierSigne (0.0f), "0");
    EXPECT_EQ (texteEntierSigne (-40.0f), "-40");
}
