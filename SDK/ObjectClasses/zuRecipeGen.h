// The spot-colour recipe generator behind "RcpG" handles.
#pragma once

#include "ObjectClasses/zuObject.h"
#include "SpotRecipes/qvRecipeBuilder.h"

// Shares one recipe builder, prepared before its handle is handed out.
class zuRecipeGen : public TzuObject<qvRecipeBuilder> {
public:
    static constexpr uint32_t kHandleType = zuTypeRecipeGenerator;

    explicit zuRecipeGen(const qvCountedPointer<qvRecipeBuilder>& builder) : TzuObject<qvRecipeBuilder>(builder) {}
    ~zuRecipeGen() override;
};
