// The description view on the offscreen platform: what it shows and which resources it answers.

#include "catalog/descr/fframeproductdescr.h"

#include "controls/ushtmllabel.h"

#include "tests/catalog/descrfiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <zip.h>

namespace {

using kvtest::MakeZip;
using kvtest::ReadFile;
using kvtest::WriteFile;

using kv::TfFrameProductDescr;

// QDesktopServices calls the handler by the name "open", so it has to be invokable through the
// meta-object. That needs Q_OBJECT, and in a .cpp file the .moc include at the end.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
    Q_INVOKABLE void open(const QUrl& url) { urls << url; }
};

class ProductDescrTest : public ::testing::Test {
protected:
    // Declared before the frame and therefore destroyed after it: the files are there as long as
    // the frame is.
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.path() + u'/' + name; }
    TfFrameProductDescr frame{nullptr};
};

TEST_F(ProductDescrTest, EmptyPagesAreLoadedOnlyWhenSomethingWasShown)
{
    frame.ShowDescription(Path("none.zip"));
    EXPECT_TRUE(frame.IsEmpty());
    // The view is empty from the start, so showing a missing file loads no page.
    EXPECT_EQ(frame.Adapter()->LoadCount(), 0);

    MakeZip(Path("A.zip"), {{"index.html", "<p>Текст</p>"}});
    frame.ShowDescription(Path("A.zip"));
    EXPECT_FALSE(frame.IsEmpty());
    EXPECT_EQ(frame.Adapter()->toPlainText(), QString::fromUtf8("Текст"));
    EXPECT_EQ(frame.Adapter()->LoadCount(), 1);
    frame.ClearView();
    frame.ClearView();
    // One load for A.zip and one for the first ClearView; the second finds the view already empty
    // and adds none.
    EXPECT_EQ(frame.Adapter()->LoadCount(), 2);
    EXPECT_TRUE(frame.Adapter()->toPlainText().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Path("A"))) << "the view unpacks nothing";

    MakeZip(Path("E.zip"), {{"index.html", ""}});
    frame.ShowDescription(Path("A.zip"));
    frame.ShowDescription(Path("E.zip"));
    // A.zip is the third load. The empty text is the fourth, because the picture of A.zip has to
    // be cleared away.
    EXPECT_EQ(frame.Adapter()->LoadCount(), 4);
    EXPECT_TRUE(frame.IsEmpty());
}

TEST_F(ProductDescrTest, ResourcesComeOnlyFromTheDescriptionAndTheProgram)
{
    // The default size of 40 by 30 is what the width and the QSize below are compared with.
    const QByteArray png = kvtest::PictureBytes(qRgb(0, 128, 0));
    // A real, readable picture: if it is refused, the reason is its address and not its content.
    QFile outside(Path("outside.png"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(png);
    outside.close();
    QFile css(Path("s.css"));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("body { color: red }");
    css.close();
    // The page and the archive write the name in different letter case, so the picture is found
    // only if case is ignored.
    MakeZip(Path("P.zip"), {{"index.html", "<img src=\"Photo.JPG\">"}, {"photo.jpg", png}});
    frame.ShowDescription(Path("P.zip"));
    // The page knows the picture's size at once; the picture itself follows when decoded.
    EXPECT_TRUE(frame.Adapter()->toHtml().contains("width=\"40\""));
    // Decoding goes on after ShowDescription has returned; until it is done the document need not
    // have the image.
    QTRY_VERIFY(frame.Adapter()->PicturesReady());
    EXPECT_EQ(frame.Adapter()->document()->resource(QTextDocument::ImageResource, QUrl("Photo.JPG")).value<QImage>().size(),
              QSize(40, 30));

    struct Case {
        const char* name;
        int type;
        QUrl url;
        bool served;
    };
    const Case cases[] = {
        {"own picture, other letter case", QTextDocument::ImageResource, QUrl("Photo.JPG"), true},
        {"built-in picture", QTextDocument::ImageResource,
         QUrl("index.php?route=resources&resource_id=editbuttonexdate.png"), true},
        {"unknown built-in picture", QTextDocument::ImageResource,
         QUrl("index.php?route=resources&resource_id=nothing.png"), false},
        {"web address", QTextDocument::ImageResource, QUrl("http://127.0.0.1:1/photo.png"), false},
        {"local file", QTextDocument::ImageResource, QUrl::fromLocalFile(Path("outside.png")), false},
        {"local path", QTextDocument::ImageResource, QUrl(Path("outside.png")), false},
        {"style sheet link", QTextDocument::StyleSheetResource, QUrl::fromLocalFile(Path("s.css")), false},
        {"html", QTextDocument::HtmlResource, QUrl::fromLocalFile(Path("s.css")), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Asked directly, without a page that uses the address, so each kind of resource is tested
        // by itself. A refusal is an invalid QVariant.
        const QVariant v = frame.Adapter()->loadResource(k.type, k.url);
        EXPECT_EQ(v.isValid(), k.served);
        if (k.served) {
            // A valid variant could still hold an empty image, so the content is checked as well.
            EXPECT_FALSE(v.value<QImage>().isNull());
        }
    }
    frame.ClearView();
    // The exact stored name is refused too: after ClearView the pictures of the last description
    // are no longer served.
    EXPECT_FALSE(frame.Adapter()->loadResource(QTextDocument::ImageResource, QUrl("photo.jpg")).isValid());
}

TEST_F(ProductDescrTest, WebAndMailLinksOpenOutside)
{
    LinkCatcher catcher;
    // The file scheme is caught as well, so that a local link opened by mistake lands in the list
    // instead of starting a program.
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    for (const char* url : {"http://a.ru/x", "https://b.ru", "mailto:c@d.ru", "file:///etc/passwd", "javascript:x()"})
        emit frame.Adapter()->anchorClicked(QUrl(url));
    // The catcher lives on the stack, so the handlers must be removed before the test ends.
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
    // Three of the five links come through, in the order clicked; the file and javascript links
    // are ignored.
    EXPECT_EQ(catcher.urls, QList<QUrl>({QUrl("http://a.ru/x"), QUrl("https://b.ru"), QUrl("mailto:c@d.ru")}));
}

TEST_F(ProductDescrTest, CaptionAndScreenshot)
{
    frame.SetFrameCaption(QString::fromUtf8("Описание"));
    // The caption is turned into label markup: two spaces, the text in bold and a rule under it.
    EXPECT_EQ(frame.CaptionLabel()->Caption(), QString::fromUtf8("  <b>Описание</b><hr color=\"clsilver\">"));
    MakeZip(Path("S.zip"),
            {{"index.html", QString::fromUtf8("<h2>Чайник электрический</h2><p>Объём 1,7 л, мощность 2200 Вт. "
                                              "<a href=\"https://example.ru\">Подробнее</a></p><img src=\"kettle.png\">"
                                              "<ul><li>Корпус из стали</li><li>Подсветка</li></ul>")
                                 .toUtf8()},
             {"kettle.png", kvtest::PictureBytes(qRgb(70, 130, 180), 160, 90)}});
    frame.resize(520, 400);
    frame.ShowDescription(Path("S.zip"));
    frame.show();
    // Without this wait the screenshot could be taken before the picture is drawn.
    QTRY_VERIFY(frame.Adapter()->PicturesReady());
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(frame.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/productdescr.png")));
    frame.SetShowToolbar(false);
    // isHidden() tells that the header itself was hidden, whether or not its parents are visible.
    EXPECT_TRUE(frame.findChild<QWidget*>("pHeader")->isHidden());
}

} // namespace

#include "fframeproductdescr_test.moc"
