/*
 * Sets up spot colour recipes in their uncomputed state and stores results in them; the list
 * releases its recipes from the back.
 */
#include "SpotRecipes/qvSpotColorRecipe.h"

qvSpotColorRecipe::qvSpotColorRecipe()
    : m_TargetLab{0.0, 0.0, 0.0}, m_AchievedLab{0.0, 0.0, 0.0}, m_dDeltaE(-1.0), m_sName("SpotColor") {}

qvSpotColorRecipe::~qvSpotColorRecipe() = default;

void qvSpotColorRecipe::SetResult(const qvDeviceCoord& deviceValues, const qvLabTriple& achieved, double deltaE,
                                  const qvDeviceCoord& fixedFlags, const qvDeviceCoord& fixedValues) {
    // JudgeAndStore hands a recipe's own fixed flags and values back to it, so an argument can be
    // the very member it would fill; the address tests skip copying a member onto itself.
    if (&deviceValues != &m_dcDeviceValues) m_dcDeviceValues = deviceValues;
    if (&achieved != &m_AchievedLab) m_AchievedLab = achieved;
    m_dDeltaE = deltaE;
    if (&fixedFlags != &m_dcFixedFlags) m_dcFixedFlags = fixedFlags;
    if (&fixedValues != &m_dcFixedValues) m_dcFixedValues = fixedValues;
}

qvSpotColorRecipeList::qvSpotColorRecipeList(uint32_t numChannels, uint32_t count)
    : m_vRecipes(count), m_nNumChannels(numChannels) {}

qvSpotColorRecipeList::~qvSpotColorRecipeList() {
    // The last recipe first.
    while (!m_vRecipes.empty()) m_vRecipes.pop_back();
}
