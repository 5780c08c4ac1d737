// Child windows in a real container: the look-up by class, document id and modal mode, the
// two broadcast routes with their payload ownership, and the geometry kept in range.

#include "app/config/appfolders.h"
#include "app/config/inifile.h"
#include "controls/fbasechildform.h"
#include "controls/udialoghtml.h"
#include "grid/gridroutines.h"
#include "tests/support/tempdatafolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <stdexcept>

namespace {

class CatalogLike : public kv::TfBaseChildForm {
    Q_OBJECT
public:
    using TfBaseChildForm::TfBaseChildForm;
    QStringList received;
    void ReceiveEvent(QObject* sender, const QString& name, QObject* payload) override
    {
        received << name;
        TfBaseChildForm::ReceiveEvent(sender, name, payload);
    }
};

class OtherForm : public kv::TfBaseChildForm {
    Q_OBJECT
public:
    using TfBaseChildForm::TfBaseChildForm;
};

// A worker of a window: a thread that runs until it is told to quit.
class Worker : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

protected:
    void run() override { exec(); }
};

// A window that docks a panel with a grid and a worker, and writes down what its close
// sequence did and what was already saved at each step.
class DockedForm : public kv::TfBaseChildForm {
    Q_OBJECT
public:
    DockedForm(kv::TChildDoc* doc, int& closings, QStringList& steps)
        : TfBaseChildForm(doc, nullptr)
        , m_closings(closings)
        , m_steps(steps)
    {
        panel = new QWidget(this);
        DockInTab(panel);
        dockedInConstructor = Docked();
        // Made after DockInTab: the window docks once its constructor has ended.
        grid = CreateVTGrid("gridDocked", panel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, false, false);
        AddGridTitleColumn(grid, "Наименование", "fname", Qt::AlignLeft, 150)->SetWidth(123);
        SaveGridLayoutOnClose(this, grid);
        // Owned by the window: destroyed while it runs, it would end the program.
        worker = new Worker(this);
        worker->start();
        StopOnClose(worker, [run = worker.data(), &steps] {
            steps << "stop" + Saved();
            run->quit();
            run->wait();
        });
    }
    QWidget* panel;
    QPointer<TVTGrid> grid;
    QPointer<Worker> worker;
    bool dockedInConstructor = false;

protected:
    void FormClosing() override
    {
        ++m_closings;
        m_steps << "closing" + Saved() + (Closing() ? "" : " not flagged");
    }

private:
    static QString Saved()
    {
        QString saved;
        if (kv::AppIni->ReadInteger("config", "tables/gridDocked/column/fname/width", 0) == 123)
            saved += " grid";
        if (kv::ConfigReadInteger("windows/DockedForm/Maximized", -1) != -1)
            saved += " position";
        return saved;
    }
    int& m_closings;
    QStringList& m_steps;
};

// A window whose close work fails as often as asked, and whose job may hold the close back.
class RefusingForm : public kv::TfBaseChildForm {
    Q_OBJECT
public:
    explicit RefusingForm(kv::TChildDoc* doc)
        : TfBaseChildForm(doc, nullptr)
    {
        DockInTab(new QWidget(this));
    }
    int failures = 0;
    int questionFailures = 0;   // saves inside the close question that throw
    bool busy = false;
    int closings = 0;

protected:
    bool CloseQuery() override
    {
        if (questionFailures > 0) {
            --questionFailures;
            throw std::runtime_error("Соединение с базой данных потеряно");
        }
        return !busy;
    }
    void FormClosing() override
    {
        ++closings;
        if (failures > 0) {
            --failures;
            throw std::runtime_error("запись отклонена");
        }
    }
};

// A window with a close question, answered from a list of answers (true: may close); it
// counts the questions and what its close saved.
class AskingForm : public kv::TfBaseChildForm {
    Q_OBJECT
public:
    explicit AskingForm(kv::TChildDoc* doc)
        : TfBaseChildForm(doc, nullptr)
    {
        DockInTab(new QWidget(this));
    }
    QList<bool> answers;
    // Outlive the window, so that a test reads them whether or not it has gone.
    struct Counts {
        int asked = 0;
        int closings = 0;
    };
    std::shared_ptr<Counts> counts = std::make_shared<Counts>();
    bool CloseQuery() override
    {
        ++counts->asked;
        return answers.isEmpty() ? true : answers.takeFirst();
    }

protected:
    void FormClosing() override { ++counts->closings; }
};

