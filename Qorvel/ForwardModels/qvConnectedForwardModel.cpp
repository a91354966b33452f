/*
 * Chains an inner forward model and a connector so that they act as one model. Evaluation asks the
 * inner model first and hands its colour, together with the coordinate, to the connector;
 * conversions between device and linear coordinates go to the inner model alone. The spaces, media
 * white, discontinuities and chart text of the base class are derived from the two parts by
 * Initialize, which the setters and Load run after replacing a part. Assigning the public pointers
 * directly does not refresh those fields.
 */
#include "ForwardModels/qvConnectedForwardModel.h"

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvColorPersistence.h"
#include "Connectors/qvConnectorFactory.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvConnectedForwardModel);

qvConnectedForwardModel::qvConnectedForwardModel(const qvCountedPointer<qvForwardModel>& model,
                                                 const qvCountedPointer<qvConnector>& connector_)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace),
      forwardModel(model),
      connector(connector_) {
    // Both pointers are tested before Initialize, which dereferences them.
    if (forwardModel.IsEmpty()) {
        throw qvArgumentException("Invalid Forward Model specified", QV_HERE);
    }
    if (connector.IsEmpty()) throw qvArgumentException("Invalid Connector specified", QV_HERE);
    Initialize();
}

qvConnectedForwardModel::qvConnectedForwardModel(const qvConnectedForwardModel& other)
    : qvForwardModel(other) {
    // An empty part stays empty in the copy. Initialize is not run, so the derived fields are
    // those the base copy constructor provides.
    if (!other.forwardModel.IsEmpty()) forwardModel = other.forwardModel->Clone();
    if (!other.connector.IsEmpty()) connector = other.connector->CloneReference();
}

qvConnectedForwardModel::qvConnectedForwardModel(const qvConnectedForwardModel& source,
                                                 const std::vector<bool>& keep)
    : qvForwardModel(source, keep) {
    // The source must hold both parts, because they are dereferenced without a test. Here too the
    // derived fields are left to the base constructor.
    forwardModel = qvForwardModelFactory::CreateSubChannelModel(*source.forwardModel, keep);
    connector = source.connector->CloneReference();
}

qvConnectedForwardModel::qvConnectedForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace) {
    // The spaces given to the base above are provisional: Load ends in Initialize, which takes
    // them from the inner model.
    qvConnectedForwardModel::Load(dictionary);
}

qvConnectedForwardModel::~qvConnectedForwardModel() {
    // The connector is released before the inner model, the same order in which the members would
    // be destroyed.
    connector = qvCountedPointer<qvConnector>();
    forwardModel = qvCountedPointer<qvForwardModel>();
}

qvCountedPointer<qvForwardModel> qvConnectedForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvConnectedForwardModel(*this));
}

bool qvConnectedForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    qvLabTriple inner;
    const bool ok = forwardModel->Evaluate(device, inner);
    // The connector runs even when the inner model reports failure, so callers must go by the
    // returned flag and not by whether lab was filled.
    connector->Convert(device, inner, lab);
    return ok;
}

bool qvConnectedForwardModel::EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) {
    qvXYZ inner;
    const bool ok = forwardModel->EvaluateXYZ(device, inner);
    connector->ConvertXYZ(device, inner, xyz);
    return ok;
}

qvDeviceCoord qvConnectedForwardModel::ToLinearDeviceCoord(const qvDeviceCoord& device) const {
    return forwardModel->ToLinearDeviceCoord(device);
}

qvDeviceCoord qvConnectedForwardModel::FromLinearDeviceCoord(const qvDeviceCoord& linear) const {
    return forwardModel->FromLinearDeviceCoord(linear);
}

qvLabTriple qvConnectedForwardModel::EvaluateLinear(const qvDeviceCoord& linear) {
    const qvLabTriple inner = forwardModel->EvaluateLinear(linear);
    qvLabTriple out;
    connector->Convert(linear, inner, out);
    return out;
}

