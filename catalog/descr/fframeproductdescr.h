#pragma once

// The catalog's read-only description view: a text browser over one description ZIP whose
// resource loader answers only pictures of that description and of the program, never files
// or network addresses; links open outside the program.

#include "catalog/descr/htmlfilecontainer.h"
#include "controls/uframebase.h"

#include <QHash>
#include <QImage>
#include <QTextBrowser>

namespace kv {

class TsHtmlLabel;

// The browser with the resource loader described above.
class THtmlViewAdapter : public QTextBrowser {
    Q_OBJECT
public:
    explicit THtmlViewAdapter(QWidget* parent);
    // Shows the fragment in the page frame with the program's style; the container (not owned,
    // may be null) serves its pictures.
    void LoadHtml(const QString& text, const THtmlFileContainer* container);
    void ShowEmpty() { LoadHtml(QString(), nullptr); }
    QVariant loadResource(int type, const QUrl& name) override;
    // How many times a page was loaded (an empty page counts too).
    int LoadCount() const { return m_loadCount; }
    // Whether every picture of the page is decoded and in place.
    bool PicturesReady() const { return m_pending == 0; }

signals:
    void PicturesDecoded();

private:
    void OpenLink(const QUrl& url);
    void PictureDecoded(int generation, const QString& name, const QImage& image);

    const THtmlFileContainer* m_container = nullptr;
    int m_loadCount = 0;
    // Pictures whose size the page already knows are decoded in the background; until then the
    // page holds an empty stand-in. A newer page makes older results void.
    int m_generation = 0;
    int m_pending = 0;
    QHash<QString, QImage> m_decoded;
    QHash<QString, QList<QUrl>> m_requested;
};

// The complete page a description fragment is shown in.
QString DescriptionPage(const QString& fragment);

class TfFrameProductDescr : public TfFrameBase {
    Q_OBJECT
public:
    explicit TfFrameProductDescr(QWidget* owner);

    void ShowDescription(const QString& fileName);
    void ClearView();
    void DoSetCaption(QString& caption) override;
    void DoShowToolbar(bool value) override;

    THtmlViewAdapter* Adapter() const { return m_adapter; }
    const THtmlFileContainer& Container() const { return m_container; }
    TsHtmlLabel* CaptionLabel() const { return m_caption; }
    bool IsEmpty() const { return m_empty; }

private:
    QWidget* m_header = nullptr;
    TsHtmlLabel* m_caption = nullptr;
    QWidget* m_viewerPanel = nullptr;
    THtmlViewAdapter* m_adapter = nullptr;
    THtmlFileContainer m_container;
    bool m_empty = true;
};

// The catalog window builds its description frame through this.
TfFrameProductDescr* CreateProductDescrFrame(QWidget* owner, QWidget* parent);

} // namespace kv
