/*
 * Keeps a list of profiles in memory as a small tree of XML nodes, reads it from text or a file
 * and writes it back. Both ways of loading end in LoadDecoded, which builds a whole new tree
 * before replacing m_root, and both ways of saving go through Serialise. GetValue, SetValue and
 * GetMode address the profile picked by the public CurrentIndex, so a caller has to set it after a
 * load. A failed load leaves an empty list with m_loadFailed set, and Serialise throws while that
 * flag stands.
 */
#include "plugins/api/uprofilexml.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace kv {

namespace {

const QString kRootName = QStringLiteral("ProfilesList");
const QString kItemName = QStringLiteral("ProfItem");

bool IsNameStartChar(char32_t c)
{
    return c == U':' || c == U'_' || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
           (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c)
{
    return IsNameStartChar(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Works on whole code points, so a character outside the basic plane is judged once and not as two
// surrogates. An empty name is refused, and the first character has the stricter rule: "a1"
// passes, "1a" throws.
void CheckName(const QString& name)
{
    const QList<uint> chars = name.toUcs4();
    bool ok = !chars.isEmpty() && IsNameStartChar(chars.front());
    for (qsizetype i = 1; ok && i < chars.size(); ++i)
        ok = IsNameChar(chars[i]);
    if (!ok)
        throw EDOMError(QStringLiteral("Недопустимое имя элемента XML: «%1»").arg(name).toStdString());
}

// Drops what XML 1.0 cannot carry (most control characters, lone surrogates, U+FFFE/U+FFFF),
// so a saved list always reads back.
QString XmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (allowed)
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// The encoding named in the XML declaration at the start of the bytes, or empty.
QByteArray DeclaredEncoding(const QByteArray& bytes)
{
    // Anchored to the start and stopped by the first ">", so the word "encoding" further down in
    // the document cannot match.
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml[^>]*?\\sencoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
    // Latin-1 turns every byte into exactly one character, so the pattern can run before the real
    // encoding is known. Only the first 200 bytes are searched.
    const auto match = declaration.match(QString::fromLatin1(bytes.left(200)));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

bool DecodeUtf8(const QByteArray& bytes, QString& text)
{
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would wait for the rest of it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder.decode(bytes);
    // The decoder converts lazily, during the assignment to text, so the error flag means
    // something only after it. On failure text has still been overwritten.
    return !decoder.hasError();
}

bool DecodeWithIconv(const QByteArray& bytes, const QByteArray& encoding, QString& text)
{
    iconv_t cd = iconv_open("UTF-8", encoding.constData());
    if (cd == iconv_t(-1))
        return false;
    // UTF-8 needs at most four bytes for a character, so input with one byte per character fits:
    // 100 bytes get a buffer of 416. The extra 16 keep the buffer from being empty when the input
    // is.
    std::vector<char> out(std::size_t(bytes.size()) * 4 + 16);
    char* in = const_cast<char*>(bytes.constData());
    std::size_t inLeft = std::size_t(bytes.size());
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    // iconv moves both pointers and lowers both counters as it goes, so afterwards outLeft is the
    // unused part of the buffer.
    const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // Input left over means a partial conversion, which counts as failure just like an invalid
    // sequence.
    if (result == std::size_t(-1) || inLeft != 0)
        return false;
    text = QString::fromUtf8(out.data(), qsizetype(out.size() - outLeft));
    return true;
}

} // namespace

// One node of the document: an element (name, attributes in order, children) or a text.
struct TProfileXML::Node {
    // Decides which fields matter: a text node uses only text, an element only name, attributes
    // and children.
    bool isText = false;
    QString name;
    QString text;
    std::vector<std::pair<QString, QString>> attributes;
    // Nodes live on the heap, so raw pointers to them survive growth of this vector. They die when
    // the node is erased or the tree is replaced.
    std::vector<std::unique_ptr<Node>> children;

    static std::unique_ptr<Node> Element(const QString& name)
    {
        auto node = std::make_unique<Node>();
        node->name = name;
        return node;
    }

    std::vector<Node*> Elements() const
    {
        std::vector<Node*> out;
        for (const auto& child : children) {
            if (!child->isText)
                out.push_back(child.get());
        }
        return out;
    }

    // With several children of the same name the first one wins, for reading and for writing.
    Node* FirstElement(const QString& elementName) const
    {
        for (const auto& child : children) {
            if (!child->isText && child->name == elementName)
                return child.get();
        }
        return nullptr;
    }

    // A null result means the attribute is missing, which differs from an empty value. The pointer
    // goes stale once the attributes are changed.
    const QString* Attribute(const QString& attributeName) const
    {
        for (const auto& [key, value] : attributes) {
            if (key == attributeName)
                return &value;
        }
        return nullptr;
    }

    // Replacing in place keeps the attribute order and prevents a second attribute of the same
    // name, which would make the XML malformed.
    void SetAttribute(const QString& attributeName, const QString& value)
    {
        for (auto& [key, old] : attributes) {
            if (key == attributeName) {
                old = value;
                return;
            }
        }
        attributes.emplace_back(attributeName, value);
    }

    void Write(QXmlStreamWriter& writer) const
    {
        if (isText) {
            writer.writeCharacters(text);
            return;
        }
        // An empty element closes itself, so writeEndElement below is called only for an element
        // with children. Attributes have to come before the children, while the start tag is still
        // open.
        if (children.empty())
            writer.writeEmptyElement(name);
        else
            writer.writeStartElement(name);
        for (const auto& [key, value] : attributes)
            writer.writeAttribute(key, value);
        for (const auto& child : children)
            child->Write(writer);
        if (!children.empty())
            writer.writeEndElement();
    }
};

TProfileXML::TProfileXML()
    : m_root(Node::Element(kRootName))
{
}

// Defined here because unique_ptr can delete a Node only where the type is complete, and the
// header merely declares it.
TProfileXML::~TProfileXML() = default;

int TProfileXML::Count() const
{
    return int(m_root->Elements().size());
}

// The new profile goes last, so its index is the returned count minus one. CurrentIndex does not
// move to it.
int TProfileXML::AddProfile(const QString& title, int mode)
{
    auto item = Node::Element(kItemName);
    item->SetAttribute(QStringLiteral("title"), XmlSafe(title));
    item->SetAttribute(QStringLiteral("mode"), QString::number(mode));
    m_root->children.push_back(std::move(item));
    // A list built up anew after a failed load is the user's own and may be saved.
    m_loadFailed = false;
    return Count();
}

// The index counts elements only, while the root's children may include stray text, so the node is
// found by its address. With a text, A and B as children, index 1 is B at position 2. Because
// CurrentIndex is left alone, deleting profile 0 while it is 1 makes it address the former profile
// 2.
void TProfileXML::DeleteProfile(int index)
{
    const std::vector<Node*> items = m_root->Elements();
    if (index < 0 || std::size_t(index) >= items.size())
        return;
    auto& children = m_root->children;
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->get() == items[std::size_t(index)]) {
            children.erase(it);
            return;
        }
    }
}

// CurrentIndex is a public field that can hold anything, so its range is checked on each use.
TProfileXML::Node* TProfileXML::Current() const
{
    const std::vector<Node*> items = m_root->Elements();
    if (CurrentIndex < 0 || std::size_t(CurrentIndex) >= items.size())
        return nullptr;
    return items[std::size_t(CurrentIndex)];
}

QString TProfileXML::GetValue(const QString& key, const QString& defaultValue, bool asAttribute) const
{
    const Node* item = Current();
    if (!item)
        return defaultValue;
    QString value;
    if (asAttribute) {
        if (const QString* attribute = item->Attribute(key))
            value = *attribute;
    } else if (const Node* element = item->FirstElement(key)) {
        // Only the first child is looked at; text that follows a nested element is not taken as
        // the value.
        if (!element->children.empty() && element->children.front()->isText)
            value = element->children.front()->text;
    }
    return value.isEmpty() ? defaultValue : value;
}

void TProfileXML::SetValue(const QString& key, const QString& value, bool asAttribute)
{
    Node* item = Current();
    // This comes before the key check, so a bad key raises EDOMError only when there is a current
    // profile.
    if (!item)
        return;
    CheckName(key);
    const QString safe = XmlSafe(value);
    if (asAttribute) {
        item->SetAttribute(key, safe);
        return;
    }
    Node* element = item->FirstElement(key);
    if (!element) {
        item->children.push_back(Node::Element(key));
        element = item->children.back().get();
    }
    // The value has to be the first child, where GetValue looks for it. Nested elements already
    // there are kept behind it.
    if (element->children.empty() || !element->children.front()->isText) {
        auto text = std::make_unique<Node>();
        text->isText = true;
        element->children.insert(element->children.begin(), std::move(text));
    }
    element->children.front()->text = safe;
}

int TProfileXML::GetMode() const
{
    bool ok = false;
    // Surrounding blanks are tolerated: " 3 " gives 3, while "abc" or a missing attribute gives 0.
    const int mode = GetValue(QStringLiteral("mode"), QString(), true).trimmed().toInt(&ok);
    return ok ? mode : 0;
}

// Never returns. The list is emptied and the flag set before the throw, so a caller who catches
// the error finds a consistent object, and the code after a call can count on the load having gone
// well.
void TProfileXML::FailLoad(const QString& reason)
{
    m_root = Node::Element(kRootName);
    CurrentIndex = -1;
    m_loadFailed = true;
    throw EProfileXMLError(reason.toStdString());
}

void TProfileXML::LoadDecoded(const QString& text)
{
    CurrentIndex = -1;
    if (text.trimmed().isEmpty()) {
        // Nothing stored yet: an empty list, which may be saved.
        m_root = Node::Element(kRootName);
        m_loadFailed = false;
        return;
    }
    // The text is already decoded: whatever encoding its declaration names no longer applies.
    QXmlStreamReader reader(text);
    // Names are kept exactly as written, prefixes included.
    reader.setNamespaceProcessing(false);
    std::unique_ptr<Node> root;
    // The chain of elements not yet closed, innermost last; the nodes belong to the tree under
    // root. An element or text just read becomes a child of the last entry.
    std::vector<Node*> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            auto element = Node::Element(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element->attributes.emplace_back(attribute.qualifiedName().toString(),
                                                 attribute.value().toString());
            // Taken before the move, which leaves element null.
            Node* raw = element.get();
            if (open.empty())
                root = std::move(element);
            else
                open.back()->children.push_back(std::move(element));
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters: {
            // Drops the indentation that Serialise adds, so it does not turn into text nodes. A
            // value made only of blanks therefore reads back as missing.
            if (open.empty() || reader.isWhitespace())
                break;
            auto& children = open.back()->children;
            // The reader may report one text in several pieces, for instance around a comment.
            // Joining them keeps the whole value in the first child.
            if (!children.empty() && children.back()->isText) {
                children.back()->text += reader.text();
            } else {
                auto node = std::make_unique<Node>();
                node->isText = true;
                node->text = reader.text().toString();
                children.push_back(std::move(node));
            }
            break;
        }
        // Comments, processing instructions and the like are not stored, so they are gone after
        // the next save.
        default:
            break;
        }
    }
    // An error also ends the loop above, so it has to be ruled out before the tree is used.
    if (reader.hasError())
        FailLoad(QStringLiteral("Ошибка чтения списка профилей (строка %1, позиция %2): %3")
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber())
                     .arg(reader.errorString()));
    if (!root || root->name != kRootName)
        FailLoad(QStringLiteral("Текст не является списком профилей"));
    // The old list is replaced only here, once the whole text has been parsed and its root
    // checked.
    m_root = std::move(root);
    m_loadFailed = false;
}

