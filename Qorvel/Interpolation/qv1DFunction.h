// A function of one real variable: the interface of the engine's curves and
// one-dimensional interpolators, which save and restore themselves through a
// dictionary.
#pragma once

#include <cstdint>

class qvDictionary;

class qv1DFunction {
public:
    // "1d  "
    static constexpr uint32_t kClassCode = 0x31642020u;
    static constexpr uint32_t kVersion = 1;

    qv1DFunction() = default;
    qv1DFunction(const qv1DFunction&) = default;
    qv1DFunction& operator=(const qv1DFunction&) = default;
    virtual ~qv1DFunction();

    // The function's value at x. Evaluation only reads the object.
    virtual double Evaluate(const double& x) const = 0;
    // Restores the object; raises qvFileFormatException for a dictionary of
    // another class or a malformed one.
    virtual void Load(const qvDictionary& dictionary);
    // Saves the object; raises qvException with the failing add's status.
    virtual void Save(qvDictionary& dictionary) const;
};
