// The description editor with the real web engine and the editor pages beside the program.

#include "app/config/appfolders.h"
#include "catalog/descr/fframehtmledit.h"
#include "catalog/webengine/htmleditwebpage.h"

#include "tests/catalog/descrfiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

namespace {

using kvtest::MakeZip;
using kvtest::ReadFile;
using kvtest::WriteFile;

// Before the application object exists: the engine runs without a sandbox and graphics card
// here, sharing its context with the windows.
const bool g_engineSetUp = [] {
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

TEST(HtmlEditWebPage, TheRealEditorLoadsEditsAndSavesADescription)
{
    QTemporaryDir dir;
    kv::AppPath = QStringLiteral(KOVREL_BINARY_DIR "/");
    kv::UseWebEngineForHtmlEdit();
    const QString file = dir.path() + "/D0001.zip";
    {
        int error = 0;
        zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        const QByteArray html = QString::fromUtf8("<p>it's a kettle: чайник</p>\r\n<p><img alt=\"\" src=\"a.png\" /></p>").toUtf8();
        const QByteArray png = kvtest::PictureBytes(qRgb(70, 130, 180), 120, 60);
        zip_file_add(z, "index.html", zip_source_buffer(z, html.constData(), zip_uint64_t(html.size()), 0), 0);
        zip_file_add(z, "a.png", zip_source_buffer(z, png.constData(), zip_uint64_t(png.size()), 0), 0);
        ASSERT_EQ(zip_close(z), 0);
    }
    QFile picture(dir.path() + "/new.png");
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(kvtest::PictureBytes(qRgb(200, 60, 60), 80, 40));
    picture.close();

    QWidget host;
    host.resize(820, 480);
    kv::TfFrameHtmlEdit* frame = kv::CreateHtmlEditFrame(&host, nullptr, false);
    QSignalSpy received(frame, &kv::TfFrameHtmlEdit::DataReceived);
    host.show();
    frame->LoadDescription(file);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 60000);
    EXPECT_FALSE(frame->IsModified()) << qPrintable(frame->CurrentHtml());
    const QString folder = frame->Container().ImageFolder();
    EXPECT_TRUE(frame->CurrentHtml().contains(folder + "a.png")) << qPrintable(frame->CurrentHtml());

    frame->ChoosePicture = [&] { return picture.fileName(); };
    frame->InsertImage();
    QTRY_VERIFY_WITH_TIMEOUT(frame->CurrentHtml().contains("D0001_0001.png"), 20000);
    EXPECT_TRUE(frame->IsModified());

    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(host.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/htmledit.png")));

    frame->SaveDescription();
    EXPECT_FALSE(frame->IsModified());
    kv::THtmlFileContainer stored;
    stored.LoadFromFile(file, false);
    ASSERT_EQ(stored.Images().Count(), 2);
    EXPECT_TRUE(stored.Html().contains("src=\"a.png\"")) << qPrintable(stored.Html());
    EXPECT_TRUE(stored.Html().contains("src=\"D0001_0001.png\"")) << qPrintable(stored.Html());

    frame->LoadDescription(file);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 20000);
    EXPECT_FALSE(frame->IsModified());
    EXPECT_EQ(frame->Container().Images().Count(), 2);
    EXPECT_TRUE(frame->CurrentHtml().contains("D0001_0001.png"));
    kv::AppPath.clear();
}

// Typing in the editor's source view reaches the frame as typing in the page does: the
// hosting editor hears the change, and the typed text is what is saved.
TEST(HtmlEditWebPage, TypingInTheSourceViewIsAnEdit)
{
    QTemporaryDir dir;
    kv::AppPath = QStringLiteral(KOVREL_BINARY_DIR "/");
    kv::UseWebEngineForHtmlEdit();
    const QString file = dir.path() + "/S0001.zip";
    MakeZip(file, {{"index.html", QByteArray("<p>old text</p>")}});

    QWidget host;
    host.resize(820, 480);
    kv::TfFrameHtmlEdit* frame = kv::CreateHtmlEditFrame(&host, nullptr, false);
    QSignalSpy received(frame, &kv::TfFrameHtmlEdit::DataReceived);
    QSignalSpy changed(frame, &kv::TfFrameHtmlEdit::DataChanged);
    host.show();
    frame->LoadDescription(file);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 60000);
    ASSERT_FALSE(frame->IsModified());

