/*
 * Defines the destructor that gives up the shared recipe builder.
 */
#include "ObjectClasses/zuRecipeGen.h"

zuRecipeGen::~zuRecipeGen() = default;
