/*
 * Computes the Voronoi diagram of a set of points with Fortune's sweep-line method, and optionally
 * the triangles that join neighbouring sites. Generate sorts the sites from bottom to top, and
 * Sweep then merges two streams of events in that order: the next site, and the next point where
 * two boundaries meet. The current front is a doubly linked list of half-edges between leftEnd and
 * rightEnd, with edgeHash as a shortcut into it; pending meeting points wait in the buckets of
 * queueHash. Finished edges go through EndPoint to ClipLine, which cuts them to the rectangle.
 * Nodes come from pools that Reset releases as a whole.
 */
#include "GamutGeometry/VoronoiDiagram.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Utilities/qvException.h"

namespace {
// Marks a half-edge taken out of the edge list.
VoronoiDiagram::Edge gVoronoiDeleted;
}  // namespace

// Takes a node from the free list and adds a whole block when the list is empty. Blocks are
// separate arrays, so nodes already handed out keep their addresses as more are added.
template <class T>
T* VoronoiDiagram::Pool<T>::Get() {
    if (free == nullptr) {
        std::unique_ptr<T[]> block(new (std::nothrow) T[blockSize]);
        if (!block) throw qvOutOfMemoryException("VoronoiDiagram could not allocate nodes.", QV_HERE);
        for (size_t i = 0; i < blockSize; ++i) {
            block[i].nextFree = free;
            free = &block[i];
        }
        blocks.push_back(std::move(block));
    }
    T* node = free;
    // The link has to be read before the node is reset to its default state, which wipes nextFree.
    free = node->nextFree;
    *node = T();
    return node;
}

// The memory stays with the pool and the next Get may hand it out again, so the caller must hold
// no further use for the node.
template <class T>
void VoronoiDiagram::Pool<T>::Put(T* node) {
    node->nextFree = free;
    free = node;
}

template <class T>
void VoronoiDiagram::Pool<T>::Clear() {
    blocks.clear();
    // The list runs through the blocks just released, so it has to be emptied with them.
    free = nullptr;
}

VoronoiDiagram::~VoronoiDiagram() { Reset(false); }

// Swapping with an empty vector gives the memory back, which clear() would not do. Dropping the
// pools ends all their nodes at once, whether or not they were returned, and the two end markers
// are among them.
void VoronoiDiagram::Reset(bool restart) {
    std::vector<Site>().swap(siteArray);
    std::vector<HalfEdge*>().swap(edgeHash);
    std::vector<HalfEdge>().swap(queueHash);
    sitePool.reset();
    edgePool.reset();
    halfEdgePool.reset();
    leftEnd = rightEnd = nullptr;
    if (restart) {
        // Uses sqrtCount, so Generate must compute that before it calls Reset(true).
        const size_t block = size_t(std::max(sqrtCount, 1));
        sitePool = std::make_unique<Pool<Site>>();
        edgePool = std::make_unique<Pool<Edge>>();
        halfEdgePool = std::make_unique<Pool<HalfEdge>>();
        sitePool->blockSize = edgePool->blockSize = halfEdgePool->blockSize = block;
    }
}