void TProfileXML::LoadFromText(const QString& text)
{
    LoadDecoded(text);
}

QByteArray TProfileXML::Serialise() const
{
    // Guards the text form as well as the file, since both ways of saving pass through here.
    if (m_loadFailed)
        throw EProfileXMLError(
            "Список профилей не был прочитан; сохранение отменено, чтобы не потерять его");
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument(QStringLiteral("1.0"));
    m_root->Write(writer);
    writer.writeEndDocument();
    return bytes;
}

QString TProfileXML::SaveToText() const
{
    return QString::fromUtf8(Serialise());
}

bool TProfileXML::LoadFromFile(const QString& path)
{
    // False covers a directory too. Failures beyond this point raise EProfileXMLError, so false is
    // not a sign of a damaged list.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        FailLoad(QStringLiteral("Не удалось открыть файл %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // The mark has to go first: the pattern in DeclaredEncoding expects the declaration at the
    // very start.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text;
    // Older files declare windows-1251 over UTF-8 bytes; others really are windows-1251.
    if (!DecodeUtf8(bytes, text)) {
        const QByteArray encoding = DeclaredEncoding(bytes);
        if (encoding.isEmpty() || !DecodeWithIconv(bytes, encoding, text))
            FailLoad(QStringLiteral("Файл %1 не в кодировке UTF-8 и не в кодировке, названной в нём")
                         .arg(path));
    }
    LoadDecoded(text);
    return true;
}

void TProfileXML::SaveToFile(const QString& path) const
{
    // Done before the file is opened, so a refused save does not touch the disk.
    const QByteArray bytes = Serialise();
    // Written aside and renamed, so a failed write never leaves half a list behind.
    QSaveFile file(path);
    // The target is replaced only by commit(). If an earlier step fails, commit() is not reached
    // and the temporary file is discarded with the QSaveFile object.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EProfileXMLError(
            QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()).toStdString());
}

} // namespace kv
