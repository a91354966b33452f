// A point and a rectangle in a view's or the screen's coordinates (y upwards).
#pragma once

struct SLPoint {
    double x = 0, y = 0;
};
struct SLRect {
    double x = 0, y = 0, width = 0, height = 0;
};
