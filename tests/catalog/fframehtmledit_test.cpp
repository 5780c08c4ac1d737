// The description editor frame over a fake page: the test plays the page's part (ready, pushed,
// data, requests) and looks at the scripts the frame runs and the files it writes.

#include "catalog/descr/fframehtmledit.h"

#include "app/config/appfolders.h"
#include "catalog/descr/htmleditpage.h"

#include "tests/catalog/descrfiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

namespace {

using kvtest::MakeZip;
using kvtest::ReadFile;
using kvtest::WriteFile;

using kv::TfFrameHtmlEdit;

// Stands in for the browser: it records each address and script instead of running them. Nothing
// answers by itself, so a test emits Loaded and Alert in the order it wants to examine.
class FakePage : public kv::THtmlEditPage {
public:
    using THtmlEditPage::THtmlEditPage;
    QWidget* View() override { return nullptr; }
    void Load(const QUrl& url) override { urls << url; }
    void RunScript(const QString& script) override { scripts << script; }
    QList<QUrl> urls;
    QStringList scripts;
};

// The one string argument of a script call "name(<json string>...".
QString ScriptArgument(const QString& script, const QString& call)
{
    // The bracket is part of the search, so a longer name that merely begins with the call's name
    // does not match.
    const qsizetype at = script.indexOf(call + u'(');
    // An empty result means the call is absent; "<not json>" further down means it is there with a
    // broken argument.
    if (at < 0)
        return QString();
    // Points at the opening quote. In setData("a") the call is found at 0 and is 7 long, so start
    // is 8; the closing quote is at 10 and the literal is the 3 characters from 8.
    const qsizetype start = at + call.size() + 1;
    // The JSON literal ends at the first unescaped quote after its opening one.
    qsizetype i = start + 1;
    // A backslash skips the character after it too, so an escaped quote does not end the literal
    // and a doubled backslash does not hide the quote that follows.
    while (i < script.size() && script[i] != u'"')
        i += script[i] == u'\\' ? 2 : 1;
    // The brackets make the bare string an array, since a JSON document is read here with an array
    // or object at the top.
    const QJsonDocument doc = QJsonDocument::fromJson(("[" + script.mid(start, i - start + 1) + "]").toUtf8());
    return doc.isArray() ? doc.array().at(0).toString() : QStringLiteral("<not json>");
}

// Frames get their page from the factory set in SetUp, so it must be in place before a test
// creates one. Every new frame overwrites the page pointer: with two frames alive, page belongs to
// the later one.
class HtmlEditFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::SetHtmlEditPageFactory([this](QWidget* parent) { return page = new FakePage(parent); });
        // The trailing slash matters: the frame's page address is this path followed directly by
        // js/ckeditor.htm.
        kv::AppPath = dir.path() + "/prog/";
    }
    void TearDown() override
    {
        // The factory captures the fixture and must be removed before the fixture is gone.
        kv::SetHtmlEditPageFactory(nullptr);
        kv::AppPath.clear();
    }
    QString Path(const QString& name) const { return dir.path() + u'/' + name; }
    // The page side: ready, then the answer to the frame's latest push.
    void AnswerPush(TfFrameHtmlEdit& frame, const QString& data)
    {
        // The latest script has to be a push; after an insert the pattern would not match and the
        // assertion below reports the script.
        const QString last = page->scripts.last();
        const QString serial = QRegularExpression("CKEDITORPUSHED(\\d+)").match(last).captured(1);
        ASSERT_FALSE(serial.isEmpty()) << qPrintable(last);
        // The order is the protocol: PUSHED with the right number ends the wait, and the data
        // after it becomes the baseline for IsModified.
        emit page->Alert("CKEDITORPUSHED" + serial);
        emit page->Alert("CKEDITORDATA" + data);
    }
    QTemporaryDir dir;
    FakePage* page = nullptr;
};

