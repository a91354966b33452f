/*
 * Builds the triangle mesh of a gamut surface from a forward model and channel bounds. Each face
 * of the bounds polytope is sampled, reduced to a code of fixed and varying channels, and grouped
 * by the class of that code. The groups are triangulated in a fixed order, and for paired groups a
 * ray test decides which side lies further out. A forward model has to be set before BuildMesh,
 * while the device transformation is optional and is applied to the finished triangles.
 */
#include "GamutGeometry/qvSurfaceMeshBuilder.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <memory>
#include <vector>

#include "GamutGeometry/qvGamutHyperplane.h"
#include "GamutGeometry/qvLabGeometry.h"
#include "System/qvFunctionTask.h"
#include "System/qvThread.h"
#include "Utilities/qvException.h"

void qvSurfaceMeshBuilder::SetForwardModel(const qvForwardModelPtr& model,
                                           const qvPolytopeBoundsPtr& boundsIn) {
    // Dropped before the check, so a null model leaves the builder with none and BuildMesh then
    // throws.
    forwardModel = qvForwardModelPtr();
    if (model.IsEmpty())
        throw qvArgumentInvalidException("Forward model not specified", QV_HERE);
    forwardModel = model;
    const uint32_t n = model->GetNumChannels();
    if (GetChannelCount() != n)
        throw qvArgumentOutOfRangeException("Incorrect number of channels", QV_HERE);
    if (!boundsIn.IsEmpty()) {
        bounds = boundsIn;
    } else {
        // BuildMesh refuses to run without bounds, so a caller that gives none gets the range 0 to
        // 1 on each channel.
        bounds = qvPolytopeBoundsPtr(new qvPolytopeBounds(std::vector<double>(n, 0.0),
                                                          std::vector<double>(n, 1.0), n, double(n)));
    }
}

void qvSurfaceMeshBuilder::SetDeviceTransformation(
    const qvDeviceCoordTransformationPtr& transformation) {
    deviceTransformation = transformation;
}

bool qvSurfaceMeshBuilder::ContainsFaceCode(const std::vector<std::string>& codes,
                                            const std::string& code) {
    for (const std::string& c : codes)
        if (c == code) return true;
    return false;
}

// Gives one character per channel: V if it changes between samples, 0 if it stays within 0.001 of
// its minimum, 1 if it stays anywhere else. With minima of 0, the samples (0, 0.5, 1) and (0, 0.8,
// 1) give 0V1.
std::string qvSurfaceMeshBuilder::GetFaceCode(const std::vector<std::vector<double>>& samples) const {
    if (samples.empty()) return std::string();
    const size_t n = samples[0].size();
    std::string code(n, '0');
    for (size_t c = 0; c < n; ++c) {
        bool varies = false;
        // Comparing neighbours is enough, since samples that all equal their predecessor are all
        // equal. The comparison is exact, and a channel absent from a shorter sample reads as 0.
        for (size_t s = 1; s < samples.size() && !varies; ++s) {
            const double a = c < samples[s - 1].size() ? samples[s - 1][c] : 0.0;
            const double b = c < samples[s].size() ? samples[s][c] : 0.0;
            varies = !(a == b);
        }
        if (varies) {
            code[c] = 'V';
        } else {
            const double minimum =
                !bounds.IsEmpty() && c < bounds->minimum.size() ? bounds->minimum[c] : 0.0;
            code[c] = std::fabs(samples[0][c] - minimum) < 0.001 ? '0' : '1';
        }
    }
    return code;
}

