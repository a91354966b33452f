// The window's two task runs over the monitor check of the simulated
// display: the hand-shakes between the task and the user, cancel, and the
// views that show the task's values.
#include "CalibratorWorkflowTestSupport.h"

#include <sstream>
#include <thread>

#include "AlertWindow.h"

#include "SLLocalizedText.h"
#include "WhitePointColorView.h"
#include "qvpMainThread.h"

namespace {
// Runs the main loop until the condition holds (or 30 s have passed).
bool ViewControllerTestUntil(const std::function<bool()>& done) { return qvpRunMainLoopUntil(done, 30.0); }
}  // namespace

TEST_F(CalibratorWorkflowTest, MainThreadRunOfAMonitorCheck) {
    EXPECT_EQ(window.workMode(), ViewController::kModeCalibrate);
    EXPECT_TRUE(window.modeButton(ViewController::kModeCalibrate).marked);
    EXPECT_TRUE(window.modeButton(ViewController::kModeSystemCheck).hidden);
    EXPECT_EQ(instructions.instructionText(), SLLocalizedString("INSTRUCTION_1"));
    window.setWorkMode(ViewController::kModeMonitorCheck);
    window.doMainTaskST();
    EXPECT_EQ(window.goButton().title, "Continue");
    EXPECT_FALSE(window.modeButton(ViewController::kModeCalibrate).enabled);
    EXPECT_EQ(instructions.instructionText(), SLLocalizedString("INSTRUCTION_2"));
    window.continueMainTaskST();
    EXPECT_EQ(window.calResult(), ViewController::kResultSucceeded);
    EXPECT_EQ(window.messageText(), "Monitor Proofing System still accurate");
    EXPECT_TRUE(window.messageDrawerOpen());
    EXPECT_EQ(image.resultImage(), "smile_face.png");
    EXPECT_EQ(window.lowerView(), 2);
    window.resultConfirmST();
    EXPECT_FALSE(window.messageDrawerOpen());
    EXPECT_EQ(window.goButton().title, "Go");
    EXPECT_TRUE(window.goButton().enabled);
    EXPECT_EQ(window.lowerView(), 0);
    EXPECT_TRUE(image.logoShown());

    // A calibration runs through the same hand-over; this display has no
    // monitor record, so it ends failed at the record.
    window.setWorkMode(ViewController::kModeCalibrate);
    window.doMainTaskST();
    window.continueMainTaskST();
    EXPECT_EQ(window.calResult(), ViewController::kResultFailed);
    EXPECT_EQ(Count(Log(), "Update Calculate Status failed."), 1u);
    EXPECT_EQ(image.resultImage(), "sad_face.png");
}

TEST_F(CalibratorWorkflowTest, WorkerRunHandShakes) {
    window.setWorkMode(ViewController::kModeMonitorCheck);
    // A Continue pressed as soon as it is offered, before the worker waits,
    // is not lost.
    bool pressEarly = true;
    window.setLineOutput([&](const std::string& line) {
        if (pressEarly && line == "Ready: press Continue") {
            pressEarly = false;
            window.continueMainTask();
        }
    });
    window.doMainTask();
    ASSERT_TRUE(ViewControllerTestUntil([&] { return window.waitingForResultConfirmation(); }));
    EXPECT_FALSE(pressEarly);
    EXPECT_EQ(window.calResult(), ViewController::kResultSucceeded);
    EXPECT_EQ(image.resultImage(), "smile_face.png");
    EXPECT_NE(Log().find("Work Succeeded."), std::string::npos);
    EXPECT_FALSE(window.goButton().enabled);
    window.resultConfirm();
    ASSERT_TRUE(window.joinTask(30.0));
    EXPECT_EQ(window.goButton().title, "Go");
    EXPECT_TRUE(window.goButton().enabled);

    // A cancel while the worker waits for Continue does not end the wait;
    // after Continue the task stops before its first patch and ends
    // cancelled.
    window.setLineOutput(nullptr);
    const size_t before = colorimeter->Measurements();
    window.doMainTask();
    ASSERT_TRUE(ViewControllerTestUntil([&] { return window.waitingForContinue(); }));
    window.endMainTask();
    EXPECT_FALSE(window.endButtonPas().enabled);
    EXPECT_TRUE(window.waitingForContinue());
    window.continueMainTask();
    // The press ends the wait at once: a front that looks again straight
    // away (the command line's loop) does not see it and press twice.
    EXPECT_FALSE(window.waitingForContinue());
    ASSERT_TRUE(ViewControllerTestUntil([&] { return window.waitingForResultConfirmation(); }));
    EXPECT_EQ(window.calResult(), ViewController::kResultCancelled);
    EXPECT_EQ(window.messageText(), SLLocalizedString("WORK_RESULT_2"));
    EXPECT_EQ(image.resultImage(), "normal_face.png");
    EXPECT_EQ(colorimeter->Measurements(), before);
    EXPECT_NE(Log().find("Work Cancelled"), std::string::npos);
    window.resultConfirm();
    ASSERT_TRUE(window.joinTask(30.0));
    EXPECT_TRUE(window.endButtonPas().enabled);
}