// A window that forgot to dock itself.
class UndockedForm : public kv::TfBaseChildForm {
    Q_OBJECT
public:
    using TfBaseChildForm::TfBaseChildForm;
};

class ChildFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::InitAppHelpers(folder.programDir() + "/kovrel10");
        area.resize(1200, 800);
        area.show();
        kv::MultiDocContainer = &area;
    }
    void TearDown() override
    {
        for (QMdiSubWindow* w : area.subWindowList())
            delete w;
        kv::MultiDocContainer = nullptr;
        kv::FreeAppHelpers();
    }
    template <class T> T* Open(int docId = 0, kv::TChildDoc* launcher = nullptr, bool modal = false)
    {
        kv::TChildDoc* doc = kv::NewChildDoc(docId, launcher);
        auto* form = new T(doc, nullptr);
        form->SetModalMode(modal);
        form->SetDockedPanel(form);
        doc->show();
        return form;
    }

    kvtest::TempDataFolder folder{false};
    QMdiArea area;
};

TEST_F(ChildFormTest, LookupMatchesClassDocumentIdAndModalMode)
{
    auto* picker = Open<CatalogLike>(0, nullptr, true);
    EXPECT_EQ(kv::FindChildForm<CatalogLike>(0, false, false), nullptr) << "a modal picker is not the ordinary window";
    auto* ordinary = Open<CatalogLike>(0);
    auto* other = Open<OtherForm>(0);
    auto* journal = Open<CatalogLike>(5);
    EXPECT_EQ(kv::FindChildForm<CatalogLike>(0, false, false), ordinary);
    EXPECT_EQ(kv::FindChildForm<CatalogLike>(0, false, true), picker);
    EXPECT_EQ(kv::FindChildForm<CatalogLike>(5, false, false), journal);
    EXPECT_EQ(kv::FindChildForm<kv::TfBaseChildForm>(0, false, false), ordinary) << "descendants match";
    EXPECT_EQ(kv::FindChildForm<OtherForm>(5, false, false), nullptr);

    area.setActiveSubWindow(other->ChildDoc());
    ordinary->ChildDoc()->showMinimized();
    EXPECT_EQ(kv::FindChildForm<CatalogLike>(0, true, false), ordinary);
    EXPECT_EQ(area.activeSubWindow(), ordinary->ChildDoc());
    EXPECT_FALSE(ordinary->ChildDoc()->isMinimized());
}

TEST_F(ChildFormTest, BroadcastsFreeOnlyTheirOwnPayloads)
{
    auto* launcher = Open<CatalogLike>(0);
    auto* sibling = Open<CatalogLike>(1);
    auto* editor = Open<OtherForm>(2, launcher->ChildDoc());
    QStringList handlerSaw;
    editor->SetOnBroadcast([&](QObject*, kv::TfBaseChildForm*, const QString& name, QObject*) { handlerSaw << name; });

    QPointer<kv::TBroadcastEventObject> event = new kv::TBroadcastEventObject;
    kv::BroadcastChildEvent(nullptr, "Unhandled", event);
    EXPECT_TRUE(event.isNull()) << "freed although nobody reacted";
    EXPECT_EQ(launcher->received, QStringList{"Unhandled"});
    EXPECT_EQ(sibling->received, QStringList{"Unhandled"});
    EXPECT_EQ(handlerSaw, QStringList{"Unhandled"});

    QObject record;   // an editor's record stays with its sender
    QPointer<QObject> alive = &record;
    editor->BroadcastToLinkedChildren(editor, "ProductChange", &record);
    EXPECT_FALSE(alive.isNull());
    EXPECT_EQ(launcher->received, (QStringList{"Unhandled", "ProductChange"}));
    EXPECT_EQ(sibling->received, QStringList{"Unhandled"}) << "only the launching window";
    EXPECT_EQ(handlerSaw, QStringList{"Unhandled"}) << "not the sender itself";

    QPointer<kv::TBroadcastEventObject> linked = new kv::TBroadcastEventObject;
    editor->BroadcastToLinkedChildren(editor, "AttrGroupChange", linked);
    EXPECT_TRUE(linked.isNull());
}

