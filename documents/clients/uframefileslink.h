#pragma once

// The files attached to one record, shown as large icons: add, open, save and delete them;
// files dropped on an editable list are attached too.

#include "controls/uframebase.h"
#include "documents/clients/filelinkstorage.h"

#include <functional>
#include <memory>

class QAction;
class QListWidget;
class QMenu;

namespace kv {

class TfFrameFilesLink : public TfFrameBase {
    Q_OBJECT
public:
    explicit TfFrameFilesLink(QWidget* owner = nullptr);
    ~TfFrameFilesLink() override;

    // Creates the frame on `parent` when there is none yet, then binds it to the archive
    // `folder` + `key` + ".zip" with the editable flag. The key is made a bare file name; a
    // key that cannot be one opens no storage.
    static void OpenStorage(TfFrameFilesLink*& frame, QWidget* parent, const QString& folder, const QString& key,
                            bool editable);
    void Open(const QString& key);
    void SetEditable(bool flag);
    bool Editable() const { return m_editable; }
    void SetFolder(const QString& folder) { m_folder = folder; }
    TFileLinkStorage* Storage() const { return m_storage.get(); }
    // Adds the files as "Добавить файл" does; answers how many were attached.
    int AddFiles(const QStringList& fileNames);

    // The file choice of the open and save dialogs; tests set their own.
    std::function<QString()> OnChooseOpenFile;
    std::function<QString(const QString& proposed, const QString& defaultSuffix)> OnChooseSaveFile;
    // Opens an extracted file; by default with the system's handler for its type.
    std::function<void(const QString& fileName)> OnOpenFile;

    QWidget* PANEL_ATTACHMENTS = nullptr;
    QWidget* FRAME_ATTACH_TITLE = nullptr;
    QListWidget* ListFileLink = nullptr;
    QMenu* pmFileLinkEdit = nullptr;
    QAction* aFileLinkAdd = nullptr;
    QAction* aFileLinkEdit = nullptr;
    QAction* aFileLinkDelete = nullptr;
    QAction* aFileLinkSave = nullptr;
    TSpeedButtonEx* sbFileLinkSave = nullptr;
    TSpeedButtonEx* sbFileLinkEdit = nullptr;
    TSpeedButtonEx* sbFileLinkDelete = nullptr;
    TSpeedButtonEx* sbFileLinkAdd = nullptr;
    QFrame* sbSep = nullptr;

    void aFileLinkAddExecute();
    void aFileLinkEditExecute();
    void aFileLinkSaveExecute();
    void aFileLinkDeleteExecute();
    void UpdateActions();
    // The temporary file the last "Открыть ..." wrote.
    QString LastOpenedFile() const { return m_lastOpened; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillList();
    bool AddOne(const QString& fileName);
    int SelectedIndex() const;

    bool m_editable = false;
    QString m_folder;
    QString m_key;
    std::unique_ptr<TFileLinkStorage> m_storage;
    QString m_lastOpened;
};

} // namespace kv