qvXYZ qvConnectedForwardModel::EvaluateLinearXYZ(const qvDeviceCoord& linear) {
    const qvXYZ inner = forwardModel->EvaluateLinearXYZ(linear);
    qvXYZ out;
    connector->ConvertXYZ(linear, inner, out);
    return out;
}

bool qvConnectedForwardModel::HasLinearDeviceCoordSpace() const {
    return forwardModel->HasLinearDeviceCoordSpace();
}

void qvConnectedForwardModel::SetForwardModel(const qvCountedPointer<qvForwardModel>& model) {
    // Testing before assigning means that a refused call leaves the earlier model and the derived
    // fields in place.
    if (model.IsEmpty()) throw qvArgumentException("Invalid Forward Model specified", QV_HERE);
    forwardModel = model;
    Initialize();
}

void qvConnectedForwardModel::SetConnector(const qvCountedPointer<qvConnector>& connector_) {
    if (connector_.IsEmpty()) throw qvArgumentException("Invalid Connector specified", QV_HERE);
    connector = connector_;
    Initialize();
}

void qvConnectedForwardModel::Initialize() {
    // Needs both parts set. The spaces come from the inner model, replacing whatever the
    // constructor or the base Load put there.
    m_DeviceSpace = forwardModel->m_DeviceSpace;
    m_ConnectSpace = forwardModel->m_ConnectSpace;
    const qvDeviceCoord zero(forwardModel->GetNumChannels());
    qvXYZ white;
    // The inner media white has to pass through the connector like any other colour, or it would
    // not match what EvaluateXYZ returns for paper.
    connector->ConvertXYZ(zero, forwardModel->m_MediaWhite, white);
    m_MediaWhite = white;
    const qvXYZ& reference = connector->GetReferenceWhite();
    // A reference white with a zero or negative component is ignored, and the Lab converter keeps
    // the white it had.
    if (reference.x > 0.0 && reference.y > 0.0 && reference.z > 0.0) {
        m_ConvertXYZLab.SetReferenceWhite(reference);
    }
    m_DiscontinuityType = forwardModel->m_DiscontinuityType;
    // Without a discontinuity the positions become a coordinate of zero channels, so nothing is
    // carried over from an earlier inner model.
    m_XDiscontinuities =
        m_DiscontinuityType != 0 ? forwardModel->m_XDiscontinuities : qvDeviceCoord(0);
    // The text is read from the inner model, not from this one, so the header comment is added to
    // the inner model's own chart data.
    qvCountedPointer<std::string> text = forwardModel->GetChartData();
    if (!text.IsEmpty() && !text->empty()) {
        SetChartData(qvCGATSReader::AddHeaderComment(
            text, "A Connector has been applied to the color after characterization with this chart"));
    }
}

void qvConnectedForwardModel::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* model = nullptr;
    const qvDictionary* conn = nullptr;
    // All three sections are looked up before anything is changed; a missing one raises while the
    // object is still as it was.
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("forwardModel", model) != 0 || model == nullptr ||
        dictionary.GetDictionary("connector", conn) != 0 || conn == nullptr) {
        throw qvFileFormatException("", QV_HERE);
    }
    // The base is loaded first because Initialize, run last, overwrites its derived fields with
    // values from the restored parts.
    qvForwardModel::Load(*base);
    forwardModel = qvForwardModelFactory::CreateFromDictionary(*model);
    connector = qvConnectorFactory::CreateFromDictionary(*conn);
    Initialize();
}

void qvConnectedForwardModel::Save(qvDictionary& dictionary) const {
    if (forwardModel.IsEmpty() || connector.IsEmpty()) throw qvNullPointerException(QV_HERE);
    qvDictionary base;
    qvDictionary model;
    qvDictionary conn;
    qvForwardModel::Save(base);
    forwardModel->Save(model);
    connector->Save(conn);
    // Each entry is added only while the status is 0, so the first failure is the one raised.
    // Entries added before it remain in the dictionary.
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDictionary("forwardModel", model);
    if (status == 0) status = dictionary.AddDictionary("connector", conn);
    if (status != 0) throw qvException(status, QV_HERE);
}