TEST_F(HtmlEditFrameTest, TheTextIsPushedWhenTheEditorIsReadyAndItsAnswerIsTheBaseline)
{
    MakeZip(Path("A0001.zip"), {{"index.html", "<p>it's</p>"}});
    TfFrameHtmlEdit frame(nullptr, nullptr, false);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->urls, QList<QUrl>({QUrl::fromLocalFile(dir.path() + "/prog/js/ckeditor.htm")}));
    // The text is kept until the editor is ready: neither this call nor Loaded runs a script.
    frame.LoadDescription(Path("A0001.zip"));
    emit page->Loaded(true);
    EXPECT_TRUE(page->scripts.isEmpty()) << "nothing before the editor is ready";
    // Data sent before the editor is ready counts neither as a change nor as a baseline.
    emit page->Alert("CKEDITORDATA<p>before ready</p>");
    emit page->Alert("CKEDITORREADY");
    ASSERT_EQ(page->scripts.size(), 1);
    EXPECT_EQ(ScriptArgument(page->scripts[0], "setData"), "<p>it's</p>");
    // The editor may rewrite the markup, here the apostrophe as an entity. Until the push is
    // confirmed this is not taken for the user's edit.
    emit page->Alert("CKEDITORDATA<p>it&#39;s</p>");   // a change while the push runs
    EXPECT_FALSE(frame.IsModified());
    AnswerPush(frame, "<p>it's</p>");
    EXPECT_FALSE(frame.IsModified());
    EXPECT_EQ(frame.SavedHtml(), "<p>it's</p>");

    emit page->Alert("CKEDITORDATA<p>it's</p>");
    EXPECT_FALSE(frame.IsModified());
    // The first data that differs from the baseline is a change; the save below writes it and
    // makes it the new baseline.
    emit page->Alert("CKEDITORDATA<p>x</p>");
    EXPECT_TRUE(frame.IsModified());
    EXPECT_EQ(frame.GetStateValue(), 1);
    frame.SaveDescription();
    EXPECT_FALSE(frame.IsModified());
    kv::THtmlFileContainer back;
    back.LoadFromFile(Path("A0001.zip"), false);
    EXPECT_EQ(back.Html(), "<p>x</p>");
}

TEST_F(HtmlEditFrameTest, AnswersToAnEarlierPushAreDropped)
{
    MakeZip(Path("A.zip"), {{"index.html", "<p>first</p>\n<p>line</p>"}});
    MakeZip(Path("B.zip"), {{"index.html", "<p>second</p>"}});
    TfFrameHtmlEdit frame(nullptr, nullptr, false);
    emit page->Alert("CKEDITORREADY");
    frame.LoadDescription(Path("A.zip"));
    frame.LoadDescription(Path("B.zip"));
    // READY pushes the still empty text as number 1, A.zip is number 2 and B.zip number 3.
    ASSERT_EQ(page->scripts.size(), 3);
    // This confirms A.zip, which B.zip has replaced. The data after it must be dropped too, or the
    // text of A.zip would become the baseline of B.zip.
    emit page->Alert("CKEDITORPUSHED2");
    emit page->Alert("CKEDITORDATA<p>first</p>\n<p>line</p>");
    EXPECT_FALSE(frame.IsModified());
    EXPECT_TRUE(frame.SavedHtml().isEmpty());
    // The answer differs from the stored "<p>second</p>" on purpose: the baseline is what the
    // editor returns, not what the file held.
    AnswerPush(frame, "<p>second</p>\n<p>b</p>");
    EXPECT_EQ(frame.SavedHtml(), "<p>second</p>\n<p>b</p>");
    emit page->Alert("CKEDITORDATA<p>second</p>\r\n<p>b</p>");
    EXPECT_FALSE(frame.IsModified()) << "line breaks alone change nothing";
}

