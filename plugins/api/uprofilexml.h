#pragma once

// Named sets of settings of one kind (import and export profiles, site profiles, search
// templates, report settings) kept as one XML text: root "ProfilesList", one "ProfItem" per
// profile with attributes "title" and "mode", one child element per key holding its value.
// The program and the plug-ins each read such lists with their own copy of this class (the
// plug-ins get the shop profiles as text through ICore): nothing of it crosses the boundary.

#include <QString>

#include <memory>
#include <stdexcept>

namespace kv {

// A text or file that is no profile list, or a list that must not be saved.
class EProfileXMLError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A key that is no valid XML name.
class EDOMError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TProfileXML {
public:
    TProfileXML();
    ~TProfileXML();
    TProfileXML(const TProfileXML&) = delete;
    TProfileXML& operator=(const TProfileXML&) = delete;

    // The profile the key operations address; -1 (none) after construction and every load.
    // An index outside the list counts as none.
    int CurrentIndex = -1;

    // Profiles in the list (element children of the root; blanks between them do not count).
    int Count() const;
    // Appends a profile and answers the new Count().
    int AddProfile(const QString& title, int mode);
    // Removes the profile at `index` (nothing when there is none); CurrentIndex stays.
    void DeleteProfile(int index);

    // The current profile's value of `key` (its attribute when `asAttribute`, else the text of
    // its child element), or `defaultValue` when missing, empty or without a current profile.
    QString GetValue(const QString& key, const QString& defaultValue, bool asAttribute = false) const;
    // Sets the value on the current profile; nothing without one. Raises EDOMError when `key`
    // is no valid XML name. Characters XML cannot carry are left out.
    void SetValue(const QString& key, const QString& value, bool asAttribute = false);
    // The current profile's "mode" as a number; 0 when there is none or it is no number.
    int GetMode() const;

    // Parses the text (whatever encoding its declaration names). An empty text is an empty
    // list. A text that is no profile list raises EProfileXMLError and leaves an empty list
    // that refuses to be saved (see SaveToFile).
    void LoadFromText(const QString& text);
    QString SaveToText() const;
    // False, with nothing changed, when the file does not exist. Bytes that are not UTF-8 are
    // read in the encoding the declaration names (windows-1251 in older files).
    bool LoadFromFile(const QString& path);
    // Writes the list (UTF-8, replaced whole). After a failed load this raises
    // EProfileXMLError instead of putting an empty list over the unread file, until a load
    // succeeds or a profile is added.
    void SaveToFile(const QString& path) const;

    bool LoadFailed() const { return m_loadFailed; }

private:
    struct Node;

    void LoadDecoded(const QString& text);
    void FailLoad(const QString& reason);
    Node* Current() const;
    QByteArray Serialise() const;

    std::unique_ptr<Node> m_root;
    bool m_loadFailed = false;
};

} // namespace kv