TEST_F(CalibratorWorkflowTest, WindowFindsItsDisplay) {
    qvpDisplayID found = 0;
    ASSERT_TRUE(window.getDisplayID(&found));
    EXPECT_EQ(found, display);
    // Centred on the display (320 x 200) with its size 200 x 150.
    EXPECT_DOUBLE_EQ(window.windowFrame().x, 60.0);
    EXPECT_DOUBLE_EQ(window.windowFrame().y, 25.0);
    // A rectangle over two displays is refused; one on none too.
    ASSERT_TRUE(qvpSimulatedDisplaysAdd(*backend, 2, std::make_shared<qvpSimPanel>(PanelConfig(), clock)));
    EXPECT_TRUE(window.getDisplayID(&found, qvpDisplayBounds{300, 50, 50, 50}));  // the window's frame decides
    window.changeScreen();
    ASSERT_TRUE(window.getDisplayID(&found));
    EXPECT_EQ(found, 2u);
    EXPECT_EQ(window.getNextScreen(), display);
}

TEST(MeasureDataViews, ValuesPassThroughTheirText) {
    MeasureCalDataViewController cal;
    MeasurePasDataViewController pas;
    cal.initialize();
    EXPECT_FLOAT_EQ(cal.IndicatorCriticalValue(), 100.0f);
    // A setter on another thread waits until the main thread has set the field.
    std::thread worker([&] {
        cal.setMeasuredAstar(1.23456789f);
        pas.setMeasuredAstar(1.23456789f);
    });
    bool joined = false;
    std::thread watcher([&] {
        worker.join();
        joined = true;
    });
    qvpRunMainLoopUntil([&] { return joined; }, 30.0);
    watcher.join();
    EXPECT_FLOAT_EQ(cal.getMeasuredAstar(), 1.234568f);
    EXPECT_FLOAT_EQ(pas.getMeasuredAstar(), 1.234568f);
    // The indicator shows the luminance set last.
    cal.setMeasuredLuminance(120.0f);
    cal.setTargetLuminance(160.0f);
    EXPECT_FLOAT_EQ(cal.IndicatorValue(), 160.0f);
    EXPECT_FLOAT_EQ(cal.getMeasuredLuminance(), 120.0f);
    EXPECT_TRUE(cal.RespondsToLuminance());
    EXPECT_FALSE(pas.RespondsToLuminance());
    cal.initialize();
    EXPECT_FLOAT_EQ(cal.getMeasuredLuminance(), 0.0f);
}

TEST(WhitePointColorViewPicker, StartsInTheMiddleAndFollowsClicks) {
    WhitePointColorView view(200, 100);
    view.awakeFromNib();
    view.drawRect();
    EXPECT_DOUBLE_EQ(view.currentPoint().x, 100.0);
    EXPECT_DOUBLE_EQ(view.currentPoint().y, 50.0);
    int actions = 0;
    view.setAction([&](WhitePointColorView*) { ++actions; });
    view.mouseDown(SLPoint{0, 100});
    EXPECT_EQ(actions, 1);
    EXPECT_DOUBLE_EQ(view.LineSegments()[0][2], 200.0);  // across the whole width
    EXPECT_DOUBLE_EQ(view.LineSegments()[1][3], 100.0);  // and height
    EXPECT_DOUBLE_EQ(view.PointRect().x, -3.0);
    // A point set before the first drawing is kept.
    WhitePointColorView preset(200, 100);
    preset.awakeFromNib();
    preset.setCurrentPoint(SLPoint{10, 20});
    preset.drawRect();
    EXPECT_DOUBLE_EQ(preset.currentPoint().x, 10.0);
}

TEST(AlertWindowAtATerminal, AnswersByNumberTitleOrReturn) {
    struct Row {
        const char* input;
        int answer;
    } rows[] = {{"\n", 0}, {"2\n", 1}, {"OK\n", 1}, {"9\nx\n2\n", 1}, {"", 0}};
    qvpAlert question;
    question.messageText = "Do you want to quit without saving the changes?";
    question.buttons = {"Cancel", "OK"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        std::istringstream in(row.input);
        std::ostringstream out;
        AlertWindow panel(in, out);
        EXPECT_EQ(panel.runModal(question), row.answer);
        EXPECT_EQ(out.str().rfind("Alert: Do you want to quit without saving the changes?\n  [1] Cancel\n  [2] OK\n", 0),
                  0u);
    }
}

TEST_F(CalibratorWorkflowTest, AlertsOfTheWindowAreAnsweredAtTheTerminal) {
    std::istringstream in("\n");
    std::ostringstream out;
    AlertWindow panel(in, out);
    panel.Install();
    CocoaCommonUtilities::showAlert("Please center window");
    EXPECT_EQ(out.str(), "Alert: Please center window\n  [1] OK\nPress Return: ");
    EXPECT_EQ(window.alertText(), "Please center window");
    EXPECT_TRUE(window.windowMovable());
}
