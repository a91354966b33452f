/*
 * Defines the destructor, which leaves all cleanup to the base class.
 */
#include "ObjectClasses/zuCxF.h"

zuCxF::~zuCxF() = default;