// Returns false for an empty site list, with earlier results untouched, and when the site array
// cannot be allocated. Edges between sites closer than minDistance are left out of the result.
bool VoronoiDiagram::Generate(const std::vector<qvPlanePoint>& sites, double minX, double maxX,
                              double minY, double maxY, double minDistance) {
    if (sites.empty()) return false;
    // Sets the sizes of pool blocks and tables: 96 sites give 10, hence blocks of 10 nodes, 40
    // queue buckets and 20 front buckets.
    sqrtCount = int(std::sqrt(double(sites.size()) + 4.0));
    Reset(true);
    if (collectTriangles) triangles.clear();
    if (collectEdges) edges.clear();
    minSiteDistance = minDistance;
    try {
        siteArray.resize(sites.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    xmin = xmax = sites[0].x;
    ymin = ymax = sites[0].y;
    for (size_t i = 0; i < sites.size(); ++i) {
        Site& s = siteArray[i];
        s.x = sites[i].x;
        s.y = sites[i].y;
        // Keeps the caller's index through the sort, so triangles refer to the order in which the
        // sites were passed in.
        s.number = int32_t(i);
        if (s.x < xmin)
            xmin = s.x;
        else if (s.x > xmax)
            xmax = s.x;
        if (s.y < ymin)
            ymin = s.y;
        else if (s.y > ymax)
            ymax = s.y;
    }
    // Sweep relies on this order, and settles ties between sites and meeting points by the same
    // rule of y first, then x.
    std::sort(siteArray.begin(), siteArray.end(), [](const Site& p, const Site& q) {
        return p.y < q.y || (p.y == q.y && p.x < q.x);
    });
    nextSite = 0;
    // Either extent is zero when the sites share a coordinate; the bucket calculations test for
    // that before dividing.
    deltax = xmax - xmin;
    deltay = ymax - ymin;
    clipMinX = minX;
    clipMaxX = maxX;
    clipMinY = minY;
    clipMaxY = maxY;
    vertexTable.clear();
    vertexCount = 0;
    edgeCount = 0;
    try {
        Sweep();
    } catch (const qvOutOfMemoryException&) {
        Reset(false);
        throw;
    } catch (const std::bad_alloc&) {
        // Vectors report exhaustion with the standard exception, which is turned into the one the
        // pools raise, so callers meet a single type for both.
        Reset(false);
        throw qvOutOfMemoryException("VoronoiDiagram could not allocate its tables.", QV_HERE);
    }
    Reset(false);
    return true;
}

VoronoiDiagram::Site* VoronoiDiagram::NextSite() {
    return nextSite < siteArray.size() ? &siteArray[nextSite++] : nullptr;
}

void VoronoiDiagram::Reference(Site* s) { ++s->references; }

void VoronoiDiagram::Dereference(Site* s) {
    // Computed vertices go back to the pool with their last reference. Input sites live in
    // siteArray and must not enter the pool, even when their count drops to zero.
    if (--s->references == 0 && s->vertex) sitePool->Put(s);
}

// Stores the perpendicular bisector as a * x + b * y = c, scaled by the larger of the two
// differences so that the other coefficient stays within -1 to 1. Sites (0, 0) and (4, 2) give c =
// 10 before scaling, then a = 1, b = 0.5 and c = 2.5, and the midpoint (2, 1) satisfies it.
// Callers pass the upper site second; RightOf and Intersect depend on reg[1] being that one.
VoronoiDiagram::Edge* VoronoiDiagram::Bisect(Site* s1, Site* s2) {
    Edge* e = edgePool->Get();
    e->reg[0] = s1;
    e->reg[1] = s2;
    Reference(s1);
    Reference(s2);
    const double dx = s2->x - s1->x, dy = s2->y - s1->y;
    e->c = s1->x * dx + s1->y * dy + (dx * dx + dy * dy) * 0.5;
    if (std::fabs(dx) > std::fabs(dy)) {
        e->a = 1.0;
        e->b = dy / dx;
        e->c /= dx;
    } else {
        e->b = 1.0;
        e->a = dx / dy;
        e->c /= dy;
    }
    e->number = edgeCount++;
    return e;
}

// Returns a new vertex where two half-edges meet, or null if they do not. The vertex starts with
// no references, so the caller has to queue it, which takes the first one.
VoronoiDiagram::Site* VoronoiDiagram::Intersect(HalfEdge* h1, HalfEdge* h2) {
    Edge* e1 = h1->edge;
    Edge* e2 = h2->edge;
    if (e1 == nullptr || e2 == nullptr || e1 == &gVoronoiDeleted || e2 == &gVoronoiDeleted)
        return nullptr;
    // Two halves over the same upper site are not tested for a meeting, and a determinant close to
    // zero means that the lines are parallel.
    if (e1->reg[1] == e2->reg[1]) return nullptr;
    const double d = e1->a * e2->b - e1->b * e2->a;
    if (-1e-10 < d && d < 1e-10) return nullptr;
    const double x = (e1->c * e2->b - e2->c * e1->b) / d;
    const double y = (e2->c * e1->a - e1->c * e2->a) / d;
    HalfEdge* h = h2;
    Edge* e = e2;
    // The half-edge with the lower upper site decides whether the crossing counts. Its pm tells
    // which half of the line it covers, 0 for left of that site and 1 for right, and a crossing on
    // the other half is discarded.
    if (e1->reg[1]->y < e2->reg[1]->y ||
        (e1->reg[1]->y == e2->reg[1]->y && e1->reg[1]->x < e2->reg[1]->x)) {
        h = h1;
        e = e1;
    }
    const bool right = x >= e->reg[1]->x;
    if ((right && h->pm == 0) || (!right && h->pm == 1)) return nullptr;
    Site* v = sitePool->Get();
    v->x = x;
    v->y = y;
    v->vertex = true;
    return v;
}

// Tells whether a point lies to the right of a half-edge on the current front. Points on the far
// side of the upper site are settled at once; the others are compared with the curved boundary
// that the bisector forms at the sweep height.
bool VoronoiDiagram::RightOf(const HalfEdge* h, double px, double py) const {
    const Edge* e = h->edge;
    const Site* top = e->reg[1];
    const bool right = px > top->x;
    if (right && h->pm == 0) return true;
    if (!right && h->pm == 1) return false;
    bool above = false;
    if (e->a == 1.0) {
        const double dyp = py - top->y, dxp = px - top->x;
        // Cheap linear tests come first, and the quadratic comparison runs just when they leave
        // the question open.
        bool fast = false;
        if ((!right && e->b < 0.0) || (right && e->b >= 0.0)) {
            above = dyp >= e->b * dxp;
            fast = above;
        } else {
            above = px + py * e->b > e->c;
            if (e->b < 0.0) above = !above;
            if (!above) fast = true;
        }
        if (!fast) {
            const double dxs = top->x - e->reg[0]->x;
            above = e->b * (dxp * dxp - dyp * dyp) < dxs * dyp * (1.0 + 2.0 * dxp / dxs + e->b * e->b);
            if (e->b < 0.0) above = !above;
        }
    } else {
        // Compares the height above the bisector with the distance from the point on the bisector
        // to the upper site, squared to spare the roots. For the line y = 2 and upper site (0, 4),
        // the point (3, 6) gives 16 against 9 + 4, so it is above.
        const double yl = e->c - e->a * px;
        const double t1 = py - yl, t2 = px - top->x, t3 = yl - top->y;
        above = t1 * t1 > t2 * t2 + t3 * t3;
    }
    return h->pm == 0 ? above : !above;
}

VoronoiDiagram::HalfEdge* VoronoiDiagram::CreateHalfEdge(Edge* e, int pm) {
    HalfEdge* h = halfEdgePool->Get();
    h->edge = e;
    h->pm = pm;
    return h;
}

// left must have a right neighbour. Its own right link is changed last, because the two lines
// before still need the old neighbour.
void VoronoiDiagram::Insert(HalfEdge* left, HalfEdge* fresh) {
    fresh->left = left;
    fresh->right = left->right;
    left->right->left = fresh;
    left->right = fresh;
}

// Unlinks the half-edge but keeps the node, since a bucket of edgeHash may still point at it. The
// marker lets HashGet recognise such an entry later.
void VoronoiDiagram::Delete(HalfEdge* h) {
    h->left->right = h->right;
    h->right->left = h->left;
    h->edge = &gVoronoiDeleted;
}

VoronoiDiagram::HalfEdge* VoronoiDiagram::HashGet(int bucket) {
    // An index outside the table counts as empty, so the outward search in LeftBound may run past
    // one end while the other continues.
    if (bucket < 0 || bucket >= int(edgeHash.size())) return nullptr;
    HalfEdge* h = edgeHash[size_t(bucket)];
    if (h == nullptr || h->edge != &gVoronoiDeleted) return h;
    // Deleted half-edges are cleared out here when they are next met, and the node is returned
    // once no bucket refers to it.
    edgeHash[size_t(bucket)] = nullptr;
    if (--h->references == 0) halfEdgePool->Put(h);
    return nullptr;
}

VoronoiDiagram::HalfEdge* VoronoiDiagram::LeftBound(double px, double py) {
    const int size = int(edgeHash.size());
    int bucket = deltax > 0.0 ? int((px - xmin) / deltax * size) : 0;
    if (!(bucket >= 0)) bucket = 0;
    if (bucket >= size) bucket = size - 1;
    HalfEdge* h = HashGet(bucket);
    for (int i = 1; h == nullptr; ++i) {
        if ((h = HashGet(bucket - i)) != nullptr) break;
        if ((h = HashGet(bucket + i)) != nullptr) break;
    }
    if (h == leftEnd || (h != rightEnd && RightOf(h, px, py))) {
        do {
            h = h->right;
        } while (h != rightEnd && RightOf(h, px, py));
        // The walk stops at the first half-edge that is not left of the point, so the answer is
        // one step back.
        h = h->left;
    } else {
        do {
            h = h->left;
        } while (h != leftEnd && !RightOf(h, px, py));
    }
    // Remembers the result for later lookups nearby. The first and last bucket keep the end
    // markers, which are not deleted, so the search above finds something in every case.
    if (bucket > 0 && bucket < size - 1) {
        if (edgeHash[size_t(bucket)] != nullptr) --edgeHash[size_t(bucket)]->references;
        edgeHash[size_t(bucket)] = h;
        ++h->references;
    }
    return h;
}

VoronoiDiagram::Site* VoronoiDiagram::LeftRegion(const HalfEdge* h) const {
    // The end markers have no edge; the area beyond them belongs to the lowest site.
    if (h->edge == nullptr) return bottomSite;
    return h->pm == 0 ? h->edge->reg[0] : h->edge->reg[1];
}

VoronoiDiagram::Site* VoronoiDiagram::RightRegion(const HalfEdge* h) const {
    if (h->edge == nullptr) return bottomSite;
    return h->pm == 0 ? h->edge->reg[1] : h->edge->reg[0];
}

int VoronoiDiagram::QueueBucket(const HalfEdge* h) {
    const int size = int(queueHash.size());
    // A meeting point's key can lie above the highest site, so the index is held to the last
    // bucket. Lowering queueMin below keeps it at or under the first occupied bucket, which
    // extraction relies on.
    int bucket = deltay > 0.0 ? int((h->ystar - ymin) / deltay * size) : 0;
    if (!(bucket >= 0)) bucket = 0;
    if (bucket >= size) bucket = size - 1;
    if (bucket < queueMin) queueMin = bucket;
    return bucket;
}

// Queues the half-edge under the height at which the sweep reaches the top of the circle around
// the vertex. Vertex (2, 2) with sites at distance 2.83 waits until 4.83. Within a bucket the
// order is by that height, then by x, and the queue holds a reference to the vertex.
void VoronoiDiagram::QueueInsert(HalfEdge* h, Site* v, double offset) {
    h->vertex = v;
    Reference(v);
    h->ystar = v->y + offset;
    HalfEdge* last = &queueHash[size_t(QueueBucket(h))];
    HalfEdge* next = nullptr;
    while ((next = last->next) != nullptr &&
           (h->ystar > next->ystar || (h->ystar == next->ystar && v->x > next->vertex->x)))
        last = next;
    h->next = last->next;
    last->next = h;
    ++queueCount;
}

void VoronoiDiagram::QueueDelete(HalfEdge* h) {
    // No vertex means that the half-edge is not queued. Otherwise the bucket is recomputed from
    // ystar, which therefore must not change while the half-edge waits.
    if (h->vertex == nullptr) return;
    HalfEdge* last = &queueHash[size_t(QueueBucket(h))];
    while (last->next != h) last = last->next;
    last->next = h->next;
    --queueCount;
    Dereference(h->vertex);
    h->vertex = nullptr;
}

// The queue must not be empty, or the search for an occupied bucket would run past the table. The
// half-edge leaves with its vertex still set, so it must not be passed to QueueDelete afterwards.
VoronoiDiagram::HalfEdge* VoronoiDiagram::QueueExtractMin() {
    while (queueHash[size_t(queueMin)].next == nullptr) ++queueMin;
    HalfEdge* h = queueHash[size_t(queueMin)].next;
    queueHash[size_t(queueMin)].next = h->next;
    --queueCount;
    return h;
}

void VoronoiDiagram::MakeVertex(Site* v) {
    v->number = vertexCount++;
    // Numbers are given in sequence, so growing by a fixed step makes room for the next one and
    // for many after it.
    if (size_t(v->number) >= vertexTable.size()) {
        try {
            vertexTable.resize(vertexTable.size() + 4000, nullptr);
        } catch (const std::bad_alloc&) {
            std::vector<Site*>().swap(vertexTable);
            throw qvInvalidOperationException("VoronoiDiagram could not realloc memory.", QV_HERE);
        }
    }
    vertexTable[size_t(v->number)] = v;
}

void VoronoiDiagram::EndPoint(Edge* e, int side, Site* s) {
    e->ep[side] = s;
    Reference(s);
    // With one end known the edge stays open. The second end completes it: it has to be clipped
    // before its sites are released and the node goes back to the pool.
    if (e->ep[1 - side] == nullptr) return;
    ClipLine(e);
    Dereference(e->reg[0]);
    Dereference(e->reg[1]);
    edgePool->Put(e);
}

// Cuts an edge to the rectangle and records it. A missing end means that the edge runs on without
// limit, so it is extended to the border.
void VoronoiDiagram::ClipLine(Edge* e) {
    const double dxs = e->reg[1]->x - e->reg[0]->x, dys = e->reg[1]->y - e->reg[0]->y;
    if (std::sqrt(dxs * dxs + dys * dys) < minSiteDistance) return;
    Site* s1 = e->ep[0];
    Site* s2 = e->ep[1];
    // Afterwards s1 is the lower end when the edge is solved by y, and the left end when it is
    // solved by x.
    if (e->a == 1.0 && e->b >= 0.0) std::swap(s1, s2);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    bool cut1 = false, cut2 = false;
    if (e->a == 1.0) {
        y1 = (s1 != nullptr && s1->y > clipMinY) ? s1->y : clipMinY;
        cut1 = !(s1 != nullptr && s1->y > clipMinY);
        if (y1 > clipMaxY) y1 = clipMaxY, cut1 = true;
        x1 = e->c - e->b * y1;
        y2 = (s2 != nullptr && s2->y < clipMaxY) ? s2->y : clipMaxY;
        cut2 = !(s2 != nullptr && s2->y < clipMaxY);
        if (y2 < clipMinY) y2 = clipMinY, cut2 = true;
        x2 = e->c - e->b * y2;
        // With both ends beyond the same side nothing remains. This also protects the divisions
        // below: if b is 0, x1 and x2 are equal, so any value out of range has already returned.
        if ((x1 > clipMaxX && x2 > clipMaxX) || (x1 < clipMinX && x2 < clipMinX)) return;
        if (x1 > clipMaxX) x1 = clipMaxX, y1 = (e->c - x1) / e->b, cut1 = true;
        if (x1 < clipMinX) x1 = clipMinX, y1 = (e->c - x1) / e->b, cut1 = true;
        // For a = 1, b = 0.5, c = 2.5 with no end points and a rectangle from 0 to 10, y1 = 0
        // gives x1 = 2.5 and y2 = 10 gives x2 = -2.5. The second end is then moved to x2 = 0, y2 =
        // 5.
        if (x2 > clipMaxX) x2 = clipMaxX, y2 = (e->c - x2) / e->b, cut2 = true;
        if (x2 < clipMinX) x2 = clipMinX, y2 = (e->c - x2) / e->b, cut2 = true;
    } else {
        x1 = (s1 != nullptr && s1->x > clipMinX) ? s1->x : clipMinX;
        cut1 = !(s1 != nullptr && s1->x > clipMinX);
        if (x1 > clipMaxX) x1 = clipMaxX, cut1 = true;
        y1 = e->c - e->a * x1;
        x2 = (s2 != nullptr && s2->x < clipMaxX) ? s2->x : clipMaxX;
        cut2 = !(s2 != nullptr && s2->x < clipMaxX);
        if (x2 < clipMinX) x2 = clipMinX, cut2 = true;
        y2 = e->c - e->a * x2;
        if ((y1 > clipMaxY && y2 > clipMaxY) || (y1 < clipMinY && y2 < clipMinY)) return;
        if (y1 > clipMaxY) y1 = clipMaxY, x1 = (e->c - y1) / e->a, cut1 = true;
        if (y1 < clipMinY) y1 = clipMinY, x1 = (e->c - y1) / e->a, cut1 = true;
        if (y2 > clipMaxY) y2 = clipMaxY, x2 = (e->c - y2) / e->a, cut2 = true;
        if (y2 < clipMinY) y2 = clipMinY, x2 = (e->c - y2) / e->a, cut2 = true;
    }
    // Drops what has collapsed onto a border or runs along it.
    if (x1 == x2 && (x1 == clipMinX || x1 == clipMaxX)) return;
    if (y1 == y2 && (y1 == clipMinY || y1 == clipMaxY)) return;
    if (collectEdges) edges.push_back({x1, x2, y1, y2});
    auto cutVertex = [&](double x, double y) {
        Site* v = sitePool->Get();
        v->x = x;
        v->y = y;
        v->vertex = true;
        v->references = 1;  // held by the vertex table until the pools are released
        MakeVertex(v);
    };
    // An end on the border has no vertex from the sweep, so one is made and numbered for it.
    if (cut1) cutVertex(x1, y1);
    if (cut2) cutVertex(x2, y2);
}

// Needs the sorted sites and the pools from Generate. A single site makes no edge: the queue is
// empty, no further site comes, and the loop ends at once.
void VoronoiDiagram::Sweep() {
    const int queueSize = 4 * sqrtCount, hashSize = 2 * sqrtCount;
    queueHash.assign(size_t(queueSize), HalfEdge());
    queueCount = 0;
    queueMin = 0;
    // The first site opens the front without an event and also stands for the region beyond both
    // end markers.
    bottomSite = NextSite();
    edgeHash.assign(size_t(hashSize), nullptr);
    leftEnd = CreateHalfEdge(nullptr, 0);
    rightEnd = CreateHalfEdge(nullptr, 0);
    leftEnd->right = rightEnd;
    rightEnd->left = leftEnd;
    edgeHash[0] = leftEnd;
    edgeHash[size_t(hashSize - 1)] = rightEnd;
    Site* newSite = NextSite();
    for (;;) {
        double minX = 0.0, minY = 0.0;
        if (queueCount > 0) {
            while (queueHash[size_t(queueMin)].next == nullptr) ++queueMin;
            const HalfEdge* lowest = queueHash[size_t(queueMin)].next;
            minX = lowest->vertex->x;
            minY = lowest->ystar;
        }
        // The next site goes first if it lies below the lowest meeting point, or level with it and
        // further left.
        if (newSite != nullptr &&
            (queueCount == 0 || newSite->y < minY || (newSite->y == minY && newSite->x < minX))) {
            HalfEdge* lbnd = LeftBound(newSite->x, newSite->y);
            HalfEdge* rbnd = lbnd->right;
            Site* bot = RightRegion(lbnd);
            // The new site splits the region it falls into. One bisector enters the front as two
            // half-edges, the left with pm 0 and the right with pm 1.
            Edge* e = Bisect(bot, newSite);
            HalfEdge* bisector = CreateHalfEdge(e, 0);
            Insert(lbnd, bisector);
            if (Site* p = Intersect(lbnd, bisector)) {
                // lbnd has a new right neighbour, so the meeting point queued for its old one no
                // longer applies.
                QueueDelete(lbnd);
                QueueInsert(lbnd, p, std::hypot(p->x - newSite->x, p->y - newSite->y));
            }
            lbnd = bisector;
            bisector = CreateHalfEdge(e, 1);
            Insert(lbnd, bisector);
            if (Site* p = Intersect(bisector, rbnd))
                QueueInsert(bisector, p, std::hypot(p->x - newSite->x, p->y - newSite->y));
            newSite = NextSite();
        } else if (queueCount > 0) {
            HalfEdge* lbnd = QueueExtractMin();
            HalfEdge* llbnd = lbnd->left;
            HalfEdge* rbnd = lbnd->right;
            HalfEdge* rrbnd = rbnd->right;
            // Two neighbouring boundaries meet and the region between them ends. Its sites must be
            // read before Delete replaces the edges with the marker, which LeftRegion and
            // RightRegion cannot resolve.
            Site* bot = LeftRegion(lbnd);
            Site* top = RightRegion(rbnd);
            if (collectTriangles)
                triangles.push_back({uint32_t(bot->number), uint32_t(top->number),
                                     uint32_t(RightRegion(lbnd)->number)});
            Site* v = lbnd->vertex;
            MakeVertex(v);
            // pm doubles as the index of the end that a half-edge closes, so each edge receives
            // the vertex on its own side.
            EndPoint(lbnd->edge, lbnd->pm, v);
            EndPoint(rbnd->edge, rbnd->pm, v);
            Delete(lbnd);
            QueueDelete(rbnd);
            Delete(rbnd);
            int pm = 0;
            // Keeps the upper site second for Bisect; pm = 1 records that the new half-edge is
            // then the right half.
            if (bot->y > top->y) {
                std::swap(bot, top);
                pm = 1;
            }
            Edge* e = Bisect(bot, top);
            HalfEdge* bisector = CreateHalfEdge(e, pm);
            Insert(llbnd, bisector);
            // The vertex is where the new edge starts, so it takes the opposite end from the one
            // this half-edge will close later.
            EndPoint(e, 1 - pm, v);
            // Gives up the reference taken when the vertex was queued; the end points recorded
            // above hold their own.
            Dereference(v);
            if (Site* p = Intersect(llbnd, bisector)) {
                QueueDelete(llbnd);
                QueueInsert(llbnd, p, std::hypot(p->x - bot->x, p->y - bot->y));
            }
            if (Site* p = Intersect(bisector, rrbnd))
                QueueInsert(bisector, p, std::hypot(p->x - bot->x, p->y - bot->y));
        } else {
            break;
        }
    }
    // Half-edges still on the front belong to edges that were not completed, so they are clipped
    // with their open ends run out to the border.
    for (HalfEdge* h = leftEnd->right; h != rightEnd; h = h->right) ClipLine(h->edge);
}
