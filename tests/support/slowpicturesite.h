#pragma once

#include "tests/support/httpserver.h"
#include "tests/support/programwait.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>

#include <atomic>
#include <memory>

namespace kvtest {

// The site a price list's first picture comes from, slow until the test lets it go: an import
// whose first row names it stays at that download once its first chunk is written and committed
// (attached to the database, holding the import's job lock, outside a write transaction) for as
// long as the test acts beside it, and then goes on with its next request.
class SlowPictureSite {
public:
    SlowPictureSite()
    {
        // A picture of noise, which no compression makes small: it lasts hours at the site's pace.
        QImage picture(160, 160, QImage::Format_RGB32);
        QRandomGenerator noise(7);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, noise.generate());
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        picture.save(&png, "PNG");
        ScriptedReply reply = ScriptedReply::Ok(png.data(), "image/png");
        reply.trickleUntil = m_letGo;
        m_server.setDefaultReply(reply);
    }
    ~SlowPictureSite() { LetGo(); }

    QString Address() const { return m_server.url(QStringLiteral("/fotos/1.png")); }
    // Whether `import` has asked for the picture and still runs (waited on within its work).
    bool Reached(QProcess& import) const
    {
        return WaitForProgram(import, [this] { return Asked(); }) && import.state() == QProcess::Running;
    }
    // Whether an import has asked for the picture (it waits at it until let go).
    bool Asked() const { return !m_server.requests().isEmpty(); }
    // The rest of the picture sent: the download, and the import, go on.
    void LetGo() { *m_letGo = true; }

private:
    std::shared_ptr<std::atomic<bool>> m_letGo = std::make_shared<std::atomic<bool>>(false);
    LocalHttpServer m_server;
};

} // namespace kvtest
