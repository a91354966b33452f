/*
 * Passes a colour through a list of connectors, each output becoming the next input, and reports
 * whether all of them succeeded. AppendChild guards the chain: a new child's white has to lie
 * close to the first child's, so that Lab values handed over mean the same colour on both sides.
 * Copying clones the children, whereas appending shares them. Loading, saving and removing a child
 * raise qvNotImplementedException.
 */
#include "Connectors/qvCompositeConnector.h"

#include "Connectors/qvConnectorFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_CONNECTOR(qvCompositeConnector);

qvCompositeConnector::qvCompositeConnector() : whiteMatchTolerance(0.0005) {}

qvCompositeConnector::qvCompositeConnector(const qvCompositeConnector& other)
    : qvConnector(other), whiteMatchTolerance(0.0005) {
    // Children may hold working values while converting, so a copy that shared them could not
    // serve a second thread.
    children.reserve(other.children.size());
    for (const auto& child : other.children) children.push_back(child->CloneReference());
}

qvCompositeConnector::qvCompositeConnector(const qvDictionary& dictionary)
    : whiteMatchTolerance(0.0005) {
    qvCompositeConnector::Load(dictionary);
}

qvCompositeConnector::~qvCompositeConnector() = default;

qvCountedPointer<qvConnector> qvCompositeConnector::CloneReference() const {
    return qvCountedPointer<qvConnector>(new qvCompositeConnector(*this));
}

bool qvCompositeConnector::Convert(const qvDeviceCoord& device, const qvLabTriple& in,
                                   qvLabTriple& out) {
    if (children.empty()) return true;
    // Working on a copy lets in and out be the same object, and keeps each child's input apart
    // from its output.
    qvLabTriple working = in;
    bool ok = true;
    for (const auto& child : children) {
        // A failure is remembered but does not end the chain; the next child still receives
        // whatever out holds.
        if (!child->Convert(device, working, out)) ok = false;
        working = out;
    }
    return ok;
}

bool qvCompositeConnector::ConvertXYZ(const qvDeviceCoord& device, const qvXYZ& in, qvXYZ& out) {
    if (children.empty()) return true;
    qvXYZ working = in;
    bool ok = true;
    // Calling each child's own ConvertXYZ keeps what a child adds there, such as the clamping in
    // qvBPCConnector.
    for (const auto& child : children) {
        if (!child->ConvertXYZ(device, working, out)) ok = false;
        working = out;
    }
    return ok;
}

void qvCompositeConnector::Load(const qvDictionary&) {
    throw qvNotImplementedException("qvCompositeConnector::Load not implemented", QV_HERE);
}

void qvCompositeConnector::Save(qvDictionary&) const {
    throw qvNotImplementedException("qvCompositeConnector::Save not implemented", QV_HERE);
}

void qvCompositeConnector::AppendChild(const qvCountedPointer<qvConnector>& child) {
    if (child.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (!children.empty()) {
        // The comparison is with the first child rather than the previous one, so small
        // differences cannot add up along the chain.
        const qvXYZ& w0 = children.front()->GetReferenceWhite();
        const qvXYZ& w1 = child->GetReferenceWhite();
        if (!(w1.x == w0.x && w1.y == w0.y && w1.z == w0.z)) {
            qvCIELabConvert convert(w0);
            const qvLabTriple lab0 = convert.XYZtoLab(w0);
            const qvLabTriple lab1 = convert.XYZtoLab(w1);
            // The squared Lab distance is tested against 0.0005, so the limit is a distance of
            // about 0.022: a difference of 0.02 in L alone gives 0.0004 and passes, while 0.03
            // gives 0.0009 and fails.
            const double dL = lab1.L - lab0.L;
            const double da = lab1.a - lab0.a;
            const double db = lab1.b - lab0.b;
            // Written so that a NaN distance fails the test.
            if (!(dL * dL + da * da + db * db < whiteMatchTolerance)) {
                throw qvArgumentInvalidException(
                    "qvCompositeConnector::AppendChild ref white did not match", QV_HERE);
            }
        }
    }
    children.push_back(child);
}

void qvCompositeConnector::RemoveChild(const qvCountedPointer<qvConnector>&) {
    throw qvNotImplementedException("qvCompositeConnector::RemoveChild not implemented", QV_HERE);
}
