// The calls on ASCF models behind "ASCF" handles: model files (the layers of
// the forward-model files), evaluation, the channel count and the channel
// nearest to a measured colour.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "API/Source/zuApiAscf.h"
#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiEngine.h"
#include "API/Source/zuApiFiles.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "API/Source/zuApiModelFiles.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "Utilities/qvPath.h"

// Serves the calls that save, load, evaluate and query a model held behind a handle. Each entry
// point checks its arguments and resolves the handle through a zuCall, then does its main work in
// the lambda given to Run. Saving turns the model into a dictionary and writes that out; loading
// reads a dictionary back and has the builder make a model for a new handle. Evaluation and the
// channel suggestion resolve the handle without locking it, and the function below then locks it
// just long enough to clone the model, so their computing runs on a private copy.
qvCountedPointer<qvForwardModel> ZuApiAscfCopy(zuAscf* ascf) {
    zuScopedObjectLock lock(ascf);
    return ascf->GetObject().IsEmpty() ? qvCountedPointer<qvForwardModel>() : ascf->GetObject()->Clone();
}

namespace {

// The parameter reports of a saved model, only with testing on and into the
// test folder, named after the saved file; the report works on its own copy
// of the model. Nothing here fails the save: a report that cannot be written
// is logged.
void ZuApiAscfWriteReports(const qvCountedPointer<qvForwardModel>& model, const char* path) {
    const std::string folder = zuGetTestDirectory();
    if (!zuIsTestingOn() || folder.empty()) return;
    qvPath report(folder);
    // The suffix is joined straight onto the file name with no separator, so a name "a" gives
    // "aparams.txt".
    if (report.Append(qvPath(path).GetFileName() + "params.txt") == eInvalidPath) return;
    try {
        qvAscfModelBuilder builder;
        builder.WriteParameterReport(report.GetString(), model);
    } catch (const qvException& e) {
        qvLogger::Log(1, "zuSaveAscf: no parameter report: " + e.GetDescription());
    } catch (const std::exception& e) {
        qvLogger::Log(1, std::string("zuSaveAscf: no parameter report: ") + e.what());
    }
}

}  // namespace