TEST_F(ChildFormTest, GeometryOutsideTheContainerFallsBack)
{
    auto* form = Open<CatalogLike>(0);
    form->ChildDoc()->setGeometry(10, 20, 400, 300);
    kv::ConfigWriteInteger("windows/CatalogLike/Left", 5000);
    kv::ConfigWriteInteger("windows/CatalogLike/Top", 40);
    kv::ConfigWriteInteger("windows/CatalogLike/Width", 500);
    kv::ConfigWriteInteger("windows/CatalogLike/Height", 5000);
    form->SetSettingsName(QString());
    form->RestorePosition();
    EXPECT_EQ(form->ChildDoc()->geometry(), QRect(0, 40, 500, 300));

    form->ChildDoc()->setGeometry(30, 50, 450, 320);
    form->SavePosition();
    auto* again = Open<CatalogLike>(0);   // opened again
    again->ChildDoc()->setGeometry(0, 0, 100, 100);
    again->RestorePosition();
    EXPECT_EQ(again->ChildDoc()->geometry(), QRect(30, 50, 450, 320));

    form->ChildDoc()->showMaximized();
    form->SavePosition();
    EXPECT_EQ(kv::ConfigReadInteger("windows/CatalogLike/Maximized", 0), 1);
}

// Closing the active tab goes back to the tab it was opened from, else to the one left of it,
// never to the first tab.
TEST_F(ChildFormTest, ClosingGoesBackToTheOpenerOrTheLeftTab)
{
    auto* first = Open<CatalogLike>(1);
    auto* second = Open<CatalogLike>(2);
    area.setActiveSubWindow(second->ChildDoc());
    auto* picker = Open<OtherForm>(3);   // opened from the second
    auto* fourth = Open<CatalogLike>(4, nullptr);
    area.setActiveSubWindow(picker->ChildDoc());
    EXPECT_EQ(picker->ChildDoc()->Opener, second->ChildDoc());
    picker->CloseChild();
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.subWindowList().size() == 3; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.activeSubWindow() == second->ChildDoc(); }));

    // The fourth's opener (the picker) is gone: the tab left of it is the second.
    area.setActiveSubWindow(fourth->ChildDoc());
    fourth->CloseChild();
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.subWindowList().size() == 2; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.activeSubWindow() == second->ChildDoc(); }));
    EXPECT_NE(area.activeSubWindow(), first->ChildDoc());

    // A document opened before the way back is taken (a command run in the same turn) stays shown.
    ASSERT_TRUE(second->ChildDoc()->close());
    auto* later = Open<CatalogLike>(5);
    area.setActiveSubWindow(later->ChildDoc());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(area.activeSubWindow(), later->ChildDoc());
}

