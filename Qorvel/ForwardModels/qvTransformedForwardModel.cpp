/*
 * Puts a device-coordinate transformation in front of another forward model and presents the pair
 * as one model. Evaluate and GetOpacity run the transformation into the member transformedCoord
 * and pass that on to the inner model. Initialize checks that the two parts fit and derives the
 * outer model's spaces, whites and discontinuities; the two-part constructor calls it, and so do
 * the setters once both parts are present. Copying, channel restriction and Load skip Initialize
 * and take the derived fields from the base class instead. Registrations at load time make the
 * class known to the model factory.
 */
#include "ForwardModels/qvTransformedForwardModel.h"

#include <cmath>
#include <memory>

#include "ChartReaders/qvCGATSReader.h"
#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "Curves/qvCurveCascade.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// Lets Save stop at the first failing add by turning a non-zero status into an exception.
void TransformedModelCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

qvForwardModel* TransformedModelFromDictionary(const qvDictionary& dictionary) {
    return new qvTransformedForwardModel(dictionary);
}

// The comma expression makes the registration call run while the program's static objects are
// initialised; the constant exists to carry that call and its value has no other use here.
const bool kTransformedModelRegistered =
    (qvForwardModelFactory::RegisterDictionaryConstructor(qvTransformedForwardModel::kClassCode,
                                                          &TransformedModelFromDictionary),
     true);
QV_REGISTER_SUBCHANNEL_MODEL(qvTransformedForwardModel);

qvForwardModel* TransformedModelWrap(const qvDeviceCoordTransformationPtr& transformation,
                                     const qvForwardModelPtr& model) {
    return new qvTransformedForwardModel(transformation, model);
}

const bool kTransformedModelWrapperRegistered =
    (qvForwardModelFactory::RegisterTransformedConstructor(false, &TransformedModelWrap), true);

}  // namespace

qvTransformedForwardModel::qvTransformedForwardModel()
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace) {}

qvTransformedForwardModel::qvTransformedForwardModel(const qvDeviceCoordTransformationPtr& t,
                                                     const qvForwardModelPtr& model)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace),
      transform(t),
      forwardModel(model) {
    // The model is checked first, so when both pointers are empty the message speaks of the model.
    if (forwardModel.IsEmpty())
        throw qvArgumentException("Invalid Forward Model specified", QV_HERE);
    if (transform.IsEmpty()) throw qvArgumentException("Invalid Transform specified", QV_HERE);
    Initialize();
}

// The spaces, whites and discontinuities come from the base class copy, so Initialize need not run
// again. Cloned parts and a scratch coordinate of its own let the copy be changed or evaluated
// apart from the source. A source that still lacks a part gives a copy that lacks it too.
qvTransformedForwardModel::qvTransformedForwardModel(const qvTransformedForwardModel& other)
    : qvForwardModel(other), transformedCoord(other.transformedCoord) {
    if (!other.transform.IsEmpty()) transform = other.transform->CloneReference();
    if (!other.forwardModel.IsEmpty()) forwardModel = other.forwardModel->Clone();
}

qvTransformedForwardModel::qvTransformedForwardModel(const qvTransformedForwardModel& source,
                                                     const std::vector<bool>& mask)
    : qvForwardModel(source, mask) {
    // Starts as the already restricted device space, which serves as the inner model's expected
    // input when there is no transformation.
    qvDeviceSpace reference = m_DeviceSpace;
    if (!source.transform.IsEmpty()) {
        transform =
            qvCoordinateTransformationFactory::CreateSubChannelTransformation(*source.transform, mask);
        reference = transform->outputDeviceSpace;
        transformedCoord = qvDeviceCoord(reference.GetNumChannels());
    }
    if (!source.forwardModel.IsEmpty()) {
        // The inner model must accept what the reduced transformation puts out. If that is still
        // the space the model was built for, the whole model is cloned; otherwise the model is
        // restricted too. The same mask is used for it, which presumes that inner and outer
        // channels correspond one to one.
        if (reference.GetDeviceSpaceID() == source.forwardModel->m_DeviceSpace.GetDeviceSpaceID())
            forwardModel = source.forwardModel->Clone();
        else
            forwardModel = qvForwardModelFactory::CreateSubChannelModel(*source.forwardModel, mask);
        // Sized by the model actually chosen, replacing the size taken from the transformation
        // above.
        transformedCoord = qvDeviceCoord(forwardModel->GetNumChannels());
    }
}

qvTransformedForwardModel::qvTransformedForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::LabSpace) {
    Load(dictionary);
}

qvTransformedForwardModel::~qvTransformedForwardModel() = default;

qvForwardModelPtr qvTransformedForwardModel::Clone() const {
    return qvForwardModelPtr(new qvTransformedForwardModel(*this));
}

// On an object from the default constructor the first setter just stores its part, and the second
// one triggers Initialize. When one part is replaced later, it has to fit the other part already
// in place or Initialize raises.
void qvTransformedForwardModel::SetForwardModel(const qvForwardModelPtr& model) {
    if (model.IsEmpty()) throw qvArgumentException("Invalid Forward Model specified", QV_HERE);
    forwardModel = model;
    if (!transform.IsEmpty()) Initialize();
}