    // The user presses "Source": the text area takes the focus with the caret at its end.
    bool inSource = false;
    QObject::connect(frame->Page(), &kv::THtmlEditPage::Alert, frame,
                     [&inSource](const QString& text) { inSource = inSource || text == "TESTSOURCE"; });
    frame->Page()->RunScript("var e = CKEDITOR.instances.description;"
                             "e.on('mode', function () { var t = e.editable().$; t.focus();"
                             " t.selectionStart = t.selectionEnd = t.value.length; alert('TESTSOURCE'); });"
                             "e.execCommand('source');");
    QTRY_VERIFY_WITH_TIMEOUT(inSource, 20000);
    QWidget* view = frame->Page()->View();
    QWidget* keys = view->focusProxy() ? view->focusProxy() : view;
    keys->setFocus();
    QTest::keyClicks(keys, "<p>typed</p>");
    QTRY_VERIFY_WITH_TIMEOUT(frame->CurrentHtml().contains("<p>typed</p>"), 20000);
    EXPECT_TRUE(frame->IsModified());
    EXPECT_GT(changed.count(), 0);

    frame->SaveDescription();
    kv::THtmlFileContainer stored;
    stored.LoadFromFile(file, false);
    EXPECT_TRUE(stored.Html().contains("<p>old text</p>")) << qPrintable(stored.Html());
    EXPECT_TRUE(stored.Html().contains("<p>typed</p>")) << qPrintable(stored.Html());
    kv::AppPath.clear();
}

// A program installed without the browser module still opens the product's editor: the
// description frame says in a line why it is empty, loads nothing and never reports an edit.
TEST(HtmlEditWebModule, MissingItTheFrameSaysSoAndStaysEmpty)
{
    QTemporaryDir dir;
    kv::AppPath = dir.path() + "/";
    kv::UseWebEngineForHtmlEdit();
    const QString file = dir.path() + "/M0001.zip";
    MakeZip(file, {{"index.html", QByteArray("<p>text</p>")}});

    QWidget host;
    host.resize(820, 480);
    kv::TfFrameHtmlEdit* frame = kv::CreateHtmlEditFrame(&host, nullptr, false);
    frame->setGeometry(host.rect());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    frame->LoadDescription(file);
    auto* line = frame->findChild<QLabel*>("lbEditorMissing");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(frame->Page()->View(), line);
    EXPECT_TRUE(line->text().startsWith("Редактор описания недоступен: не загружен модуль встроенного браузера "
                                        + dir.path() + "/lib/kovrel10-htmledit.so"))
        << qPrintable(line->text());
    EXPECT_GT(line->width(), 600);
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(host.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/htmledit-nomodule.png")));
    EXPECT_FALSE(frame->EditorReady());
    EXPECT_FALSE(frame->IsModified());
    kv::AppPath.clear();
}

} // namespace

// On an X display a window already on screen that gets its first browser view has its native
// window replaced, and shows nothing until the engine draws. The main window is prepared before
// its first show, so the editor joining it later replaces nothing. (Offscreen nothing is ever
// replaced: ctest runs this case again under Xvfb.)
TEST(HtmlEditWebWindow, AWindowPreparedBeforeItsFirstShowKeepsItsNativeWindowWhenTheEditorJoins)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    QTemporaryDir dir;
    kv::AppPath = QStringLiteral(KOVREL_BINARY_DIR "/");
    kv::UseWebEngineForHtmlEdit();
    const QString file = dir.path() + "/W0001.zip";
    MakeZip(file, {{"index.html", QByteArray("<p>text</p>")}});
    // Whether the editor joining a shown window replaced its native window.
    auto replaced = [&file](bool prepared) {
        QWidget window;
        window.resize(820, 480);
        if (prepared)
            kv::ComposeWindowForWebEngine(&window);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        const WId before = window.winId();
        kv::TfFrameHtmlEdit* frame = kv::CreateHtmlEditFrame(&window, nullptr, false);
        frame->setGeometry(window.rect());
        QSignalSpy received(frame, &kv::TfFrameHtmlEdit::DataReceived);
        frame->show();
        frame->LoadDescription(file);
        EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 60000));
        return window.winId() != before;
    };
    if (!replaced(false))
        GTEST_SKIP() << "this display never replaces a window's native window";
    EXPECT_FALSE(replaced(true));
}