TEST_F(ChildFormTest, ClosingIsDeferredUntilTheCallerReturns)
{
    auto* form = Open<CatalogLike>(0);
    QPointer<kv::TfBaseChildForm> guard = form;
    int selected = 0;
    form->SetOnSelect([&](QObject* sender, int code, const QString& t1, const QString&, const QString&,
                          const QString&) {
        EXPECT_EQ(sender, nullptr);
        EXPECT_EQ(t1, "row");
        selected = code;
    });
    form->SelectAndClose(7, "row");
    EXPECT_FALSE(guard.isNull()) << "still there while the caller runs";
    for (int i = 0; i < 5 && guard; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(selected, 7);
    EXPECT_TRUE(kv::TfBaseChildForm::OpenForms().isEmpty());
}

// A window never placed before (or stored at size 0 by an older version) fills its tab; a
// window never laid out stores no size of 0.
TEST_F(ChildFormTest, WithoutAStoredSizeTheWindowFillsItsTab)
{
    for (const int storedWidth : {-1, 0}) {
        SCOPED_TRACE(storedWidth);
        if (storedWidth == 0) {
            kv::ConfigWriteInteger("windows/CatalogLike/Width", 0);
            kv::ConfigWriteInteger("windows/CatalogLike/Height", 0);
        }
        auto* form = Open<CatalogLike>(0);
        form->RestorePosition();
        EXPECT_TRUE(form->ChildDoc()->isMaximized());
        EXPECT_EQ(form->ChildDoc()->size(), area.viewport()->size());
        delete form->ChildDoc();
    }
    kv::TChildDoc* doc = kv::NewChildDoc(0);
    auto* unshown = new OtherForm(doc, nullptr);
    doc->setGeometry(0, 0, 0, 0);
    unshown->SavePosition();
    EXPECT_EQ(kv::ConfigReadInteger("windows/OtherForm/Width", -1), -1);
    delete unshown; // never docked, so its document does not own it
}

// The window docks once it is made, when it is first shown, whoever shows it: then it goes with
// its document, its panel is what the tab shows, and its place is restored once. Free-standing,
// the panel fills the window.
TEST_F(ChildFormTest, TheWindowDocksOnceItIsMadeWhenFirstShown)
{
    for (const bool byOpener : {false, true}) {
        SCOPED_TRACE(byOpener ? "its document shown by the opener" : "ShowInTab");
        int closings = 0;
        QStringList steps;
        kv::TChildDoc* doc = kv::NewChildDoc(0);
        auto* docked = new DockedForm(doc, closings, steps);
        EXPECT_FALSE(docked->dockedInConstructor);
        EXPECT_FALSE(docked->Docked()) << "not in the middle of its constructor";
        if (byOpener)
            doc->show();
        else
            docked->ShowInTab();
        EXPECT_EQ(docked->parentWidget(), doc);
        EXPECT_TRUE(docked->isHidden());
        EXPECT_EQ(doc->widget(), docked->panel);
        EXPECT_EQ(doc->DockedPanel, docked->panel);
        EXPECT_EQ(docked->DockedPanel(), docked->panel);
        EXPECT_TRUE(docked->panel->isVisible()) << "shown with its document";
        EXPECT_TRUE(doc->isMaximized()) << "its place restored: none stored, it fills its tab";
        docked->ShowInTab();
        docked->RestorePosition();
        EXPECT_EQ(docked->Life().Docks, 1);
        EXPECT_EQ(docked->Life().Restores, 1);
        EXPECT_EQ(docked->Life().ClassName, "DockedForm");
        delete doc;
    }

    int closings = 0;
    QStringList steps;
    auto* alone = new DockedForm(nullptr, closings, steps);
    alone->resize(500, 300);
    alone->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alone->panel->geometry() == alone->rect(); }));
    delete alone;
}

// A worker registered with the base is stopped once, before anything of the window is freed,
// whichever way the window goes: closed, its document deleted outright, or the window itself
// deleted outright. A run that ended and went before is not stopped.
TEST_F(ChildFormTest, EveryWorkerIsStoppedOnceWhicheverWayTheWindowGoes)
{
    QList<kv::TWindowLife> ended;
    kv::TfBaseChildForm::SetLifeObserver([&](kv::TWindowStep step, const kv::TWindowLife& life) {
        if (step == kv::TWindowStep::Destroyed)
            ended << life;
    });
    struct Case {
        const char* name;
        bool docked;
        std::function<void(DockedForm*)> end;
    };
    const Case cases[] = {
        {"closed", true, [](DockedForm* f) { ASSERT_TRUE(f->ChildDoc()->close()); }},
        {"its document deleted outright", true, [](DockedForm* f) { delete f->ChildDoc(); }},
        {"the window deleted outright", false, [](DockedForm* f) { delete f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ended.clear();
        int closings = 0;
        QStringList steps;
        auto* form = new DockedForm(c.docked ? kv::NewChildDoc(0) : nullptr, closings, steps);
        QPointer<DockedForm> alive = form;
        QPointer<Worker> worker = form->worker;
        // An earlier run of the window, ended and freed: nothing left of it to stop.
        auto* earlier = new Worker();
        form->StopOnClose(earlier, [&steps] { steps << "earlier stopped"; });
        delete earlier;
        if (c.docked)
            form->ShowInTab();
        ASSERT_TRUE(worker && worker->isRunning());
        c.end(form);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return alive.isNull();
        }));
        EXPECT_EQ(steps.filter("stop").size(), 1) << steps.join(", ").toStdString();
        EXPECT_FALSE(steps.contains("earlier stopped"));
        ASSERT_EQ(ended.size(), 1);
        EXPECT_EQ(ended[0].Stops, 1);
        EXPECT_EQ(ended[0].WorkersLeftRunning, 0);
        EXPECT_EQ(ended[0].Closed, c.name == std::string("closed"));
        EXPECT_EQ(ended[0].PlaceSaves, ended[0].Closed ? 1 : 0);
    }
    kv::TfBaseChildForm::SetLifeObserver(nullptr);
}