TEST_F(HtmlEditFrameTest, InsertedPicturesAreNumberedAfterTheDescription)
{
    // All three files hold PNG data, two.jpg as well, so the endings checked below come from the
    // file names and not from the content.
    WriteFile(Path("one.png"), kvtest::PictureBytes(Qt::red, 2, 2));
    WriteFile(Path("two.jpg"), kvtest::PictureBytes(Qt::red, 2, 2));
    WriteFile(Path("it's.png"), kvtest::PictureBytes(Qt::red, 2, 2));
    TfFrameHtmlEdit frame(nullptr, nullptr, false);
    QStringList choices = {Path("one.png"), Path("two.jpg"), Path("it's.png")};
    // Each request takes one name; a second question for the same request would run the list out.
    frame.ChoosePicture = [&] { return choices.takeFirst(); };
    emit page->Alert("CKEDITORREADY");
    frame.LoadDescription(Path("A0001.zip"));   // no file yet
    AnswerPush(frame, "");
    QStringList inserted;
    for (int i = 0; i < 3; ++i) {
        const int before = page->scripts.size();
        emit page->Alert("JSFeekback?command=insertimage");
        // The frame asks for the picture some time after the alert, so the script count is polled.
        // Exactly one script per request is allowed.
        QTRY_COMPARE(page->scripts.size(), before + 1);
        const QString html = ScriptArgument(page->scripts.last(), "CKEDITOR.instances.description.insertHtml");
        inserted << html;
    }
    const QString folder = frame.Container().ImageFolder();
    ASSERT_FALSE(folder.isEmpty());
    // The name is the description's base name, a four-digit number and the ending of the chosen
    // file. The chosen name itself is dropped, and with it the apostrophe of the third file.
    EXPECT_EQ(inserted, QStringList({"<img src=\"" + folder + "A0001_0001.png\" title=\"\" alt=\"\"/>",
                                     "<img src=\"" + folder + "A0001_0002.jpg\" title=\"\" alt=\"\"/>",
                                     "<img src=\"" + folder + "A0001_0003.png\" title=\"\" alt=\"\"/>"}));
    // While editing, the pictures are addressed by full path in the unpacked folder; the saved
    // text further down has the bare names.
    emit page->Alert("CKEDITORDATA" + inserted.join("<br>"));
    ASSERT_TRUE(frame.IsModified());
    frame.SaveDescription();

    // After the save the pictures stay unpacked: a further insert and a second save keep them all.
    choices = {Path("one.png")};
    emit page->Alert("JSFeekback?command=insertimage");
    QTRY_VERIFY(page->scripts.last().contains("A0001_0004.png"));
    emit page->Alert("CKEDITORDATA" + inserted.join("<br>") + "<br>" +
                     ScriptArgument(page->scripts.last(), "CKEDITOR.instances.description.insertHtml"));
    frame.SaveDescription();
    kv::THtmlFileContainer back;
    // Read into a fresh container, so the check sees what is in the file and not what the frame
    // remembers.
    back.LoadFromFile(Path("A0001.zip"), false);
    EXPECT_EQ(back.Images().Count(), 4);
    EXPECT_EQ(back.Html(), "<img src=\"A0001_0001.png\" title=\"\" alt=\"\"/><br><img src=\"A0001_0002.jpg\" "
                           "title=\"\" alt=\"\"/><br><img src=\"A0001_0003.png\" title=\"\" alt=\"\"/><br><img "
                           "src=\"A0001_0004.png\" title=\"\" alt=\"\"/>");

    // Reopened, the numbering goes on after the stored pictures.
    TfFrameHtmlEdit again(nullptr, nullptr, false);
    again.ChoosePicture = [&] { return Path("two.jpg"); };
    // page now means the second frame's page, since creating that frame ran the factory again.
    emit page->Alert("CKEDITORREADY");
    again.LoadDescription(Path("A0001.zip"));
    emit page->Alert("JSFeekback?command=insertimage");
    // Four stored pictures make the next number 0005; starting again at 0001 would overwrite one
    // of them.
    QTRY_VERIFY(page->scripts.last().contains("A0001_0005.jpg"));
}

TEST_F(HtmlEditFrameTest, AQuoteInThePathKeepsTheScriptWhole)
{
    const QString quoted = Path("it's \"x\"");
    ASSERT_TRUE(QDir().mkpath(quoted));
    const QString savedTmp = qEnvironmentVariable("TMPDIR");
    // The pictures are unpacked below the temporary directory, so its quotes end up in the src
    // attribute. The frame is created after this and lives in an inner block, so it is gone before
    // the variable is restored.
    qputenv("TMPDIR", quoted.toUtf8());
    WriteFile(Path("p.png"), kvtest::PictureBytes(Qt::red, 2, 2));
    {
        TfFrameHtmlEdit frame(nullptr, nullptr, false);
        frame.ChoosePicture = [&] { return Path("p.png"); };
        emit page->Alert("CKEDITORREADY");
        frame.LoadDescription(Path("Q.zip"));
        emit page->Alert("JSFeekback?command=insertimage");
        QTRY_VERIFY(page->scripts.last().contains("insertHtml"));
        const QString html = ScriptArgument(page->scripts.last(), "CKEDITOR.instances.description.insertHtml");
        // Two layers of quoting: &quot; keeps the HTML attribute whole, and the JSON escapes keep
        // the script's string whole. ScriptArgument undoes the second, so the first is what is
        // seen here.
        EXPECT_TRUE(html.startsWith("<img src=\"" + dir.path() + "/it's &quot;x&quot;/")) << qPrintable(html);
        EXPECT_TRUE(page->scripts.last().endsWith("\");"));
    }
    // qEnvironmentVariable gives an empty string for a variable that is not set, and in that case
    // it is removed again.
    if (savedTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp.toUtf8());
}