extern "C" {

zuStatus zuSaveAscf(zuHandle* key, zuHandle* inAscf, const char* path) {
    zuCall call("zuSaveAscf", key, zuCall::kNoStoreOnSuccess | zuCall::kHandleFaultsUnstored);
    zuAscf* a = nullptr;
    call.Require(inAscf, path).Use(inAscf, a);
    return call.Run([&] {
        // This counted pointer keeps a reference to the model through both the save and the
        // report.
        const qvCountedPointer<qvForwardModel> model = a->GetObject();
        if (model.IsEmpty()) throw qvArgumentNullException("invalid inAscf", QV_HERE);
        const int32_t status = zuSaveBeside(
            call, path, "invalid file path", [&](const qvStreamPtr& stream) {
                qvDictionary dictionary;
                model->Save(dictionary);
                return ZuModelFileWrite(stream, dictionary);
            });
        // The report follows only a save that returned 0, and it yields no result, so the status
        // returned is the save's own.
        if (status == 0) ZuApiAscfWriteReports(model, path);
        return status;
    });
}

zuStatus zuLoadAscf(zuHandle* key, const char* path, zuHandle** outAscf) {
    return zuCall("zuLoadAscf", key).Require(path, outAscf).Run([&] {
        qvDictionary dictionary;
        // Whatever nonzero result the load gives, the caller gets this one status. A file that
        // loads but yields no model is told apart by the exception below.
        if (ZuModelFileLoad(path, dictionary) != 0) return ZU_ERR_FILE_NOT_FOUND;
        qvAscfModelBuilder builder;
        const qvCountedPointer<qvForwardModel> model = builder.LoadModel(dictionary);
        if (model.IsEmpty()) throw qvFileFormatException("The file holds no ASCF model", QV_HERE);
        *outAscf = zuNewHandle(std::make_unique<zuAscf>(model), "zuLoadAscf");
        return 0;
    });
}

zuStatus zuEvalAscf(zuHandle* key, zuHandle* inAscf, const zuDoubleList* inDeviceCoordList,
                    zuDoubleList* outLabList) {
    zuCall call("zuEvalAscf", key);
    zuAscf* a = nullptr;
    call.Require(inAscf, inDeviceCoordList, outLabList).Use(inAscf, a, zuUseNoLock);
    // The lines that follow read through the handle's object and both lists before Run is reached,
    // so a failed check has to end the call here.
    if (call.Failed()) return call.Finish();
    uint32_t channels = 0;
    {
        // The braces release the lock once the count is read; ZuApiAscfCopy takes it again later
        // for the clone.
        zuScopedObjectLock lock(a);
        channels = a->GetObject().IsEmpty() ? 0 : a->GetObject()->GetNumChannels();
    }
    // Wrong channel counts are answered at once, unstored and unlogged.
    if (channels != inDeviceCoordList->channels || outLabList->channels != 3) return ZU_ERR_ARGUMENT;
    return call.Run([&] {
        // The output list decides how many points are evaluated. The input may hold more, and the
        // surplus is ignored.
        const uint32_t points = outLabList->points;
        if (points == 0) return 0;
        zuCheckDoubleListMinPoints("inDeviceCoordList", *inDeviceCoordList, channels, points);
        zuCheckDoubleList("outLabList", *outLabList, 3, points);
        // The temporary list narrows the check to the values that will be read: with 4 channels,
        // 10 input points and 3 output points, it covers 12 values, not 40.
        zuCheckFiniteList("inDeviceCoordList", zuDoubleList{channels, points, inDeviceCoordList->data});
        const qvCountedPointer<qvForwardModel> copy = ZuApiAscfCopy(a);
        qvDeviceCoord device(channels);
        for (uint32_t p = 0; p < points; ++p) {
            // Widening before the multiplication keeps the offset from wrapping at 32 bits. With 4
            // channels, point 2 starts at input index 8 and at output index 6.
            const double* source = inDeviceCoordList->data + static_cast<size_t>(p) * channels;
            for (uint32_t c = 0; c < channels; ++c) device[c] = source[c];
            qvLabTriple lab;
            lab.L = lab.a = lab.b = 0.0;
            // A point that cannot be evaluated becomes 0, 0, 0, clearing anything partly written.
            // The loop goes on and the call still returns 0, so the status does not reveal such
            // points.
            if (!copy->Evaluate(device, lab)) lab.L = lab.a = lab.b = 0.0;
            double* target = outLabList->data + static_cast<size_t>(p) * 3;
            target[0] = lab.L;
            target[1] = lab.a;
            target[2] = lab.b;
        }
        return 0;
    });
}

zuStatus zuGetAscfNumChannels(zuHandle* key, zuHandle* inAscf, uint32_t* outNumChannels) {
    zuAscf* a = nullptr;
    return zuCall("zuGetAscfNumChannels", key).Require(inAscf, outNumChannels).Use(inAscf, a).Run([&] {
        // Here a missing model is an error, whereas zuEvalAscf counts it as zero channels.
        if (a->GetObject().IsEmpty()) throw qvArgumentNullException("invalid inAscf", QV_HERE);
        *outNumChannels = a->GetObject()->GetNumChannels();
        return 0;
    });
}

zuStatus zuSuggestBestAscfChannel(zuHandle* key, zuHandle* inAscf, const zuDoubleList* inLabList,
                                  uint32_t* outChannel) {
    zuCall call("zuSuggestBestAscfChannel", key);
    call.Require(inAscf, inLabList, outChannel);
    // The list's shape is checked before the model handle is looked at.
    if (!call.Failed() && (inLabList->channels != 3 || inLabList->points != 2)) {
        // Requiring a null pointer records a wrong shape as a missing argument would be.
        call.Require(static_cast<const void*>(nullptr));
    }
    zuAscf* a = nullptr;
    call.Use(inAscf, a, zuUseNoLock | zuUseRaise, "invalid inAscf");
    return call.Run([&] {
        zuCheckDoubleList("inLabList", *inLabList, 3, 2);
        const double* v = inLabList->data;
        // Two points of three values make the six checked here.
        for (int i = 0; i < 6; ++i) {
            if (!std::isfinite(v[i])) throw zuApiException(ZU_ERR_ARGUMENT, "invalid inLabList");
        }
        const qvCountedPointer<qvForwardModel> copy = ZuApiAscfCopy(a);
        if (copy.IsEmpty()) throw qvArgumentNullException("invalid inAscf", QV_HERE);
        qvLabTriple colour, paper;
        // The first point is the measured colour, the second the paper: 50, 60, 40, 95, 0, -2
        // gives a colour with L 50 and a paper with L 95.
        colour.L = v[0];
        colour.a = v[1];
        colour.b = v[2];
        paper.L = v[3];
        paper.a = v[4];
        paper.b = v[5];
        qvAscfModelBuilder builder;
        // The result goes into a local first, so a failed suggestion leaves the caller's
        // outChannel untouched.
        uint32_t channel = 0;
        if (!builder.SuggestBestChannel(copy, colour, paper, channel)) {
            throw zuApiException(ZU_ERR_ARGUMENT, "invalid substrate color");
        }
        *outChannel = channel;
        return 0;
    });
}

}  // extern "C"