// A window whose grid (in a frame of its panel) calls back into it, as every grid's events do.
// It notes whether the grid still held its events as the window's own destructor began, and as
// its children began to be freed (a part made before the grid is freed before it).
class GridEventsForm : public kv::TfBaseChildForm {
    Q_OBJECT
public:
    struct Seen {
        bool armedInDestructor = true;
        bool armedAsChildrenGo = true;
    };
    GridEventsForm(kv::TChildDoc* doc, std::shared_ptr<Seen> seen)
        : TfBaseChildForm(doc, nullptr)
        , m_seen(std::move(seen))
    {
        auto* panel = new QWidget(this);
        auto* frame = new QWidget(panel);
        auto* first = new QObject(frame);
        grid = CreateVTGrid("gridEvents", frame, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, false, false);
        grid->OnFocusChange.Connect(this, [this](TVTGrid*, TVTGridDataClass*, int) { m_name.size(); });
        grid->OnCreateNativeQuery.Connect(this, [this](kv::TNativeQuery*&) { m_name.size(); });
        connect(first, &QObject::destroyed, [g = grid.data(), seen = m_seen] {
            seen->armedAsChildrenGo = g->OnFocusChange || g->OnCreateNativeQuery;
        });
        DockInTab(panel);
    }
    ~GridEventsForm() override
    {
        m_seen->armedInDestructor = grid && (grid->OnFocusChange || grid->OnCreateNativeQuery);
    }
    QPointer<TVTGrid> grid;

private:
    std::shared_ptr<Seen> m_seen;
    std::string m_name = "окно";
};

// The window's base takes the grid's events away before anything of the window goes, whichever
// way it goes; only a window without a document deleted outright has run its own destructor by
// then (its base's destructor is the first step it reaches), but its children are freed with
// nothing of it called.
TEST_F(ChildFormTest, AGridsEventsAreTakenAwayBeforeTheWindowGoes)
{
    struct Case {
        const char* name;
        bool docked;
        std::function<void(GridEventsForm*)> end;
        bool armedInDestructor;
    };
    const Case cases[] = {
        {"closed", true, [](GridEventsForm* f) { ASSERT_TRUE(f->ChildDoc()->close()); }, false},
        {"its document deleted outright", true, [](GridEventsForm* f) { delete f->ChildDoc(); }, false},
        {"the window deleted outright", false, [](GridEventsForm* f) { delete f; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto seen = std::make_shared<GridEventsForm::Seen>();
        auto* form = new GridEventsForm(c.docked ? kv::NewChildDoc(0) : nullptr, seen);
        QPointer<GridEventsForm> alive = form;
        if (c.docked)
            form->ShowInTab();
        ASSERT_TRUE(form->grid->OnFocusChange && form->grid->OnCreateNativeQuery);
        c.end(form);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return alive.isNull();
        }));
        EXPECT_EQ(seen->armedInDestructor, c.armedInDestructor);
        EXPECT_FALSE(seen->armedAsChildrenGo);
    }
}

// A window that sets the events of a grid it does not own (one built into another window's panel),
// each noting its call and reading the window.
class GridUserForm : public kv::TfBaseChildForm {
    Q_OBJECT
public:
    struct Calls {
        int query = 0, loaded = 0, doubleClicks = 0;
    };
    GridUserForm(TVTGrid* grid, std::shared_ptr<Calls> calls)
        : TfBaseChildForm(nullptr, nullptr)
        , m_calls(std::move(calls))
    {
        grid->OnCreateNativeQuery.Connect(this, [this](kv::TNativeQuery*&) { m_calls->query += int(m_name.size() > 0); });
        grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { m_calls->loaded += int(m_name.size() > 0); });
        grid->OnDblClick.Connect(this, [this](TVTGrid*) { m_calls->doubleClicks += int(m_name.size() > 0); });
    }

private:
    std::shared_ptr<Calls> m_calls;
    std::string m_name = "окно";
};

