// One spot colour's request and answer: the Lab colour to match, optional
// seed device values and channels held fixed, and once computed the device
// values, the colour they are predicted to print and its distance from the
// target. A recipe list keeps recipes of one channel count in order; the
// position of a recipe pairs it with its caller's per-target arrays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"

class qvSpotColorRecipe {
public:
    // Targets at 0, no channels, not computed (difference -1), "SpotColor".
    qvSpotColorRecipe();
    qvSpotColorRecipe(const qvSpotColorRecipe& other) = default;
    qvSpotColorRecipe& operator=(const qvSpotColorRecipe& other) = default;
    virtual ~qvSpotColorRecipe();

    // Stores a computed recipe; the target and the name stay.
    void SetResult(const qvDeviceCoord& deviceValues, const qvLabTriple& achieved, double deltaE,
                   const qvDeviceCoord& fixedFlags, const qvDeviceCoord& fixedValues);

    // Absolute Lab (relative to the models' reference white).
    qvLabTriple m_TargetLab;
    // The seed on input (may have no channels); the recipe once computed.
    qvDeviceCoord m_dcDeviceValues;
    // A flag above 0.5 holds its channel at the fixed value; no channels: none.
    qvDeviceCoord m_dcFixedFlags;
    qvDeviceCoord m_dcFixedValues;
    // The evaluation model's absolute Lab of the recipe.
    qvLabTriple m_AchievedLab;
    // -1 until computed.
    double m_dDeltaE;
    std::string m_sName;
};

class qvSpotColorRecipeList {
public:
    // count default recipes of the channel count.
    qvSpotColorRecipeList(uint32_t numChannels, uint32_t count);
    virtual ~qvSpotColorRecipeList();

    std::vector<qvSpotColorRecipe> m_vRecipes;
    uint32_t m_nNumChannels;
};
