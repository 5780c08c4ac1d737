#pragma once

// One HTML description with its pictures, as kept in a description ZIP ("index.html", the
// pictures under bare names, "hashlist.txt" with their MD5 digests). Free of widgets and safe to
// use from a worker thread: the price export, the reports and the plug-ins read descriptions too.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTemporaryDir;

namespace kv {

// Where one img element's src value lies in a text: the characters from Start, Length long,
// quotes included when the value was quoted; Value is the value with its entities resolved.
struct THtmlSrcSpan {
    qsizetype Start = 0;
    qsizetype Length = 0;
    QString Value;
};

// The src values of the img elements of an HTML text in text order. Comments are skipped;
// an img without src is left out.
std::vector<THtmlSrcSpan> FindImgSources(const QString& html);

// The text with exactly the given spans replaced, each by the quoted, escaped new value.
QString ReplaceImgSources(const QString& html, const std::vector<std::pair<THtmlSrcSpan, QString>>& changes);

struct THtmlFileImageItem {
    QString FileName;
    QString MD5;
    QByteArray Data;
};

class THtmlFileImageList {
public:
    int Count() const { return int(m_items.size()); }
    const THtmlFileImageItem& GetItem(int index) const { return m_items.at(size_t(index)); }
    THtmlFileImageItem& GetItem(int index) { return m_items.at(size_t(index)); }
    // Letter case ignored; -1 when none.
    int IndexOfName(const QString& name) const;
    void Add(THtmlFileImageItem item) { m_items.push_back(std::move(item)); }
    void Clear() { m_items.clear(); }

private:
    std::vector<THtmlFileImageItem> m_items;
};

class THtmlFileContainer {
public:
    THtmlFileContainer();
    ~THtmlFileContainer();
    THtmlFileContainer(const THtmlFileContainer&) = delete;
    THtmlFileContainer& operator=(const THtmlFileContainer&) = delete;

    const QString& Html() const { return m_html; }
    void SetHtml(const QString& text);
    // The folder the pictures were unpacked into, with a trailing "/"; empty when none.
    const QString& ImageFolder() const { return m_imageFolder; }
    const THtmlFileImageList& Images() const { return m_images; }
    const QStringList& HashList() const { return m_hashList; }

    // Removes the unpacked folder, empties the text and the pictures.
    void Clear();
    // Clears, then reads the file when it exists. With extraction the pictures go into a folder
    // of this container's own under the user's temp folder and the text points at them.
    void LoadFromFile(const QString& fileName, bool extractImages);
    // Writes the ZIP through a temporary file renamed over the target, so a failed write keeps
    // the old file. With embedLocal the pictures are first rebuilt from the text's img elements.
    // Unless keepLoaded, the container is cleared after an embedding save.
    void SaveToFile(const QString& fileName, bool embedLocal, bool keepLoaded = false);
    // Appends the file as a picture under its bare name; false when it cannot be read.
    bool AddImageFile(const QString& path);
    void EmbedLocalImages();
    void ExtractImagesToFolder();
    void ApplyHashList();
    QString GetPlainText() const;
    QString GetDataWithChangedImageFolder() const;
    // Reads a plain HTML file as the text (BOM, else UTF-8, else its meta charset, else
    // Windows-1251); true when the text is not empty. Pictures stay as they are.
    bool LoadFromHtmlFile(const QString& fileName);
    // Makes the unpacking folder when there is none yet (an editor inserting into a new
    // description needs one) and returns it.
    QString EnsureImageFolder(const QString& baseName = QString());

private:
    QString m_html;
    QString m_imageFolder;
    std::unique_ptr<QTemporaryDir> m_dir;
    THtmlFileImageList m_images;
    QStringList m_hashList;
};

// A ZIP entry's name as a bare file name ("../../x.png" gives "x.png"); empty when nothing
// usable is left.
QString BareEntryName(const QString& entryName);

} // namespace kv