// A grid outliving the window that set its events calls nothing of that window once it has gone:
// neither a load (whose query event runs on the loading thread) nor the user's double click.
TEST_F(ChildFormTest, AGridOutlivingTheWindowOfItsEventsCallsNothingOfIt)
{
    QWidget holder;
    holder.resize(400, 300);
    TVTGrid* grid = CreateVTGrid("outliving", &holder, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, false, false);
    grid->resize(400, 300);
    holder.show();
    auto calls = std::make_shared<GridUserForm::Calls>();
    auto* form = new GridUserForm(grid, calls);
    const auto loadAndClick = [&] {
        grid->LoadData(-1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !grid->DataThread() && grid->DataLoaded(); }, 30000));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton);
    };
    loadAndClick();
    EXPECT_EQ(calls->query, 1);
    EXPECT_EQ(calls->loaded, 1);
    EXPECT_EQ(calls->doubleClicks, 1);

    delete form;
    EXPECT_FALSE(grid->OnCreateNativeQuery || grid->OnAfterDataLoad || grid->OnDblClick);
    loadAndClick();
    EXPECT_EQ(calls->query, 1);
    EXPECT_EQ(calls->loaded, 1);
    EXPECT_EQ(calls->doubleClicks, 1);
}

// The close question's wait for a worker is bounded: the window says what it waits for, its own
// «Прервать» still reaches the worker meanwhile, and a worker that does not end in time keeps the
// window open with the user told.
TEST_F(ChildFormTest, TheWaitForAWorkerIsBoundedAndSaysWhatItWaitsFor)
{
    QStringList shown;
    kv::SetHtmlDialogLog([&](const QString& text) { shown << text; });
    int closings = 0;
    QStringList steps;
    auto* form = new DockedForm(kv::NewChildDoc(0), closings, steps);
    form->ShowInTab();
    auto* cancel = new QPushButton("Прервать", form->panel);
    cancel->show();
    QObject::connect(cancel, &QPushButton::clicked, form->worker, &QThread::quit);

    // Not stopped within the limit: the window stays, and the user is told.
    QString note;
    QTimer::singleShot(0, form, [&] {
        if (auto* label = form->panel->findChild<QLabel*>("WorkerWaitNote"); label && label->isVisible())
            note = label->text();
        QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/controls"));
        area.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/controls/window-worker-wait.png"));
    });
    EXPECT_FALSE(form->WaitForWorker(form->worker, "Остановка импорта", 300));
    EXPECT_EQ(note, "Остановка импорта…");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Остановка импорта не завершилась за 1 с")) << shown[0].toStdString();
    EXPECT_TRUE(form->worker->isRunning());
    EXPECT_EQ(form->panel->findChild<QLabel*>("WorkerWaitNote"), nullptr) << "the note goes with the wait";

    // «Прервать» clicked while it waits ends the worker, and the wait with it.
    shown.clear();
    QTimer::singleShot(0, cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
    EXPECT_TRUE(form->WaitForWorker(form->worker, "Остановка импорта"));
    EXPECT_TRUE(form->worker->wait(5000));
    EXPECT_TRUE(shown.isEmpty());
    delete form->ChildDoc();
    kv::SetHtmlDialogLog(nullptr);
}

// The close sequence runs once, in its order, whichever close comes first: the window's own
// part, then the grid layout and the position, then the workers.
TEST_F(ChildFormTest, TheCloseSequenceRunsOnceInItsOrder)
{
    struct Case {
        const char* name;
        bool docked;
        std::function<void(DockedForm*)> close;
    };
    const auto closeTwice = [](DockedForm* f) {
        f->close();
        f->close();
    };
    const Case cases[] = {
        {"the tab's document closes", true, [](DockedForm* f) { f->ChildDoc()->close(); }},
        {"the window closes itself", true, [](DockedForm* f) { f->CloseChild(); }},
        {"the document, then the window", true,
         [](DockedForm* f) {
             f->close();
             f->ChildDoc()->close();
         }},
        {"free-standing, closed twice", false, closeTwice},
        {"free-standing, closed by itself", false, [](DockedForm* f) { f->CloseChild(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::AppIni->WriteInteger("config", "tables/gridDocked/column/fname/width", 0);
        kv::ConfigWriteInteger("windows/DockedForm/Maximized", -1);
        int closings = 0;
        QStringList steps;
        kv::TChildDoc* doc = c.docked ? kv::NewChildDoc(0) : nullptr;
        auto* form = new DockedForm(doc, closings, steps);
        // The width the grid keeps while the user resizes is cleared: the close saves it again.
        kv::AppIni->WriteInteger("config", "tables/gridDocked/column/fname/width", 0);
        QPointer<DockedForm> alive = form;
        if (doc)
            form->ShowInTab();
        else
            form->show();
        EXPECT_FALSE(form->Closing());
        c.close(form);
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull() || form->Closing(); }));
        if (alive) {
            EXPECT_TRUE(form->Closing());
        }
        EXPECT_EQ(closings, 1);
        const QString positionSaved = c.docked ? " position" : "";
        EXPECT_EQ(steps, (QStringList{"closing", "stop grid" + positionSaved}));
        for (int i = 0; i < 5 && alive; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        delete alive.data();
        EXPECT_EQ(closings, 1) << "freed without running it again";
    }
}

// A grid the window freed before it closed (a page rebuilt, a frame swapped) is skipped.
TEST_F(ChildFormTest, AGridFreedEarlierIsSkippedAtClose)
{
    int closings = 0;
    QStringList steps;
    auto* form = new DockedForm(kv::NewChildDoc(0), closings, steps);
    kv::AppIni->WriteInteger("config", "tables/gridDocked/column/fname/width", 0);
    form->ShowInTab();
    delete form->grid.data();
    ASSERT_TRUE(form->ChildDoc()->close());
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(steps, (QStringList{"closing", "stop position"}));
    EXPECT_EQ(kv::AppIni->ReadInteger("config", "tables/gridDocked/column/fname/width", 0), 0);
}

// A close held back by a running job, a save inside the close question that fails, or a close
// work that fails, leaves the window open with nothing saved; a failure is shown once, in its own
// words, and the next close runs the sequence again.
TEST_F(ChildFormTest, AFailedOrRefusedCloseKeepsTheWindowOpen)
{
    QStringList shown;
    kv::SetHtmlDialogLog([&](const QString& text) { shown << text; });
    for (const bool docked : {true, false}) {
        SCOPED_TRACE(docked ? "docked" : "free-standing");
        shown.clear();
        kv::ConfigWriteInteger("windows/RefusingForm/Maximized", -1);
        auto* form = new RefusingForm(docked ? kv::NewChildDoc(0) : nullptr);
        QWidget* closed = docked ? static_cast<QWidget*>(form->ChildDoc()) : form;
        form->ShowInTab();
        form->busy = true;
        form->failures = 1;
        EXPECT_FALSE(closed->close()) << "busy";
        EXPECT_EQ(form->closings, 0);
        form->busy = false;
        form->questionFailures = 1;
        EXPECT_FALSE(closed->close()) << "the save inside the question failed";
        EXPECT_EQ(shown, QStringList{"Соединение с базой данных потеряно"});
        EXPECT_EQ(form->closings, 0);
        EXPECT_FALSE(form->Closing());
        if (docked) {
            EXPECT_EQ(form->ChildDoc()->widget(), form->DockedPanel()) << "the tab keeps its window";
        }
        shown.clear();
        EXPECT_FALSE(closed->close()) << "the close work failed";
        EXPECT_FALSE(form->Closing());
        EXPECT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.value(0).contains("запись отклонена"));
        EXPECT_EQ(kv::ConfigReadInteger("windows/RefusingForm/Maximized", -1), -1) << "nothing saved yet";
        EXPECT_TRUE(closed->close());
        EXPECT_EQ(form->closings, 2);
        EXPECT_TRUE(form->Closing());
        if (docked) {
            EXPECT_NE(kv::ConfigReadInteger("windows/RefusingForm/Maximized", -1), -1);
        }
        if (!docked)
            delete form;
    }
    kv::SetHtmlDialogLog(nullptr);
}

// The one close question is asked inside the close sequence, once per close, however the window
// is closed: «Отмена» keeps it open with nothing saved, and the next close asks again. At the
// program's end the windows are asked first; a window agreed to close is not asked again when it
// closes, unless the end was refused and the window stays.
TEST_F(ChildFormTest, TheCloseQuestionIsAskedOnceInsideTheSequence)
{
    struct Case {
        const char* name;
        std::function<void(AskingForm*)> close;
    };
    const Case cases[] = {
        {"the tab's document closes", [](AskingForm* f) { f->ChildDoc()->close(); }},
        {"the window's own close", [](AskingForm* f) { f->CloseChild(); }},
        {"the window closes", [](AskingForm* f) { f->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::ConfigWriteInteger("windows/AskingForm/Maximized", -1);
        auto* form = new AskingForm(kv::NewChildDoc(0));
        QPointer<AskingForm> alive = form;
        const auto counts = form->counts;
        form->ShowInTab();
        form->answers = {false, true};
        c.close(form);
        EXPECT_TRUE(QTest::qWaitFor([&] { return counts->asked == 1; }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(alive) << "«Отмена» keeps the window";
        EXPECT_EQ(counts->closings, 0);
        EXPECT_EQ(kv::ConfigReadInteger("windows/AskingForm/Maximized", -1), -1) << "no place saved";
        c.close(form);
        EXPECT_TRUE(QTest::qWaitFor([&] { return counts->closings == 1; }));
        EXPECT_EQ(counts->asked, 2);
        EXPECT_EQ(counts->closings, 1);
        EXPECT_EQ(kv::ConfigReadInteger("windows/AskingForm/Maximized", -1), 1) << "the place saved on the close";
        if (alive)
            delete alive->ChildDoc();
    }

    auto* form = new AskingForm(kv::NewChildDoc(0));
    form->ShowInTab();
    EXPECT_TRUE(form->QueryClose());
    form->KeepOpen();   // another window kept the program open
    EXPECT_TRUE(form->QueryClose());
    const auto counts = form->counts;
    EXPECT_EQ(counts->asked, 2) << "asked again after the end was refused";
    ASSERT_TRUE(form->ChildDoc()->close());
    EXPECT_EQ(counts->asked, 2) << "the agreed close asks nothing more";
    EXPECT_EQ(counts->closings, 1);
}

// The place is restored once per opening: a second restore (an opener showing the tab after the
// window restored it itself) leaves the document where it is.
TEST_F(ChildFormTest, ThePlaceIsRestoredOncePerOpening)
{
    kv::ConfigWriteInteger("windows/CatalogLike/Left", 10);
    kv::ConfigWriteInteger("windows/CatalogLike/Top", 20);
    kv::ConfigWriteInteger("windows/CatalogLike/Width", 400);
    kv::ConfigWriteInteger("windows/CatalogLike/Height", 300);
    kv::ConfigWriteInteger("windows/CatalogLike/Maximized", 0);
    auto* form = Open<CatalogLike>(0);
    form->RestorePosition();
    EXPECT_EQ(form->ChildDoc()->geometry(), QRect(10, 20, 400, 300));
    form->ChildDoc()->setGeometry(50, 60, 420, 320);
    form->ShowInTab();
    EXPECT_EQ(form->ChildDoc()->geometry(), QRect(50, 60, 420, 320));
}

// A selection is handed over once, however often OK is pressed before the window has gone.
TEST_F(ChildFormTest, ASelectionIsHandedOverOnce)
{
    auto* form = Open<CatalogLike>(0);
    QPointer<kv::TfBaseChildForm> alive = form;
    int handed = 0;
    // The hand-over may come after this test has ended; the handler counts only while the
    // test's own receiver lives.
    QObject receiver;
    QPointer<QObject> counting = &receiver;
    form->SetOnSelect([counting, &handed](QObject*, int, const QString&, const QString&, const QString&,
                                          const QString&) {
        if (counting)
            ++handed;
    });
    form->SelectAndClose(1, "first");
    form->SelectAndClose(2, "second");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return alive.isNull();
    }));
    EXPECT_EQ(handed, 1);
}

// A window that does not dock itself is a fault the opener sees, not a tab left empty.
TEST_F(ChildFormTest, AWindowThatDoesNotDockIsAFault)
{
    kv::TChildDoc* doc = kv::NewChildDoc(0);
    auto* form = new UndockedForm(doc, nullptr);
    EXPECT_FALSE(form->Docked());
    try {
        form->ShowInTab();
        ADD_FAILURE() << "shown undocked";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("UndockedForm"), std::string::npos) << e.what();
    }
    delete form;
    delete doc;
}

} // namespace

#include "fbasechildform_test.moc"
