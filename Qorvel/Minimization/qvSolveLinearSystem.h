// Solves a square linear system in place by LU decomposition.
#pragma once

#include <cstddef>
#include <vector>

// Solves A·x = b: A (n rows of n entries) is overwritten by its LU factors and
// b by the solution. Returns false, leaving both unchanged, when a row of A is
// entirely zero or when the shapes do not match.
bool qvSolveLinearSystem(std::vector<std::vector<double>>& a, std::vector<double>& b);
// The same, with the row scales and pivots in the caller's lists (resized to
// n): a caller that solves again and again at one size allocates nothing.
bool qvSolveLinearSystem(std::vector<std::vector<double>>& a, std::vector<double>& b,
                         std::vector<double>& scale, std::vector<size_t>& pivot);