TEST_F(HtmlEditFrameTest, LoadingFromAFileReplacesTheTextNotTheStoredFile)
{
    MakeZip(Path("D.zip"), {{"index.html", "<p>stored</p><img src=\"s.png\">"}, {"s.png", kvtest::PictureBytes(Qt::red, 2, 2)}});
    MakeZip(Path("other.zip"), {{"index.html", "<p>other</p><img src=\"o.png\">"}, {"o.png", kvtest::PictureBytes(Qt::red, 2, 2)}});
    WriteFile(Path("text.txt"), "<p>from text</p>");
    // The bytes of the stored file before any loading; every case compares against them.
    const QByteArray stored = [&] { QFile f(Path("D.zip")); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    TfFrameHtmlEdit frame(nullptr, nullptr, false);
    QString choice;
    frame.ChooseFile = [&] { return choice; };
    emit page->Alert("CKEDITORREADY");
    frame.LoadDescription(Path("D.zip"));
    AnswerPush(frame, frame.Container().Html());

    struct Case {
        const char* name;
        QString file;
        QString text;   // the container's text after loading, folder as "%"
        int images;
    };
    const Case cases[] = {
        {"text file keeps the pictures", Path("text.txt"), "<p>from text</p>", 1},
        {"zip replaces text and pictures", Path("other.zip"), "<p>other</p><img src=\"%o.png\">", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        choice = k.file;
        const int before = page->scripts.size();
        emit page->Alert("JSFeekback?command=loadfromfile");
        QTRY_COMPARE(page->scripts.size(), before + 1);
        QString expected = k.text;
        // The folder is asked for after the load, so the expected text names the one in use at
        // that point.
        expected.replace("%", frame.Container().ImageFolder());
        EXPECT_EQ(ScriptArgument(page->scripts.last(), "setData"), expected);
        // Both cases expect one picture, but for different reasons: the text file leaves s.png in
        // place, while the ZIP swaps it for o.png. The name is checked after the save.
        EXPECT_EQ(frame.Container().Images().Count(), k.images);
        // The answer equals the pushed text and would normally reset the change flag. After a load
        // from a file it must stay set, or the new content would never be saved.
        AnswerPush(frame, expected);
        EXPECT_TRUE(frame.IsModified()) << "loaded content is a change even when the text matches";
        QFile f(Path("D.zip"));
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), stored);
    }
    // Saving goes to D.zip, the description that was loaded, and not to the file the content came
    // from.
    frame.SaveDescription();
    kv::THtmlFileContainer back;
    back.LoadFromFile(Path("D.zip"), false);
    EXPECT_EQ(back.Html(), "<p>other</p><img src=\"o.png\">");
    ASSERT_EQ(back.Images().Count(), 1);
    EXPECT_EQ(back.Images().GetItem(0).FileName, "o.png");
}

TEST_F(HtmlEditFrameTest, AReadOnlyFrameLoadsTheReadOnlyPageAndIgnoresRequests)
{
    TfFrameHtmlEdit frame(nullptr, nullptr, true);
    EXPECT_EQ(page->urls, QList<QUrl>({QUrl::fromLocalFile(dir.path() + "/prog/js/ckeditor-readonly.htm")}));
    bool asked = false;
    frame.ChoosePicture = [&] { asked = true; return QString(); };
    frame.ChooseFile = frame.ChoosePicture;
    emit page->Alert("CKEDITORREADY");
    emit page->Alert("JSFeekback?command=insertimage");
    emit page->Alert("JSFeekback?command=loadfromfile");
    // Requests are carried out later, so a dialog that was wrongly queued would be asked for here,
    // before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(asked);
    // The one script is the push of the text on READY; a read-only page still has to show it.
    EXPECT_EQ(page->scripts.size(), 1);
}

// Runs without the fixture, so no factory is set and the frame has no page to push to or hear
// from.
TEST(HtmlEditFrame, WithoutAPageTheFrameNeverReportsChanges)
{
    TfFrameHtmlEdit frame(nullptr, nullptr, false);
    frame.LoadDescription(QString());
    EXPECT_FALSE(frame.IsModified());
    // U+2028 is legal inside a JSON string, but older JavaScript takes it for a line end that
    // breaks the literal, so it is escaped like the control characters.
    EXPECT_EQ(kv::JsonStringLiteral(QString("a\"b\\c\n\x01") + QChar(0x2028)), "\"a\\\"b\\\\c\\n\\u0001\\u2028\"");
}

} // namespace
