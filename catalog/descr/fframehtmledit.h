#pragma once

// The description editor frame: hosts the editor page, pushes the description's HTML into it,
// hears the edited HTML and the page's two requests (insert a picture, load from a file) back,
// and saves the description ZIP.

#include "catalog/descr/htmlfilecontainer.h"
#include "controls/uframebase.h"

#include <functional>

namespace kv {

class THtmlEditPage;
class TNativeConnection;

class TfFrameHtmlEdit : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameHtmlEdit(QWidget* owner, TNativeConnection* connection, bool readOnly);
    ~TfFrameHtmlEdit() override;

    void LoadDescription(const QString& fileName);
    // Writes the edited HTML with its pictures; the pictures stay unpacked for further edits.
    void SaveDescription();
    bool IsModified() const;
    int GetStateValue() override { return IsModified() ? 1 : 0; }

    bool ReadOnly() const { return m_readOnly; }
    QUrl PageUrl() const;
    const QString& FileName() const { return m_fileName; }
    const QString& SavedHtml() const { return m_savedHtml; }
    const QString& CurrentHtml() const { return m_currentHtml; }
    const THtmlFileContainer& Container() const { return m_container; }
    THtmlEditPage* Page() const { return m_page; }
    bool EditorReady() const { return m_editorReady; }

    // The file dialogs; tests put their own choice in place.
    std::function<QString()> ChoosePicture;
    std::function<QString()> ChooseFile;

    // The page's requests, run after the alert that asked for them has returned.
    void InsertImage();
    void LoadFromFile();

signals:
    // A push reached the page and its text came back.
    void DataReceived();
    // The page sent its text after an edit; the hosting editor updates its commands.
    void DataChanged();

private:
    void PageAlert(const QString& text);
    void RequestPush(bool baseline);
    void Push();

    TNativeConnection* m_connection = nullptr;
    bool m_readOnly = false;
    QString m_fileName;
    QString m_savedHtml;
    QString m_currentHtml;
    THtmlFileContainer m_container;
    THtmlEditPage* m_page = nullptr;
    bool m_pageLoaded = false;
    bool m_editorReady = false;
    bool m_dataReceived = false;
    // Pushes are numbered; the page's answers to older pushes are dropped.
    int m_pushSerial = 0;
    bool m_pushRequested = false;
    bool m_pushBaseline = true;
    bool m_awaitingPush = false;
    bool m_awaitingData = false;
    bool m_awaitingBaseline = false;
    bool m_contentReplaced = false;
};

TfFrameHtmlEdit* CreateHtmlEditFrame(QWidget* parent, TNativeConnection* connection, bool readOnly);

// The text as one JSON string literal (quotes included), safe to put into a script.
QString JsonStringLiteral(const QString& text);

} // namespace kv
