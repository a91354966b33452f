// The cross-hair picker of the settings view: a point in the view's
// coordinates (y upwards), the lines through it across the whole view and a
// 6 x 6 dot at it. A click moves the point and sends the view's action.
#pragma once

#include <functional>
#include <mutex>

#include "SLGeometry.h"

class WhitePointColorView {
public:
    explicit WhitePointColorView(double width = 0, double height = 0);

    void awakeFromNib();
    // One drawing: a point still at (0, 0) on the first drawing moves to
    // the middle; the line and point paths are rebuilt.
    void drawRect();
    // location in the view's coordinates.
    void mouseDown(SLPoint location);
    SLPoint currentPoint() const;
    void setCurrentPoint(SLPoint point);  // does not redraw

    void setFrameSize(double width, double height);
    double width() const { return _width; }
    double height() const { return _height; }
    void setAction(std::function<void(WhitePointColorView*)> action) { _action = std::move(action); }

    // The paths of the last drawing: two line segments (x0, y0, x1, y1) and
    // the dot's square.
    const double (&LineSegments() const)[2][4] { return _pathOfLine; }
    const SLRect& PointRect() const { return _pathOfPoint; }

private:
    double _width, _height;
    double _pathOfLine[2][4] = {};
    SLRect _pathOfPoint;
    bool initilized = false;
    mutable std::mutex _pointMutex;
    SLPoint _currentPoint;
    std::function<void(WhitePointColorView*)> _action;
};