// Returns true when sideA lies further out on average. Each test point defines a ray from a common
// centre, and the distances at which the ray meets the two sides are compared. A tie, an empty
// list or no usable ray gives sideA.
bool qvSurfaceMeshBuilder::ChooseOuterSide(const std::vector<qvLabTriangle>& sideA,
                                           const std::vector<qvLabTriangle>& sideB,
                                           const std::vector<qvDeviceCoord>& testPoints) const {
    if (testPoints.empty()) return true;
    qvForwardModel& model = *forwardModel;
    qvDeviceCoord full(testPoints[0].GetNumChannels());
    for (uint32_t i = 0; i < full.GetNumChannels(); ++i) full[i] = 1.0;
    qvLabTriple centre;
    model.Evaluate(full, centre);
    // The centre is the colour of all channels at 1, raised halfway to L 100: a lightness of 20
    // becomes 60.
    centre.L = (centre.L + 100.0) * 0.5;
    auto firstHit = [&](const std::vector<qvLabTriangle>& side, const qvLabTriple& far,
                        qvLabTriple& hit) {
        // Takes the first triangle hit in list order, without looking for the nearest.
        for (const qvLabTriangle& t : side)
            if (qvIntersectSegmentTriangle(t, centre, far, hit)) return true;
        return false;
    };
    auto distance = [&](const qvLabTriple& p) {
        const double dL = p.L - centre.L, da = p.a - centre.a, db = p.b - centre.b;
        return std::sqrt(dL * dL + da * da + db * db);
    };
    double sum = 0.0;
    uint32_t count = 0;
    qvLabTriple p, hitA, hitB;
    for (const qvDeviceCoord& point : testPoints) {
        model.Evaluate(point, p);
        // The segment ends twice as far out as the point, so it can still reach a side lying
        // beyond it: centre L 60 and point L 80 end at L 100.
        const qvLabTriple far{2.0 * p.L - centre.L, 2.0 * p.a - centre.a, 2.0 * p.b - centre.b};
        // A point counts only if its ray meets both sides; one distance alone would skew the mean.
        if (!firstHit(sideA, far, hitA)) continue;
        if (!firstHit(sideB, far, hitB)) continue;
        ++count;
        sum += distance(hitA) - distance(hitB);
    }
    return count == 0 || sum / count >= 0.0;
}

// Replaces the device values only; the Lab values stay as the model gave them. Without a
// transformation the triangles are left unchanged.
void qvSurfaceMeshBuilder::TransformVertices(std::vector<qvLabTriangle>& triangles) const {
    if (deviceTransformation.IsEmpty()) return;
    const qvDeviceCoordTransformation& transformation = *deviceTransformation;
    // The vertices take the transformation's output device values.
    qvDeviceCoord out(transformation.outputDeviceSpace.GetNumChannels());
    for (qvLabTriangle& t : triangles) {
        for (int32_t c = 0; c < 3; ++c) {
            qvLabVertex v = t.GetVertex(c);
            transformation.DeviceToDevice(v.deviceCoord, out);
            v.deviceCoord = out;
            t.SetVertex(c, v);
        }
    }
}