void qvTransformedForwardModel::SetTransform(const qvDeviceCoordTransformationPtr& t) {
    if (t.IsEmpty()) throw qvArgumentException("Invalid Transform specified", QV_HERE);
    transform = t;
    if (!forwardModel.IsEmpty()) Initialize();
}

// Needs both parts, as it dereferences them without a test. It may run again after a setter, so
// the fields it derives are overwritten rather than added to.
void qvTransformedForwardModel::Initialize() {
    const qvDeviceCoordTransformation& t = *transform;
    qvForwardModel& m = *forwardModel;
    if (t.outputDeviceSpace != m.m_DeviceSpace)
        throw qvArgumentException("Device space mismatch", QV_HERE);
    transformedCoord = qvDeviceCoord(t.outputDeviceSpace.GetNumChannels());
    m_DeviceSpace = t.inputDeviceSpace;
    m_ConnectSpace = m.m_ConnectSpace;
    m_MediaWhite = m.m_MediaWhite;
    const qvXYZ& white = m.m_ConvertXYZLab.GetReferenceWhite();
    // A white with a zero or negative component is not taken over; the conversion then keeps the
    // white it already had.
    if (white.x > 0.0 && white.y > 0.0 && white.z > 0.0) m_ConvertXYZLab.SetReferenceWhite(white);

    const bool isLink = dynamic_cast<const qvDeviceLinkTransformation*>(&t) != nullptr;
    uint32_t type = 0;
    qvDeviceCoord positions;
    // Brings the discontinuities of both parts into outer device coordinates. The result is either
    // type 0, none, or type 1 with one position per channel; combinations that cannot be expressed
    // that way raise.
    switch (m.m_DiscontinuityType) {
        case 1:
            if (isLink)
                throw qvInvalidOperationException(
                    "We cannot handle DVL transform object when forward model is discontinuous",
                    QV_HERE);
            if (t.DiscontinuityType == 0) {
                type = 1;
                // The inner model's positions are in its own device space, so they are carried
                // back through the transformation to the outer values that reach them.
                positions = t.InvertDiscontinuities(m.m_XDiscontinuities);
            } else if (t.DiscontinuityType == 1) {
                type = 1;
                // Both parts jump, so the larger position wins in each channel: an own position of
                // 0.02 and a carried one of 0.05 give 0.05. A channel without a carried position
                // falls back to the transformation's own, and one without an own position counts
                // that as 0.
                const qvDeviceCoord carried = t.InvertDiscontinuities(m.m_XDiscontinuities);
                const uint32_t n = t.inputDeviceSpace.GetNumChannels();
                positions = qvDeviceCoord(n);
                for (uint32_t i = 0; i < n; ++i) {
                    const double own = i < t.XDiscontinuities.GetNumChannels() ? t.XDiscontinuities[i] : 0.0;
                    const double back = i < carried.GetNumChannels() ? carried[i] : own;
                    positions[i] = back > own ? back : own;
                }
            } else if (t.DiscontinuityType == 2) {
                throw qvInvalidOperationException(
                    "We cannot handle a non-planar discontinuity DCT and a discontinuous Forward "
                    "Model",
                    QV_HERE);
            }
            break;
        case 0:
            if (t.DiscontinuityType == 1) {
                type = 1;
                positions = t.XDiscontinuities;
            } else if (t.DiscontinuityType == 2) {
                // A device link is the one non-planar transformation accepted here, and it is
                // recorded as type 1 with the link's positions.
                if (!isLink)
                    throw qvInvalidOperationException(
                        "We cannot handle a non-planar discontinuity object unless it is a "
                        "qvDeviceLinkTransformation",
                        QV_HERE);
                type = 1;
                positions = t.XDiscontinuities;
            }
            break;
        case 2:
            throw qvInvalidOperationException(
                "Unexpected case, cannot handle a non-planar forward model, no way to split into "
                "disc curve transform and continuous FM",
                QV_HERE);
        default:
            throw qvInvalidOperationException("Unexpected case", QV_HERE);
    }
    m_DiscontinuityType = type;
    // For type 0 the positions are emptied, so none survive from parts that were replaced.
    m_XDiscontinuities = type == 0 ? qvDeviceCoord() : positions;

    // The chart describes the inner model's device values, so the copy kept by this model gets a
    // remark saying that a transformation now precedes them.
    const qvCountedPointer<std::string> chart = m.GetChartData();
    if (!chart.IsEmpty() && !chart->empty())
        SetChartData(qvCGATSReader::AddHeaderComment(
            chart, "A Transform has been applied to the device coordinates after characterization "
                   "with this chart"));
}

