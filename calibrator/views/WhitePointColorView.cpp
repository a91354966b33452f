/*
 * Keeps one picked point and rebuilds the cross-hair lines and the dot from it at a drawing.
 * mouseDown stores the point, redraws and then calls the action, so the action finds the paths
 * already up to date.
 */
#include "WhitePointColorView.h"

WhitePointColorView::WhitePointColorView(double width, double height) : _width(width), _height(height) {}

void WhitePointColorView::awakeFromNib() { initilized = false; }

void WhitePointColorView::setFrameSize(double width, double height) {
    _width = width;
    _height = height;
}

SLPoint WhitePointColorView::currentPoint() const {
    std::lock_guard<std::mutex> lock(_pointMutex);
    return _currentPoint;
}

void WhitePointColorView::setCurrentPoint(SLPoint point) {
    std::lock_guard<std::mutex> lock(_pointMutex);
    _currentPoint = point;
}

void WhitePointColorView::drawRect() {
    SLPoint p = currentPoint();
    // Once this move is made the flag is set, so a later click at (0, 0) stays there. A 200 x 100
    // view starts at (100, 50).
    if (!initilized && p.x == 0.0 && p.y == 0.0) {
        initilized = true;
        p = SLPoint{_width / 2, _height / 2};
        setCurrentPoint(p);
    }
    const double line[2][4] = {{0, p.y, _width, p.y}, {p.x, 0, p.x, _height}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) _pathOfLine[i][j] = line[i][j];
    _pathOfPoint = SLRect{p.x - 3, p.y - 3, 6, 6};
}

void WhitePointColorView::mouseDown(SLPoint location) {
    setCurrentPoint(location);
    drawRect();
    if (_action) _action(this);
}