qvSurfaceMeshPtr qvSurfaceMeshBuilder::BuildMesh(bool excludeInterior) const {
    if (forwardModel.IsEmpty() || bounds.IsEmpty())
        throw qvArgumentNullException(
            "Forward model and bounds object required to build surface mesh", QV_HERE);
    const qvPolytope polytope(*bounds);
    // A density of 5 gives steps of 0.25; below 3 the step is the whole range.
    const qvPolygonSampling sampling{samplingDensity >= 3 ? 1.0 / double(samplingDensity - 1) : 1.0};
    // The inner side of a pair is kept too when the interior is wanted or when the bounds' channel
    // limit differs from the model's channel count.
    const bool bothSides =
        !excludeInterior || bounds->maxActiveChannels != forwardModel->GetNumChannels();

    // Faces by class, each group in polytope order.
    std::vector<const qvPolytopeFace*> groups[10];
    std::vector<std::vector<double>> samples;
    for (const qvPolytopeFace& face : polytope.faces) {
        face.SamplePoints(samples);
        int32_t kind = ClassifyFace(GetFaceCode(samples));
        // Keeps the index within the ten groups and sends unknown codes to the undetermined faces,
        // which are still meshed.
        if (kind < 1 || kind > 9) kind = FaceUndetermined;
        groups[kind].push_back(&face);
    }
    // The faces are independent: up to three threads triangulate them, each
    // with its own copy of the model (when it can be copied), and the
    // triangles are kept in face order, as one thread would give them.
    qvForwardModel& model = *forwardModel;
    const int32_t processors = qvGetProcessorCount();
    std::vector<qvForwardModelPtr> copies;
    try {
        // The calling thread uses the original model, so eight processors need two copies and one
        // processor none.
        for (int32_t w = 1; w < std::min(processors, 3); ++w) {
            qvForwardModelPtr copy = model.Clone();
            if (copy.IsEmpty()) break;
            copies.push_back(copy);
        }
    } catch (const qvException&) {
        // A model that cannot be copied is triangulated on this thread alone.
        copies.clear();
    }
    // The triangles of each face are kept as made, face by face in the
    // order they join the mesh, and moved into the mesh at the end: the mesh
    // is sized once rather than grown and moved group after group.
    using Chunks = std::vector<std::vector<qvLabTriangle>>;
    // Empties the chunks after moving them, so the same variable can collect the next side.
    auto join = [](Chunks& chunks, std::vector<qvLabTriangle>& out) {
        size_t total = out.size();
        for (const std::vector<qvLabTriangle>& c : chunks) total += c.size();
        out.reserve(total);
        for (std::vector<qvLabTriangle>& c : chunks)
            out.insert(out.end(), std::make_move_iterator(c.begin()), std::make_move_iterator(c.end()));
        chunks.clear();
    };
    std::vector<std::vector<qvLabTriangle>> perFace;
    auto triangulate = [&](const std::vector<const qvPolytopeFace*>& faces, Chunks& out) {
        perFace.assign(faces.size(), std::vector<qvLabTriangle>());
        // Without faces W is 0, but the loop in work then ends before adding it.
        const size_t W = std::min(copies.size() + 1, faces.size());
        auto work = [&](size_t w, qvForwardModel& m) {
            // Workers take every W-th face: with three workers and seven faces, the first gets 0,
            // 3 and 6. No two write the same perFace slot, so no lock is needed.
            for (size_t i = w; i < faces.size(); i += W) {
                qvGamutHyperplane plane;
                plane.Compute(m, *faces[i], &sampling);
                perFace[i] = std::move(plane.triangles);
            }
        };
        std::vector<qvCountedPointer<qvFunctionTask>> tasks;
        std::vector<std::unique_ptr<qvThread>> threads;
        for (size_t w = 1; w < W; ++w) {
            qvForwardModel& m = *copies[w - 1];
            tasks.push_back(qvCountedPointer<qvFunctionTask>(new qvFunctionTask([&work, w, &m] { work(w, m); })));
            threads.push_back(std::make_unique<qvThread>(qvCountedPointer<qvRunnable>(tasks.back())));
            threads.back()->Start();
        }
        // An exception here must wait until the other threads have ended, because they still use
        // work, perFace and the model copies by reference.
        std::exception_ptr own;
        try {
            work(0, model);
        } catch (...) {
            own = std::current_exception();
        }
        for (std::unique_ptr<qvThread>& t : threads) t->Wait();
        if (own) std::rethrow_exception(own);
        // Runs before any result is moved, so a rethrown failure leaves out as it was.
        for (const qvCountedPointer<qvFunctionTask>& t : tasks) t->Rethrow();
        for (std::vector<qvLabTriangle>& t : perFace) out.push_back(std::move(t));
    };
    Chunks chunks;
    triangulate(groups[FaceExterior], chunks);
    triangulate(groups[FaceExteriorBlack], chunks);
    // The index arithmetic needs the A and B classes of the three pairs to alternate in the enum.
    for (uint32_t pair = 0; pair < 3; ++pair) {
        const auto& a = groups[FacePair0A + 2 * pair];
        const auto& b = groups[FacePair0B + 2 * pair];
        if (a.empty() || b.empty()) continue;
        // Only a starting capacity, 50 triangles per face at density 5; join reserves more if
        // needed.
        const size_t reserve = 2 * size_t(samplingDensity) * samplingDensity;
        std::vector<qvLabTriangle> sideA, sideB;
        sideA.reserve(reserve * a.size());
        sideB.reserve(reserve * b.size());
        Chunks side;
        triangulate(a, side);
        join(side, sideA);
        triangulate(b, side);
        join(side, sideB);
        const bool first = ChooseOuterSide(sideA, sideB, GetTestPoints(pair));
        // The outer side joins the mesh first, the inner one only if bothSides holds.
        chunks.push_back(std::move(first ? sideA : sideB));
        if (bothSides) chunks.push_back(std::move(first ? sideB : sideA));
    }
    triangulate(groups[FaceUndetermined], chunks);
    if (!excludeInterior) triangulate(groups[FaceInterior], chunks);
    std::vector<qvLabTriangle> all;
    join(chunks, all);

    TransformVertices(all);
    qvLabTriangleListPtr list(new qvLabTriangleList(std::move(all)));
    qvSurfaceMeshPtr mesh(new qvSurfaceMesh);
    // Throws if no face produced a triangle, so a returned mesh is never empty.
    mesh->SetTriangles(list);
    mesh->facesClassified = groups[FaceUndetermined].empty();
    return mesh;
}
