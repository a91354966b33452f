// Voronoi diagram of planar sites by Fortune's sweep line, read out as the
// Delaunay triangles (site-number triples, one per circle event) and,
// optionally, the finite pieces of the Voronoi edges clipped to a box.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "GamutGeometry/qvPolytope.h"

class VoronoiDiagram {
public:
    VoronoiDiagram() = default;
    VoronoiDiagram(const VoronoiDiagram&) = delete;
    VoronoiDiagram& operator=(const VoronoiDiagram&) = delete;
    virtual ~VoronoiDiagram();

    // False for an empty list (nothing changes then).
    bool Generate(const std::vector<qvPlanePoint>& sites, double minX, double maxX, double minY,
                  double maxY, double minDistance);
    // Releases the working memory (not the outputs or the vertex table).
    void Reset(bool restart);

    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<std::array<double, 4>> edges;  // x1, x2, y1, y2
    bool collectTriangles = true;
    bool collectEdges = false;

    struct Site {
        double x = 0.0;
        double y = 0.0;
        int32_t number = 0;
        int32_t references = 0;
        bool vertex = false;  // made by the sweep (pooled), not an input site
        Site* nextFree = nullptr;
    };

    struct Edge {
        double a = 0.0, b = 0.0, c = 0.0;
        Site* ep[2] = {nullptr, nullptr};
        Site* reg[2] = {nullptr, nullptr};
        int32_t number = 0;
        Edge* nextFree = nullptr;
    };

    struct HalfEdge {
        HalfEdge* left = nullptr;
        HalfEdge* right = nullptr;
        Edge* edge = nullptr;
        int32_t references = 0;
        int pm = 0;
        Site* vertex = nullptr;
        double ystar = 0.0;
        HalfEdge* next = nullptr;
        HalfEdge* nextFree = nullptr;
    };


private:
    template <class T>
    struct Pool {
        std::vector<std::unique_ptr<T[]>> blocks;
        T* free = nullptr;
        size_t blockSize = 1;
        T* Get();
        void Put(T* node);
        void Clear();
    };

    void Sweep();
    Site* NextSite();
    Edge* Bisect(Site* s1, Site* s2);
    Site* Intersect(HalfEdge* h1, HalfEdge* h2);
    bool RightOf(const HalfEdge* h, double x, double y) const;
    HalfEdge* CreateHalfEdge(Edge* e, int pm);
    void Insert(HalfEdge* left, HalfEdge* fresh);
    void Delete(HalfEdge* h);
    HalfEdge* HashGet(int bucket);
    HalfEdge* LeftBound(double x, double y);
    Site* LeftRegion(const HalfEdge* h) const;
    Site* RightRegion(const HalfEdge* h) const;
    void QueueInsert(HalfEdge* h, Site* v, double offset);
    void QueueDelete(HalfEdge* h);
    int QueueBucket(const HalfEdge* h);
    HalfEdge* QueueExtractMin();
    void EndPoint(Edge* e, int side, Site* s);
    void ClipLine(Edge* e);
    void MakeVertex(Site* v);
    void Reference(Site* s);
    void Dereference(Site* s);

    std::vector<Site> siteArray;
    size_t nextSite = 0;
    Site* bottomSite = nullptr;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0, deltax = 0, deltay = 0;
    int sqrtCount = 0;
    std::vector<HalfEdge*> edgeHash;
    HalfEdge* leftEnd = nullptr;
    HalfEdge* rightEnd = nullptr;
    std::vector<HalfEdge> queueHash;  // bucket heads
    int queueCount = 0;
    int queueMin = 0;
    std::unique_ptr<Pool<Site>> sitePool;
    std::unique_ptr<Pool<Edge>> edgePool;
    std::unique_ptr<Pool<HalfEdge>> halfEdgePool;
    int vertexCount = 0;
    int edgeCount = 0;
    std::vector<Site*> vertexTable;
    double clipMinX = 0, clipMaxX = 0, clipMinY = 0, clipMaxY = 0;
    double minSiteDistance = 0;
};