// The inner model runs even if the transformation fails, on whatever transformedCoord then holds,
// so lab must be ignored when the result is false. The shared scratch coordinate means that one
// object cannot serve two threads at once.
bool qvTransformedForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    if (transform.IsEmpty() || forwardModel.IsEmpty()) return false;
    const bool transformed = transform->DeviceToDevice(device, transformedCoord);
    const bool evaluated = forwardModel->Evaluate(transformedCoord, lab);
    return transformed && evaluated;
}

double qvTransformedForwardModel::GetOpacity(const qvDeviceCoord& device) {
    if (transform.IsEmpty() || forwardModel.IsEmpty()) return 0.0;
    // Unlike Evaluate, a failed transformation ends the call here, and the opacity is reported as
    // 0.
    if (!transform->DeviceToDevice(device, transformedCoord)) return 0.0;
    return forwardModel->GetOpacity(transformedCoord);
}

// The caller sets the channel count of out beforehand. in and out must be different objects,
// because out is zeroed before in is read.
bool qvTransformedForwardModel::TransformDeviceCoord(const qvDeviceCoord& in, qvDeviceCoord& out) {
    for (uint32_t i = 0; i < out.GetNumChannels(); ++i) out[i] = 0.0;
    if (transform.IsEmpty()) return false;
    return transform->DeviceToDevice(in, out);
}

void qvTransformedForwardModel::Save(qvDictionary& dictionary) const {
    if (transform.IsEmpty() || forwardModel.IsEmpty()) throw qvNullPointerException(QV_HERE);
    qvDictionary base, t, m;
    // The base entry holds the fields that Initialize derived; Load depends on it, since it does
    // not derive them again.
    qvForwardModel::Save(base);
    transform->Save(t);
    forwardModel->Save(m);
    TransformedModelCheck(dictionary.AddUInt32("id", kClassCode));
    TransformedModelCheck(dictionary.AddUInt32("version", kVersion));
    TransformedModelCheck(dictionary.AddDictionary("base", base));
    TransformedModelCheck(dictionary.AddDictionary("transform", t));
    TransformedModelCheck(dictionary.AddDictionary("forwardModel", m));
}

void qvTransformedForwardModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    // An unreadable id or version is treated as 0, which matches neither constant, so it ends in
    // the same format exception as a wrong one.
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion) throw qvFileFormatException("", QV_HERE);
    const qvDictionary* base = nullptr;
    const qvDictionary* t = nullptr;
    const qvDictionary* m = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("transform", t) != 0 || t == nullptr ||
        dictionary.GetDictionary("forwardModel", m) != 0 || m == nullptr)
        throw qvFileFormatException("", QV_HERE);
    // Restores the outer device space first, because the channel check below compares against it.
    qvForwardModel::Load(*base);
    qvDeviceCoordTransformationPtr restoredTransform =
        qvCoordinateTransformationFactory::CreateFromDictionary(*t);
    qvForwardModelPtr restoredModel = qvForwardModelFactory::CreateFromDictionary(*m);
    // The parts must connect: the transformation's output is the model's input.
    if (restoredTransform->outputDeviceSpace != restoredModel->m_DeviceSpace ||
        restoredTransform->inputDeviceSpace.GetNumChannels() != m_DeviceSpace.GetNumChannels())
        throw qvFileFormatException("Device space mismatch", QV_HERE);
    // Both parts are assigned after the check, so a dictionary whose parts do not connect leaves
    // the previous ones in place.
    transform = restoredTransform;
    forwardModel = restoredModel;
    transformedCoord = qvDeviceCoord(transform->outputDeviceSpace.GetNumChannels());
}

// Asks the model for the device value that printed the same under the first curves. If the second
// curve takes 0.4 to 0.6 and the first took 0.5 to 0.6, an input of 0.4 reaches the model as 0.5.
// The number of curves must equal the model's channels on both sides, and an empty model or curve
// raises a null pointer exception.
qvForwardModelPtr CreateForwardModelFromCurveChange(
    const qvForwardModelPtr& model, const std::vector<qvCountedPointer<qvCurve>>& first,
    const std::vector<qvCountedPointer<qvCurve>>& second) {
    if (model.IsEmpty()) throw qvNullPointerException(QV_HERE);
    const uint32_t n = model->GetNumChannels();
    if (first.size() != n || second.size() != n)
        throw qvArgumentInvalidException("One curve per channel is required", QV_HERE);
    std::vector<qvCountedPointer<qvCurve>> curves;
    for (uint32_t i = 0; i < n; ++i) {
        if (first[i].IsEmpty() || second[i].IsEmpty()) throw qvNullPointerException(QV_HERE);
        // The argument order matters: the second curve is applied as it is, and the first is the
        // one that gets inverted.
        curves.push_back(qvCreateCascadeWithInverseCurve(*second[i], *first[i]));
    }
    const qvDeviceCoordTransformationPtr transformation(
        new qvCurveDeviceCoordTransformation(qvDeviceSpace(model->m_DeviceSpace), curves));
    // The given model is shared with the result, not cloned, so later changes to it show through.
    return qvForwardModelPtr(new qvTransformedForwardModel(transformation, model));
}
