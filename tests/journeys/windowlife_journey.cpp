// The checks every journey makes of each window it meets as the window goes: each one reports a
// window made to break it, in the real program, and a window that keeps to the rules passes.

#include "tests/journeys/journey.h"

#include "app/config/appfolders.h"
#include "controls/fbasechildform.h"

#include <gtest/gtest-spi.h>

#include <QPointer>
#include <QTest>
#include <QThread>

namespace kvtest {
namespace {

enum class Fault { None, DocksTwice, SavesPlaceItself, LeavesWorkerRunning, WritesWhenDestroyed };

// A window with one fault of the kind a window's own code can have.
class FaultyWindow : public kv::TfBaseChildForm {
    Q_OBJECT
public:
    FaultyWindow(kv::TChildDoc* doc, Fault fault, QThread* worker)
        : TfBaseChildForm(doc, nullptr)
        , m_fault(fault)
    {
        setObjectName(QStringLiteral("fFaultyWindow"));
        setWindowTitle(QStringLiteral("Окно с ошибкой"));
        DockInTab(new QWidget(this));
        // The stop of a well-made window ends its worker and joins it.
        StopOnClose(worker, [worker, fault] {
            if (fault == Fault::LeavesWorkerRunning)
                return;
            worker->quit();
            worker->wait();
        });
    }
    ~FaultyWindow() override
    {
        if (m_fault == Fault::WritesWhenDestroyed)
            kv::ConfigWriteInteger(QStringLiteral("windows/fFaultyWindow/Gone"), 1);
    }
    // What the window does once it is shown.
    void Shown()
    {
        if (m_fault == Fault::DocksTwice)
            SetDockedPanel(new QWidget(this));
    }

protected:
    void FormClosing() override
    {
        if (m_fault == Fault::SavesPlaceItself)
            SavePosition();
    }

private:
    Fault m_fault;
};

class Thread : public QThread {
protected:
    void run() override { exec(); }
};

class WindowLifeJourney : public Journey {};

TEST_F(WindowLifeJourney, EachCheckReportsTheWindowThatBreaksIt)
{
    StartProgram();
    const struct {
        const char* name;
        Fault fault;
        const char* report;   // nullptr: nothing is reported
    } cases[] = {
        {"a window keeping the rules", Fault::None, nullptr},
        {"a second dock", Fault::DocksTwice, "FaultyWindow docked once"},
        {"its place saved by the window too", Fault::SavesPlaceItself, "FaultyWindow saves its place once per close"},
        {"a stop that leaves its worker running", Fault::LeavesWorkerRunning,
         "FaultyWindow leaves a worker running after its stop"},
        {"a settings write in the destructor", Fault::WritesWhenDestroyed,
         "FaultyWindow writes to the settings in its destructor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Thread worker;
        worker.start();
        kv::TChildDoc* doc = kv::NewChildDoc();
        auto* window = new FaultyWindow(doc, c.fault, &worker);
        window->ShowInTab();
        window->Shown();
        ExpectActiveTab(QStringLiteral("Окно с ошибкой"));
        QPointer<FaultyWindow> alive(window);
        // The user closes the tab; the window goes with its document.
        auto close = [&] {
            CloseActiveTab();
            EXPECT_TRUE(QTest::qWaitFor([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return alive.isNull();
            }));
        };
        if (c.report)
            EXPECT_NONFATAL_FAILURE(close(), c.report);
        else
            close();
        worker.quit();
        worker.wait();
    }
}

} // namespace
} // namespace kvtest

#include "windowlife_journey.moc"
