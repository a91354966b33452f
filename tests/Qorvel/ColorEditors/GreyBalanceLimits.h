// The judging of a grey-balance edit held to lightness and chroma limits on
// an RGB table, shared by the engine's and the exported calls' tests: which
// table nodes lie outside the limits, and what the edit did to random
// colours whose cell lies wholly outside.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "EditorPeer.h"

// The peer's float Lab of a table output as Lab; factor is 1 for a version 4
// table and the legacy encoding's 65535 / 65280 for a version 2 one.
inline std::vector<double> GreyPeerLab(const std::vector<double>& o, double factor) {
    return {o[0] * 100.0 * factor, o[1] * 255.0 * factor - 128.0, o[2] * 255.0 * factor - 128.0};
}

// The wide-gamut tables the limit tests edit (made with a grid of 17); the
// peer's float Lab of a version 2 table is the legacy encoding.
struct GreyLimitsCase {
    const char* name;
    double version, factor;
};
inline const GreyLimitsCase kGreyLimitsCases[] = {{"version 2, lut16", 2.1, 1.00390625},
                                                  {"version 4, 'mAB '", 4.3, 1.0}};

struct GreyLimitsOutcome {
    int away = 0;           // colours whose cell nodes all lie outside the limits
    int awayChanged = 0;    // of those, the ones the edit changed
    double awayMove = 0.0;  // the largest change among those (delta E)
    double largest = 0.0;   // the largest change of any colour (delta E)
};

// Compares the tables before and after the edit (grid points a side, curves
// identities, so a node's colour is the table's value there) at count random
// colours drawn with seed. A node lies outside the limits when its L* is at
// or beyond lightMin or lightMax or its C* is chromaMax or more.
inline GreyLimitsOutcome GreyLimitsJudge(const EditorPeer& before, const EditorPeer& after, double factor, int grid,
                                         double lightMin, double lightMax, double chromaMax, unsigned seed,
                                         int count) {
    using V = std::vector<double>;
    const int G = grid, cells = G - 1;
    std::vector<char> outside(size_t(G * G * G));
    for (int n = 0; n < G * G * G; ++n) {
        const V x = {double(n / (G * G)) / cells, double(n / G % G) / cells, double(n % G) / cells};
        const V l = GreyPeerLab(before.Eval(x), factor);
        outside[size_t(n)] = l[0] <= lightMin || l[0] >= lightMax || std::hypot(l[1], l[2]) >= chromaMax;
    }
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    GreyLimitsOutcome outcome;
    for (int i = 0; i < count; ++i) {
        const V rgb = {u(random), u(random), u(random)};
        const V was = before.Eval(rgb), now = after.Eval(rgb);
        const V l0 = GreyPeerLab(was, factor), l1 = GreyPeerLab(now, factor);
        const double moved = std::hypot(l1[0] - l0[0], l1[1] - l0[1], l1[2] - l0[2]);
        outcome.largest = std::max(outcome.largest, moved);
        int cell[3];
        for (int ch = 0; ch < 3; ++ch) cell[ch] = std::min(cells - 1, int(rgb[ch] * cells));
        bool allOutside = true;
        for (int corner = 0; corner < 8 && allOutside; ++corner)
            allOutside = outside[size_t((cell[0] + (corner & 1)) * G * G + (cell[1] + (corner >> 1 & 1)) * G +
                                        cell[2] + (corner >> 2 & 1))] != 0;
        if (!allOutside) continue;
        ++outcome.away;
        if (now != was) {
            ++outcome.awayChanged;
            outcome.awayMove = std::max(outcome.awayMove, moved);
        }
    }
    return outcome;
}
